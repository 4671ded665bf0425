#!/usr/bin/env bash
# The format check in a source tree without git (an unpacked tarball): it must
# still look at the sources, and only at them. A copy of the script and the
# style in a scratch folder, with one source formatted and one not, and
# misformatted files where a build and the resource compiler keep theirs.
#
#   format_check_test.sh WORK_DIR
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$1
if ! command -v clang-format-14 >/dev/null && ! command -v clang-format >/dev/null; then
  echo "clang-format is missing"
  exit 77
fi
# Outside any git work tree, as an unpacked tarball would be.
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/scripts" "$tree/src/net" "$tree/res" "$tree/build/native" "$tree/build-old" "$work"
cp "$repo/scripts/format.sh" "$tree/scripts/"
cp "$repo/.clang-format" "$tree/"
printf 'int Tidy() { return 1; }\n' >"$tree/src/net/tidy.cpp"
printf 'int  Untidy( ) {return 1;}\n' >"$tree/src/net/untidy.h"
for f in res/resource.h build/native/generated.cpp build-old/left.cpp; do
  printf 'int  Untidy( ) {return 1;}\n' >"$tree/$f"
done

set +e
"$tree/scripts/format.sh" --check 2>"$work/check.err"
rc=$?
set -e
cat "$work/check.err"
[ "$rc" -eq 1 ] || { echo "FAIL: the check passed over a misformatted source (exit $rc)"; exit 1; }
grep -q 'src/net/untidy.h differs' "$work/check.err" || { echo "FAIL: the misformatted source is not named"; exit 1; }
if grep -Eq 'tidy.cpp|res/|build' "$work/check.err"; then
  echo "FAIL: the check named a file it must leave alone"
  exit 1
fi

"$tree/scripts/format.sh"
"$tree/scripts/format.sh" --check || { echo "FAIL: formatting left the tree unformatted"; exit 1; }
grep -q '  Untidy( )' "$tree/build-old/left.cpp" || { echo "FAIL: formatting touched a build folder"; exit 1; }
echo "format check without git: ok"
