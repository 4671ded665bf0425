#!/usr/bin/env bash
# Runs a GoogleTest program with its XML report and, when cases failed, runs
# only those cases once more: under Wine a repeat of the whole program costs
# minutes, a repeat of its failed cases seconds. A case that passes at the
# repeat counts as passed; it is named here and stays on record in the
# repeat's report beside the first, so the summary can list it.
#
#   scripts/gtest-run.sh REPORT COMMAND...
#
# REPORT is the XML report as the program names it (relative to the working
# folder); the repeat writes REPORT with ".repeat.xml" for ".xml". COMMAND is
# the program with what runs it (Wine). The exit code is the repeat's when
# one ran, else the program's. A run that failed without a failing case in
# its report (it crashed, or failed after its last case) is not repeated
# here: the test runner's own repeat runs the whole program again.
set -uo pipefail

report=$1
shift
repeat=${report%.xml}.repeat.xml

# The failed cases of a report as a --gtest_filter value: "Suite.Case:...".
failed_cases() {
  awk '
    function attr(key,   found) {
      if (match($0, " " key "=\"[^\"]*\"")) {
        found = substr($0, RSTART + length(key) + 3, RLENGTH - length(key) - 4)
        return found
      }
      return ""
    }
    /<testcase / { name = attr("name"); suite = attr("classname") }
    /<(failure|error)[ >]/ && name != "" && !((suite "." name) in seen) {
      seen[suite "." name] = 1
      list = list (list == "" ? "" : ":") suite "." name
    }
    END { print list }' "$1"
}

rm -f "$report" "$repeat"
"$@" --gtest_output="xml:$report"
rc=$?
[ "$rc" -ne 0 ] || exit 0
[ -f "$report" ] || exit "$rc"
failed=$(failed_cases "$report")
[ -n "$failed" ] || exit "$rc"

echo "gtest-run: repeating the cases that failed: ${failed//:/ }"
"$@" --gtest_filter="$failed" --gtest_output="xml:$repeat"
rc=$?
if [ "$rc" -eq 0 ]; then
  echo "gtest-run: passed only at a repeat: ${failed//:/ }"
fi
exit "$rc"
