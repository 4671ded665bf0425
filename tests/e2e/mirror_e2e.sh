#!/usr/bin/env bash
# Two nginx servers on 127.0.0.1 hold one release (tarvo-publish --mirror);
# the first is slowed so that a large file is still under way when it is
# stopped (fast shutdown: its connections are cut, as when a server dies).
# tarvo-get (native, or the Windows program under Wine when RUNNER names the
# Wine wrapper), given both servers, must finish byte-exact from the second.
# The time from the stop to the next byte received is printed (a figure, not
# a limit: speed goals live in bench/).
#
#   mirror_e2e.sh TARVO_PUBLISH TARVO_GET WORK_DIR [RUNNER]
set -euo pipefail
publish=$1 get=$2 work=$3 runner=${4:-}
repo=$(cd "$(dirname "$0")/../.." && pwd)
drive=""
[ -z "$runner" ] || drive="Z:"
. "$repo/scripts/nginx-local.sh"

first_pid=
stop_all() {
  nginx_stop
  if [ -n "$first_pid" ] && kill -0 "$first_pid" 2>/dev/null; then kill -TERM "$first_pid" 2>/dev/null || true; fi
  [ -z "${get_pid:-}" ] || kill "$get_pid" 2>/dev/null || true
}
trap stop_all EXIT

rm -rf "$work" && mkdir -p "$work/src/data" "$work/release"
head -c 40000000 /dev/urandom >"$work/src/data/big.pak"
for i in $(seq 1 20); do head -c $((i * 1999)) /dev/urandom >"$work/src/data/f$i.dat"; done

# The first server sends each answer at 2 MB/s.
NGINX_SERVER_EXTRA="limit_rate 2m;" nginx_start "$work/release" "$work/nginx-first"
first_pid=$NGINX_PID first_url=$NGINX_URL
NGINX_PID=
NGINX_SERVER_EXTRA="" nginx_start "$work/release" "$work/nginx-second"
second_url=$NGINX_URL
$runner "$publish" "$drive$work/src" "$drive$work/release" --base "$first_url" --mirror "$second_url" \
  >"$work/publish.log" 2>&1

game=$work/game
partial=$game/data/big.pak.tmp
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
$runner "$get" --server "$first_url $second_url" --no-install --skip-space-check --quiet "$drive$game" \
  >"$work/get.log" 2>&1 &
get_pid=$!

# Stopped once a quarter of the large file has come from the first server.
for _ in $(seq 1 600); do
  [ "$(size_of "$partial")" -lt 10000000 ] || break
  kill -0 "$get_pid" 2>/dev/null || break
  sleep 0.1
done
kept=$(size_of "$partial")
[ "$kept" -gt 0 ] || { echo "the large file never started"; cat "$work/get.log"; exit 1; }
kill -TERM "$first_pid"
stopped=$(date +%s.%N)
at_stop=$kept
# What the transfer held in its buffer reaches the file as it breaks off:
# only growth after that is a byte from the mirror.
sleep 0.5
kept=$(size_of "$partial")
resumed=""
for _ in $(seq 1 1200); do
  now=$(size_of "$partial")
  if [ "$now" -gt "$kept" ] || [ -f "$game/data/big.pak" ]; then resumed=$(date +%s.%N); break; fi
  sleep 0.05
done
status=0
wait "$get_pid" || status=$?
get_pid=
[ "$status" -eq 0 ] || { echo "tarvo-get failed (exit code $status):"; cat "$work/get.log"; exit 1; }
[ -n "$resumed" ] || { echo "no byte arrived after the stop"; exit 1; }
(cd "$work/src" && find . -type f) | while read -r f; do
  cmp -s "$work/src/$f" "$game/$f" || { echo "differs: $f"; exit 1; }
done
grep -q "data/big.pak came from $second_url/files" "$game"/DL/Logs/*.log ||
  { echo "the log does not name the mirror"; exit 1; }
echo "first server stopped at $at_stop bytes of big.pak; next byte within $(echo "$resumed - $stopped" | bc) s" \
  "(0.5 s of it waiting for the cut transfer's last write); byte-exact"
