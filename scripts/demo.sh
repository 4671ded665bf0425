#!/usr/bin/env bash
# make demo-cli: the player's whole story on the console. Builds tarvo-publish
# and tarvo-get (native preset), makes a sample game of a few hundred files
# (Chinese names, a package archive, one large pak; scripts/demo_sample.py),
# publishes it and serves it with a private nginx on 127.0.0.1, slowed to a
# rate one can watch. Then, each stage timed and checked against the release:
#   1. install: tarvo-get downloads, unpacks, registers (into a private home
#      folder, build/demo/home, never the user's own) and starts the launcher;
#   2. update: the maker changes a few files and a part of the pak and
#      publishes again; tarvo-get brings the installed game up to it;
#   3. repair: a part of the pak is overwritten and a file deleted;
#      tarvo-get --verify finds them and tarvo-get --repair mends them.
# After each stage it says what nginx sent (its access log) against what
# changed, and it ends by saying what it verified.
#
# TARVO_BIN_DIR=<build folder> uses programs already built there instead;
# TARVO_DEMO_RATE sets nginx's rate per connection (default 1m, nginx's units).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
demo=$repo/build/demo
. scripts/nginx-local.sh

say() { printf '\n== %s\n' "$*"; }

say "building tarvo-publish and tarvo-get (native preset)"
if [ -n "${TARVO_BIN_DIR:-}" ]; then
  bin=$(cd "$TARVO_BIN_DIR" && pwd)
else
  scripts/deps-native.sh
  mkdir -p build
  cmake --preset native >build/native.configure.log 2>&1 || { tail -n 30 build/native.configure.log; exit 1; }
  cmake --build --preset native --target tarvo-publish tarvo-get
  bin=$repo/build/native
fi
publish=$bin/programs/tarvo-publish/tarvo-publish
get=$bin/programs/tarvo-get/tarvo-get
sample=scripts/demo_sample.py
story_started=$(date +%s%N)

say "making a sample game client"
rm -rf "$demo/game" "$demo/release" "$demo/expected" "$demo/Tarvo" "$demo/home" "$demo/nginx"
mkdir -p "$demo/game"
python3 "$sample" client "$demo/game"
# The launcher the installer starts at the end; on Linux a small script.
cat >"$demo/game/Launcher.exe" <<'SH'
#!/bin/sh
echo "[Launcher.exe] the Tarvo launcher would start the game now (in $(pwd))"
echo started >launched.txt
SH
count=$(find "$demo/game" -type f | wc -l)
size=$(du -sm "$demo/game" | cut -f1)
echo "sample client: $count files, $size MB (a package archive qzrt-package-1.zip, a 12 MB pak), in $demo/game"

rate=${TARVO_DEMO_RATE:-1m}
say "serving it with nginx on 127.0.0.1 at $rate/s a connection"
trap nginx_stop EXIT
# The port is only known once nginx runs; it serves the release folder,
# which tarvo-publish fills next.
mkdir -p "$demo/release" "$demo/nginx"
access=$demo/nginx/access.log
: >"$access"
NGINX_ACCESS_LOG=$access NGINX_SERVER_EXTRA="limit_rate $rate;" nginx_start "$demo/release" "$demo/nginx"
echo "nginx: $NGINX_URL (configuration $demo/nginx/nginx.conf, access log $access)"
"$publish" "$demo/game" "$demo/release" --base "$NGINX_URL"

args=(--server "$NGINX_URL")
free_kb=$(df -Pk "$demo" | awk 'NR==2 {print $4}')
if [ "$free_kb" -lt $((35 * 1024 * 1024)) ]; then
  echo "(less than 35 GB free here: --skip-space-check)"
  args+=(--skip-space-check)
fi
home=$demo/home
mkdir -p "$home/Desktop"  # as a desktop session has it
status=0
verified=()

# tarvo-get with the demo's server and private home; sets code and seconds.
run_get() {
  local started
  started=$(date +%s%N)
  set +e
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_DESKTOP_DIR HOME="$home" "$get" "${args[@]}" "$@"
  code=$?
  set -e
  tenths=$((($(date +%s%N) - started) / 100000000))
  printf '(tarvo-get exit code %d, %d.%d s)\n' "$code" $((tenths / 10)) $((tenths % 10))
}

# The installed folder against the release: the client without its archive,
# plus what the archive held. Adds a verified line, or fails the demo.
check_folder() {
  rm -rf "$demo/expected"
  mkdir -p "$demo/expected"
  cp -a "$demo/game/." "$demo/expected/"
  rm -f "$demo"/expected/qzrt-package-*.zip
  (cd "$demo/expected" && python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(".")' \
    "$demo/game/qzrt-package-1.zip")
  if diff -r -q -x DL -x launched.txt "$demo/expected" "$demo/Tarvo"; then
    verified+=("$1: $(find "$demo/expected" -type f | wc -l) files in $demo/Tarvo byte-exact against the release")
  else
    echo "verification FAILED after the $1: the folder differs from the release"
    status=1
  fi
}

log_size() { stat -c %s "$access"; }

say "1. install: tarvo-get --register --launch $NGINX_URL -> $demo/Tarvo"
from=$(log_size)
run_get --register --launch "$demo/Tarvo"
[ "$code" -eq 0 ] || status=1
python3 "$sample" served "$access" "$from" "$demo/game"
if [ "$code" -eq 0 ]; then
  for _ in $(seq 1 50); do [ -f "$demo/Tarvo/launched.txt" ] && break; sleep 0.1; done
  check_folder install
  registry=$home/.config/tarvo-registry.ini
  shortcut=$home/Desktop/Tarvo.desktop
  if grep -q "Uninstall" "$registry" 2>/dev/null && [ -f "$shortcut" ]; then
    verified+=("registration: uninstall entry in $registry, desktop shortcut $shortcut")
  else
    echo "verification FAILED: no uninstall entry in $registry or no $shortcut"
    status=1
  fi
  if [ -f "$demo/Tarvo/launched.txt" ]; then
    verified+=("the launcher was started in the game folder (it wrote launched.txt there)")
  else
    echo "verification FAILED: the launcher did not start"
    status=1
  fi
fi

say "2. update: the maker changes a few files and a part of the pak, and publishes again"
python3 "$sample" update "$demo/game"
"$publish" "$demo/game" "$demo/release" --base "$NGINX_URL"
say "2. update: tarvo-get $NGINX_URL -> $demo/Tarvo (the installed game)"
from=$(log_size)
run_get "$demo/Tarvo"
[ "$code" -eq 0 ] || status=1
python3 "$sample" served "$access" "$from" "$demo/game"
[ "$code" -ne 0 ] || check_folder update

say "3. repair: the installed game damaged"
python3 "$sample" damage "$demo/Tarvo"
say "3. repair: tarvo-get --verify $demo/Tarvo"
run_get --verify "$demo/Tarvo"
[ "$code" -eq 5 ] || { echo "verification FAILED: the verify did not find the damage (exit code 5)"; status=1; }
say "3. repair: tarvo-get --repair $demo/Tarvo"
from=$(log_size)
run_get --repair "$demo/Tarvo"
[ "$code" -eq 0 ] || status=1
python3 "$sample" served "$access" "$from" "$demo/game"
[ "$code" -ne 0 ] || check_folder repair
nginx_stop

say "result"
log=$(ls -t "$demo"/Tarvo/DL/Logs/dl_*.log 2>/dev/null | head -n 1 || true)
echo "files:     $demo/Tarvo"
echo "log:       ${log:-none}"
echo "release:   $demo/release (served from $demo/nginx/nginx.conf, nginx stopped; access log $access)"
echo "the story took $((($(date +%s%N) - story_started) / 1000000000)) s (without the build)"
if [ ${#verified[@]} -gt 0 ]; then
  echo
  printf 'verified: %s\n' "${verified[@]}"
fi
[ "$status" -eq 0 ] || echo "the demo FAILED (see above)"
exit $status
