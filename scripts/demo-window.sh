#!/usr/bin/env bash
# make demo: the window program end to end. Builds the Windows programs,
# publishes a small sample release, serves it with a private nginx on
# 127.0.0.1, starts the downloader under Wine (on the user's display when
# DISPLAY is set, else on a private Xvfb display) with the server and
# collector overrides, presses start (a person at the display can press it
# too), waits for the launcher,
# verifies the installed files against the release, and saves a screenshot
# of each stage (idle, downloading, installing, done) to build/demo/shots;
# the finished state is shot while the window still shows it (the demo's
# report collector holds its answer back a little, which the window waits
# for before it closes). It ends by saying what it verified.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
demo=$repo/build/demo
cmake --preset windows >build/windows.configure.log 2>&1 || { tail -n 30 build/windows.configure.log; exit 1; }
cmake --build --preset windows --target tarvo-downloader tarvo-probe tarvo-skin-fixture tarvo-launcher-stub tarvo-publish
bin=$repo/build/windows
rm -rf "$demo/shots" "$demo/gui-work" "$demo/verified.txt"
mkdir -p "$demo/shots"
if [ -n "${DISPLAY:-}" ]; then export TARVO_GUI_USE_DISPLAY=1; fi
scripts/gui-run.sh /usr/bin/python3 tests/gui/gui_tests.py demo \
  --downloader "$bin/programs/downloader/tarvo-downloader.exe" --probe "$bin/tests/gui/tarvo-probe.exe" \
  --fixture "$bin/tests/gui/tarvo-skin-fixture.exe" --launcher "$bin/tests/gui/tarvo-launcher-stub.exe" \
  --publish "$bin/programs/tarvo-publish/tarvo-publish.exe" --shots "$demo/shots"
echo "files:       $demo/gui-work/full-run/Tarvo"
echo "log:         $(ls -t "$demo"/gui-work/full-run/Tarvo/DL/Logs/dl_*.log 2>/dev/null | head -n 1)"
echo "screenshots: $demo/shots"
echo
cat "$demo/verified.txt"
