#!/usr/bin/env bash
# A per-file download end to end against a real nginx on 127.0.0.1: a release
# made by tarvo-publish, downloaded by tarvo-get (native, or the Windows
# program under Wine when RUNNER names the Wine wrapper), compared byte for
# byte, then downloaded again over the complete folder.
#
#   nginx_e2e.sh TARVO_PUBLISH TARVO_GET WORK_DIR [RUNNER]
set -euo pipefail
publish=$1 get=$2 work=$3 runner=${4:-}
repo=$(cd "$(dirname "$0")/../.." && pwd)
# Windows programs see the Unix root as drive Z:.
drive=""
[ -z "$runner" ] || drive="Z:"
. "$repo/scripts/nginx-local.sh"
trap nginx_stop EXIT

rm -rf "$work" && mkdir -p "$work/src/data/sub" "$work/src/Bin"
head -c 3000000 /dev/urandom >"$work/src/data/big.pak"
head -c 1048576 /dev/urandom >"$work/src/data/exactly-1MiB.bin"
for i in $(seq 1 40); do head -c $((i * 997)) /dev/urandom >"$work/src/data/sub/f$i.dat"; done
printf 'launcher' >"$work/src/Bin/Launcher.cfg"
: >"$work/src/data/empty.txt"
printf 'spaced' >"$work/src/data/a b+c&d.txt"

mkdir -p "$work/release"
nginx_start "$work/release" "$work/nginx"
$runner "$publish" "$drive$work/src" "$drive$work/release" --base "$NGINX_URL" >"$work/publish.log" 2>&1

run_get() { $runner "$get" --server "$NGINX_URL" --no-install --skip-space-check "$drive$work/game" >"$work/get$1.log" 2>&1; }
if ! run_get 1; then echo "first download failed:"; cat "$work/get1.log"; exit 1; fi
( cd "$work/src" && find . -type f ) | while read -r f; do
  cmp -s "$work/src/$f" "$work/game/$f" || { echo "differs: $f"; exit 1; }
done
if ! run_get 2; then echo "second download failed:"; cat "$work/get2.log"; exit 1; fi
echo "nginx end to end: $(cd "$work/src" && find . -type f | wc -l) files byte-exact, second run complete"
