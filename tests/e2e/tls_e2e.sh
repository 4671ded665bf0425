#!/usr/bin/env bash
# HTTPS end to end against nginx on 127.0.0.1, addressed as localhost, with
# certificates of a test CA that no system knows. tarvo-get (native, or the
# Windows program under Wine when RUNNER names the Wine wrapper) runs with
# its usage events on, against a release whose seed, list and files (one over
# 1 MiB, which takes the size probe) are all on the HTTPS server, and the
# events' collector there too:
#   - the CA unknown: refused before any request reaches the server;
#   - the CA given in TARVO_CA_BUNDLE: the whole release, byte for byte, and
#     the events posted;
#   - the CA given, but a certificate for another name, or an expired one:
#     refused as well;
#   - the server addressed as 127.0.0.1: a certificate issued for that
#     address (an address in subjectAltName, which the system's check under
#     Wine never matched) gives the whole release; one for another address,
#     or one naming the address in its common name beside a DNS entry, is
#     refused.
# Under Wine each refusal must be the program's own, logged with its reason.
#
#   tls_e2e.sh TARVO_PUBLISH TARVO_GET WORK_DIR [RUNNER]
set -euo pipefail
publish=$1 get=$2 work=$3 runner=${4:-}
repo=$(cd "$(dirname "$0")/../.." && pwd)
drive=""
[ -z "$runner" ] || drive="Z:"
. "$repo/scripts/nginx-local.sh"
trap nginx_stop EXIT

rm -rf "$work" && mkdir -p "$work/src/data" "$work/release" "$work/pki"
head -c 1500000 /dev/urandom >"$work/src/data/big.pak"
head -c 7000 /dev/urandom >"$work/src/data/small.dat"
printf 'launcher' >"$work/src/Launcher.cfg"

# The test CA and three server certificates it signs: one for localhost, one
# for another name, one for localhost whose dates have passed.
pki=$work/pki
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$pki/ca.key" -out "$pki/ca.pem" -days 2 \
  -subj "/CN=Tarvo Test CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:%s\n' \
  localhost >"$pki/localhost.ext"
printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:%s\n' \
  other.invalid >"$pki/other.ext"
issue() {  # NAME CN EXTFILE [expired]
  openssl req -newkey rsa:2048 -nodes -keyout "$pki/$1.key" -out "$pki/$1.csr" -subj "/CN=$2" 2>/dev/null
  if [ "${4:-}" = expired ]; then
    # openssl x509 takes no past dates; a minimal CA of its own does.
    mkdir -p "$pki/db" && : >"$pki/db/index" && echo 01 >"$pki/db/serial"
    printf '[ca]\ndefault_ca=test\n[test]\ndatabase=%s\nserial=%s\nnew_certs_dir=%s\ndefault_md=sha256\npolicy=any\n[any]\ncommonName=supplied\n' \
      "$pki/db/index" "$pki/db/serial" "$pki/db" >"$pki/ca.cnf"
    openssl ca -batch -config "$pki/ca.cnf" -cert "$pki/ca.pem" -keyfile "$pki/ca.key" -in "$pki/$1.csr" \
      -out "$pki/$1.pem" -extfile "$3" -startdate 20200101000000Z -enddate 20200201000000Z -notext 2>/dev/null
  else
    openssl x509 -req -in "$pki/$1.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -CAcreateserial -days 2 \
      -extfile "$3" -out "$pki/$1.pem" 2>/dev/null
  fi
}
printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:%s\n' \
  127.0.0.1 >"$pki/ip.ext"
printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:%s\n' \
  127.0.0.2 >"$pki/other-ip.ext"
issue localhost localhost "$pki/localhost.ext"
issue other other.invalid "$pki/other.ext"
issue expired localhost "$pki/localhost.ext" expired
issue ip 127.0.0.1 "$pki/ip.ext"
issue other-ip 127.0.0.2 "$pki/other-ip.ext"
issue ip-in-cn 127.0.0.1 "$pki/localhost.ext"  # the address only as the common name

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}
tls_port=$(free_port)
url=https://localhost:$tls_port
export TARVO_STATS_URL=$url/statistics

ip_url=https://127.0.0.1:$tls_port

# The HTTPS server, with the named certificate, beside nginx's plain one;
# the release made for the address when ip is given.
serve() {
  nginx_stop
  NGINX_SERVER_EXTRA="listen 127.0.0.1:$tls_port ssl; ssl_certificate $pki/$1.pem; ssl_certificate_key $pki/$1.key;
    location = /statistics { return 200 'ok'; }" nginx_start "$work/release${2:+-$2}" "$work/nginx-$1"
}

export NGINX_ACCESS_LOG=$work/access.log
serve localhost
$runner "$publish" "$drive$work/src" "$drive$work/release" --base "$url" >"$work/publish.log" 2>&1
mkdir -p "$work/release-ip"
$runner "$publish" "$drive$work/src" "$drive$work/release-ip" --base "$ip_url" >>"$work/publish.log" 2>&1

tree() { (cd "$1" && find . -type f -not -path './DL/*' | LC_ALL=C sort); }
requests() { [ -f "$NGINX_ACCESS_LOG" ] && wc -l <"$NGINX_ACCESS_LOG" || echo 0; }

# NAME CERT BUNDLE REASON [ip]: a run that must be refused before any
# request is made (to the address, with ip).
refused() {
  local name=$1 cert=$2 bundle=$3 reason=$4 game=$work/game-${1// /-} before code=0 host=localhost server=$url
  [ -z "${5:-}" ] || { host=127.0.0.1; server=$ip_url; }
  serve "$cert" "${5:-}"
  before=$(requests)
  TARVO_CA_BUNDLE=${bundle:+$drive$bundle} TARVO_STATS_URL=$server/statistics $runner "$get" --server "$server" \
    --no-install --skip-space-check --telemetry "$drive$game" >"$game.log" 2>&1 || code=$?
  [ "$code" -ne 0 ] || { echo "$name: the download was not refused:"; cat "$game.log"; exit 1; }
  # Told as the player's cause, whichever check refused the certificate.
  if ! grep -q -e "^tarvo-get: the certificate of $host is not trusted" -e "^tarvo-get: 下载服务器 $host[:0-9]*的证书不受信任" "$game.log"; then
    echo "$name: the console does not say the certificate is not trusted:"; cat "$game.log"; exit 1
  fi
  if [ "$(requests)" != "$before" ]; then
    echo "$name: the server got requests:"; tail -n +$((before + 1)) "$NGINX_ACCESS_LOG"; exit 1
  fi
  [ -z "$(tree "$game" 2>/dev/null)" ] || { echo "$name: files arrived:"; tree "$game"; exit 1; }
  if [ -n "$runner" ] && ! grep -rqs "Refused the certificate of $host: $reason" "$game/DL"; then
    echo "$name: no log line refuses the certificate for \"$reason\":"; grep -rhs "" "$game/DL" | tail -n 20; exit 1
  fi
  echo "$name: refused (exit code $code) with no request made"
}

refused "unknown CA" localhost "" "issued by an unknown certificate authority"
refused "another name" other "$pki/ca.pem" "not issued for the name localhost"
refused "expired" expired "$pki/ca.pem" "expired or not yet valid"
refused "unknown CA, address" ip "" "issued by an unknown certificate authority" ip
refused "another address" other-ip "$pki/ca.pem" "not issued for the name 127.0.0.1" ip
refused "address in the common name only" ip-in-cn "$pki/ca.pem" "not issued for the name 127.0.0.1" ip

# NAME SERVER [ip]: the whole release, byte for byte, over HTTPS from
# SERVER (with the certificate and release for the address, with ip), and
# the events posted there.
trusted() {
  local name=$1 server=$2 game=$work/game-${1// /-} before log
  serve "${3:-localhost}" "${3:-}"
  before=$(requests)
  if ! TARVO_CA_BUNDLE=$drive$pki/ca.pem TARVO_STATS_URL=$server/statistics $runner "$get" --server "$server" \
    --no-install --skip-space-check --telemetry "$drive$game" >"$game.log" 2>&1; then
    echo "$name: the download failed (exit code $?):"; cat "$game.log"; exit 1
  fi
  if [ "$(tree "$work/src")" != "$(tree "$game")" ]; then
    echo "$name: the trees differ:"; diff <(tree "$work/src") <(tree "$game") || true; exit 1
  fi
  tree "$work/src" | while read -r f; do
    cmp -s "$work/src/$f" "$game/$f" || { echo "$name: differs: $f"; exit 1; }
  done
  log=$(tail -n +$((before + 1)) "$NGINX_ACCESS_LOG")
  for request in '"GET /qzrt_release_downloader.data ' '"GET /allfilelist.data ' '"HEAD /files/data/big.pak' \
    '"GET /files/data/big.pak' '"POST /statistics '; do
    grep -q "$request" <<<"$log" || { echo "$name: no request $request among:"; echo "$log"; exit 1; }
  done
  echo "$name: $(tree "$work/src" | wc -l) files byte-exact over HTTPS, events posted"
}

trusted "trusted CA" "$url"
# The address in the certificate: the same release.
trusted "certificate for 127.0.0.1" "$ip_url" ip
