#!/usr/bin/env bash
# Runs a Windows program under Wine with the project's private prefix
# (build/wine in the work tree unless WINEPREFIX is set) and returns the
# program's exit code. Used as CMAKE_CROSSCOMPILING_EMULATOR by
# cmake/mingw-w64-x86_64.cmake; no Wine diagnostics reach the output.
#
#   scripts/wine-run.sh [--own-output] prog.exe [args...]
#
# --own-output (how ctest runs the test programs): the program writes to a
# file of its own that this script relays, and the script ends when the
# program does. A Wine process that outlives the program (a child it left
# running, or a server Wine started on its own) would otherwise hold the
# caller's pipe open, and ctest would wait for it until the test's time-out.
# Such leftovers are named on standard error.
set -euo pipefail

own_output=0
if [ "${1:-}" = --own-output ]; then
  own_output=1
  shift
fi

SCRIPT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export WINEPREFIX=${WINEPREFIX:-$(dirname "$SCRIPT_DIR")/build/wine}
export WINEDEBUG=-all
# Shortcuts stay Windows files (no desktop entries for the Unix desktop), and
# whatever Wine writes to the home folder goes to the prefix's own (see
# wine-setup.sh).
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME=${WINEPREFIX%/}/unix-home

if [ ! -f "${WINEPREFIX%/}/.tarvo-setup-done" ]; then
  "$SCRIPT_DIR/wine-setup.sh"
fi

# The 64-bit loader directly: /usr/bin/wine is a script that may print a
# notice about the missing 32-bit loader (it stays quiet with
# WINEDEBUG=-all, which the fallback relies on).
if [ -x /usr/lib/wine/wine64 ]; then
  WINE=/usr/lib/wine/wine64
  export WINELOADER=$WINE
else
  WINE=wine
fi

# Wine's server and background processes (services.exe, explorer.exe, ...)
# inherit the standard error of the process that starts them and outlive
# it, so a caller reading our output through a pipe (ctest) would wait for
# them every time. Start them here, detached from our output, and keep the
# server around for a while so that consecutive runs reuse them.
# The lock descriptor is closed for them: they would hold the lock for as
# long as they live. "-p15" must be one word ("-p 15" means forever).
(
  flock 9
  # Exits 0 when it started a new server, non-zero if one is running.
  if wineserver -p15 </dev/null >/dev/null 2>&1 9>&-; then
    "$WINE" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"${WINEPREFIX%/}.lock"

# The system locale: Simplified Chinese, as on most of our players' systems
# (system code page 936); TARVO_WINE_LOCALE picks another (the end-to-end
# test also runs zh_TW.UTF-8 and en_US.UTF-8). Our programs declare UTF-8 as
# their own code page whatever it is. Set through env so that this shell
# does not try to load the locale itself.
locale=${TARVO_WINE_LOCALE:-zh_CN.UTF-8}
[ "$own_output" = 1 ] || exec env LC_ALL="$locale" "$WINE" "$@"

# Names the processes that still hold the output file: the program's
# leftovers (they keep running; other tests may share their Wine server).
name_leftovers() {
  local out=$1 program=$2 fd pid
  for fd in /proc/[0-9]*/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "$out" ] || continue
    pid=${fd#/proc/}
    pid=${pid%%/*}
    echo "wine-run: still running after $program ended: $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
  done | sort -u >&2
}

out=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -f "$out"' EXIT
env LC_ALL="$locale" "$WINE" "$@" >"$out" 2>&1 </dev/null &
program=$!
# Relays as the program writes; ends within a second of the program.
tail -n +1 -f --pid="$program" "$out" &
relay=$!
set +e
wait "$program"
rc=$?
set -e
wait "$relay" || true
name_leftovers "$out" "$(basename "$1")"
exit "$rc"
