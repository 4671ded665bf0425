#!/usr/bin/env bash
# What the archive check of `tarvo-get --package` costs against the package
# download: a stored archive of PKG_MB MiB of random data (default 512) and
# a deflated one of text, each fetched whole by tarvo-get --package from a
# private nginx on 127.0.0.1 (the check included), and checked alone by
# bench_package_check, the page cache warm. Prints the best of three of
# each and the check's share of the run; the package goal of
# bench/compare.sh allows tarvo-get 1.5 times the best peer's time.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset native >/dev/null
cmake --build --preset native --target bench_package_check tarvo-get >/dev/null
. scripts/nginx-local.sh
mb=${PKG_MB:-512}
work=build/bench/package-check
rm -rf "$work" && mkdir -p "$work/www" "$work/src"
head -c $((mb * 1048576)) /dev/urandom >"$work/src/random.bin"
python3 - "$work/src/text.txt" "$mb" <<'PY'
import random, sys
rng = random.Random(7)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 11))) for _ in range(5000)]
with open(sys.argv[1], "wb") as f:
    left = int(sys.argv[2]) * 1048576
    while left > 0:
        chunk = b" ".join(rng.choice(words) for _ in range(20000)) + b"\n"
        f.write(chunk[:left]); left -= len(chunk)
PY
zip -q -0 -j "$work/www/stored.zip" "$work/src/random.bin"
zip -q -6 -j "$work/www/deflated.zip" "$work/src/text.txt"
trap nginx_stop EXIT
nginx_start "$work/www" "$work/nginx"
get=build/native/programs/tarvo-get/tarvo-get
for kind in stored deflated; do
  best_get=999999 best_check=999999
  for round in 1 2 3; do
    rm -rf "$work/dl"
    start=$(date +%s.%N)
    "$get" --package "$NGINX_URL/$kind.zip" --skip-space-check --quiet "$work/dl" >/dev/null
    t=$(echo "$(date +%s.%N) - $start" | bc)
    c=$(build/native/bench/bench_package_check "$work/dl/QZClient.zip")
    best_get=$(echo "if ($t < $best_get) $t else $best_get" | bc)
    best_check=$(echo "if ($c < $best_check) $c else $best_check" | bc)
  done
  size=$(stat -c %s "$work/www/$kind.zip")
  printf '%s %s MiB: tarvo-get --package %.2f s (check included), check alone %.2f s (%.0f MB/s): %.0f %% of the run\n' \
    "$kind" "$((size / 1048576))" "$best_get" "$best_check" "$(echo "$size / 1048576 / $best_check" | bc -l)" \
    "$(echo "100 * $best_check / $best_get" | bc -l)"
done
