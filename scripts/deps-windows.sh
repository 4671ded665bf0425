#!/usr/bin/env bash
# Installs the Debian packages needed for the Windows (mingw-w64) cross-build
# and builds the static third-party libraries it links against into a cache
# prefix outside the work tree:
#
#   ${TARVO_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tarvo-deps}/mingw64
#
# The prefix gets include/ and lib/ with static libcurl (Schannel, HTTP and
# HTTPS only), tinyxml2, libsodium, GoogleTest/GoogleMock and the
# cpp-httplib header.
# lib/curl-static-libs.txt lists what to link for libcurl.
#
# Safe to run again: every library has a stamp naming its source package
# version and a hash of its recipe, and is only rebuilt when either changes.
# Source packages come through a private apt configuration in build/apt/ of
# the work tree; the machine's own apt configuration is never touched.
set -euo pipefail

REPO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
DEPS_DIR=${TARVO_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tarvo-deps}
PREFIX=$DEPS_DIR/mingw64
WORK=$DEPS_DIR/work
LOGS=$DEPS_DIR/logs
STAMPS=$PREFIX/.stamps
APT_DIR=$REPO_ROOT/build/apt
TOOLCHAIN=$REPO_ROOT/cmake/mingw-w64-x86_64.cmake
MINGW_SYSROOT=/usr/x86_64-w64-mingw32
HOST=x86_64-w64-mingw32
JOBS=$(nproc 2>/dev/null || echo 2)

PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  wine wine64 xvfb xauth fonts-wqy-microhei locales
  xcompmgr xdotool python3-pil
  dpkg-dev googletest libcpp-httplib-dev cmake ninja-build
  autoconf automake libtool
)

say() { printf 'deps-windows: %s\n' "$*"; }
die() { printf 'deps-windows: error: %s\n' "$*" >&2; exit 1; }

# Runs a command with its output going to a log file; on failure prints the
# end of the log and exits.
logged() {
  local log=$1; shift
  mkdir -p "$(dirname "$log")"
  if ! "$@" >>"$log" 2>&1; then
    printf 'deps-windows: command failed: %s\n' "$*" >&2
    printf -- '----- last lines of %s -----\n' "$log" >&2
    tail -n 40 "$log" >&2 || true
    exit 1
  fi
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"
  elif command -v sudo >/dev/null 2>&1; then sudo "$@"
  else die "need root to run: $*"; fi
}

# ---------------------------------------------------------------- packages --

ensure_packages() {
  local missing=() p st
  for p in "${PACKAGES[@]}"; do
    st=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$st" = installed ] || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    say "system packages present"
    return
  fi
  say "installing system packages: ${missing[*]}"
  mkdir -p "$LOGS"
  : >"$LOGS/apt-install.log"
  logged "$LOGS/apt-install.log" as_root env DEBIAN_FRONTEND=noninteractive apt-get update
  logged "$LOGS/apt-install.log" as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends "${missing[@]}"
}

# Wine takes the system code page from the locale and encodes file names in
# the locale's character set. The Windows tests run with zh_CN.UTF-8 (code
# page 936, as on our players' systems) and, end to end, also with
# zh_TW.UTF-8 (950) and en_US.UTF-8 (1252): the programs must work on each.
# Every one has to exist on the machine (a usable locale also keeps Wine's
# file names UTF-8 on disk).
TEST_LOCALES=(zh_CN zh_TW en_US)

ensure_locales() {
  local name
  for name in "${TEST_LOCALES[@]}"; do
    if locale -a 2>/dev/null | grep -qix "$name.utf8"; then continue; fi
    say "generating the $name.UTF-8 locale"
    logged "$LOGS/locale.log" as_root localedef -i "$name" -f UTF-8 "$name.UTF-8"
  done
}

# ------------------------------------------------------- private apt setup --

# Prints one-line "deb-src" entries for every enabled "deb" entry of the
# machine's package sources (one-line .list files and deb822 .sources files).
# Inline (armoured) Signed-By keys of deb822 files are saved under keys/.
collect_deb_src() {
  local f n=0
  local files=()
  [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
  for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    case "$(basename "$f")" in *.disabled*) continue ;; esac
    files+=("$f")
  done
  for f in "${files[@]}"; do
    n=$((n + 1))
    case "$f" in
      *.sources)
        awk -v keydir="$APT_DIR/keys" -v keytag="$n" '
          function flush(   i, j, t, u, s, nt, nu, ns, opts, keyfile) {
            if (nfields == 0) return
            nfields = 0
            if (tolower(f["enabled"]) == "no") { clear(); return }
            nt = split(f["types"], t, /[ \t]+/)
            hasdeb = 0
            for (i = 1; i <= nt; i++) if (t[i] == "deb") hasdeb = 1
            if (!hasdeb) { clear(); return }
            opts = ""
            if (f["signed-by"] != "") {
              if (index(f["signed-by"], "\n") || index(f["signed-by"], "BEGIN PGP")) {
                nkeys++
                keyfile = keydir "/inline-" keytag "-" nkeys ".asc"
                system("mkdir -p \"" keydir "\"")
                printf "%s\n", f["signed-by"] > keyfile
                close(keyfile)
                opts = "signed-by=" keyfile
              } else {
                opts = "signed-by=" f["signed-by"]
              }
            }
            if (tolower(f["trusted"]) == "yes") opts = opts (opts ? " " : "") "trusted=yes"
            if (opts != "") opts = "[" opts "] "
            nu = split(f["uris"], u, /[ \t]+/)
            ns = split(f["suites"], s, /[ \t]+/)
            for (i = 1; i <= nu; i++) {
              if (u[i] == "" || u[i] ~ /^cdrom:/) continue
              for (j = 1; j <= ns; j++) {
                if (s[j] == "") continue
                print "deb-src " opts u[i] " " s[j] " " f["components"]
              }
            }
            clear()
          }
          function clear() { delete f; last = "" }
          function trim(x) { sub(/^[ \t]+/, "", x); sub(/[ \t\r]+$/, "", x); return x }
          /^#/ { next }
          /^[ \t]*$/ { flush(); next }
          /^[ \t]/ {
            # continuation line (multi-line value such as an inline key)
            if (last != "") {
              v = trim($0); if (v == ".") v = ""
              f[last] = f[last] (f[last] == "" ? "" : "\n") v
            }
            next
          }
          {
            k = $0; sub(/:.*/, "", k); k = tolower(trim(k))
            v = $0; sub(/^[^:]*:/, "", v)
            f[k] = trim(v); last = k; nfields++
          }
          END { flush() }
        ' "$f"
        ;;
      *)
        awk '
          { sub(/#.*/, "") }
          $1 != "deb" { next }
          {
            line = $0
            sub(/^[ \t]*deb[ \t]+/, "", line)
            opts = ""
            if (line ~ /^\[/) {
              o = line; sub(/\].*/, "", o); sub(/^\[/, "", o)
              sub(/^\[[^]]*\][ \t]*/, "", line)
              n = split(o, parts, /[ \t]+/)
              for (i = 1; i <= n; i++)
                if (parts[i] ~ /^(signed-by|trusted)=/) opts = opts (opts ? " " : "") parts[i]
            }
            if (line ~ /^cdrom:/) next
            if (opts != "") opts = "[" opts "] "
            sub(/[ \t]+$/, "", line)
            print "deb-src " opts line
          }
        ' "$f"
        ;;
    esac
  done
}

APT_OPTS=()
setup_private_apt() {
  [ ${#APT_OPTS[@]} -eq 0 ] || return 0
  mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial" "$APT_DIR/sources.list.d"
  local list
  list=$(collect_deb_src | awk '!seen[$0]++')
  [ -n "$list" ] || die "no enabled deb entries found in the system package sources"
  local new="# generated by scripts/deps-windows.sh from the system's package sources
$list"
  if [ ! -f "$APT_DIR/sources.list" ] || [ "$(cat "$APT_DIR/sources.list")" != "$new" ]; then
    printf '%s\n' "$new" >"$APT_DIR/sources.list"
    # The sources changed: the lists must be fetched again.
    rm -f "$APT_DIR/lists/"*_Sources* 2>/dev/null || true
  fi
  APT_OPTS=(
    -o "Dir::Etc::SourceList=$APT_DIR/sources.list"
    -o "Dir::Etc::SourceParts=$APT_DIR/sources.list.d"
    -o "Dir::State::Lists=$APT_DIR/lists"
    -o "Dir::Cache=$APT_DIR/cache"
  )
}

private_lists_present() {
  compgen -G "$APT_DIR/lists/*_Sources*" >/dev/null
}

private_apt_update() {
  setup_private_apt
  say "fetching source package lists (private apt configuration)"
  logged "$LOGS/apt-source.log" apt-get "${APT_OPTS[@]}" -q update
}

# Prints the highest version of source package $1 known to the private lists.
source_version() {
  local pkg=$1 best="" v
  while read -r v; do
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
  done < <(apt-cache "${APT_OPTS[@]}" showsrc "$pkg" 2>/dev/null |
           awk -v p="$pkg" '/^Package: /{cur=$2} /^Version: /{if (cur==p) print $2}')
  printf '%s' "$best"
}

apt_source_download() {  # dir pkg version
  (cd "$1" && apt-get "${APT_OPTS[@]}" -q source --download-only "$2=$3")
}

# Downloads and unpacks source package $1 at version $2 into $WORK/src/$1;
# sets SRC_DIR to the unpacked tree and SRC_VERSION to the version used.
SRC_DIR=
SRC_VERSION=
fetch_source() {
  local pkg=$1 ver=$2 dir=$WORK/src/$1
  rm -rf "$dir"
  mkdir -p "$dir"
  if ! apt_source_download "$dir" "$pkg" "$ver" >>"$LOGS/apt-source.log" 2>&1; then
    # The lists may be stale (the version was superseded): refresh once.
    private_apt_update
    ver=$(source_version "$pkg")
    rm -rf "$dir"
    mkdir -p "$dir"
    logged "$LOGS/apt-source.log" apt_source_download "$dir" "$pkg" "$ver"
  fi
  local dscs=("$dir"/*.dsc)
  [ -f "${dscs[0]}" ] || die "no .dsc downloaded for $pkg"
  logged "$LOGS/apt-source.log" dpkg-source -x "${dscs[0]}" "$dir/src"
  SRC_DIR=$dir/src
  SRC_VERSION=$ver
}

# ------------------------------------------------------------------ stamps --

recipe_hash() {
  # The build function and the toolchain file define the recipe.
  { declare -f "$1"; cat "$TOOLCHAIN"; } | sha256sum | cut -c1-16
}

stamp_ok() {  # name expected-content
  [ -f "$STAMPS/$1" ] && [ "$(cat "$STAMPS/$1")" = "$2" ]
}

write_stamp() {
  mkdir -p "$STAMPS"
  printf '%s\n' "$2" >"$STAMPS/$1"
}

# Handles a library built from a Debian source package: decides from the
# stamp whether a build is needed, fetches the source and calls the builder.
from_source_package() {
  local name=$1 pkg=$2 builder=$3 ver stamp hash
  hash=$(recipe_hash "$builder")
  if [ -f "$STAMPS/$name" ] && ! private_lists_present; then
    # Built before and no lists to compare against: keep what is there
    # rather than touching the network.
    if [ "$(sed -n 's/^recipe=//p' "$STAMPS/$name")" = "$hash" ]; then
      say "$name up to date ($(sed -n 's/^version=//p' "$STAMPS/$name"))"
      return
    fi
  fi
  setup_private_apt
  private_lists_present || private_apt_update
  ver=$(source_version "$pkg")
  [ -n "$ver" ] || { private_apt_update; ver=$(source_version "$pkg"); }
  [ -n "$ver" ] || die "source package $pkg not found"
  stamp="version=$ver
recipe=$hash"
  if stamp_ok "$name" "$stamp"; then
    say "$name up to date ($ver)"
    return
  fi
  say "building $name from source package $pkg $ver"
  fetch_source "$pkg" "$ver"
  # fetch_source may have picked a newer version after refreshing the lists
  ver=$SRC_VERSION
  stamp="version=$ver
recipe=$hash"
  "$builder" "$SRC_DIR"
  write_stamp "$name" "$stamp"
  say "$name $ver installed"
}

cmake_cross() {  # log srcdir builddir [cmake args...]
  local log=$1 src=$2 bld=$3; shift 3
  rm -rf "$bld"
  logged "$log" cmake -S "$src" -B "$bld" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DTARVO_MINGW_PREFIX="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF \
    --no-warn-unused-cli \
    "$@"
  logged "$log" cmake --build "$bld" -j "$JOBS"
  logged "$log" cmake --install "$bld"
}

# ---------------------------------------------------------------- builders --

build_curl() {
  local src=$1 log=$LOGS/curl.log
  : >"$log"
  cmake_cross "$log" "$src" "$WORK/build-curl" \
    -DBUILD_CURL_EXE=OFF \
    -DBUILD_TESTING=OFF \
    -DBUILD_LIBCURL_DOCS=OFF \
    -DENABLE_CURL_MANUAL=OFF \
    -DENABLE_MANUAL=OFF \
    -DCURL_USE_SCHANNEL=ON \
    -DCURL_USE_OPENSSL=OFF \
    -DCURL_USE_MBEDTLS=OFF \
    -DCURL_USE_WOLFSSL=OFF \
    -DCURL_USE_BEARSSL=OFF \
    -DCURL_USE_NSS=OFF \
    -DCURL_USE_GNUTLS=OFF \
    -DCURL_USE_LIBSSH2=OFF \
    -DCURL_USE_LIBSSH=OFF \
    -DCURL_USE_GSSAPI=OFF \
    -DCURL_USE_LIBPSL=OFF \
    -DCURL_BROTLI=OFF \
    -DCURL_ZSTD=OFF \
    -DUSE_NGHTTP2=OFF \
    -DUSE_NGTCP2=OFF \
    -DUSE_QUICHE=OFF \
    -DUSE_MSH3=OFF \
    -DUSE_LIBIDN2=OFF \
    -DUSE_WIN32_IDN=OFF \
    -DUSE_LIBRTMP=OFF \
    -DCURL_ZLIB=ON \
    -DZLIB_INCLUDE_DIR="$MINGW_SYSROOT/include" \
    -DZLIB_LIBRARY="$MINGW_SYSROOT/lib/libz.a" \
    -DHTTP_ONLY=ON \
    -DCURL_DISABLE_LDAP=ON \
    -DCURL_DISABLE_LDAPS=ON \
    -DCURL_DISABLE_FTP=ON \
    -DCURL_DISABLE_FILE=ON \
    -DCURL_DISABLE_TELNET=ON \
    -DCURL_DISABLE_DICT=ON \
    -DCURL_DISABLE_TFTP=ON \
    -DCURL_DISABLE_RTSP=ON \
    -DCURL_DISABLE_POP3=ON \
    -DCURL_DISABLE_IMAP=ON \
    -DCURL_DISABLE_SMTP=ON \
    -DCURL_DISABLE_GOPHER=ON \
    -DCURL_DISABLE_MQTT=ON \
    -DCURL_DISABLE_SMB=ON \
    -DENABLE_UNIX_SOCKETS=OFF \
    -DCURL_CA_BUNDLE=none \
    -DCURL_CA_PATH=none

  # The libraries a static libcurl needs, in link order, as declared by
  # curl's exported CMake target (the compiler's own implicit libraries,
  # which libcurl.pc also lists, are left out).
  local targets=$PREFIX/lib/cmake/CURL/CURLTargets.cmake libs out="-lcurl" w
  [ -f "$targets" ] || die "CURLTargets.cmake not installed"
  libs=$(sed -n 's/.*INTERFACE_LINK_LIBRARIES "\(.*\)".*/\1/p' "$targets" |
         tr ';' '\n' | sed -e 's/^\\\$<LINK_ONLY:\(.*\)>$/\1/')
  for w in $libs; do
    case "$w" in
      ZLIB::ZLIB|*/libz.a|z|zlib) w=-lz ;;
      -l*) ;;
      */lib*.a) w=$(basename "$w" .a); w=-l${w#lib} ;;
      *::*|*/*) die "unexpected libcurl dependency: $w" ;;
      *) w=-l$w ;;
    esac
    case " $out " in *" $w "*) ;; *) out="$out $w" ;; esac
  done
  printf '%s\n' "$out" >"$PREFIX/lib/curl-static-libs.txt"
}

build_tinyxml2() {
  local src=$1 log=$LOGS/tinyxml2.log
  : >"$log"
  cmake_cross "$log" "$src" "$WORK/build-tinyxml2" \
    -DBUILD_TESTING=OFF \
    -Dtinyxml2_BUILD_TESTING=OFF
}

# libsodium's own autotools build, static, for the release signature checks.
# The source package carries no generated configure script.
build_libsodium() {
  local src=$1 log=$LOGS/libsodium.log bld=$WORK/build-libsodium
  : >"$log"
  rm -rf "$bld"
  mkdir -p "$bld"
  (cd "$src" && logged "$log" autoreconf -fi)
  (cd "$bld" && logged "$log" "$src/configure" --host="$HOST" --prefix="$PREFIX" \
    --libdir="$PREFIX/lib" --disable-shared --enable-static --disable-pie \
    CC="$HOST-gcc-posix")
  logged "$log" make -C "$bld" -j "$JOBS"
  logged "$log" make -C "$bld" install
}

build_googletest() {
  local src=$1 log=$LOGS/googletest.log
  : >"$log"
  cmake_cross "$log" "$src" "$WORK/build-googletest" \
    -DBUILD_GMOCK=ON \
    -DINSTALL_GTEST=ON \
    -Dgtest_build_tests=OFF \
    -Dgmock_build_tests=OFF
}

# libxxhash: the library is one C file; built static with the cross
# compiler, the strong hash of the block maps.
build_xxhash() {
  local src=$1 log=$LOGS/xxhash.log bld=$WORK/build-xxhash
  : >"$log"
  rm -rf "$bld"
  mkdir -p "$bld" "$PREFIX/include" "$PREFIX/lib"
  [ -f "$src/xxhash.c" ] && [ -f "$src/xxhash.h" ] || die "xxhash.c/xxhash.h not found in the xxhash sources"
  logged "$log" "$HOST-gcc-posix" -O2 -c "$src/xxhash.c" -o "$bld/xxhash.o"
  logged "$log" "$HOST-ar" rcs "$bld/libxxhash.a" "$bld/xxhash.o"
  install -m 0644 "$src/xxhash.h" "$PREFIX/include/xxhash.h"
  install -m 0644 "$bld/libxxhash.a" "$PREFIX/lib/libxxhash.a"
}

# GoogleTest is built from the sources that Debian's googletest package
# installs under /usr/src/googletest.
googletest_step() {
  local ver hash stamp
  ver=$(dpkg-query -W -f='${Version}' googletest)
  hash=$(recipe_hash build_googletest)
  stamp="version=$ver
recipe=$hash"
  if stamp_ok googletest "$stamp"; then
    say "googletest up to date ($ver)"
    return
  fi
  say "building googletest $ver"
  build_googletest /usr/src/googletest
  write_stamp googletest "$stamp"
  say "googletest $ver installed"
}

# cpp-httplib: Debian's /usr/include/httplib.h holds declarations only (the
# code is in Debian's shared library), so the complete single header of the
# same source package, with Debian's patches applied, is installed instead,
# after checking that it compiles for Windows.
build_httplib() {
  local src=$1 log=$LOGS/httplib.log
  : >"$log"
  [ -f "$src/httplib.h" ] || die "httplib.h not found in the cpp-httplib sources"
  grep -q 'inline Server::Server()' "$src/httplib.h" ||
    die "httplib.h in the cpp-httplib sources is not the complete header"
  mkdir -p "$PREFIX/include" "$WORK"
  install -m 0644 "$src/httplib.h" "$PREFIX/include/httplib.h"
  printf '#include <httplib.h>\nint main() { httplib::Server s; return s.is_valid() ? 0 : 1; }\n' \
    >"$WORK/httplib-check.cpp"
  logged "$log" "$HOST-g++-posix" -std=c++17 -fsyntax-only \
    -I"$PREFIX/include" "$WORK/httplib-check.cpp"
  rm -f "$WORK/httplib-check.cpp"
}

# -------------------------------------------------------------------- main --

main() {
  local t0=$SECONDS
  ensure_packages
  mkdir -p "$LOGS"
  ensure_locales
  mkdir -p "$PREFIX/include" "$PREFIX/lib" "$WORK" "$LOGS"
  from_source_package curl curl build_curl
  from_source_package tinyxml2 tinyxml2 build_tinyxml2
  from_source_package libsodium libsodium build_libsodium
  from_source_package cpp-httplib cpp-httplib build_httplib
  from_source_package xxhash xxhash build_xxhash
  googletest_step
  say "prefix ready: $PREFIX ($((SECONDS - t0)) s)"
}

main "$@"
