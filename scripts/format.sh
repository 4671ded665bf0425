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
# Tracked sources only; the resource folder holds what the resource compiler
# reads. An unpacked source tarball has no git index, so there the tree itself
# is listed, leaving out what a build writes; otherwise the check would pass
# on no files at all.
list_sources() {
  if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
    git ls-files '*.cpp' '*.h' | grep -v '^res/'
  else
    find . \( -path ./res -o -path ./.git -o -type d -name 'build*' \) -prune \
      -o -type f \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | LC_ALL=C sort
  fi
}
mapfile -t files < <(list_sources)
if [ ${#files[@]} -eq 0 ]; then
  echo "format: no C++ sources found under $PWD" >&2
  exit 2
fi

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
