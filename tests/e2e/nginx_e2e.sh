#!/usr/bin/env bash
# A per-file download end to end against a real nginx on 127.0.0.1: a release
# made by tarvo-publish (its list names in code page 936, one folder and one
# file named in Chinese), downloaded by tarvo-get (native, or the Windows
# program under Wine when RUNNER names the Wine wrapper), compared byte for
# byte and name for name, then downloaded again over the complete folder,
# which must fetch no file.
#
# With LOCALES (Windows only: "zh_CN.UTF-8 en_US.UTF-8 ..."), the download is
# made once under each system locale, into a fresh folder each time, and both
# programs must report UTF-8 as their code page there.
#
#   nginx_e2e.sh TARVO_PUBLISH TARVO_GET WORK_DIR [RUNNER [LOCALES]]
set -euo pipefail
publish=$1 get=$2 work=$3 runner=${4:-} locales=${5:-default}
repo=$(cd "$(dirname "$0")/../.." && pwd)
# Windows programs see the Unix root as drive Z:.
drive=""
[ -z "$runner" ] || drive="Z:"
. "$repo/scripts/nginx-local.sh"
trap nginx_stop EXIT

rm -rf "$work" && mkdir -p "$work/src/data/sub" "$work/src/Bin" "$work/src/资源/地图"
head -c 3000000 /dev/urandom >"$work/src/data/big.pak"
head -c 1048576 /dev/urandom >"$work/src/data/exactly-1MiB.bin"
for i in $(seq 1 40); do head -c $((i * 997)) /dev/urandom >"$work/src/data/sub/f$i.dat"; done
printf 'launcher' >"$work/src/Bin/Launcher.cfg"
: >"$work/src/data/empty.txt"
printf 'spaced' >"$work/src/data/a b+c&d.txt"
# The second byte of "淺" in code page 936 is the byte of '\'.
head -c 5000 /dev/urandom >"$work/src/资源/地图/中文名 淺.txt"

mkdir -p "$work/release"
export NGINX_ACCESS_LOG=$work/access.log
nginx_start "$work/release" "$work/nginx"
$runner "$publish" "$drive$work/src" "$drive$work/release" --base "$NGINX_URL" >"$work/publish.log" 2>&1

tree() { (cd "$1" && find . -type f -not -path './DL/*' | LC_ALL=C sort); }
file_gets() { grep -c '"GET /files/' "$NGINX_ACCESS_LOG" || true; }

for locale in $locales; do
  [ "$locale" = default ] || export TARVO_WINE_LOCALE=$locale
  game=$work/game-$locale
  if [ -n "$runner" ]; then
    for program in "$publish" "$get"; do
      version=$($runner "$program" --version | tr -d '\r')
      case "$version" in
        *", code page 65001" | *"代码页 65001") ;;
        *) echo "$locale: $(basename "$program") is not UTF-8: $version"; exit 1 ;;
      esac
    done
  fi
  run_get() { $runner "$get" --server "$NGINX_URL" --no-install --skip-space-check "$drive$game" >"$game.get$1.log" 2>&1; }
  run_get 1 || { echo "$locale: first download failed (exit code $?):"; cat "$game.get1.log"; exit 1; }
  if [ "$(tree "$work/src")" != "$(tree "$game")" ]; then
    echo "$locale: the trees differ:"; diff <(tree "$work/src") <(tree "$game") || true; exit 1
  fi
  tree "$work/src" | while read -r f; do
    cmp -s "$work/src/$f" "$game/$f" || { echo "$locale: differs: $f"; exit 1; }
  done
  before=$(file_gets)
  run_get 2 || { echo "$locale: second download failed (exit code $?):"; cat "$game.get2.log"; exit 1; }
  if [ "$(file_gets)" != "$before" ]; then
    echo "$locale: the second run fetched files:"; grep '"GET /files/' "$NGINX_ACCESS_LOG" | tail -n +$((before + 1)); exit 1
  fi
  echo "$locale: $(tree "$work/src" | wc -l) files byte-exact under their names, second run fetched none"
done

# Package mode: one archive fetched in ranges and joined into QZClient.zip,
# left packed, its path the last line printed. The run resumes a partial
# subfile that an interrupted run left: nginx must be asked for the rest only.
pkg=$work/package
mkdir -p "$pkg"
# A real archive (stored, so about as long as its data): a package is done
# only when it reads with every entry's checksum.
mkdir -p "$work/client-src"
head -c 5000000 /dev/urandom >"$work/client-src/client.bin"
zip -q -0 -j "$work/release/client.zip" "$work/client-src/client.bin"
size=$(stat -c %s "$work/release/client.zip")
head -c 1234567 "$work/release/client.zip" >"$pkg/QZClient.zipR00.tmp"
if ! $runner "$get" --package "$NGINX_URL/client.zip" --skip-space-check --quiet "$drive$pkg" >"$pkg.out" 2>&1; then
  echo "package: download failed:"; cat "$pkg.out"; exit 1
fi
cmp "$work/release/client.zip" "$pkg/QZClient.zip" || { echo "package: the archive differs"; exit 1; }
last=$(tail -n 1 "$pkg.out" | tr -d '\r')
case "$last" in
  *QZClient.zip) ;;
  *) echo "package: the last line is not the archive's path: $last"; exit 1 ;;
esac
leftover=$(find "$pkg" -maxdepth 1 -name 'QZClient.zipR*')
[ -z "$leftover" ] || { echo "package: subfiles left: $leftover"; exit 1; }
grep -q "\"GET /client.zip HTTP/1.1\" 206 $((size - 1234567)) " "$NGINX_ACCESS_LOG" ||
  { echo "package: the resumed range was not asked for:"; grep client.zip "$NGINX_ACCESS_LOG"; exit 1; }
echo "package: $size bytes byte-exact in QZClient.zip, resumed after the partial subfile's 1234567"

# A first run: the ranges go straight into the partial package, which takes
# the archive's name; no subfile is made, and nothing of the run is left.
fresh=$work/package-fresh
mkdir -p "$fresh"
if ! $runner "$get" --package "$NGINX_URL/client.zip" --skip-space-check --quiet "$drive$fresh" >"$fresh.out" 2>&1; then
  echo "package (first run): download failed:"; cat "$fresh.out"; exit 1
fi
cmp "$work/release/client.zip" "$fresh/QZClient.zip" || { echo "package (first run): the archive differs"; exit 1; }
leftover=$(find "$fresh" -maxdepth 1 -name 'QZClient.zip?*'; find "$fresh/DL" -name package.ini)
[ -z "$leftover" ] || { echo "package (first run): left behind: $leftover"; exit 1; }
echo "package: first run byte-exact, written in place"
