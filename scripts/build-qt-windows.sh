#!/usr/bin/env bash
# Builds Qt 6.4.2 (Core, Gui, Widgets, Network, Windows platform plugin, schannel
# TLS) for x86_64-w64-mingw32 from Debian's qt6-base source package, once per
# machine, into a cache outside the clone. The host tools (moc, rcc, uic) come
# from Debian's Qt through QT_HOST_PATH, so the versions match.
#
#   scripts/build-qt-windows.sh          build unless the cache is complete
#   scripts/build-qt-windows.sh --check  exit 0 if the cache is complete, 1 if not
#   scripts/build-qt-windows.sh --prefix print the install prefix
#
# A prepared archive of this script's result (a tar of the cache folder's qt6/
# and toolchain copy) is unpacked instead of building when its stamp equals the
# fingerprint computed here: QUILLMERE_QT_WIN_ARCHIVE names it, else the first
# qt6-mingw-*.tar.xz in ../shared/cache/ beside the clone, if there is one.
#
# QUILLMERE_QT_WIN_CACHE picks the cache folder (default /var/cache/quillmere/qt6-mingw
# as root, else ${XDG_CACHE_HOME:-~/.cache}/quillmere/qt6-mingw). QUILLMERE_QT_WIN_JOBS
# sets the parallel jobs (default 2). A half-built cache is never taken for a
# finished one: the stamp is written after the install, and a build that stopped
# half-way resumes where it stopped.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

if [ -n "${QUILLMERE_QT_WIN_CACHE:-}" ]; then
  cache=$QUILLMERE_QT_WIN_CACHE
elif [ "$(id -u)" -eq 0 ]; then
  cache=/var/cache/quillmere/qt6-mingw
else
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/quillmere/qt6-mingw
fi
prefix=$cache/qt6
stamp=$prefix/.quillmere-complete
jobs=${QUILLMERE_QT_WIN_JOBS:-2}
host_cmake=/usr/lib/x86_64-linux-gnu/cmake
# A copy in the cache, so that the cache does not depend on this clone.
toolchain=$cache/mingw-w64-x86_64-posix.cmake

# Everything that decides the result; a change rebuilds.
qt_options=(
  -xplatform win32-g++ -release -shared -qt-host-path /usr
  -nomake tests -nomake examples
  -no-opengl -no-dbus -no-icu -schannel -no-openssl
  -qt-zlib -qt-libpng -no-libjpeg -qt-pcre -qt-freetype -qt-harfbuzz -qt-doubleconversion
  -no-feature-sql -no-feature-printsupport -no-feature-concurrent -no-feature-xml
  -no-feature-vulkan -no-feature-testlib
  # Debian's +dfsg tarball has no src/3rdparty/wintab; Windows Ink (WM_POINTER)
  # still delivers pen input as mouse and touch events.
  -no-feature-tabletevent
)
fingerprint() {
  { echo recipe 1; printf '%s\n' "${qt_options[@]}"; x86_64-w64-mingw32-g++-posix -dumpversion
    dpkg-query -W -f='${Version}\n' qt6-base-dev; } | sha256sum | cut -d' ' -f1
}

complete() { [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$(fingerprint)" ]; }

case "${1:-}" in
  --check) complete; exit ;;
  --prefix) echo "$prefix"; exit 0 ;;
  "") ;;
  *) echo "usage: $0 [--check|--prefix]" >&2; exit 2 ;;
esac

log() { printf '[qt-mingw %(%H:%M:%S)T] %s\n' -1 "$*"; }

mkdir -p "$cache"
# One build per machine at a time; a second caller waits, then finds the cache done.
exec 9>"$cache/.lock"
if ! flock -n 9; then
  log "another build of the cache is running; waiting for it"
  flock 9
fi
if complete; then
  log "cached Qt for Windows is complete: $prefix"
  exit 0
fi

# A prepared archive: taken only when it was made by this very recipe, with
# this compiler and this Qt source; anything else builds as before.
archives=()
if [ -n "${QUILLMERE_QT_WIN_ARCHIVE:-}" ]; then
  archives=("$QUILLMERE_QT_WIN_ARCHIVE")
else
  shopt -s nullglob
  archives=("$here"/../shared/cache/qt6-mingw-*.tar.xz)
  shopt -u nullglob
fi
fp=$(fingerprint)
for archive in "${archives[@]}"; do
  [ -f "$archive" ] || continue
  archived=$(tar -xJOf "$archive" qt6/.quillmere-complete 2>/dev/null || true)
  if [ "$archived" != "$fp" ]; then
    log "not using $archive: made for another recipe, compiler or Qt source"
    continue
  fi
  log "unpacking the prepared Qt from $archive"
  rm -rf "$cache/unpack.tmp" "$prefix"
  mkdir -p "$cache/unpack.tmp"
  # A damaged or partial archive builds as if there were none.
  if ! tar -C "$cache/unpack.tmp" -xJf "$archive" || [ ! -d "$cache/unpack.tmp/qt6" ] \
      || [ ! -f "$cache/unpack.tmp/mingw-w64-x86_64-posix.cmake" ]; then
    log "not using $archive: it could not be unpacked whole"
    rm -rf "$cache/unpack.tmp"
    continue
  fi
  # The stamp goes last, so that an unpack that stopped half-way is never taken.
  mv "$cache/unpack.tmp/qt6/.quillmere-complete" "$cache/unpack.tmp/stamp"
  mv "$cache/unpack.tmp/qt6" "$prefix"
  mv "$cache/unpack.tmp/mingw-w64-x86_64-posix.cmake" "$toolchain"
  mv "$cache/unpack.tmp/stamp" "$stamp"
  rm -rf "$cache/unpack.tmp"
  if complete; then
    log "cached Qt for Windows is complete: $prefix"
    exit 0
  fi
done

started=$SECONDS
version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
src=$cache/src
if [ ! -f "$src/.quillmere-unpacked" ] || [ "$(cat "$src/.quillmere-unpacked")" != "$version" ]; then
  if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    log "adding deb-src entries for the configured release"
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
        | "${sudo[@]}" tee /etc/apt/sources.list.d/quillmere-deb-src.sources >/dev/null
    else
      grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
        | "${sudo[@]}" tee /etc/apt/sources.list.d/quillmere-deb-src.list >/dev/null
    fi
    "${sudo[@]}" apt-get update -qq
  fi
  log "fetching source package qt6-base $version"
  rm -rf "$src" "$cache/src.tmp"
  mkdir -p "$cache/src.tmp"
  (cd "$cache/src.tmp" && { apt-get source -qq "qt6-base=$version" || apt-get source -qq qt6-base; })
  dir=$(find "$cache/src.tmp" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -1)
  [ -n "$dir" ] || { echo "qt6-base source not unpacked" >&2; exit 1; }
  mv "$dir" "$src"
  rm -rf "$cache/src.tmp"
  echo "$version" > "$src/.quillmere-unpacked"
fi

build=$cache/build
fp=$(fingerprint)
if [ ! -f "$build/.quillmere-configured" ] || [ "$(cat "$build/.quillmere-configured")" != "$fp" ]; then
  log "configuring (log: $cache/configure.log)"
  rm -rf "$build" "$prefix"
  mkdir -p "$build"
  cp "$here/cmake/mingw-w64-x86_64-posix.cmake" "$toolchain"
  (cd "$build" && "$src/configure" -prefix "$prefix" "${qt_options[@]}" -- -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQT_HOST_PATH_CMAKE_DIR="$host_cmake") \
    > "$cache/configure.log" 2>&1 || { tail -40 "$cache/configure.log" >&2; exit 1; }
  echo "$fp" > "$build/.quillmere-configured"
fi

log "building with $jobs jobs (log: $cache/build.log)"
# Progress: one line for every 5 % of the build steps.
set +e
NINJA_STATUS='@@ %f/%t ' nice cmake --build "$build" --parallel "$jobs" 2>&1 \
  | tee "$cache/build.log" \
  | awk -v start="$started" '
      /^@@ / { split($2, a, "/"); if (a[2] > 0) { p = int(100 * a[1] / a[2] / 5) * 5;
               if (p != last) { last = p; printf "[qt-mingw] %3d %% (%s steps)\n", p, $2; fflush() } } }
      / error: |FAILED:/ { print; fflush() }'
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
  echo "Qt build failed; see $cache/build.log" >&2
  exit 1
fi

log "installing into $prefix"
rm -f "$stamp"
cmake --install "$build" > "$cache/install.log" 2>&1 || { tail -20 "$cache/install.log" >&2; exit 1; }
echo "$fp" > "$stamp"
log "done in $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s: $(du -sh "$prefix" | cut -f1) in $prefix"
