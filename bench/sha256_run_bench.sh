#!/usr/bin/env bash
# A run of set A (one large file, A_MB MiB, 2048 by default) by tarvo-get
# from a private nginx on 127.0.0.1, its list as tarvo-publish writes it
# (each file with its SHA-256, which is then what the file is checked
# against) beside the same list without the sha256 attributes (checked by
# MD5, as before). The two alternate within each of RUNS rounds (3); prints
# each time and the medians (goal: SHA-256 at least as fast as MD5).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
. scripts/nginx-local.sh
A_MB=${A_MB:-2048}
RUNS=${RUNS:-3}
cmake --preset native >/dev/null
cmake --build --preset native --target tarvo-get tarvo-publish >/dev/null
bin=$repo/build/native/programs
work=$repo/build/bench/sha256-run
rm -rf "$work/sha256" "$work/md5" "$work/get"
mkdir -p "$work/source"
if [ "$(stat -c %s "$work/source/a.bin" 2>/dev/null || echo 0)" != $((A_MB * 1048576)) ]; then
  head -c $((A_MB * 1048576)) /dev/urandom >"$work/source/a.bin"
fi
nginx_start "$work" "$work/nginx"
trap nginx_stop EXIT
for kind in sha256 md5; do
  "$bin/tarvo-publish/tarvo-publish" "$work/source" "$work/$kind" --base "$NGINX_URL/$kind" --copy --quiet
done
# The MD5 release: its list without the sha256 attributes, its seed made to
# match.
python3 - "$work/md5" <<'PY'
import gzip, hashlib, re, sys
root = sys.argv[1]
path = root + "/allfilelist.data"
text = gzip.open(path).read()
data = gzip.compress(re.sub(rb' sha256="[0-9A-F]*"', b"", text), 9)
open(path, "wb").write(data)
seed_path = root + "/qzrt_release_downloader.data"
seed = open(seed_path).read()
seed = re.sub(r'size="\d+" md5="[0-9A-F]+"', 'size="%d" md5="%s"' % (len(data), hashlib.md5(data).hexdigest().upper()), seed)
open(seed_path, "w").write(seed)
PY
declare -A times
for round in $(seq "$RUNS"); do
  for kind in sha256 md5; do
    rm -rf "$work/get"
    s=$(date +%s.%N)
    "$bin/tarvo-get/tarvo-get" --server "$NGINX_URL/$kind" --skip-space-check --no-install --quiet "$work/get"
    e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc -l)
    times[$kind]="${times[$kind]:-} $t"
    printf 'round %d: %s %.2f s\n' "$round" "$kind" "$t"
  done
done
median() { tr ' ' '\n' | grep . | sort -g | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
m_sha=$(median <<<"${times[sha256]}")
m_md5=$(median <<<"${times[md5]}")
printf 'set A (%d MiB): median with SHA-256 %.2f s, with MD5 %.2f s, ratio %.3f\n' "$A_MB" "$m_sha" "$m_md5" \
  "$(echo "$m_sha / $m_md5" | bc -l)"
rm -rf "$work/get"
