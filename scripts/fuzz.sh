#!/usr/bin/env bash
# Builds the libFuzzer harnesses under fuzz/ with clang, AddressSanitizer and
# UBSan, and runs each for FUZZ_SECONDS (default 180) from its seed corpus.
# Crashes are left as crash-* files in build/fuzz/<name>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-180}
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$p" >/dev/null
done
cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/fuzz >/dev/null
status=0
for name in seed list zip; do
  dir=build/fuzz/$name
  mkdir -p "$dir/corpus"
  cp -n fuzz/corpus/$name/* "$dir/corpus/" 2>/dev/null || true
  [ "$name" != zip ] || cp -n tests/install/fixtures/*.zip "$dir/corpus/" 2>/dev/null || true
  echo "== $name: ${seconds}s"
  if ! (cd "$dir" && ../${name}_fuzz -max_total_time="$seconds" -max_len=65536 -timeout=20 corpus >fuzz.log 2>&1); then
    echo "$name: found a crash, see $dir/fuzz.log"; status=1
  fi
  tail -n 1 "$dir/fuzz.log"
done
exit $status
