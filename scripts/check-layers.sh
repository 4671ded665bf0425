#!/usr/bin/env bash
# Fails on an #include "…" under src/ and programs/ that runs against the
# layer order, naming the file and the include. Lowest layer first:
#
#   platform <- support <- net <- core <- install/telemetry/updater/settings <- app <- ui <- programs
#
# A file may include from its own folder and from any lower layer. The fourth
# layer's folders stand beside one another and include none of their peers,
# save one: settings (the settings file, INI reader, folder checks and string
# table) is the bottom of that layer, so install, telemetry and updater may
# include it. Every program folder is the top layer. An include without a
# folder names a file beside the includer or in res/ and is not checked.
# A folder missing from this order is an error too: a new one gets its place here.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# The order as ranks, one ten per layer; an include must go to a lower rank
# or stay in its folder (settings ranks below its peers, which share a rank).
declare -A rank=([platform]=0 [support]=10 [net]=20 [release]=20 [run]=30 [settings]=40 [install]=41
  [telemetry]=41 [updater]=41 [app]=50 [ui]=60 [programs]=70)

bad=0
while IFS=: read -r file line text; do
  [[ $text =~ \"([^\"]*)\" ]] || continue
  target=${BASH_REMATCH[1]}
  [[ $target == */* ]] || continue
  from=programs
  [[ $file == programs/* ]] || { from=${file#src/}; from=${from%%/*}; }
  to=${target%%/*}
  for folder in "$from" "$to"; do
    [ -n "${rank[$folder]:-}" ] && continue
    echo "layers: $file:$line includes \"$target\": $folder is not in the layer order" >&2
    bad=1
    continue 2
  done
  if [ "$from" != "$to" ] && [ "${rank[$to]}" -ge "${rank[$from]}" ]; then
    echo "layers: $file:$line includes \"$target\": $from may not include $to" >&2
    bad=1
  fi
done < <(grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' src programs)
exit $bad
