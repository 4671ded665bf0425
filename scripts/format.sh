#!/usr/bin/env bash
# Formats the C++ sources with .clang-format (Debian's clang-format 14), or
# with --check lists the files that differ from it and fails when any does.
set -euo pipefail
cd "$(dirname "$0")/.."

tool=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$tool" ]; then
  echo "format: clang-format is missing (scripts/deps-native.sh installs it)" >&2
  exit 2
fi
# Tracked sources only; the resource folder holds what the resource compiler reads.
mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v '^res/')

if [ "${1:-}" = "--check" ]; then
  differ=()
  for f in "${files[@]}"; do
    "$tool" --dry-run -Werror "$f" >/dev/null 2>&1 || differ+=("$f")
  done
  if [ ${#differ[@]} -gt 0 ]; then
    printf 'format: %s differs from .clang-format (make format)\n' "${differ[@]}" >&2
    exit 1
  fi
  exit 0
fi
"$tool" -i "${files[@]}"
