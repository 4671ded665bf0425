#!/usr/bin/env bash
# Fails on an #include "…" under src/ and programs/ that runs against the
# layer order, naming the file and the include. Lowest layer first:
#
#   platform <- support <- net, release <- run <- install/telemetry/updater/publish/settings <- app <- ui <- programs
#
#   platform   OS primitives (win32/ and posix/ behind one header per family)
#   support    the download log, path, move and display-text helpers
#   net        HTTP transfers, the speed bucket, the accelerator route, TLS and proxy set-up
#   release    the release format, readers beside writers: seed file, all-file list and
#              its names, the list's MD5, signature and key formats, release terms and the
#              trust verdict
#   run        one download, verify or repair run: context, pipeline, pools and workers,
#              commit queue, completion record, package mode, install verifier, body digest
#   settings   the settings file, INI reader, folder checks and string table
#   install    zip reader, package extraction, registration and shortcuts
#   telemetry  statistics events, install report, machine profile
#   updater    the updater bridge and its control channel
#   publish    the publisher's logic: source scan, staging, block maps, digest cache, release
#              history, change report, the check of the servers that serve a release
#   app        the main dialog's controller and services (no windows)
#   ui         the windows (Win32 only)
#
# A file may include from its own folder and from any lower layer. net and
# release stand side by side and include neither each other: the transfer
# layer knows no format, the format no transfer. The fifth layer's folders
# stand beside one another and include none of their peers, save one:
# settings is the bottom of that layer, so install, telemetry and updater may
# include it. Every program folder is the top layer. An include without a
# folder names a file beside the includer or in res/ and is not checked.
# A folder missing from this order is an error too: a new one gets its place here.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# The order as ranks, one ten per layer; an include must go to a lower rank
# or stay in its folder (net and release share a rank; settings ranks below
# its peers, which share a rank).
declare -A rank=([platform]=0 [support]=10 [net]=20 [release]=20 [run]=30 [settings]=40 [install]=41
  [telemetry]=41 [updater]=41 [publish]=41 [app]=50 [ui]=60 [programs]=70)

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
