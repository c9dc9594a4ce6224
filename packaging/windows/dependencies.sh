#!/usr/bin/env bash
# Builds what the Windows programs link, for x86_64-w64-mingw32, from Debian's own source packages:
# Qt base, serial port, WebSockets and HTTP Server, QCustomPlot, libmosquitto, SQLite (the alibi
# log), GoogleTest, and libbacktrace (from GCC's source) for the crash reporter's function names.
# Everything goes into a cache outside the clone:
#   ${P03_WINDOWS_CACHE:-${XDG_CACHE_HOME:-~/.cache}/p03tools-windows}
#     apt/      a sources list of our own and its package lists (the system's apt setup is untouched)
#     sources/  the source packages as downloaded
#     prefix/   the libraries built, with one stamp per library
# A library is built again only when its inputs change: its source package's version, this file,
# the toolchain file, the compiler, and the libraries it is built on.
# Usage: dependencies.sh   (says what it builds on standard error; prints the prefix's path last)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cache="${P03_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/p03tools-windows}"
prefix="$cache/prefix"
# At most 6 jobs (the machines are shared), fewer on a smaller machine.
cores="$(nproc)"
jobs="${P03_WINDOWS_JOBS:-$((cores < 6 ? cores : 6))}"
toolchain="$here/mingw64-toolchain.cmake"
triplet=x86_64-w64-mingw32
mkdir -p "$cache/apt/sources" "$cache/apt/lists/partial" "$cache/apt/cache/archives/partial" \
  "$cache/sources" "$cache/build" "$prefix"

# ---- the source packages, through a sources list of our own ----

# The same archive and suites as the system's own list, as source packages.
write_sources_list() {
  local system=/etc/apt/sources.list.d/debian.sources uris suites
  uris="http://deb.debian.org/debian"
  suites="bookworm bookworm-updates"
  if [ -f "$system" ]; then
    uris="$(awk '/^URIs:/ && !/security/ {print $2; exit}' "$system")"
    suites="$(awk '/^Suites:/ && !/security/ {$1=""; print; exit}' "$system" | sed 's/^ //')"
  fi
  cat >"$cache/apt/sources/p03-windows.sources" <<EOF
Types: deb-src
URIs: ${uris:-http://deb.debian.org/debian}
Suites: ${suites:-bookworm bookworm-updates}
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
}

apt_own() {
  local tool="$1"
  shift
  "$tool" -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$cache/apt/sources" \
    -o Dir::State::Lists="$cache/apt/lists" -o Dir::Cache="$cache/apt/cache" \
    -o APT::Sandbox::User=root "$@"
}

# Our lists are refreshed when they are older than a day.
refresh_lists() {
  write_sources_list
  if [ -z "$(find "$cache/apt/lists" -maxdepth 1 -name '*Sources*' -mtime -1 2>/dev/null | head -n 1)" ]; then
    echo "== source package lists (our own)" >&2
    apt_own apt-get -qq update
  fi
}

# The .dsc of a source package's candidate version, downloading it (and its tarballs) when missing.
source_package() {
  local name="$1" dsc
  dsc="$(apt_own apt-get -qq source --print-uris "$name" | awk '$2 ~ /\.dsc$/ {print $2; exit}')"
  [ -n "$dsc" ] || { echo "no source package $name in $cache/apt" >&2; exit 1; }
  if [ ! -f "$cache/sources/$dsc" ]; then
    echo "== downloading the source of $name ($dsc)" >&2
    (cd "$cache/sources" && apt_own apt-get -qq source --download-only "$name" >/dev/null)
  fi
  echo "$cache/sources/$dsc"
}

# A fresh, unpacked and patched copy of a source package in the build folder.
unpack() {
  local dsc="$1" dir="$cache/build/$2"
  rm -rf "$dir"
  dpkg-source --no-check -x "$dsc" "$dir" >/dev/null
  echo "$dir"
}

# ---- stamps ----

compiler_id="$($triplet-g++-posix --version | head -n 1)"

# What a library's build depends on, as one short text: its source package, its own recipe (the
# function that builds it, so that changing another library's leaves it alone), the toolchain, the
# compiler, and the stamps of the libraries it is built on.
inputs_of() {
  local name="$1" source="$2"
  shift 2
  local deps=""
  for d in "$@"; do deps+="$(cat "$prefix/.stamp-$d" 2>/dev/null)"; done
  { printf '%s\n' "$name" "$(basename "$source")" "$compiler_id" "$deps"
    declare -f "build_$name" cmake_cross unpack
    cat "$toolchain"; } | sha256sum | cut -c1-16
}

up_to_date() {
  [ "$(cat "$prefix/.stamp-$1" 2>/dev/null)" = "$2" ]
}

# Also keeps the library's copyright file, which the Windows folder ships beside it.
stamp() {
  local copyright="$cache/build/$1/debian/copyright"
  [ -f "$copyright" ] && install -D -m 644 "$copyright" "$prefix/share/p03-licences/$1.txt"
  echo "$2" >"$prefix/.stamp-$1"
}

timed() {
  local what="$1" start=$SECONDS
  shift
  echo "== building $what for Windows (at most $jobs jobs)" >&2
  "$@" || { echo "== $what: FAILED" >&2; return 1; }
  echo "== $what: $((SECONDS - start)) s" >&2
}

cmake_cross() {
  cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DP03_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" "$@"
}

# ---- the libraries ----

build_qtbase() {
  local src
  src="$(unpack "$1" qtbase)"
  # Debian's Qt 6.4.2 as the host tools (moc, rcc, uic); the third-party libraries Qt carries are
  # built in, since Windows has none of them. Debian's repack leaves out the tablet library
  # (wintab), hence no tablet events; OpenGL stays on, loaded when needed, since without it the
  # Windows platform plugin of 6.4.2 does not build.
  cmake_cross -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_png=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF \
    -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_vulkan=OFF -DFEATURE_openssl=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_opengl_dynamic=ON -DFEATURE_concurrent=OFF \
    -DFEATURE_xml=OFF -DFEATURE_sql=OFF >"$src/configure.log" 2>&1 ||
    { tail -n 40 "$src/configure.log"; return 1; }
  cmake --build "$src/build" -j "$jobs" >"$src/build.log" 2>&1 || { tail -n 40 "$src/build.log"; return 1; }
  cmake --install "$src/build" >/dev/null
}

build_qtserialport() {
  local src
  src="$(unpack "$1" qtserialport)"
  "$prefix/bin/qt-cmake" -G Ninja -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=Release \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF >"$src/configure.log" 2>&1 ||
    { tail -n 40 "$src/configure.log"; return 1; }
  cmake --build "$src/build" -j "$jobs" >"$src/build.log" 2>&1 || { tail -n 40 "$src/build.log"; return 1; }
  cmake --install "$src/build" >/dev/null
}

# The weight service of listen --http: Qt WebSockets, then Qt HTTP Server on it (without Qt
# Concurrent, which this Qt leaves out and the server takes only if it is there).
build_qtwebsockets() {
  local src
  src="$(unpack "$1" qtwebsockets)"
  "$prefix/bin/qt-cmake" -G Ninja -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=Release \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF >"$src/configure.log" 2>&1 ||
    { tail -n 40 "$src/configure.log"; return 1; }
  cmake --build "$src/build" -j "$jobs" >"$src/build.log" 2>&1 || { tail -n 40 "$src/build.log"; return 1; }
  cmake --install "$src/build" >/dev/null
}

build_qthttpserver() {
  local src
  src="$(unpack "$1" qthttpserver)"
  "$prefix/bin/qt-cmake" -G Ninja -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=Release \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF >"$src/configure.log" 2>&1 ||
    { tail -n 40 "$src/configure.log"; return 1; }
  cmake --build "$src/build" -j "$jobs" >"$src/build.log" 2>&1 || { tail -n 40 "$src/build.log"; return 1; }
  cmake --install "$src/build" >/dev/null
}

build_qcustomplot() {
  local src
  src="$(unpack "$1" qcustomplot)"
  "$prefix/bin/qt-cmake" -G Ninja -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=Release \
    -DUSE_QT_VERSION=6 -DCMAKE_INSTALL_PREFIX="$prefix" >"$src/configure.log" 2>&1 || { tail -n 40 "$src/configure.log"; return 1; }
  cmake --build "$src/build" -j "$jobs" >"$src/build.log" 2>&1 || { tail -n 40 "$src/build.log"; return 1; }
  cmake --install "$src/build" >/dev/null
}

build_mosquitto() {
  local src
  src="$(unpack "$1" mosquitto)"
  # Its threads are MinGW's own POSIX threads (winpthreads), not a library at a fixed C:\ path.
  sed -i -e 's|C:\\\\pthreads\\\\Pre-built.2\\\\lib\\\\x[0-9]*\\\\pthreadVC2.lib|pthread|' \
    -e 's|C:\\\\pthreads\\\\Pre-built.2\\\\include||' "$src/CMakeLists.txt"
  # The client library alone. No TLS: Windows has no OpenSSL to link, and Debian has none built
  # for it (see docs/DEVELOPING.md, Windows).
  cmake_cross -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=Release -DWITH_TLS=OFF -DWITH_TLS_PSK=OFF \
    -DWITH_CJSON=OFF -DWITH_BROKER=OFF -DWITH_APPS=OFF -DWITH_CLIENTS=OFF -DWITH_PLUGINS=OFF \
    -DDOCUMENTATION=OFF -DWITH_LIB_CPP=OFF -DWITH_STATIC_LIBRARIES=OFF -DWITH_THREADING=ON \
    >"$src/configure.log" 2>&1 || { tail -n 40 "$src/configure.log"; return 1; }
  cmake --build "$src/build" -j "$jobs" >"$src/build.log" 2>&1 || { tail -n 40 "$src/build.log"; return 1; }
  cmake --install "$src/build" >/dev/null
  # Its install rules leave out the import library that programs link against.
  install -m 644 "$src/build/lib/libmosquitto.dll.a" "$prefix/lib/"
}

build_sqlite3() {
  # SQLite's own tools (tclsh) make its one-file form, sqlite3.c, on this machine; that file alone
  # is then compiled for Windows, as a static library: the alibi module carries it, no DLL.
  local src
  src="$(unpack "$1" sqlite3)"
  mkdir -p "$src/host"
  (cd "$src/host" && ../configure --disable-tcl >configure.log 2>&1 && make sqlite3.c >build.log 2>&1) ||
    { tail -n 40 "$src/host/configure.log" "$src/host/build.log" 2>/dev/null; return 1; }
  $triplet-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -c "$src/host/sqlite3.c" \
    -o "$src/host/sqlite3.o" || return 1
  rm -f "$prefix/lib/libsqlite3.a"
  $triplet-ar rcs "$prefix/lib/libsqlite3.a" "$src/host/sqlite3.o"
  install -m 644 "$src/host/sqlite3.h" "$prefix/include/sqlite3.h"
}

build_googletest() {
  local src
  src="$(unpack "$1" googletest)"
  cmake_cross -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=Release -Dgtest_disable_pthreads=OFF \
    >"$src/configure.log" 2>&1 || { tail -n 40 "$src/configure.log"; return 1; }
  cmake --build "$src/build" -j "$jobs" >"$src/build.log" 2>&1 || { tail -n 40 "$src/build.log"; return 1; }
  cmake --install "$src/build" >/dev/null
}

build_libbacktrace() {
  # GCC's source package carries libbacktrace; only that folder and the files its configure
  # script uses are taken out of it. It has no install step of its own.
  local orig src="$cache/build/libbacktrace"
  orig="$(dirname "$1")/$(awk '/\.orig\.tar/ {print $3; exit}' "$1")"
  rm -rf "$src"
  mkdir -p "$src/build"
  tar -xzOf "$orig" --wildcards '*/gcc-*-dfsg.tar.xz' |
    tar -xJ -C "$src" --strip-components=1 --wildcards --no-wildcards-match-slash '*/libbacktrace/*' '*/include/*' '*/config/*' \
      '*/config.sub' '*/config.guess' '*/install-sh' '*/ltmain.sh' '*/missing' '*/mkinstalldirs' \
      '*/config-ml.in' '*/compile' '*/depcomp' '*/test-driver' '*/ar-lib'
  (cd "$src/build" && ../libbacktrace/configure --host=$triplet CC=$triplet-gcc-posix CFLAGS="-O2 -g" \
    >configure.log 2>&1 && make -j "$jobs" libbacktrace.la >build.log 2>&1) ||
    { tail -n 40 "$src/build/configure.log" "$src/build/build.log" 2>/dev/null; return 1; }
  install -D -m 644 "$src/build/.libs/libbacktrace.a" "$prefix/lib/libbacktrace.a"
  install -D -m 644 "$src/libbacktrace/backtrace.h" "$prefix/include/backtrace.h"
  install -D -m 644 "$src/build/backtrace-supported.h" "$prefix/include/backtrace-supported.h"
  install -D -m 644 "$src/build/gstdint.h" "$prefix/include/gstdint.h"
  # Its licence is the comment that opens each of its files.
  sed -n '1,/\*\//p' "$src/libbacktrace/backtrace.h" | install -D -m 644 /dev/stdin "$prefix/share/p03-licences/libbacktrace.txt"
}

refresh_lists
qtbase_dsc="$(source_package qt6-base)"
qtserialport_dsc="$(source_package qt6-serialport)"
qtwebsockets_dsc="$(source_package qt6-websockets)"
qthttpserver_dsc="$(source_package qt6-httpserver)"
qcustomplot_dsc="$(source_package qcustomplot)"
mosquitto_dsc="$(source_package mosquitto)"
googletest_dsc="$(source_package googletest)"
sqlite3_dsc="$(source_package sqlite3)"
gcc_dsc="$(source_package gcc-12)"

key="$(inputs_of qtbase "$qtbase_dsc")"
up_to_date qtbase "$key" || { timed "Qt base" build_qtbase "$qtbase_dsc" && stamp qtbase "$key"; }
key="$(inputs_of qtserialport "$qtserialport_dsc" qtbase)"
up_to_date qtserialport "$key" || { timed "Qt Serial Port" build_qtserialport "$qtserialport_dsc" && stamp qtserialport "$key"; }
key="$(inputs_of qtwebsockets "$qtwebsockets_dsc" qtbase)"
up_to_date qtwebsockets "$key" || { timed "Qt WebSockets" build_qtwebsockets "$qtwebsockets_dsc" && stamp qtwebsockets "$key"; }
key="$(inputs_of qthttpserver "$qthttpserver_dsc" qtbase qtwebsockets)"
up_to_date qthttpserver "$key" || { timed "Qt HTTP Server" build_qthttpserver "$qthttpserver_dsc" && stamp qthttpserver "$key"; }
key="$(inputs_of qcustomplot "$qcustomplot_dsc" qtbase)"
up_to_date qcustomplot "$key" || { timed "QCustomPlot" build_qcustomplot "$qcustomplot_dsc" && stamp qcustomplot "$key"; }
key="$(inputs_of mosquitto "$mosquitto_dsc")"
up_to_date mosquitto "$key" || { timed "libmosquitto" build_mosquitto "$mosquitto_dsc" && stamp mosquitto "$key"; }
key="$(inputs_of sqlite3 "$sqlite3_dsc")"
up_to_date sqlite3 "$key" || { timed "SQLite" build_sqlite3 "$sqlite3_dsc" && stamp sqlite3 "$key"; }
key="$(inputs_of googletest "$googletest_dsc")"
up_to_date googletest "$key" || { timed "GoogleTest" build_googletest "$googletest_dsc" && stamp googletest "$key"; }
key="$(inputs_of libbacktrace "$gcc_dsc")"
up_to_date libbacktrace "$key" || { timed "libbacktrace" build_libbacktrace "$gcc_dsc" && stamp libbacktrace "$key"; }

# The build folders are large (Qt's is about 2 GB) and never needed again.
rm -rf "$cache/build"
echo "$prefix"
