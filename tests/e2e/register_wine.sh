#!/usr/bin/env bash
# An unattended install with --register under Wine, read back with Wine's
# own registry tool: the Windows tarvo-get installs a release served by
# nginx on 127.0.0.1 into a folder with a Chinese name and a space, then
# `reg query` must show the uninstall entry, and the desktop and start-menu
# shortcuts must exist. The entry and the shortcuts are removed before and
# after, so the prefix is left as it was found.
#
#   register_wine.sh TARVO_PUBLISH TARVO_GET WORK_DIR RUNNER
set -euo pipefail
publish=$1 get=$2 work=$3 runner=$4
repo=$(cd "$(dirname "$0")/../.." && pwd)
. "$repo/scripts/nginx-local.sh"

export TARVO_WINE_LOCALE=zh_CN.UTF-8  # reg prints in the console's code page, 936
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TARVO'
install='HKLM\Software\Quorvex\Harrowvane\TARVO'
wine_tool() { $runner "$@" 2>/dev/null | iconv -f GBK -t UTF-8 | tr -d '\r'; }
unix_path() { wine_tool winepath.exe -u "$1"; }

desktop_link= start_menu=
clean() {
  $runner reg.exe delete "$uninstall" /f >/dev/null 2>&1 || true
  $runner reg.exe delete "$install" /f >/dev/null 2>&1 || true
  [ -z "$desktop_link" ] || rm -f "$desktop_link"
  [ -z "$start_menu" ] || rm -rf "$start_menu"
}
finish() { nginx_stop; clean; }
trap finish EXIT
clean

rm -rf "$work" && mkdir -p "$work/src/Bin" "$work/release"
printf 'launcher' >"$work/src/Launcher.exe"
printf 'icon' >"$work/src/logo.ico"
head -c 3000 /dev/urandom >"$work/src/Bin/game.dat"
nginx_start "$work/release" "$work/nginx"
$runner "$publish" "Z:$work/src" "Z:$work/release" --base "$NGINX_URL" --quiet >"$work/publish.log" 2>&1

game="Z:${work//\//\\}\\游戏 目录"
if ! $runner "$get" --server "$NGINX_URL" --skip-space-check --register "$game" >"$work/get.log" 2>&1; then
  echo "tarvo-get --register failed:"; cat "$work/get.log"; exit 1
fi
desktop_link=$(unix_path "$(sed -n -e 's/^shortcut: //p' -e 's/^快捷方式：//p' "$work/get.log" | tr -d '\r')")
start_menu=$(unix_path "$(sed -n -e 's/^start menu: //p' -e 's/^开始菜单：//p' "$work/get.log" | tr -d '\r')")

query=$(wine_tool reg.exe query "$uninstall")
echo "$query"
expect() {
  grep -qxF "    $1" <<<"$query" || { echo "missing from the uninstall entry: $1"; exit 1; }
}
expect "DisplayName    REG_SZ    Tarvo"
expect "UninstallString    REG_SZ    $game\\uninst.exe"
expect "DisplayIcon    REG_SZ    $game\\Launcher.exe"
expect "DisplayVersion    REG_SZ    1.0"
expect "URLInfoAbout    REG_SZ    https://www.tarvo.example/"
expect "Publisher    REG_SZ    Quorvex, Inc."
expect "InstallLocation    REG_SZ    $game"
expect "EstimatedSize    REG_DWORD    0x3"  # 3012 bytes, in kilobytes rounded up
expect "NoModify    REG_DWORD    0x1"
expect "NoRepair    REG_DWORD    0x1"
grep -qxF "    Install_Dir    REG_SZ    $game" <<<"$(wine_tool reg.exe query "$install")" ||
  { echo "the install key lacks Install_Dir"; exit 1; }

for link in "$desktop_link" "$start_menu/Tarvo.lnk" "$start_menu/Uninstall.lnk"; do
  [ -s "$link" ] || { echo "no shortcut at $link"; exit 1; }
done
echo "shortcuts: $desktop_link, $start_menu/{Tarvo,Uninstall}.lnk"
