#!/usr/bin/env bash
# Shared by run.sh and test.sh: installs what is missing on Debian 12 (as root or
# with sudo), then configures and builds. Quick when all is there.
#   scripts/setup.sh            everything the tests and benchmarks need, into build/
#   scripts/setup.sh --program  only what the program needs, into build-run/
set -euo pipefail
cd "$(dirname "$0")/.."

program_packages=(
  # build (libxcb1-dev: the global shortcut's grab on X11; qtkeychain-qt6-dev:
  # the API key in the desktop's secret store)
  cmake ninja-build g++ ccache qt6-base-dev nlohmann-json3-dev libpng-dev libxcb1-dev qtkeychain-qt6-dev
  # run: the SVG plug-in draws the window icon; fonts, so that the emoji of
  # the button texts render
  libqt6svg6 fonts-noto-color-emoji fonts-dejavu-core
)
test_packages=(
  # tests and benchmarks: Google Benchmark (the fixture's X connection: libxcb1-dev above)
  libbenchmark-dev
  # tests: X session, input, window inspection, TLS certificates for the mock
  xvfb xauth openbox xdotool x11-utils openssl
  # tests: several screens as RandR monitors (Xlib and Xrandr headers)
  libx11-dev libxrandr-dev
  # tests: a headless Wayland desktop with the Screenshot portal (sway with
  # XWayland, PipeWire, the portal and its wlr and gtk back ends, grim which
  # the wlr back end runs), a session bus, gdbus to wait for the portal, and
  # Qt's Wayland platform for a native window
  sway xwayland pipewire pipewire-bin xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk grim
  dbus-daemon libglib2.0-bin qt6-wayland
  # tests: a Secret Service for the key, on the test's own session bus
  gnome-keyring
  # tests: the Win32 window-style layer, built with mingw-w64 and run under Wine
  g++-mingw-w64-x86-64 wine64 wine
  # tests: the AddressSanitizer + UndefinedBehaviorSanitizer build and libFuzzer
  clang libclang-rt-dev
  # the Windows build: Qt's source package, unpacked (scripts/build-qt-windows.sh);
  # makensis for the installer beside the zip
  dpkg-dev xz-utils nsis
  # tests: the desktop entry, the metainfo and the Debian package (with dpkg-dev)
  desktop-file-utils appstream file
  # benchmarks: peers for the capture figures
  scrot maim
  # benchmarks: what the X server draws, seen through its Damage extension
  libxcb-damage0-dev
)

if [ "${1:-}" = --program ]; then
  packages=("${program_packages[@]}")
  build=build-run
  options=(-DQUILLMERE_TESTS=OFF -DQUILLMERE_BENCH=OFF)
  targets=(--target quillmere)
else
  packages=("${program_packages[@]}" "${test_packages[@]}")
  build=build
  options=()
  targets=()
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# CI builds its folder once and throws it away: each library compiled as one
# file, and line tables only for debug information (a crash's stack still names
# file and line). Elsewhere the folder lives on and rebuilds file by file.
if [ "${CI:-}" = true ] && [ "$build" = build ]; then
  options+=(-DCMAKE_UNITY_BUILD=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
fi

# ccache keeps rebuilds after a fresh clone or a branch switch short.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "${options[@]}"
cmake --build "$build" "${targets[@]}"
