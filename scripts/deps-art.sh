#!/usr/bin/env bash
# Debian packages for scripts/make-art.py (Pillow and the CJK fonts the art
# is set in). Only `make art` needs them; the pictures are committed.
set -euo pipefail
packages=(python3-pil fonts-noto-cjk)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then missing+=("$p"); fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps-art: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi
