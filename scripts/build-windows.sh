#!/usr/bin/env bash
# Cross-builds Quillmere for Windows against the cached Qt (scripts/build-qt-windows.sh)
# into build-win/ and packs build-win/quillmere-<version>-win64.zip and, when
# makensis is there (Debian's nsis), the per-user installer
# build-win/quillmere-<version>-win64-setup.exe beside it.
# Exit 77 with one line on standard error when the cached Qt is not there.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

if ! scripts/build-qt-windows.sh --check; then
  echo "Windows build skipped: no cross-built Qt in the cache; run scripts/build-qt-windows.sh once (about 40 min on 2 cores)" >&2
  exit 77
fi
qt_prefix=$(scripts/build-qt-windows.sh --prefix)
out=${QUILLMERE_WIN_BUILD:-$here/build-win}

# nlohmann-json is header-only; it gets a prefix of its own, as pointing the
# cross build at /usr would put the host's /usr/include on its include path.
json=$out/prefix-json
if [ ! -f "$json/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" ]; then
  rm -rf "$json"
  mkdir -p "$json/include" "$json/share/cmake"
  cp -r /usr/include/nlohmann "$json/include/"
  cp -r /usr/share/cmake/nlohmann_json "$json/share/cmake/"
fi

# Qt's own toolchain file sets the host tools' path and adds its prefix to the
# search roots, then loads ours for the compilers.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ ! -f "$out/build.ninja" ]; then
  cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64-posix.cmake" \
    -DQUILLMERE_QT_WIN_PREFIX="$qt_prefix" -DQUILLMERE_WIN_PREFIXES="$json" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQUILLMERE_TESTS=OFF -DQUILLMERE_BENCH=OFF
fi
cmake --build "$out" --target quillmere -j"${QUILLMERE_JOBS:-2}"
(cd "$out" && cpack -G ZIP -C Release >/dev/null)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/CMakeCache.txt")
echo "$out/quillmere-$version-win64.zip"
if command -v makensis >/dev/null; then
  (cd "$out" && cpack -G NSIS -C Release >/dev/null)
  echo "$out/quillmere-$version-win64-setup.exe"
else
  echo "Windows installer skipped: makensis is not installed (Debian package nsis)" >&2
fi
