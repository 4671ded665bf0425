#!/usr/bin/env bash
# Debian packages for the native build, its tests, the demo and the benchmarks.
# Installs only what is missing, so a second run costs a few dpkg queries.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  libcurl4-openssl-dev libtinyxml2-dev zlib1g-dev libsodium-dev libssl-dev minisign libxxhash-dev
  libgtest-dev libgmock-dev googletest libcpp-httplib-dev
  nginx-light curl zip unzip p7zip-full python3 bc openssl tinyproxy
  clang-format clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "deps-native: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi
