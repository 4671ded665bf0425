#!/usr/bin/env bash
# Runs a Windows program under Wine with the project's private prefix
# (build/wine in the work tree unless WINEPREFIX is set) and returns the
# program's exit code. Used as CMAKE_CROSSCOMPILING_EMULATOR by
# cmake/mingw-w64-x86_64.cmake; no Wine diagnostics reach the output.
#
#   scripts/wine-run.sh prog.exe [args...]
set -euo pipefail

SCRIPT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export WINEPREFIX=${WINEPREFIX:-$(dirname "$SCRIPT_DIR")/build/wine}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

if [ ! -f "${WINEPREFIX%/}/.tarvo-setup-done" ]; then
  "$SCRIPT_DIR/wine-setup.sh"
fi

# The 64-bit loader directly: /usr/bin/wine is a script that may print a
# notice about the missing 32-bit loader (it stays quiet with
# WINEDEBUG=-all, which the fallback relies on).
if [ -x /usr/lib/wine/wine64 ]; then
  export WINELOADER=/usr/lib/wine/wine64
  exec /usr/lib/wine/wine64 "$@"
fi
exec wine "$@"
