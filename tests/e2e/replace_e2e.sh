#!/usr/bin/env bash
# Files changed in the release are fetched anew without a delete ahead of
# the fetch: tarvo-get (native, or the Windows program under Wine when
# RUNNER names the Wine wrapper) installs a release from nginx on 127.0.0.1,
# the player puts a link at one listed name to a file of their own outside
# the game folder and marks another read-only, the release changes both, and
# a second run must
#   - replace the link itself with the new file and leave the player's file
#     as it was (under Wine such a link shows as a plain file, and the delete
#     ahead of the fetch went through it);
#   - replace the read-only file (the delete ahead refused it on Windows).
#
#   replace_e2e.sh TARVO_PUBLISH TARVO_GET WORK_DIR [RUNNER]
set -euo pipefail
publish=$1 get=$2 work=$3 runner=${4:-}
repo=$(cd "$(dirname "$0")/../.." && pwd)
drive=""
[ -z "$runner" ] || drive="Z:"
. "$repo/scripts/nginx-local.sh"
trap nginx_stop EXIT

rm -rf "$work" && mkdir -p "$work/src" "$work/release" "$work/outside"
printf 'release one, linked' >"$work/src/linked.dat"
printf 'release one, read-only' >"$work/src/locked.dat"
printf 'unchanged' >"$work/src/same.dat"
nginx_start "$work/release" "$work/nginx"
$runner "$publish" "$drive$work/src" "$drive$work/release" --base "$NGINX_URL" --quiet >"$work/publish.log" 2>&1
game=$work/game
get_game() { $runner "$get" --server "$NGINX_URL" --no-install --skip-space-check "$drive$game" >"$work/$1.log" 2>&1; }
get_game first || { echo "the first install failed:"; cat "$work/first.log"; exit 1; }

printf "the player's own file" >"$work/outside/mine.txt"
rm "$game/linked.dat" && ln -s "$work/outside/mine.txt" "$game/linked.dat"
chmod a-w "$game/locked.dat"
printf 'release two, linked' >"$work/src/linked.dat"
printf 'release two, read-only' >"$work/src/locked.dat"
$runner "$publish" "$drive$work/src" "$drive$work/release" --base "$NGINX_URL" --quiet >>"$work/publish.log" 2>&1

code=0
get_game second || code=$?
fail() { echo "$1"; cat "$work/second.log"; grep -rhs "" "$game/DL/Logs" | tail -n 30; exit 1; }
[ "$code" -eq 0 ] || fail "the run over the changed release failed (exit code $code):"
[ -f "$work/outside/mine.txt" ] || fail "the player's file behind the link is gone"
[ "$(cat "$work/outside/mine.txt")" = "the player's own file" ] || fail "the player's file behind the link changed"
[ ! -L "$game/linked.dat" ] || fail "the link is still at the listed name"
for f in linked.dat locked.dat same.dat; do
  cmp -s "$work/src/$f" "$game/$f" || fail "$f is not the release's"
done
echo "a link and a read-only file replaced by the changed release; the player's file kept"
