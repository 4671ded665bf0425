#!/usr/bin/env bash
# What a re-publish costs against a first publish, on the shapes of
# bench/compare.sh: set B (2,000 files of 1 MiB) and set C (20,000 files of
# 8 KiB in 200 folders). For each set: the first publish into an empty
# folder, a re-publish with nothing changed, and one after 1 % of the files
# were rewritten (each with the page cache dropped where allowed, else warm).
#
#   SETS="B C" (which to run), TARVO_BIN_DIR=<build folder> (tarvo-publish
#   built already; else the native preset is built).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
SETS=${SETS:-B C}
work=$repo/build/bench/publish
mkdir -p "$work"
if [ -n "${TARVO_BIN_DIR:-}" ]; then
  publish=$(cd "$TARVO_BIN_DIR" && pwd)/programs/tarvo-publish/tarvo-publish
else
  cmake --preset native >/dev/null
  cmake --build --preset native --target tarvo-publish >/dev/null
  publish=$repo/build/native/programs/tarvo-publish/tarvo-publish
fi

make_set() {  # name files bytes folders
  local dir=$work/$1/src
  rm -rf "$work/$1"
  mkdir -p "$dir"
  python3 - "$dir" "$2" "$3" "$4" <<'PY'
import os, sys
root, files, size, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
for i in range(files):
    rel = "d%03d/f%06d.bin" % (i % folders, i)
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(os.urandom(size))
    # Made well before the publish, as a client's files are: a file saved in
    # the seconds before a publish is read again by the next one.
    os.utime(path, (1700000000, 1700000000))
PY
}

drop_cache() { sync; echo 3 2>/dev/null >/proc/sys/vm/drop_caches || true; }

timed() {  # label, then the publish arguments
  local label=$1 s e
  shift
  drop_cache
  s=$(date +%s.%N)
  "$publish" "$@" --base http://127.0.0.1/bench >"$work/last.out"
  e=$(date +%s.%N)
  printf '  %-34s %7.2f s   %s\n' "$label" "$(echo "$e - $s" | bc -l)" "$(grep 'files read' "$work/last.out")"
}

for set in $SETS; do
  case $set in
    B) make_set B 2000 1048576 20 ;;
    C) make_set C 20000 8192 200 ;;
    *) echo "unknown set $set"; exit 2 ;;
  esac
  src=$work/$set/src out=$work/$set/release
  echo "set $set: $(find "$src" -type f | wc -l) files, $(du -sm "$src" | cut -f1) MB"
  timed "first publish" "$src" "$out"
  timed "re-publish, nothing changed" "$src" "$out"
  find "$src" -type f | sort | awk 'NR % 100 == 0' | while read -r f; do
    head -c "$(stat -c %s "$f")" /dev/urandom >"$f"
  done
  timed "re-publish, 1 % of the files new" "$src" "$out"
  rm -rf "$work/$set"
done
