#!/usr/bin/env bash
# Unpacking a package of about 1 GiB of mixed files (compressible text and
# random binary; many small files, some medium, a few large) with our
# extraction step beside Info-ZIP `unzip -o`, alternating over three rounds
# into fresh folders, the page cache warm and dirty pages written out before
# each run. Prints the best wall time of each and their ratio (goal: ours at
# most 1.2 times unzip's), and checks once that both produced the same tree.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset native >/dev/null
cmake --build --preset native --target bench_unzip >/dev/null
command -v zip >/dev/null && command -v unzip >/dev/null || { echo "needs zip and unzip (scripts/deps-native.sh)"; exit 1; }

work=build/bench/unzip
package=$work/package.zip
mkdir -p "$work"
if [ ! -f "$work/package.done" ]; then
  rm -rf "$work/src" "$package"
  python3 - "$work/src" <<'EOF'
import os, random, sys
root = sys.argv[1]
rng = random.Random(20240601)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 11))) for _ in range(5000)]
corpus = b" ".join(rng.choice(words) + (b"\n" if rng.random() < 0.08 else b"") for _ in range(800000))

def text(size):
    out = bytearray()
    while len(out) < size:
        start = rng.randrange(len(corpus) - 65536)
        out += corpus[start:start + rng.randint(4096, 65536)]
    return bytes(out[:size])

def put(path, size, binary):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(os.urandom(size) if binary else text(size))

MiB = 1 << 20
for i in range(20000):                      # many small files, about 160 MiB
    put("data/small/%02d/%05d.%s" % (i % 64, i, "bin" if i % 2 else "txt"), rng.randint(256, 16384), i % 2 == 1)
for i in range(240):                        # medium files, about 260 MiB
    put("data/medium/%03d.%s" % (i, "pak" if i % 2 else "cfg"), rng.randint(256 * 1024, 2 * MiB), i % 2 == 1)
for i, (mib, binary) in enumerate([(160, True), (160, True), (120, True), (200, False), (180, False), (100, False)]):
    put("data/large/%d.%s" % (i, "pak" if binary else "txt"), mib * MiB, binary)
EOF
  (cd "$work/src" && zip -q -r ../package.zip .)
  touch "$work/package.done"
fi
items=$(unzip -Z -1 "$package" | wc -l)
printf 'package: %s, %d MiB, %d items, %d MiB unpacked\n' "$package" "$(( $(stat -c %s "$package") >> 20 ))" "$items" \
  "$(( $(du -sb "$work/src" | cut -f1) >> 20 ))"
cat "$package" >/dev/null  # warm the cache

# Wall time decides; CPU time (user + system) is printed beside it, as it
# says more than the wall time on a busy machine.
timed() {  # command...: prints "wall cpu"
  local TIMEFORMAT='%R %U %S' status=0
  { time "$@" >/dev/null 2>&1 || status=$?; } 2>"$work/time.txt"
  [ "$status" -eq 0 ] || { echo "$1 failed" >&2; exit 1; }
  awk '{printf "%s %.2f\n", $1, $2 + $3}' "$work/time.txt"
}
best_ours=999 best_unzip=999 cpu_ours=999 cpu_unzip=999
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b) ? a : b }'; }
for round in 1 2 3; do
  rm -rf "$work/ours" "$work/unzip"
  mkdir -p "$work/ours"
  ln "$package" "$work/ours/qzrt-package-1.zip"  # the step deletes the archive: give it a link of its own
  sync
  read -r w_ours c_ours < <(timed build/native/bench/bench_unzip "$work/ours")
  sync
  read -r w_unzip c_unzip < <(timed unzip -o -q "$package" -d "$work/unzip")
  printf 'round %d: ours %.3f s (cpu %.2f s), unzip -o %.3f s (cpu %.2f s)\n' \
    "$round" "$w_ours" "$c_ours" "$w_unzip" "$c_unzip"
  best_ours=$(min "$w_ours" "$best_ours"); best_unzip=$(min "$w_unzip" "$best_unzip")
  cpu_ours=$(min "$c_ours" "$cpu_ours"); cpu_unzip=$(min "$c_unzip" "$cpu_unzip")
done
[ ! -e "$work/ours/qzrt-package-1.zip" ] || { echo "the archive was not deleted"; exit 1; }
diff -r -q "$work/ours" "$work/unzip" >/dev/null || { echo "the two trees differ"; exit 1; }
printf 'best: ours %.3f s, unzip -o %.3f s, wall-time ratio %.3f (goal <= 1.2); cpu %.2f s vs %.2f s\n' \
  "$best_ours" "$best_unzip" "$(awk -v a="$best_ours" -v b="$best_unzip" 'BEGIN { print a / b }')" "$cpu_ours" "$cpu_unzip"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
