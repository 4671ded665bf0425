#!/usr/bin/env bash
# tarvo-publish --check against two nginx servers on 127.0.0.1: the base
# serves the release folder itself, the mirror a copy the maker syncs by
# hand. A mirror that still holds the release before, and a base URL that
# nothing answers, are named (exit 3); once the copy is synced, both serve
# the release (exit 0).
#
#   publish_check_e2e.sh TARVO_PUBLISH WORK_DIR
set -euo pipefail
publish=$1 work=$2
repo=$(cd "$(dirname "$0")/../.." && pwd)
. "$repo/scripts/nginx-local.sh"

base_pid=
stop_all() {
  nginx_stop
  if [ -n "$base_pid" ] && kill -0 "$base_pid" 2>/dev/null; then kill -TERM "$base_pid" 2>/dev/null || true; fi
}
trap stop_all EXIT

rm -rf "$work" && mkdir -p "$work/src/数据" "$work/release" "$work/mirror"
echo one >"$work/src/数据/一.txt"
head -c 300000 /dev/urandom >"$work/src/big.pak"

nginx_start "$work/release" "$work/nginx-base"
base_pid=$NGINX_PID base_url=$NGINX_URL
NGINX_PID=
nginx_start "$work/mirror" "$work/nginx-mirror"
mirror_url=$NGINX_URL
export LC_ALL=C

fail() { echo "$1"; cat "$work/out.log" "$work/err.log"; exit 1; }
run() {
  status=0
  "$publish" "$work/src" "$work/release" --base "$1" --mirror "$mirror_url" --check >"$work/out.log" \
    2>"$work/err.log" || status=$?
}

# A first release; the mirror is synced as a maker does: files first, the
# seed last.
run "$base_url"
[ "$status" -eq 3 ] || fail "an empty mirror passed the check (exit $status)"
grep -q "check: $base_url serves this release" "$work/out.log" || fail "the base was not found serving"
grep -q "check: $mirror_url does not serve this release: qzrt_release_downloader.data could not be fetched" \
  "$work/err.log" || fail "the empty mirror was not named"
cp -r "$work/release/files" "$work/mirror/"
cp "$work/release/allfilelist.data" "$work/mirror/"
cp "$work/release/qzrt_release_downloader.data" "$work/mirror/"

# The next release, before the mirror has it.
echo two >"$work/src/数据/二.txt"
run "$base_url"
[ "$status" -eq 3 ] || fail "a stale mirror passed the check (exit $status)"
grep -q "check: $mirror_url does not serve this release: qzrt_release_downloader.data differs" "$work/err.log" ||
  fail "the stale mirror was not named"
cp -r "$work/release/files" "$work/mirror/"
cp "$work/release/allfilelist.data" "$work/mirror/"
cp "$work/release/qzrt_release_downloader.data" "$work/mirror/"
run "$base_url"
[ "$status" -eq 0 ] || fail "a synced mirror failed the check (exit $status)"
[ "$(grep -c "serves this release" "$work/out.log")" -eq 2 ] || fail "not both servers were found serving"

# A wrong but valid base: published, and said.
dead="http://127.0.0.1:$(_nginx_free_port)"
run "$dead"
[ "$status" -eq 3 ] || fail "a base nothing answers passed the check (exit $status)"
grep -q "check: $dead does not serve this release: qzrt_release_downloader.data could not be fetched: cannot connect" \
  "$work/err.log" || fail "the dead base was not named"
echo "publish --check: an empty, a stale and a synced mirror, and a dead base, each told as it is"
