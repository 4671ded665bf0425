#!/usr/bin/env bash
# tarvo-get against the best download tools measured here, on releases that
# tarvo-publish makes and a private nginx serves on 127.0.0.1.
#
# Data sets (kept in build/bench/compare/sets and reused between runs):
#   A  one 2 GiB file
#   B  2,000 files of 1 MiB
#   C  20,000 files of 8 KiB (the shape of a game client); after its rounds
#      tarvo-get runs once more over the complete folder it made (the re-run)
#   S  2,000 files of 16 KiB, only through the relay (WANS)
# and through bench_relay, an emulated wide-area link (20 ms each way,
# 200 Mbit/s shared by all connections): WAN (set B) and WANS (set S); and
#   PKG one 3 GiB archive, fetched whole: tarvo-get --package (ranges in
#       parallel, each written at its offset into one file, synced before it
#       takes its name; the peers do not sync) against aria2c -x5 -s5 and
#       wget2 --max-threads=5 --chunk-size (both splitting it into ranges too).
#       No client verifies a digest here; each result is compared with the
#       source after its timed run.
#
# Clients, each into a fresh folder, alternating within every round:
#   tarvo-get (always verifies every file's MD5)
#   wget2 --max-threads=5, curl --parallel --parallel-max 5, aria2c -j5 --auto-save-interval=0
# Each peer's run is timed as a plain download and, with md5sum -c over the
# result added, as a verified one (the verified time is the plain download
# plus the check that follows it in the same round).
#
# Reports medians of wall time, MB/s, files/s and peak memory (/usr/bin/time),
# each client's time as a ratio to the best verified peer, and the goals:
# C at most 1.2 x curl+md5sum, A and B at most 0.9 x the best verified peer,
# WAN at least 0.9 x and WANS at least 1.0 x the best verified peer's
# throughput, the package at most 1.5 x aria2c, the re-run
# over C under 1 s, tarvo-get's peak memory on C under 64 MiB.
#
#   RUNS=3 (rounds), QUICK=1 (smaller sets, one round: a trial run),
#   SETS="A B C WAN WANS PKG" (which to run), TARVO_BIN_DIR=<build folder> (programs
#   built already; else the native preset is built).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
. scripts/nginx-local.sh

QUICK=${QUICK:-0}
if [ "$QUICK" = 1 ]; then
  RUNS=${RUNS:-1}
  A_MB=256 B_FILES=200 C_FILES=2000 S_FILES=500 PKG_MB=${PKG_MB:-512}
else
  RUNS=${RUNS:-3}
  A_MB=2048 B_FILES=2000 C_FILES=20000 S_FILES=2000 PKG_MB=${PKG_MB:-3072}
fi
SETS=${SETS:-A B C WAN WANS PKG}
work=$repo/build/bench/compare
sets=$work/sets
mkdir -p "$work" "$sets"

echo "== tools"
need=()
for tool in wget2:wget2 curl:curl aria2c:aria2 /usr/bin/time:time md5sum:coreutils python3:python3 bc:bc; do
  command -v "${tool%%:*}" >/dev/null 2>&1 || need+=("${tool##*:}")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends "${need[@]}" >/dev/null
fi
if [ -n "${TARVO_BIN_DIR:-}" ]; then
  bin=$(cd "$TARVO_BIN_DIR" && pwd)
else
  scripts/deps-native.sh
  cmake --preset native >"$work/configure.log" 2>&1 || { tail -n 30 "$work/configure.log"; exit 1; }
  cmake --build --preset native --target tarvo-get tarvo-publish bench_relay >"$work/build.log" 2>&1 ||
    { tail -n 30 "$work/build.log"; exit 1; }
  bin=$repo/build/native
fi
get=$bin/programs/tarvo-get/tarvo-get
publish=$bin/programs/tarvo-publish/tarvo-publish
relay=$bin/bench/bench_relay
echo "tarvo-get: $get"
echo "$(wget2 --version | head -n 1); $(curl --version | head -n 1 | cut -d' ' -f1-2); $(aria2c --version | head -n 1)"

echo "== disk"
df -h "$work" | tail -n 1
# The package run holds the source, the subfiles and the merged archive.
need_mb=$(( (A_MB + B_FILES + C_FILES * 8 / 1024 + S_FILES * 16 / 1024) * 2 + PKG_MB * 3 + 1024 ))
free_mb=$(df -Pm "$work" | awk 'NR==2 {print $4}')
if [ "$free_mb" -lt "$need_mb" ]; then
  echo "not enough room: $need_mb MB needed, $free_mb MB free"
  exit 1
fi

# ---- data sets --------------------------------------------------------------
# Each set: src/ (the files), urls (paths, one a line), md5sums (md5sum -c).
make_set() {  # name files bytes-per-file folders
  local name=$1 files=$2 bytes=$3 folders=$4 dir=$sets/$1
  local stamp="$files x $bytes in $folders"
  if [ "$(cat "$dir/stamp" 2>/dev/null)" = "$stamp" ]; then return; fi
  echo "making set $name: $stamp"
  rm -rf "$dir"
  mkdir -p "$dir/src"
  python3 - "$dir" "$files" "$bytes" "$folders" <<'PY'
import hashlib, os, sys
root, files, size, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
src = os.path.join(root, "src")
paths, sums = [], []
for i in range(files):
    rel = "f%06d.bin" % i if folders <= 1 else "d%03d/f%06d.bin" % (i % folders, i)
    path = os.path.join(src, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    h = hashlib.md5()
    with open(path, "wb") as f:
        left = size
        while left:
            chunk = os.urandom(min(left, 1 << 24))
            h.update(chunk)
            f.write(chunk)
            left -= len(chunk)
    paths.append(rel)
    sums.append("%s  %s\n" % (h.hexdigest(), rel))
with open(os.path.join(root, "urls"), "w") as f:
    f.write("".join(p + "\n" for p in paths))
with open(os.path.join(root, "md5sums"), "w") as f:
    f.write("".join(sums))
PY
  echo "$stamp" >"$dir/stamp"
}
for s in $SETS; do
  case $s in
    A) make_set A 1 $((A_MB * 1048576)) 1 ;;
    B | WAN) make_set B "$B_FILES" 1048576 20 ;;
    C) make_set C "$C_FILES" 8192 200 ;;
    WANS) make_set S "$S_FILES" 16384 20 ;;
    PKG) make_set PKG 1 $((PKG_MB * 1048576)) 1 ;;
  esac
done

# ---- servers ----------------------------------------------------------------
relay_pid=
cleanup() {
  nginx_stop
  if [ -n "$relay_pid" ]; then kill "$relay_pid" 2>/dev/null || true; wait "$relay_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
www=$work/www
rm -rf "$www"
mkdir -p "$www"
nginx_start "$www" "$work/nginx"
"$relay" 0 "$NGINX_PORT" 20 200 >"$work/relay.out" &
relay_pid=$!
for _ in $(seq 1 50); do grep -q ready "$work/relay.out" 2>/dev/null && break; sleep 0.1; done
relay_url="http://127.0.0.1:$(awk '{print $2}' "$work/relay.out")"
echo "nginx $NGINX_URL, relay $relay_url"

# The data set a benchmark set is made of.
source_set() {
  case $1 in WAN) echo B ;; WANS) echo S ;; *) echo "$1" ;; esac
}

# One release per set under www/<set>; the relay sets name the relay's address.
for s in $SETS; do
  if [ "$s" = PKG ]; then
    mkdir -p "$www/PKG"
    # A real archive, stored: tarvo-get checks every entry of the package it leaves packed.
    [ -f "$sets/PKG/pkg.zip" ] || zip -q -0 -j "$sets/PKG/pkg.zip" "$sets/PKG/src/f000000.bin"
    ln "$sets/PKG/pkg.zip" "$www/PKG/pkg.zip" 2>/dev/null || cp "$sets/PKG/pkg.zip" "$www/PKG/pkg.zip"
    continue
  fi
  src=$(source_set "$s")
  case $s in WAN | WANS) base=$relay_url/$s ;; *) base=$NGINX_URL/$s ;; esac
  start=$(date +%s.%N)
  "$publish" "$sets/$src/src" "$www/$s" --base "$base" --quiet
  printf 'published %s in %.1f s\n' "$s" "$(echo "$(date +%s.%N) - $start" | bc -l)"
done

# Client inputs for a set: URL list, curl config, aria2c input.
client_inputs() {  # set url-base dest
  local s=$1 base=$2 dest=$3 src
  src=$(source_set "$s")
  mkdir -p "$work/in/$s"
  sed "s|^|$base/$s/files/|" "$sets/$src/urls" >"$work/in/$s/urls"
  awk -v base="$base/$s/files/" -v dest="$dest/" '{printf "url = \"%s%s\"\noutput = \"%s%s\"\n", base, $0, dest, $0}' \
    "$sets/$src/urls" >"$work/in/$s/curl.cfg"
  awk -v base="$base/$s/files/" '{printf "%s%s\n  out=%s\n", base, $0, $0}' "$sets/$src/urls" >"$work/in/$s/aria2.txt"
}

# ---- measuring --------------------------------------------------------------
results=$work/results.csv
echo "set,client,round,seconds,peak_kb,ok" >"$results"
dl=$work/dl

# Runs a command under /usr/bin/time; sets T_SECONDS, T_PEAK_KB, T_OK.
timed() {
  local start end code
  start=$(date +%s.%N)
  set +e
  /usr/bin/time -v -o "$work/time.txt" "$@" >"$work/client.out" 2>&1
  code=$?
  set -e
  end=$(date +%s.%N)
  T_SECONDS=$(echo "$end - $start" | bc -l)
  T_PEAK_KB=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  T_OK=$([ $code -eq 0 ] && echo 1 || echo 0)
  if [ $code -ne 0 ]; then echo "  ($* exited $code: $(tail -n 3 "$work/client.out" | tr '\n' ' '))"; fi
}

record() {  # set client round seconds peak ok
  echo "$1,$2,$3,$4,$5,$6" >>"$results"
}

fresh() {
  rm -rf "$dl"
  mkdir -p "$dl"
  sync
}

run_client() {  # set client round base
  local s=$1 c=$2 r=$3 base=$4 src
  src=$(source_set "$s")
  fresh
  if [ "$s" = PKG ]; then
    run_package_client "$c" "$r" "$base/PKG/pkg.zip"
    return
  fi
  case $c in
    tarvo-get)
      timed "$get" --server "$base/$s" --skip-space-check --no-install --quiet "$dl" ;;
    wget2)
      local cut=2
      timed wget2 --max-threads=5 -q --no-config -nH --cut-dirs=$cut -x -P "$dl" -i "$work/in/$s/urls" ;;
    curl)
      timed curl --parallel --parallel-max 5 -s -S --fail -K "$work/in/$s/curl.cfg" --create-dirs ;;
    aria2c)
      timed aria2c -j5 --auto-save-interval=0 -q -d "$dl" -i "$work/in/$s/aria2.txt" ;;
  esac
  local seconds=$T_SECONDS peak=$T_PEAK_KB ok=$T_OK
  record "$s" "$c" "$r" "$seconds" "$peak" "$ok"
  if [ "$c" != tarvo-get ]; then
    cd "$dl"
    timed md5sum -c --quiet "$sets/$src/md5sums"
    cd "$repo"
    local total peak2
    total=$(echo "$seconds + $T_SECONDS" | bc -l)
    peak2=$(( peak > T_PEAK_KB ? peak : T_PEAK_KB ))
    record "$s" "$c+md5sum" "$r" "$total" "$peak2" "$(( ok && T_OK ))"
    printf '  %-3s %-9s round %d: %7.2f s, + md5sum -c %6.2f s\n' "$s" "$c" "$r" "$seconds" "$T_SECONDS"
  else
    printf '  %-3s %-9s round %d: %7.2f s (verified)\n' "$s" "$c" "$r" "$seconds"
  fi
}

# tarvo-get over the complete folder of a finished run over C: the time a
# player waits when the game is already installed.
run_rerun() {  # round base
  fresh
  "$get" --server "$2/C" --skip-space-check --no-install --quiet "$dl" >"$work/client.out" 2>&1 ||
    echo "  (tarvo-get over C failed before its re-run)"
  timed "$get" --server "$2/C" --skip-space-check --no-install --quiet "$dl"
  record C tarvo-get-rerun "$1" "$T_SECONDS" "$T_PEAK_KB" "$T_OK"
  printf '  %-3s %-9s round %d: %7.2f s (re-run over the complete folder)\n' C tarvo-get "$1" "$T_SECONDS"
}

# One archive into dl/: timed plainly, then compared with the source.
run_package_client() {  # client round url
  local c=$1 r=$2 url=$3 out
  case $c in
    tarvo-get)
      out=$dl/QZClient.zip
      timed "$get" --package "$url" --skip-space-check --quiet "$dl" ;;
    aria2c)
      out=$dl/pkg.zip
      timed aria2c -x5 -s5 --auto-save-interval=0 --file-allocation=none -q -d "$dl" -o pkg.zip "$url" ;;
    wget2)
      out=$dl/pkg.zip
      timed wget2 --max-threads=5 --chunk-size=$((PKG_MB / 5 + 1))M -q --no-config -O "$out" "$url" ;;
  esac
  local ok=$T_OK
  cmp -s "$out" "$sets/PKG/pkg.zip" || { ok=0; echo "  ($c: the archive differs from the source)"; }
  record PKG "$c" "$r" "$T_SECONDS" "$T_PEAK_KB" "$ok"
  printf '  %-3s %-9s round %d: %7.2f s\n' PKG "$c" "$r" "$T_SECONDS"
}

clients=(tarvo-get wget2 curl aria2c)
package_clients=(tarvo-get wget2 aria2c)
for s in $SETS; do
  [ "$s" != PKG ] || continue
  case $s in WAN | WANS) base=$relay_url ;; *) base=$NGINX_URL ;; esac
  client_inputs "$s" "$base" "$dl"
done
echo "== runs ($RUNS rounds)"
for r in $(seq 1 "$RUNS"); do
  for s in $SETS; do
    case $s in WAN | WANS) base=$relay_url ;; *) base=$NGINX_URL ;; esac
    # Rotate the order each round, so no client always runs first.
    if [ "$s" = PKG ]; then
      for i in 0 1 2; do run_client "$s" "${package_clients[$(( (i + r - 1) % 3 ))]}" "$r" "$base"; done
      continue
    fi
    for i in 0 1 2 3; do
      c=${clients[$(( (i + r - 1) % 4 ))]}
      run_client "$s" "$c" "$r" "$base"
    done
    [ "$s" != C ] || run_rerun "$r" "$base"
  done
done
rm -rf "$dl"

# ---- table ------------------------------------------------------------------
echo "== results (medians of $RUNS rounds)"
python3 - "$results" "$sets" "$SETS" <<'PY'
import csv, os, statistics, sys
rows = list(csv.DictReader(open(sys.argv[1])))
sets_dir, order = sys.argv[2], sys.argv[3].split()
def set_size(s):
    src = {"WAN": "B", "WANS": "S"}.get(s, s)
    n, total = 0, 0
    for line in open(os.path.join(sets_dir, src, "urls")):
        n += 1
        total += os.path.getsize(os.path.join(sets_dir, src, "src", line.strip()))
    return n, total
names = ["tarvo-get", "tarvo-get-rerun", "wget2", "wget2+md5sum", "curl", "curl+md5sum", "aria2c", "aria2c+md5sum"]
# The largest time ratio each set may have: to curl+md5sum on C, to the best
# verified peer elsewhere (at least 0.9 x its throughput over the relay, 1.0 x
# for small files), to aria2c for the package.
goals = {"A": 0.9, "B": 0.9, "C": 1.2, "WAN": 1 / 0.9, "WANS": 1.0, "PKG": 1.5}
print("| set | client | verified | wall s | MB/s | files/s | peak MB | x best verified peer (PKG: best peer) |")
print("|---|---|---|---:|---:|---:|---:|---:|")
summary = []
for s in order:
    files, size = set_size(s)
    med = {}
    for c in names:
        rs = [r for r in rows if r["set"] == s and r["client"] == c]
        if not rs:
            continue
        ok = all(r["ok"] == "1" for r in rs)
        med[c] = (statistics.median(float(r["seconds"]) for r in rs),
                  statistics.median(int(r["peak_kb"]) for r in rs), ok)
    # The archive is checked by no client: its peers' plain times count.
    peers = [med[c][0] for c in med if (c in ("wget2", "aria2c") if s == "PKG" else c.endswith("+md5sum"))
             and med[c][2]]
    best = min(peers) if peers else None
    for c, (t, peak, ok) in med.items():
        is_verified = (c.startswith("tarvo-get") or c.endswith("+md5sum")) and s != "PKG"
        ratio = "%.2f" % (t / best) if best else "-"
        rate = files / t
        print("| %s | %s | %s | %.2f | %.1f | %s | %.1f | %s |" % (
            s, c, "yes" if is_verified else "no", t, size / 1e6 / t, "%.0f" % rate if rate >= 100 else "%.2f" % rate,
            peak / 1024,
            ratio + ("" if ok else " (FAILED)")))
    if best and "tarvo-get" in med:
        reference, against = best, "the best verified peer"
        if s == "C" and "curl+md5sum" in med:
            reference, against = med["curl+md5sum"][0], "curl+md5sum"
        if s == "PKG" and "aria2c" in med:
            reference, against = med["aria2c"][0], "aria2c"
        r = med["tarvo-get"][0] / reference
        summary.append("%s: tarvo-get %.2f x %s (goal <= %.2f): %s" % (
            s, r, against, goals[s], "met" if r <= goals[s] and med["tarvo-get"][2] else "MISSED"))
    if s == "C" and "tarvo-get-rerun" in med:
        t = med["tarvo-get-rerun"][0]
        summary.append("C: re-run over the complete folder %.2f s (goal < 0.5 s): %s" % (t, "met" if t < 0.5 else "MISSED"))
    if s == "C" and "tarvo-get" in med:
        mb = med["tarvo-get"][1] / 1024
        summary.append("C: tarvo-get peak memory %.1f MiB (goal < 64 MiB): %s" % (mb, "met" if mb < 64 else "MISSED"))
print()
for line in summary:
    print(line)
PY
echo "raw results: $results"
