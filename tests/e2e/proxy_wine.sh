#!/usr/bin/env bash
# The Windows tarvo-get under Wine behind a real proxy (Debian's tinyproxy on
# a free port of 127.0.0.1) set in the Internet Settings of the registry, in
# a Wine prefix of this test's own: once as a static proxy, once through a
# configuration script (PAC) served by nginx. With no option given, every
# request nginx sees must be in the proxy's log; with --proxy none, none.
#
#   proxy_wine.sh TARVO_PUBLISH TARVO_GET WORK_DIR RUNNER
set -euo pipefail
publish=$1 get=$2 work=$3 runner=$4
repo=$(cd "$(dirname "$0")/../.." && pwd)
. "$repo/scripts/nginx-local.sh"
command -v tinyproxy >/dev/null || { echo "tinyproxy is not installed (scripts/deps-native.sh)"; exit 77; }

rm -rf "$work" && mkdir -p "$work/src/data" "$work/release" "$work/proxy"
work=$(cd "$work" && pwd)
export WINEPREFIX=$work/wine
proxy_pid=
finish() {
  nginx_stop
  [ -z "$proxy_pid" ] || { kill "$proxy_pid" 2>/dev/null || true; wait "$proxy_pid" 2>/dev/null || true; }
  WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null || true
}
trap finish EXIT

head -c 1500000 /dev/urandom >"$work/src/data/big.pak"
for i in $(seq 1 5); do head -c $((i * 999)) /dev/urandom >"$work/src/data/f$i.dat"; done

export NGINX_ACCESS_LOG=$work/access.log
nginx_start "$work/release" "$work/nginx"
proxy_port=$(_nginx_free_port)
cat >"$work/proxy/tinyproxy.conf" <<CONF
Port $proxy_port
Listen 127.0.0.1
Timeout 60
MaxClients 50
Allow 127.0.0.1
LogLevel Info
LogFile "$work/proxy/tinyproxy.log"
CONF
tinyproxy -d -c "$work/proxy/tinyproxy.conf" &
proxy_pid=$!
for _ in $(seq 1 50); do (exec 3<>"/dev/tcp/127.0.0.1/$proxy_port") 2>/dev/null && break; sleep 0.1; done
printf 'function FindProxyForURL(url, host) { return "PROXY 127.0.0.1:%s"; }\n' "$proxy_port" >"$work/release/proxy.pac"

"$repo/scripts/wine-setup.sh" >/dev/null
$runner "$publish" "Z:$work/src" "Z:$work/release" --base "$NGINX_URL" --quiet >"$work/publish.log" 2>&1

settings='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
reg() { $runner reg.exe "$@" >/dev/null 2>&1; }
# The configuration script is the system's own fetch, made directly.
nginx_lines() { grep -vc "/proxy.pac" "$NGINX_ACCESS_LOG" || true; }
proxied_lines() { grep -c "Request (file descriptor [0-9]*): [A-Z]* $NGINX_URL/" "$work/proxy/tinyproxy.log" || true; }

# Downloads into a fresh folder; the requests nginx saw and the proxy passed.
download() {
  local name=$1; shift
  local before_nginx before_proxy
  before_nginx=$(nginx_lines) before_proxy=$(proxied_lines)
  if ! $runner "$get" --server "$NGINX_URL" --no-install --skip-space-check --quiet "$@" "Z:$work/game-$name" \
    >"$work/get-$name.log" 2>&1; then
    echo "$name: download failed:"; cat "$work/get-$name.log"; exit 1
  fi
  for f in data/big.pak data/f1.dat data/f5.dat; do
    cmp -s "$work/src/$f" "$work/game-$name/$f" || { echo "$name: differs: $f"; exit 1; }
  done
  seen=$(($(nginx_lines) - before_nginx)) passed=$(($(proxied_lines) - before_proxy))
}

reg add "$settings" /v ProxyEnable /t REG_DWORD /d 1 /f
reg add "$settings" /v ProxyServer /t REG_SZ /d "127.0.0.1:$proxy_port" /f
reg add "$settings" /v ProxyOverride /t REG_SZ /d "*.example.invalid;<local>" /f
download static
[ "$seen" -gt 3 ] && [ "$passed" -eq "$seen" ] || { echo "static: nginx saw $seen requests, the proxy passed $passed"; exit 1; }
echo "static proxy: all $seen requests went through the proxy"

download none --proxy none
[ "$passed" -eq 0 ] || { echo "--proxy none: the proxy passed $passed requests"; exit 1; }
echo "--proxy none: direct"

reg add "$settings" /v ProxyEnable /t REG_DWORD /d 0 /f
reg add "$settings" /v AutoConfigURL /t REG_SZ /d "$NGINX_URL/proxy.pac" /f
download pac
[ "$seen" -gt 3 ] && [ "$passed" -eq "$seen" ] || { echo "pac: nginx saw $seen requests, the proxy passed $passed"; exit 1; }
echo "configuration script: all $seen requests went through the proxy"
