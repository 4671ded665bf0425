# The two commands: `make test` (set up, build every preset, run every test)
# and `make demo` (the main job, end to end on this machine).
.PHONY: test deps deps-native deps-windows build demo demo-cli fuzz bench clean art format

test: deps
	@scripts/run-tests.sh

deps: deps-native deps-windows

deps-native:
	@scripts/deps-native.sh

deps-windows:
	@scripts/deps-windows.sh
	@scripts/wine-setup.sh

bench: deps-native
	@bench/md5_bench.sh

demo: deps
	@scripts/demo-window.sh

demo-cli: deps-native
	@scripts/demo.sh

# Draws the window program's pictures again into res/art (committed).
art:
	@scripts/deps-art.sh
	@/usr/bin/python3 scripts/make-art.py

# Formats the C++ sources; `make test` fails on a file that differs.
format: deps-native
	@scripts/format.sh

clean:
	rm -rf build

# Long libFuzzer runs of every reader of outside input (`make test` runs
# each for a few seconds).
fuzz: deps-native
	@scripts/fuzz.sh
