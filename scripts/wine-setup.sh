#!/usr/bin/env bash
# Creates, once, the private 64-bit Wine prefix used to run the Windows
# build's programs and tests: build/wine in the work tree unless WINEPREFIX
# is set. Quiet (wineboot's output goes to a log next to the prefix), needs
# no display, and maps the Chinese and default dialog fonts to a CJK font
# from Debian's packages. Safe to run concurrently and repeatedly.
#
# Nothing a Windows program does may land outside the prefix: Wine runs with
# a home folder of its own inside it (wine-run.sh does the same), the user's
# Desktop, Documents and the like are real folders of the prefix rather than
# links to the Unix home, and the menu builder, which turns shortcuts into
# desktop entries of the Unix desktop, is switched off.
set -euo pipefail

REPO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$REPO_ROOT/build/wine}
WINEPREFIX=${WINEPREFIX%/}
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono / Gecko installers (and their dialogs) while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME=$WINEPREFIX/unix-home

STAMP=$WINEPREFIX/.tarvo-setup-done
LOCK=$WINEPREFIX.lock
LOG=$WINEPREFIX.setup.log
CJK_FONT="WenQuanYi Micro Hei"
# Bump when the steps below change, so existing prefixes are set up again.
RECIPE=2

if [ -x /usr/lib/wine/wine64 ]; then
  WINE=/usr/lib/wine/wine64
  export WINELOADER=$WINE
else
  WINE=wine
fi

expected_stamp() {
  printf 'recipe=%s %s\n' "$RECIPE" "$("$WINE" --version 2>/dev/null || echo unknown)"
}

stamp_ok() {
  [ -f "$STAMP" ] && [ "$(cat "$STAMP")" = "$(expected_stamp)" ]
}

# Wine links the user's Desktop, Documents, Music ... to the Unix home (a
# prefix made before that home was private links them to the real one):
# make each a real folder of the prefix.
unlink_user_folders() {
  local link
  for link in "$WINEPREFIX"/drive_c/users/*/*; do
    [ -L "$link" ] || continue
    rm -f "$link"
    mkdir -p "$link"
  done
}

setup() {
  : >"$LOG"
  if [ -d "$WINEPREFIX" ] && [ ! -f "$WINEPREFIX/system.reg" ]; then
    # Left half-made by an interrupted run.
    rm -rf "$WINEPREFIX"
  fi
  mkdir -p "$HOME"
  # Wine's server and background processes must not inherit the lock
  # descriptor (9): they outlive this script.
  if ! "$WINE" wineboot.exe --init >>"$LOG" 2>&1 9>&-; then
    echo "wine-setup: wineboot failed; last lines of $LOG:" >&2
    tail -n 30 "$LOG" >&2
    exit 1
  fi

  # Font replacements. The .reg file is UTF-16 so that the CJK key names
  # survive whatever locale this runs under.
  local reg=$WINEPREFIX/tarvo-fonts.reg name
  {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
    for name in "宋体" "新宋体" "SimSun" "NSimSun" "MS Shell Dlg" "MS Shell Dlg 2"; do
      printf '"%s"="%s"\r\n' "$name" "$CJK_FONT"
    done
  } | iconv -f UTF-8 -t UTF-16LE >"$reg.body"
  { printf '\xff\xfe'; cat "$reg.body"; } >"$reg"
  rm -f "$reg.body"
  # regedit takes arguments starting with "/" as switches: pass the file by
  # its name, relative to the current directory.
  if ! (cd "$WINEPREFIX" && "$WINE" regedit.exe /S tarvo-fonts.reg) >>"$LOG" 2>&1 9>&-; then
    echo "wine-setup: importing font replacements failed; see $LOG" >&2
    exit 1
  fi
  wineserver -w 9>&-
  unlink_user_folders
  if ! grep -q "$CJK_FONT" "$WINEPREFIX/user.reg"; then
    echo "wine-setup: font replacements missing from the registry; see $LOG" >&2
    exit 1
  fi
  expected_stamp >"$STAMP"
}

stamp_ok && exit 0
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$LOCK"
flock 9
# Another process may have finished the setup while this one waited.
stamp_ok && exit 0
setup
