#!/usr/bin/env bash
# Updates by blocks against a private nginx on 127.0.0.1: a pak of SIZE_MB
# (default 512; the goals are stated for 2048) installed with tarvo-get, then
# changed three ways and published again; for each update the body bytes
# nginx sent (its access log), the update's time beside `cp` of the pak, and
# tarvo-get's peak RSS. Then a 4 KiB scratch in the installed pak repaired
# with --repair, and the maps' overhead. The rolling scan is also timed on
# its own (CPU seconds of its one thread): over a file with nothing in
# common with the map (every byte offset rolled and looked up), and over the
# installed pak before the shifted update.
#   bench/delta_bench.sh [BUILD_DIR]     SIZE_MB=2048 bench/delta_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/native}
SIZE_MB=${SIZE_MB:-512}
GET=$BUILD/programs/tarvo-get/tarvo-get
PUBLISH=$BUILD/programs/tarvo-publish/tarvo-publish
SCAN=$BUILD/bench/bench_block_scan
WORK=$(mktemp -d "${TMPDIR:-/tmp}/delta-bench.XXXXXX")
trap 'nginx_stop; rm -rf "$WORK"' EXIT
chmod a+rx "$WORK"  # the nginx workers read the release
. scripts/nginx-local.sh
mkdir -p "$WORK/src/data" "$WORK/rel"
export NGINX_ACCESS_LOG=$WORK/access.log
: >"$NGINX_ACCESS_LOG"
nginx_start "$WORK/rel" "$WORK/nginx" >/dev/null

PAK=$WORK/src/data/game.pak
head -c $((SIZE_MB << 20)) /dev/urandom >"$PAK"

publish() { "$PUBLISH" "$WORK/src" "$WORK/rel" --base "$NGINX_URL" --quiet; }
sent() { awk '{ s += $10 } END { print s + 0 }' "$NGINX_ACCESS_LOG"; }
# One update: bytes sent, seconds, peak RSS (KiB).
update() {
  : >"$NGINX_ACCESS_LOG"
  local t0 t1
  t0=$(date +%s.%N)
  /usr/bin/time -f %M -o "$WORK/rss" "$GET" --server "$NGINX_URL" --skip-space-check "$@" "$WORK/game" >/dev/null
  t1=$(date +%s.%N)
  sleep 0.2  # the access log is written when the request ends
  echo "$(sent) $(echo "$t1 - $t0" | bc) $(cat "$WORK/rss")"
}
# Replaces `count` pieces of `size` bytes spread over the pak, in place.
scatter() {
  python3 - "$PAK" "$1" "$2" <<'PY'
import os, sys
path, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
total = os.path.getsize(path)
with open(path, "r+b") as f:
    for i in range(count):
        f.seek((i * 2654435761) % (total - size))
        f.write(os.urandom(size))
PY
}
# Inserts `size` bytes at `at` (every later byte shifted) and edits a few assets.
insert() {
  python3 - "$PAK" "$1" "$2" <<'PY'
import os, sys
path, at, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
data = bytearray(open(path, "rb").read())
data[at:at] = os.urandom(size)
open(path, "wb").write(data)
PY
}

publish
read -r full _ _ < <(update)
echo "install: $full bytes sent"
cp_start=$(date +%s.%N); cp "$PAK" "$WORK/copy"; sync; cp_end=$(date +%s.%N); rm -f "$WORK/copy"
cp_s=$(echo "$cp_end - $cp_start" | bc)
maps=$(du -cb "$WORK/rel/files/_blockmaps" | tail -1 | cut -f1)
printf 'maps: %d bytes for %d MiB (%.4f %%)\n' "$maps" "$SIZE_MB" "$(echo "100 * $maps / ($SIZE_MB * 1048576)" | bc -l)"
echo "cp of the pak: $cp_s s"
head -c $((SIZE_MB << 20)) /dev/urandom >"$WORK/other"
echo "rolling scan, nothing in common: $("$SCAN" "$WORK/other" "$WORK/game/data/game.pak")"
rm -f "$WORK/other"

printf '%-40s %12s %12s %8s %10s %8s %8s\n' change changed_bytes sent_bytes ratio seconds x_cp rss_MiB
run() {
  local what=$1 changed=$2
  publish
  [ "${3:-}" = scan ] && scan_line=$("$SCAN" "$PAK" "$WORK/game/data/game.pak")
  read -r bytes secs rss < <(update)
  printf '%-40s %12d %12d %8.2f %10.2f %8.2f %8.1f\n' "$what" "$changed" "$bytes" \
    "$(echo "$bytes / $changed" | bc -l)" "$secs" "$(echo "$secs / $cp_s" | bc -l)" "$(echo "$rss / 1024" | bc -l)"
}
scatter 20 524288; run "in place: 20 x 512 KiB" $((20 * 524288))
insert 1048576 2097152; scatter 10 524288; run "shifted: 2 MiB inserted + 10 x 512 KiB" $((2097152 + 10 * 524288)) scan
scatter 200 4096; run "scattered: 200 x 4 KiB" $((200 * 4096))
echo "rolling scan, before the shifted update: $scan_line"

# Repair: 4 KiB of the installed pak damaged, found and mended by --repair.
python3 - "$WORK/game/data/game.pak" <<'PY'
import os, sys
with open(sys.argv[1], "r+b") as f:
    f.seek(os.path.getsize(sys.argv[1]) // 3)
    f.write(os.urandom(4096))
PY
read -r bytes secs rss < <(update --repair)
echo "repair of 4 KiB damage: $bytes bytes sent, $secs s, peak RSS $((rss / 1024)) MiB"
