# The two commands: `make test` (set up, build every preset, run every test)
# and `make demo` (the main job, end to end on this machine).
.PHONY: test deps deps-native deps-windows build demo fuzz bench clean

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

demo: deps-native
	@scripts/demo.sh

clean:
	rm -rf build

# libFuzzer runs of the seed, list and zip readers (not part of `make test`).
fuzz:
	@scripts/fuzz.sh
