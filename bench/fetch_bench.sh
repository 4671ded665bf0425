#!/usr/bin/env bash
# One large fetch over loopback from a real nginx: FetchURL (bench_fetch)
# beside `curl -o` of the same 1 GiB file, alternating over three rounds in
# the same run; prints the best time of each and their throughput ratio.
#
# FetchURL writes through to the disk (the partial file is opened
# write-through) and then moves the file into place; `curl -o` leaves its
# data in the page cache. Both are timed as a user would see them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

cmake --preset native >/dev/null
cmake --build --preset native --target bench_fetch >/dev/null

work=$root/build/bench/fetch
www=$work/www
file=$www/fetch-1GiB.bin
mkdir -p "$www" "$work/nginx"
if [ "$(stat -c %s "$file" 2>/dev/null || echo 0)" != 1073741824 ]; then
  head -c 1073741824 /dev/urandom >"$file"
fi

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
conf=$work/nginx.conf
cat >"$conf" <<EOF
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $work/nginx/client_body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  types { application/octet-stream bin; }
  server {
    listen 127.0.0.1:$port;
    root $www;
  }
}
EOF

nginx -e "$work/nginx/error.log" -p "$work/nginx" -c "$conf" &
nginx_pid=$!
ours=$work/out-fetchurl.bin
theirs=$work/out-curl.bin
cleanup() {
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  rm -f "$ours" "$ours.tmp" "$theirs"
}
trap cleanup EXIT

url=http://127.0.0.1:$port/fetch-1GiB.bin
for _ in $(seq 1 100); do
  curl -s -o /dev/null -I "$url" && break
  sleep 0.1
done
curl -s -f -o /dev/null -I "$url" || { echo "nginx did not come up on port $port"; exit 1; }

cat "$file" >/dev/null  # serve from the page cache
best_ours=999999 best_curl=999999
for round in 1 2 3; do
  rm -f "$ours" "$theirs"
  out=$(build/native/bench/bench_fetch "$url" "$ours")
  t_ours=$(awk '{print $1}' <<<"$out")
  s=$(date +%s.%N)
  curl -s -f -o "$theirs" "$url"
  e=$(date +%s.%N)
  t_curl=$(echo "$e - $s" | bc -l)
  cmp -s "$ours" "$file" || { echo "FetchURL result differs from the served file"; exit 1; }
  cmp -s "$theirs" "$file" || { echo "curl result differs from the served file"; exit 1; }
  printf 'round %d: FetchURL %.3f s, curl -o %.3f s\n' "$round" "$t_ours" "$t_curl"
  best_ours=$(echo "if ($t_ours < $best_ours) $t_ours else $best_ours" | bc -l)
  best_curl=$(echo "if ($t_curl < $best_curl) $t_curl else $best_curl" | bc -l)
done
printf 'best: FetchURL %.3f s (%.0f MB/s), curl -o %.3f s (%.0f MB/s), throughput ratio %.3f\n' \
  "$best_ours" "$(echo "1073.741824 / $best_ours" | bc -l)" \
  "$best_curl" "$(echo "1073.741824 / $best_curl" | bc -l)" \
  "$(echo "$best_curl / $best_ours" | bc -l)"
