#!/usr/bin/env bash
# make demo: the player's whole story in the window program. Builds the
# Windows programs and runs the window's demo (tests/gui/gui_tests.py, group
# demo) under Wine, on the user's display when DISPLAY is set, else on a
# private Xvfb display (a person at the display can watch and press too):
# the sample game of scripts/demo_sample.py published and served slowly by a
# private nginx on 127.0.0.1, installed (start pressed, the launcher
# started), the maker's update published and fetched, a part of the pak
# overwritten and a file deleted and the settings menu's repair run. It
# saves a screenshot of each step to build/demo/shots and ends by saying,
# for each stage, how long it took, what nginx sent and what it verified.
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
status=0
started=$SECONDS
scripts/gui-run.sh /usr/bin/python3 tests/gui/gui_tests.py demo \
  --downloader "$bin/programs/downloader/tarvo-downloader.exe" --probe "$bin/tests/gui/tarvo-probe.exe" \
  --fixture "$bin/tests/gui/tarvo-skin-fixture.exe" --launcher "$bin/tests/gui/tarvo-launcher-stub.exe" \
  --publish "$bin/programs/tarvo-publish/tarvo-publish.exe" --shots "$demo/shots" || status=$?
echo "the story took $((SECONDS - started)) s (without the build; with Wine's start)"
echo "files:       $demo/gui-work/full-run/Tarvo"
echo "log:         $(ls -t "$demo"/gui-work/full-run/Tarvo/DL/Logs/dl_*.log 2>/dev/null | head -n 1)"
echo "screenshots: $demo/shots"
echo
cat "$demo/verified.txt" 2>/dev/null || true
exit $status
