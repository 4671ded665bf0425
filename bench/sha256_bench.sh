#!/usr/bin/env bash
# SHA-256 throughput of the engine's file digest beside coreutils sha256sum
# on the same 1 GiB file, both from the page cache, alternating over three
# rounds; prints the best time of each and their ratio (goal: ours >= 0.9 of
# sha256sum's throughput), libsodium's portable SHA-256 for comparison, and
# the mean time of a release signature check (goal: under 5 ms).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset native >/dev/null
cmake --build --preset native --target bench_sha256 >/dev/null
file=build/bench/md5-1GiB.bin  # the MD5 benchmark's file, made once
mkdir -p build/bench
if [ "$(stat -c %s "$file" 2>/dev/null || echo 0)" != 1073741824 ]; then
  head -c 1073741824 /dev/urandom >"$file"
fi
cat "$file" >/dev/null  # warm the cache
best_ours=999 best_sum=999
for round in 1 2 3; do
  ours=$(build/native/bench/bench_sha256 "$file")
  t_ours=$(awk '{print $2}' <<<"$ours")
  s=$(date +%s.%N); sum=$(/usr/bin/time -f "%U %S" -o build/bench/sha256sum.time sha256sum "$file"); e=$(date +%s.%N)
  t_sum=$(echo "$e - $s" | bc -l)
  echo "  sha256sum processor time: $(awk '{print $1 + $2}' build/bench/sha256sum.time) s"
  [ "$(awk '{print toupper($1)}' <<<"$sum")" = "$(awk '{print $1}' <<<"$ours")" ] || { echo "digests differ"; exit 1; }
  echo "round $round: engine ${t_ours}s, sha256sum ${t_sum}s; $(sed 's/.*(//; s/)//' <<<"$ours")"
  best_ours=$(echo "if ($t_ours < $best_ours) $t_ours else $best_ours" | bc -l)
  best_sum=$(echo "if ($t_sum < $best_sum) $t_sum else $best_sum" | bc -l)
done
printf 'best: engine %.3f s (%.0f MB/s), sha256sum %.3f s (%.0f MB/s), throughput ratio %.3f\n' \
  "$best_ours" "$(echo "1073.741824 / $best_ours" | bc -l)" "$best_sum" "$(echo "1073.741824 / $best_sum" | bc -l)" \
  "$(echo "$best_sum / $best_ours" | bc -l)"
build/native/bench/bench_sha256 --verify
