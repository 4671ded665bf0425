#!/usr/bin/env bash
# The README's usage blocks against the programs' own --help (in English):
# each block that follows a "<!-- the output of `PROGRAM --help`" line must
# be that output, line for line, so that an option added to a program and
# not to the README (or the other way round) fails the test.
#
#   readme_usage_check.sh README TARVO_GET TARVO_PUBLISH
set -euo pipefail
readme=$1
shift
status=0
for program in "$@"; do
  name=$(basename "$program")
  name=${name%.exe}
  block=$(awk -v marker="<!-- the output of \`$name --help\`" '
    index($0, marker) == 1 { found = 1; next }
    found == 1 && /^```/ { inside = 1; found = 2; next }
    inside && /^```/ { exit }
    inside { print }' "$readme")
  if [ -z "$block" ]; then
    echo "README.md has no usage block for $name"
    status=1
    continue
  fi
  help=$(LC_ALL=C LC_MESSAGES=C LANG=C "$program" --help | tr -d '\r')
  if [ "$block" != "$help" ]; then
    echo "README.md's usage block for $name differs from '$name --help' (< README, > --help):"
    diff <(printf '%s\n' "$block") <(printf '%s\n' "$help") || true
    status=1
  fi
done
[ "$status" -ne 0 ] || echo "the README's usage blocks agree with --help"
exit $status
