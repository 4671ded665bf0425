#!/usr/bin/env bash
# Builds the libFuzzer harnesses under fuzz/ with clang, AddressSanitizer and
# UBSan, and runs each for FUZZ_SECONDS (default 180) from its seed corpus.
# `make test` runs them for a few seconds each so they keep building and the
# seeds keep passing; `make fuzz` is the long run. Crashes are left as
# crash-* files in build/fuzz/<name>/. The last line says
# "fuzz: N passed, M failed" (a harness that found a crash fails).
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-180}
harnesses=(seed list zip signature completion_record package_record server_scores proxy)
command -v clang++ >/dev/null || { echo "fuzz: clang is missing (scripts/deps-native.sh installs it)"; exit 1; }
if ! cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  >build/fuzz.configure.log 2>&1; then
  tail -n 20 build/fuzz.configure.log
  echo "fuzz: 0 passed, ${#harnesses[@]} failed (configure)"
  exit 1
fi
# Only the harnesses and what they link: not every library of the tree.
if ! cmake --build build/fuzz -j "${FUZZ_JOBS:-2}" --target "${harnesses[@]/%/_fuzz}" >build/fuzz.build.log 2>&1; then
  grep -E 'error' build/fuzz.build.log | head -n 30
  echo "fuzz: 0 passed, ${#harnesses[@]} failed (build)"
  exit 1
fi
passed=0
failed=0
for name in "${harnesses[@]}"; do
  dir=build/fuzz/$name
  mkdir -p "$dir/corpus"
  cp -n fuzz/corpus/$name/* "$dir/corpus/" 2>/dev/null || true
  [ "$name" != zip ] || cp -n tests/install/fixtures/*.zip "$dir/corpus/" 2>/dev/null || true
  echo "== fuzz $name: ${seconds}s"
  if (cd "$dir" && ../${name}_fuzz -max_total_time="$seconds" -max_len=65536 -timeout=20 -print_final_stats=0 \
    corpus >fuzz.log 2>&1); then
    passed=$((passed + 1))
  else
    echo "$name: found a crash, see $dir/fuzz.log"
    grep -E 'ERROR|runtime error|fuzz check failed' "$dir/fuzz.log" | head -n 5
    failed=$((failed + 1))
  fi
  tail -n 1 "$dir/fuzz.log"
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
