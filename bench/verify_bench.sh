#!/usr/bin/env bash
# Verify and repair with tarvo-get, on releases that tarvo-publish makes and a
# private nginx serves on 127.0.0.1. Three goals:
#   1. tarvo-get --verify over set A (one 2 GiB file) and set C (20,000 files
#      of 8 KiB) reads at least 0.9 x the throughput of md5sum run as two
#      parallel processes over the same files (xargs -P2), side by side in
#      alternating rounds; with the page cache dropped before each when the
#      machine allows it (root), else warm for both.
#   2. A repair fetches only what is damaged: the bytes nginx served for a
#      one-file damage in a 2,000-file release (set R, 2,000 x 64 KiB), beside
#      the damaged file's size plus the seed and the list.
#   3. A plain re-run over the complete install of set C ends under 1 s and
#      opens no game file (strace counts the opens under the game folder).
#
#   RUNS=3 (rounds), QUICK=1 (smaller sets, one round), VERIFY_SETS="A C" (the
#   sets of goal 1), DROP_CACHES=0 (keep the cache warm even as root),
#   TARVO_BIN_DIR=<build
#   folder> (programs built already; else the native preset is built),
#   COMPARE_BIN_DIR=<folder> (another build's programs, say the one before a
#   change: its verify joins each round of goal 1, between the two others,
#   and gets its own line).
# Sets and installs are kept under build/bench/verify and reused.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
. scripts/nginx-local.sh

QUICK=${QUICK:-0}
if [ "$QUICK" = 1 ]; then
  RUNS=${RUNS:-1} A_MB=256 C_FILES=2000
else
  RUNS=${RUNS:-3} A_MB=2048 C_FILES=20000
fi
R_FILES=2000
work=$repo/build/bench/verify
mkdir -p "$work"

for tool in md5sum:coreutils strace:strace bc:bc python3:python3; do
  command -v "${tool%%:*}" >/dev/null 2>&1 || { echo "needs ${tool##*:}" >&2; exit 1; }
done
if [ -n "${TARVO_BIN_DIR:-}" ]; then
  bin=$(cd "$TARVO_BIN_DIR" && pwd)
else
  cmake --preset native >"$work/configure.log" 2>&1 || { tail -n 30 "$work/configure.log"; exit 1; }
  cmake --build --preset native --target tarvo-get tarvo-publish >"$work/build.log" 2>&1 ||
    { tail -n 30 "$work/build.log"; exit 1; }
  bin=$repo/build/native
fi
get=$bin/programs/tarvo-get/tarvo-get
other_get=
if [ -n "${COMPARE_BIN_DIR:-}" ]; then
  other_get=$(cd "$COMPARE_BIN_DIR" && pwd)/programs/tarvo-get/tarvo-get
  [ -x "$other_get" ] || { echo "no tarvo-get under $COMPARE_BIN_DIR" >&2; exit 1; }
fi
publish=$bin/programs/tarvo-publish/tarvo-publish

# ---- sets: src/ and urls (the relative paths, one a line) ----
make_set() {  # name files bytes-per-file folders
  local name=$1 files=$2 bytes=$3 folders=$4 dir=$work/sets/$1
  local stamp="$files x $bytes in $folders"
  if [ "$(cat "$dir/stamp" 2>/dev/null)" = "$stamp" ]; then return; fi
  echo "making set $name: $stamp"
  rm -rf "$dir"
  mkdir -p "$dir/src"
  python3 - "$dir" "$files" "$bytes" "$folders" <<'PY'
import os, sys
root, files, size, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
paths = []
for i in range(files):
    rel = "f%06d.bin" % i if folders <= 1 else "d%03d/f%06d.bin" % (i % folders, i)
    path = os.path.join(root, "src", rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        left = size
        while left:
            chunk = os.urandom(min(left, 1 << 24))
            f.write(chunk)
            left -= len(chunk)
    paths.append(rel)
with open(os.path.join(root, "urls"), "w") as f:
    f.write("".join(p + "\n" for p in paths))
PY
  echo "$stamp" >"$dir/stamp"
}
make_set A 1 $((A_MB * 1048576)) 1
make_set C "$C_FILES" 8192 200
make_set R "$R_FILES" 65536 20

# ---- server and installs ----
www=$work/www
access=$work/access.log
: >"$access"
mkdir -p "$www"
NGINX_ACCESS_LOG=$access nginx_start "$www" "$work/nginx"
trap nginx_stop EXIT
for s in A C R; do
  # The seed names the server's address, which changes with each start.
  if [ "$(cat "$www/$s/stamp" 2>/dev/null)" != "$(cat "$work/sets/$s/stamp") $NGINX_URL" ]; then
    rm -rf "$www/$s"
    "$publish" "$work/sets/$s/src" "$www/$s" --base "$NGINX_URL/$s" --quiet
    echo "$(cat "$work/sets/$s/stamp") $NGINX_URL" >"$www/$s/stamp"
  fi
  # A plain run completes (or confirms) the install.
  "$get" --server "$NGINX_URL/$s" --skip-space-check --quiet "$work/game/$s"
done

can_drop=0
if [ "${DROP_CACHES:-1}" = 1 ] && [ -w /proc/sys/vm/drop_caches ] && sync && echo 3 >/proc/sys/vm/drop_caches 2>/dev/null; then can_drop=1; fi
cache() {  # the state both sides start from
  if [ $can_drop = 1 ]; then sync; echo 3 >/proc/sys/vm/drop_caches; else (cd "$1" && xargs cat <"$2" >/dev/null); fi
}
now() { date +%s.%N; }

# ---- 1. verify throughput beside md5sum -P2 ----
echo "== verify throughput (page cache $([ $can_drop = 1 ] && echo dropped || echo warm for both))"
verify_goal=pass
for s in ${VERIFY_SETS:-A C}; do
  game=$work/game/$s urls=$work/sets/$s/urls
  count=$(wc -l <"$urls")
  per=$(((count + 1) / 2))
  bytes=$(cd "$game" && xargs stat -c %s <"$urls" | awk '{t += $1} END {printf "%d", t}')
  best_v=999999 best_m=999999 best_o=999999
  for round in $(seq "$RUNS"); do
    cache "$game" "$urls"
    t0=$(now)
    "$get" --server "$NGINX_URL/$s" --skip-space-check --verify --quiet "$game" || { echo "verify failed"; exit 1; }
    t_v=$(echo "$(now) - $t0" | bc -l)
    if [ -n "$other_get" ]; then
      cache "$game" "$urls"
      t0=$(now)
      "$other_get" --server "$NGINX_URL/$s" --skip-space-check --verify --quiet "$game" ||
        { echo "the compared verify failed"; exit 1; }
      t_o=$(echo "$(now) - $t0" | bc -l)
      printf '%s round %d: compared tarvo-get --verify %.3f s\n' "$s" "$round" "$t_o"
      best_o=$(echo "if ($t_o < $best_o) $t_o else $best_o" | bc -l)
    fi
    cache "$game" "$urls"
    t0=$(now)
    (cd "$game" && xargs -P2 -n "$per" md5sum <"$urls" >/dev/null)
    t_m=$(echo "$(now) - $t0" | bc -l)
    printf '%s round %d: tarvo-get --verify %.3f s, md5sum -P2 %.3f s\n' "$s" "$round" "$t_v" "$t_m"
    best_v=$(echo "if ($t_v < $best_v) $t_v else $best_v" | bc -l)
    best_m=$(echo "if ($t_m < $best_m) $t_m else $best_m" | bc -l)
  done
  ratio=$(echo "$best_m / $best_v" | bc -l)
  printf '%s: %d files, %.0f MB; tarvo-get --verify %.0f MB/s, md5sum -P2 %.0f MB/s, ratio %.2f (goal >= 0.90)\n' \
    "$s" "$count" "$(echo "$bytes / 1048576" | bc -l)" "$(echo "$bytes / 1048576 / $best_v" | bc -l)" \
    "$(echo "$bytes / 1048576 / $best_m" | bc -l)" "$ratio"
  if [ -n "$other_get" ]; then
    printf '%s: compared tarvo-get --verify %.0f MB/s, ratio %.2f\n' "$s" \
      "$(echo "$bytes / 1048576 / $best_o" | bc -l)" "$(echo "$best_m / $best_o" | bc -l)"
  fi
  [ "$(echo "$ratio >= 0.9" | bc -l)" = 1 ] || verify_goal=MISSED
done

# ---- 2. repair bytes for a one-file damage in a 2,000-file release ----
echo "== repair of one damaged file in a $R_FILES-file release"
game=$work/game/R
victim=$(sed -n 1000p "$work/sets/R/urls")
head -c 65536 /dev/urandom >"$game/$victim"
: >"$access"
"$get" --server "$NGINX_URL/R" --skip-space-check --repair --quiet "$game" || { echo "repair failed"; exit 1; }
cmp -s "$game/$victim" "$work/sets/R/src/$victim" || { echo "the repaired file differs"; exit 1; }
served=$(awk '{t += $10} END {print t + 0}' "$access")
files_served=$(grep -c ' /R/files/' "$access" || true)
list_bytes=$(($(stat -c %s "$www/R/qzrt_release_downloader.data") + $(stat -c %s "$www/R/allfilelist.data")))
allowed=$((65536 + list_bytes))
printf 'served %d bytes in %d requests (%d for game files); damaged file 65536 + seed and list %d = %d: %s\n' \
  "$served" "$(wc -l <"$access")" "$files_served" "$list_bytes" "$allowed" \
  "$([ "$served" -le "$allowed" ] && echo pass || echo MISSED)"
repair_goal=$([ "$served" -le "$allowed" ] && echo pass || echo MISSED)

# ---- 3. re-run over the complete install of set C ----
echo "== re-run over the complete install of set C"
game=$work/game/C
t0=$(now)
"$get" --server "$NGINX_URL/C" --skip-space-check --quiet "$game"
t_run=$(echo "$(now) - $t0" | bc -l)
strace -f -qq -e trace=open,openat -o "$work/rerun.strace" \
  "$get" --server "$NGINX_URL/C" --skip-space-check --quiet "$game"
opened=$(grep -F "\"$game/" "$work/rerun.strace" | grep -vF "\"$game/DL" | grep -vc ENOENT || true)
printf 're-run %.3f s (goal < 1 s), game files opened: %d (goal 0)\n' "$t_run" "$opened"
rerun_goal=$([ "$(echo "$t_run < 1" | bc -l)" = 1 ] && [ "$opened" = 0 ] && echo pass || echo MISSED)

echo "== goals: verify throughput $verify_goal, repair bytes $repair_goal, re-run $rerun_goal"
