#!/usr/bin/env bash
# How long a pause takes in the middle of a large transfer on a slow line,
# and whether the next run resumes it byte-exact: tarvo-get fetches one file
# (2 GiB by default) from a private nginx that sends at most 2 MB/s; when the
# partial file holds PAUSE_AT_MB (by default half the file) tarvo-get gets a
# Ctrl-C (SIGINT), and the time until it has exited is the pause time. Then
# the line is freed and a second tarvo-get completes the file, which is
# compared with the served one.
#
#   SIZE_MB=2048  PAUSE_AT_MB=SIZE_MB/2  RATE=2m (nginx's limit_rate)
#   TARVO_BIN_DIR=<build folder> (programs built already; else the native preset is built)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
. scripts/nginx-local.sh

SIZE_MB=${SIZE_MB:-2048}
PAUSE_AT_MB=${PAUSE_AT_MB:-$((SIZE_MB / 2))}
RATE=${RATE:-2m}
work=$repo/build/bench/pause
src=$work/src
www=$work/www
game=$work/game
slow=$work/slow  # while it exists, nginx sends at RATE
mkdir -p "$work" "$src"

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

file=$src/big.bin
bytes=$((SIZE_MB * 1048576))
if [ "$(stat -c %s "$file" 2>/dev/null || echo 0)" != "$bytes" ]; then
  echo "making a $SIZE_MB MiB file"
  head -c "$bytes" /dev/urandom >"$file"
fi
free_mb=$(df -Pm "$work" | awk 'NR==2 {print $4}')
[ "$free_mb" -gt $((SIZE_MB + 1024)) ] || { echo "not enough room: $SIZE_MB MB more needed"; exit 1; }

rm -rf "$www" "$game"
mkdir -p "$www"
touch "$slow"
NGINX_SERVER_EXTRA="if (-f $slow) { set \$limit_rate $RATE; }"
nginx_start "$www" "$work/nginx"
get_pid=
cleanup() {
  [ -n "$get_pid" ] && kill -KILL "$get_pid" 2>/dev/null || true
  nginx_stop
  rm -rf "$www" "$game"
}
trap cleanup EXIT
"$publish" "$src" "$www" --base "$NGINX_URL" --quiet

echo "fetching $SIZE_MB MiB at $RATE/s; pausing at $PAUSE_AT_MB MiB"
"$get" --server "$NGINX_URL" --no-install --skip-space-check --quiet "$game" >"$work/first.out" 2>&1 &
get_pid=$!
partial=$game/big.bin.tmp
start=$(date +%s.%N)
while [ "$(stat -c %s "$partial" 2>/dev/null || echo 0)" -lt $((PAUSE_AT_MB * 1048576)) ]; do
  kill -0 "$get_pid" 2>/dev/null || { echo "tarvo-get ended early"; cat "$work/first.out"; exit 1; }
  sleep 0.2
done
at=$(date +%s.%N)
kill -INT "$get_pid"
set +e
wait "$get_pid"
code=$?
set -e
get_pid=
done_at=$(date +%s.%N)
kept=$(stat -c %s "$partial")
printf 'transfer ran %.1f s; pause took %.3f s (exit code %d); partial file %d bytes\n' \
  "$(echo "$at - $start" | bc -l)" "$(echo "$done_at - $at" | bc -l)" "$code" "$kept"
[ "$code" = 4 ] || { echo "expected exit code 4"; cat "$work/first.out"; exit 1; }
cmp -n "$kept" "$partial" "$file" || { echo "the partial file is not a beginning of the file"; exit 1; }

rm -f "$slow"
s=$(date +%s.%N)
"$get" --server "$NGINX_URL" --no-install --skip-space-check --quiet "$game"
e=$(date +%s.%N)
cmp "$game/big.bin" "$file" || { echo "the resumed file differs from the served one"; exit 1; }
resumed=$(grep -ho 'downloaded partially: .* with [0-9]* Bytes' "$game"/DL/Logs/*.log | tail -n 1 | grep -o '[0-9]* Bytes$')
printf 'resumed from %s in %.1f s: byte-exact\n' "$resumed" "$(echo "$e - $s" | bc -l)"
