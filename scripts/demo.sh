#!/usr/bin/env bash
# make demo: the main job end to end on this machine. Builds tarvo-publish and
# tarvo-get (native preset), makes a sample game release, serves it with a
# private nginx on 127.0.0.1, downloads, installs and registers it with
# tarvo-get into a fresh folder (the registration and the shortcuts go to a
# private home folder, build/demo/home, never the user's own), checks the
# result against the release, says where the files and the log are, and
# ends by saying what it verified.
#
# TARVO_BIN_DIR=<build folder> uses programs already built there instead.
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

say "making a sample game client"
rm -rf "$demo/game" "$demo/packages" "$demo/release" "$demo/expected" "$demo/Tarvo" "$demo/home"
mkdir -p "$demo/game" "$demo/packages"
python3 - "$demo/game" "$demo/packages" <<'PY'
import os, random, sys
game, packages = sys.argv[1], sys.argv[2]
rng = random.Random(20240601)

def put(root, name, data):
    path = os.path.join(root, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)

# A few hundred small and medium files in nested folders, some Chinese names.
for i in range(120):
    put(game, f"data/maps/region_{i // 20:02d}/tile_{i:03d}.map", rng.randbytes(rng.randint(200, 60000)))
for i in range(80):
    put(game, f"sound/sfx/effect_{i:03d}.ogg", rng.randbytes(rng.randint(1000, 200000)))
for i in range(40):
    put(game, f"资源/界面/按钮_{i:02d}.png", rng.randbytes(rng.randint(500, 30000)))
for i in range(30):
    put(game, f"地图/新手村/区域 {i:02d}/地形.dat", rng.randbytes(rng.randint(100, 5000)))
for i in range(20):
    put(game, f"config/profile_{i:02d}.ini", f"[Profile]\nid={i}\nname=玩家{i}\n".encode())
put(game, "config/empty.cfg", b"")
put(game, "bin/game.dll", rng.randbytes(1536 * 1024))
put(game, "readme.txt", "Tarvo 客户端\n".encode())
# A few large ones, tens of MB each.
put(game, "data/world.pak", os.urandom(40 * 1048576))
put(game, "data/textures.pak", os.urandom(24 * 1048576))
put(game, "movies/intro.bik", os.urandom(16 * 1048576))

# The contents of the two package archives.
for i in range(15):
    put(os.path.join(packages, "1"), f"patch/scripts/quest_{i:02d}.lua", f"-- quest {i}\nreturn {{ id = {i} }}\n".encode() * 20)
put(os.path.join(packages, "1"), "patch/version.txt", b"1.0.1\n")
for i in range(10):
    put(os.path.join(packages, "2"), f"language/中文/字符串_{i}.txt", ("文本 %d\n" % i).encode() * 50)
put(os.path.join(packages, "2"), "language/fonts/ui.ttf", rng.randbytes(300000))
PY
for n in 1 2; do
  (cd "$demo/packages/$n" && zip -q -r -X "$demo/game/qzrt-package-$n.zip" .)
done
# The launcher the installer starts at the end; on Linux a small script.
cat >"$demo/game/Launcher.exe" <<'SH'
#!/bin/sh
echo "[Launcher.exe] the Tarvo launcher would start the game now (in $(pwd))"
echo started >launched.txt
SH
count=$(find "$demo/game" -type f | wc -l)
size=$(du -sm "$demo/game" | cut -f1)
echo "sample client: $count files, $size MB, in $demo/game"

say "serving it with nginx on 127.0.0.1"
trap nginx_stop EXIT
# The port is only known once nginx runs; it serves the release folder,
# which tarvo-publish fills next.
mkdir -p "$demo/release"
nginx_start "$demo/release" "$demo/nginx"
echo "nginx: $NGINX_URL (configuration $demo/nginx/nginx.conf)"
"$publish" "$demo/game" "$demo/release" --base "$NGINX_URL"

say "tarvo-get $NGINX_URL -> $demo/Tarvo"
args=(--server "$NGINX_URL" --register --launch)
free_kb=$(df -Pk "$demo" | awk 'NR==2 {print $4}')
if [ "$free_kb" -lt $((35 * 1024 * 1024)) ]; then
  echo "(less than 35 GB free here: --skip-space-check)"
  args+=(--skip-space-check)
fi
set +e
home=$demo/home
mkdir -p "$home/Desktop"  # as a desktop session has it
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_DESKTOP_DIR HOME="$home" "$get" "${args[@]}" "$demo/Tarvo"
code=$?
set -e
nginx_stop

say "result"
case $code in
  0) what="succeeded" ;; 1) what="download failed" ;; 2) what="refused" ;;
  3) what="an archive failed to unpack" ;; 4) what="interrupted" ;; *) what="unexpected" ;;
esac
echo "tarvo-get exit code: $code ($what)"
status=$code
verified=()
if [ "$code" -eq 0 ]; then
  # What the folder must hold: the client without its archives, plus what
  # the archives held.
  cp -a "$demo/game" "$demo/expected"
  rm -f "$demo"/expected/qzrt-package-*.zip
  cp -a "$demo/packages/1/." "$demo/packages/2/." "$demo/expected/"
  for _ in $(seq 1 50); do [ -f "$demo/Tarvo/launched.txt" ] && break; sleep 0.1; done
  if diff -r -q -x DL -x launched.txt "$demo/expected" "$demo/Tarvo"; then
    files=$(find "$demo/expected" -type f | wc -l)
    verified+=("$files files in $demo/Tarvo byte-exact against the release (2 package archives unpacked, then removed)")
  else
    echo "verification FAILED: the folder differs from the release"
    status=1
  fi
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
log=$(ls -t "$demo"/Tarvo/DL/Logs/dl_*.log 2>/dev/null | head -n 1 || true)
echo "files:     $demo/Tarvo"
echo "log:       ${log:-none}"
echo "release:   $demo/release (served from $demo/nginx/nginx.conf, nginx stopped)"
if [ ${#verified[@]} -gt 0 ]; then
  echo
  printf 'verified: %s\n' "${verified[@]}"
fi
exit $status
