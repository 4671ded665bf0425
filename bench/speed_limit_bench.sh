#!/usr/bin/env bash
# Whether a speed limit holds as a player measures it: tarvo-get --limit
# LIMIT_KB fetches a release from a private nginx on 127.0.0.1 while the bytes
# that have reached the download folder are sampled every half second. The
# figure is the most bytes received in any WINDOW seconds after the first
# second, against the limit over the same window (the goal: within 10 %).
#
# Sets: "small" 400 files of 1 MiB (five workers; the shape of a game client)
# and "large" one file of 256 MiB (one worker).
#
#   LIMIT_KB=500  WINDOW=10  RUN_FOR=20 (seconds sampled)  SETS="small large"
#   TARVO_BIN_DIR=<build folder> (programs built already; else the native preset is built)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
. scripts/nginx-local.sh

LIMIT_KB=${LIMIT_KB:-500}
WINDOW=${WINDOW:-10}
RUN_FOR=${RUN_FOR:-20}
SETS=${SETS:-small large}
work=$repo/build/bench/speed-limit
mkdir -p "$work"

if [ -n "${TARVO_BIN_DIR:-}" ]; then
  bin=$(cd "$TARVO_BIN_DIR" && pwd)
else
  cmake --preset native >"$work/configure.log" 2>&1 || { tail -n 30 "$work/configure.log"; exit 1; }
  cmake --build --preset native --target tarvo-get tarvo-publish >"$work/build.log" 2>&1 ||
    { tail -n 30 "$work/build.log"; exit 1; }
  bin=$repo/build/native
fi
get=$bin/programs/tarvo-get/tarvo-get
publish=$bin/programs/tarvo-publish/tarvo-publish

make_set() {  # name files mib-per-file
  local dir=$work/sets/$1 i
  [ -f "$dir/.done" ] && return
  rm -rf "$dir" && mkdir -p "$dir"
  for i in $(seq 1 "$2"); do head -c $(($3 * 1048576)) /dev/urandom >"$dir/f$i.bin"; done
  touch "$dir/.done"
}

# Bytes of the game files (whole and partial) under the folder.
received() {
  find "$1" -path "$1/DL" -prune -o -type f -printf '%s\n' 2>/dev/null | awk '{s += $1} END {print s + 0}'
}

get_pid=
cleanup() {
  [ -n "$get_pid" ] && kill -KILL "$get_pid" 2>/dev/null || true
  nginx_stop
}
trap cleanup EXIT

limit=$((LIMIT_KB * 1024))
for set in $SETS; do
  case $set in
    small) make_set small 400 1 ;;
    large) make_set large 1 256 ;;
    *) echo "unknown set $set"; exit 1 ;;
  esac
  www=$work/www-$set game=$work/game-$set samples=$work/samples-$set.txt
  rm -rf "$www" "$game"
  mkdir -p "$www"
  nginx_start "$www" "$work/nginx"
  "$publish" "$work/sets/$set" "$www" --base "$NGINX_URL" --quiet
  "$get" --server "$NGINX_URL" --limit "$LIMIT_KB" --no-install --skip-space-check --quiet "$game" \
    >"$work/get-$set.out" 2>&1 &
  get_pid=$!
  start=$(date +%s.%N)
  : >"$samples"
  while :; do
    now=$(date +%s.%N)
    t=$(echo "$now - $start" | bc -l)
    echo "$t $(received "$game")" >>"$samples"
    [ "$(echo "$t >= $RUN_FOR" | bc -l)" = 1 ] && break
    kill -0 "$get_pid" 2>/dev/null || break
    sleep 0.5
  done
  kill -INT "$get_pid" 2>/dev/null || true
  wait "$get_pid" 2>/dev/null || true
  get_pid=
  nginx_stop
  # The most bytes between two samples WINDOW seconds apart (or less), the
  # first taken after the first second.
  awk -v window="$WINDOW" -v limit="$limit" -v set="$set" '
    { t[NR] = $1; b[NR] = $2 }
    END {
      best = 0
      for (i = 1; i <= NR; i++) {
        if (t[i] < 1) continue
        for (j = i + 1; j <= NR && t[j] - t[i] <= window + 0.05; j++)
          if (b[j] - b[i] > best) { best = b[j] - b[i]; span = t[j] - t[i] }
      }
      allowed = limit * window
      printf "%s: most received in %d s: %.2f MB (over %.1f s); the limit allows %.2f MB: %.1f %% of it; %.2f MB in all in %.1f s\n",
             set, window, best / 1e6, span, allowed / 1e6, 100 * best / allowed, b[NR] / 1e6, t[NR]
    }' "$samples"
  rm -rf "$www" "$game"
done
