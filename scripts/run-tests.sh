#!/usr/bin/env bash
# Builds every preset and runs its tests, and the fuzz harnesses for a few
# seconds each; prints one "N passed, N failed" line per preset (and for the
# harnesses) and the total last. Counts are test cases, read from the XML
# reports the test executables write; an executable that dies without a
# report counts as one failure.
set -uo pipefail
cd "$(dirname "$0")/.."

# "fuzz" among the arguments (or none given) runs the fuzz harnesses too.
presets=()
fuzz=0
for a in "$@"; do
  if [ "$a" = fuzz ]; then fuzz=1; else presets+=("$a"); fi
done
[ $# -gt 0 ] || { presets=(native native-asan native-tsan windows); fuzz=1; }

total_pass=0
total_fail=0
summary=()

# Prints "cases failures" of one XML report (errors count as failures).
report_counts() {
  local line n m e
  line=$(grep -m1 '<testsuites' "$1")
  n=$(sed -n 's/.* tests="\([0-9]*\)".*/\1/p' <<<"$line")
  m=$(sed -n 's/.* failures="\([0-9]*\)".*/\1/p' <<<"$line")
  e=$(sed -n 's/.* errors="\([0-9]*\)".*/\1/p' <<<"$line")
  echo "${n:-0} $((${m:-0} + ${e:-0}))"
}

# Prints "tests failures" for one ctest run: the cases of each executable's
# XML report, and one case for a test without a report (a script, or an
# executable that died before writing it) or whose report hides its failure.
# Where the failed cases were run once more on their own (gtest-run.sh), the
# repeat's report says which of them failed.
count_results() {
  local dir=$1 log=$2 t=0 f=0 name verdict x n m
  while read -r name verdict; do
    x="$dir/$name.xml"
    if [ -f "$x" ]; then
      read -r n m < <(report_counts "$x")
      [ -f "$dir/$name.repeat.xml" ] && read -r _ m < <(report_counts "$dir/$name.repeat.xml")
      if [ "$verdict" != Passed ] && [ "$m" -eq 0 ]; then n=$((n + 1)); m=1; fi
      t=$((t + n)); f=$((f + m))
    else
      t=$((t + 1))
      [ "$verdict" = Passed ] || f=$((f + 1))
    fi
  done < <(verdicts "$log" | awk '{ last[$1] = $2 } END { for (n in last) print n, last[n] }')
  echo "$t $f"
}

# "name verdict" for every run of a test, in the order they ended; a test
# that was repeated has several (ctest writes a repeat's line without the
# "N/M" count).
verdicts() {
  sed -n 's/^ *\([0-9]*\/[0-9]* \)\{0,1\}Test *#[0-9]*: \([^ ]*\) \.*[* ]*\([A-Za-z]*\).*/\2 \3/p' "$1"
}

# The tests that passed only at a repeat, and the cases that passed only
# when run once more on their own: what failed the first time still
# deserves a look.
repeated_tests() {
  local log=$1 dir=$2 r cases
  verdicts "$log" | awk '{ runs[$1]++ } END { for (n in runs) if (runs[n] > 1) printf "%s ", n }'
  for r in "$dir"/*.repeat.xml; do
    [ -f "$r" ] || continue
    cases=$(passed_cases "$r")
    [ -z "$cases" ] || printf '%s(%s) ' "$(basename "$r" .repeat.xml)" "$cases"
  done
}

# The cases of a report that passed, as "Suite.Case Suite.Case".
passed_cases() {
  awk '
    function flush() { if (name != "" && !failed) list = list (list == "" ? "" : " ") name; name = "" }
    /<testcase / {
      flush()
      failed = 0
      match($0, / name="[^"]*"/); name = substr($0, RSTART + 7, RLENGTH - 8)
      match($0, / classname="[^"]*"/); name = substr($0, RSTART + 12, RLENGTH - 13) "." name
    }
    /<(failure|error)[ >]/ { failed = 1 }
    END { flush(); print list }' "$1"
}

# The last lines each attempt that did not pass wrote: the case it failed or
# hung in, or, after its last case, what kept it from ending.
show_failed_attempts() {
  local name
  for name in $(verdicts "$1" | awk '$2 != "Passed" { print $1 }' | sort -u); do
    echo "-- last output of $name where it did not pass:"
    awk -v n="$name" '
      /^ *([0-9]+\/[0-9]+ )?Test +#|^ *Start +[0-9]+:/ { keep = 0 }
      $0 ~ ("Test +#[0-9]+: " n " .*[*][*][*]") { keep = 1; next }
      keep' "$1" | tail -n 12
  done
}

# What the cases that were run once more on their own (gtest-run.sh)
# reported at their first run, from the first report: the repeat may have
# passed, and ctest then keeps no output of the attempt.
show_repeated_cases() {
  local r
  for r in "$1"/*.repeat.xml; do
    [ -f "$r" ] || continue
    echo "-- first failures of the cases $(basename "$r" .repeat.xml) ran once more:"
    awk '
      /<testcase / {
        match($0, / name="[^"]*"/); name = substr($0, RSTART + 7, RLENGTH - 8)
        match($0, / classname="[^"]*"/); name = substr($0, RSTART + 12, RLENGTH - 13) "." name
      }
      /<failure / {
        match($0, / message="[^"]*"/); text = substr($0, RSTART + 10, RLENGTH - 11)
        gsub(/&#x0A;/, "\n", text); gsub(/&quot;/, "\"", text); gsub(/&apos;/, "\047", text)
        gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text); gsub(/&amp;/, "\\&", text)
        print name ": " text
      }' "${r%.repeat.xml}.xml" | tail -n 20
  done
}

# One style: a source that differs from .clang-format is a failure.
echo "== format"
if ! scripts/format.sh --check; then
  summary+=("format: 0 passed, 1 failed (make format)")
  total_fail=$((total_fail + 1))
fi

# One direction: an include against the layer order is a failure.
echo "== layers"
if ! scripts/check-layers.sh; then
  summary+=("layers: 0 passed, 1 failed (scripts/check-layers.sh)")
  total_fail=$((total_fail + 1))
fi

# The readers of outside input under libFuzzer, a few seconds each from their
# seed corpora: the harnesses keep building and the seeds keep passing
# (`make fuzz` is the long run). Each harness counts as one case.
if [ $fuzz -eq 1 ]; then
  echo "== fuzz"
  mkdir -p build
  FUZZ_SECONDS=${FUZZ_SECONDS:-4} scripts/fuzz.sh >build/fuzz.log 2>&1
  grep -E 'found a crash|ERROR|runtime error|fuzz check failed|^fuzz: ' build/fuzz.log | head -n 20
  read -r fuzz_pass fuzz_fail < <(sed -n 's/^fuzz: \([0-9]*\) passed, \([0-9]*\) failed.*/\1 \2/p' build/fuzz.log | tail -n 1)
  [ -n "${fuzz_pass:-}" ] || { fuzz_pass=0; fuzz_fail=1; }
  summary+=("fuzz: $fuzz_pass passed, $fuzz_fail failed")
  total_pass=$((total_pass + fuzz_pass))
  total_fail=$((total_fail + fuzz_fail))
fi

for preset in "${presets[@]}"; do
  echo "== $preset: configure and build"
  build=build/$preset
  mkdir -p build
  if ! cmake --preset "$preset" >"build/$preset.configure.log" 2>&1; then
    tail -n 30 "build/$preset.configure.log"
    summary+=("$preset: 0 passed, 1 failed (configure)")
    total_fail=$((total_fail + 1))
    continue
  fi
  if ! cmake --build --preset "$preset" >"build/$preset.build.log" 2>&1; then
    grep -E 'error|Error' "build/$preset.build.log" | head -n 40
    summary+=("$preset: 0 passed, 1 failed (build)")
    total_fail=$((total_fail + 1))
    continue
  fi
  echo "== $preset: test"
  rm -rf "$build/test-results"
  mkdir -p "$build/test-results"
  ctest --preset "$preset" >"build/$preset.test.log" 2>&1
  rc=$?
  read -r tests failures < <(count_results "$build/test-results" "build/$preset.test.log")
  if [ $rc -ne 0 ] || [ "$failures" -ne 0 ]; then
    # Show what failed: ctest's list and the failing cases.
    grep -E '^\[  FAILED  \]|Failure$|^[[:space:]]*[0-9]+ - ' "build/$preset.test.log" | sort -u | head -n 60
    [ "$failures" -gt 0 ] || failures=1
  fi
  passed=$((tests - failures))
  repeated=$(repeated_tests "build/$preset.test.log" "$build/test-results")
  show_failed_attempts "build/$preset.test.log"
  show_repeated_cases "$build/test-results"
  summary+=("$preset: $passed passed, $failures failed${repeated:+ (passed only when repeated: $repeated)}")
  total_pass=$((total_pass + passed))
  total_fail=$((total_fail + failures))
done

echo
for line in "${summary[@]}"; do echo "$line"; done
echo "$total_pass passed, $total_fail failed"
[ "$total_fail" -eq 0 ]
