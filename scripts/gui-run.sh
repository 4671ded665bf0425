#!/usr/bin/env bash
# Runs a command against a private desktop for the window program's tests:
# an Xvfb server on a free display, a private 64-bit Wine prefix (with the
# CJK font replacements and code page 936) and a private HOME, all made for
# this run and removed after it. Every process started here is stopped at
# the end, by process id (Xvfb) or through the run's own Wine server.
#
#   scripts/gui-run.sh COMMAND [ARGS...]
#
# The command finds in its environment DISPLAY, WINEPREFIX, HOME, LC_ALL,
# TARVO_WINE (the Wine loader to start Windows programs with) and the
# deployment addresses (TARVO_SERVER_URL and the others) on 127.0.0.1. The exit code
# is the command's. With TARVO_GUI_USE_DISPLAY=1 and DISPLAY set, the
# windows go to that display (a person can watch and use them) and no Xvfb
# or compositor is started.
set -euo pipefail

REPO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$REPO_ROOT/build
TEMPLATE=$BUILD/wine-gui-template
SCREEN=${TARVO_GUI_SCREEN:-1280x800x24}

if [ -x /usr/lib/wine/wine64 ]; then WINE=/usr/lib/wine/wine64; else WINE=$(command -v wine64 || command -v wine); fi
WINESERVER=$(command -v wineserver || echo /usr/lib/wine/wineserver64)

# The template prefix, made once: Wine puts the user's Desktop and other
# shell folders as links into HOME; here they become folders of the prefix,
# so that no run writes outside its own copy.
# Made again when Wine or the set-up steps change.
template_recipe() {
  { echo "gui-template 1"; "$WINE" --version; cat "$REPO_ROOT/scripts/wine-setup.sh"; } | sha1sum | cut -c1-16
}

make_template() {
  mkdir -p "$BUILD"
  exec 8>"$TEMPLATE.make-lock"
  flock 8
  local recipe
  recipe=$(template_recipe)
  if [ "$(cat "$TEMPLATE/.tarvo-gui-template" 2>/dev/null)" != "$recipe" ]; then
    rm -rf "$TEMPLATE" "$TEMPLATE.home"
    mkdir -p "$TEMPLATE.home"
    HOME=$TEMPLATE.home WINEPREFIX=$TEMPLATE "$REPO_ROOT/scripts/wine-setup.sh" 8>&-
    # No window manager runs on the test display: Wine draws the captions
    # and frames itself, as Windows does.
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"Decorated"="N"\r\n"Managed"="N"\r\n' \
      >"$TEMPLATE/tarvo-x11.reg"
    (cd "$TEMPLATE" && HOME=$TEMPLATE.home WINEPREFIX=$TEMPLATE WINEDEBUG=-all "$WINE" regedit.exe /S tarvo-x11.reg) \
      >/dev/null 2>&1 8>&-
    WINEPREFIX=$TEMPLATE "$WINESERVER" -w 8>&- || true
    grep -q '"Decorated"="N"' "$TEMPLATE/user.reg" || { echo "gui-run: Wine display settings missing" >&2; exit 1; }
    local link
    for link in "$TEMPLATE"/drive_c/users/*/*; do
      if [ -L "$link" ]; then rm -f "$link"; mkdir -p "$link"; fi
    done
    rm -rf "$TEMPLATE.home"
    echo "$recipe" >"$TEMPLATE/.tarvo-gui-template"
  fi
  flock -u 8
  exec 8>&-
}

RUN=""
XVFB_PID=""
COMPOSITOR_PID=""
cleanup() {
  set +e
  if [ -n "$RUN" ] && [ -d "$RUN/prefix" ]; then
    WINEPREFIX=$RUN/prefix "$WINESERVER" -k >/dev/null 2>&1
    WINEPREFIX=$RUN/prefix timeout 20 "$WINESERVER" -w >/dev/null 2>&1
  fi
  if [ -n "$COMPOSITOR_PID" ]; then
    kill "$COMPOSITOR_PID" 2>/dev/null
    wait "$COMPOSITOR_PID" 2>/dev/null
  fi
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
  fi
  [ -n "$RUN" ] && rm -rf "$RUN"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

make_template
RUN=$(mktemp -d "$BUILD/gui-run.XXXXXX")
mkdir -p "$RUN/home"
# The prefix's files are shared read-only by hard links; the registry,
# which Wine rewrites, is copied.
cp -al "$TEMPLATE" "$RUN/prefix"
for reg in "$TEMPLATE"/*.reg; do cp --remove-destination "$reg" "$RUN/prefix/"; done
rm -f "$RUN/prefix/.tarvo-gui-template"

start_private_display() {
  # Xvfb picks a free display itself and writes its number to the descriptor.
  exec 7>"$RUN/display"
  Xvfb -displayfd 7 -screen 0 "$SCREEN" -nolisten tcp -noreset +extension Composite >"$RUN/xvfb.log" 2>&1 &
  XVFB_PID=$!
  exec 7>&-
  for _ in $(seq 1 100); do
    [ -s "$RUN/display" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || { cat "$RUN/xvfb.log" >&2; exit 1; }
    sleep 0.1
  done
  DISPLAY_NUMBER=$(head -n1 "$RUN/display")
  [ -n "$DISPLAY_NUMBER" ] || { echo "gui-run: Xvfb did not start" >&2; exit 1; }

  export DISPLAY=":$DISPLAY_NUMBER"
  # A compositing manager, as every Windows desktop has one: without it the
  # X server shows translucent and colour-keyed windows over black.
  xcompmgr >"$RUN/xcompmgr.log" 2>&1 &
  COMPOSITOR_PID=$!
}

if [ "${TARVO_GUI_USE_DISPLAY:-0}" = 1 ] && [ -n "${DISPLAY:-}" ]; then
  echo "gui-run: on display $DISPLAY"
else
  start_private_display
fi
export WINEPREFIX=$RUN/prefix
export HOME=$RUN/home
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export TARVO_WINE=$WINE
[ "$WINE" = /usr/lib/wine/wine64 ] && export WINELOADER=$WINE
export LC_ALL=${TARVO_WINE_LOCALE:-zh_CN.UTF-8}

# Nothing run here reaches a host but this machine: every deployment address
# points at a local port nothing listens on, whatever the caller's shell had;
# a test that serves a release or collects events sets its own. Without a
# mirror the accelerator goes straight to the (local) server.
CLOSED=127.0.0.1:1
export TARVO_SERVER_URL=http://$CLOSED TARVO_PACKAGE_URL=http://$CLOSED/package.zip \
  TARVO_STATS_URL=http://$CLOSED/statistics TARVO_REPORT_HOST=$CLOSED \
  TARVO_UPDATER_URL=http://$CLOSED/seed.data
unset TARVO_ACCELERATOR_MIRROR

# The run's Wine server and the desktop process, started detached from the
# command's output (they outlive single programs).
"$WINESERVER" -p </dev/null >/dev/null 2>&1
"$WINE" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 || true

set +e
"$@"
status=$?
set -e
exit $status
