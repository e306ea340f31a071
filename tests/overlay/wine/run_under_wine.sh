#!/bin/sh
# Runs the mingw-built window-style test under Wine in a headless X server.
# Exit 77 (skipped) only when Wine or an X server to run it in is missing.
set -eu
exe="$1"
prefix="$2"

wine=$(command -v wine64 || command -v wine || true)
if [ -z "$wine" ]; then
    echo "SKIPPED: Wine is not installed (Debian package wine64)"
    exit 77
fi

# One prefix in the build directory: Wine's first start in a fresh prefix is slow.
mkdir -p "$prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# A private X server keeps the test window off the user's screen.
if command -v xvfb-run >/dev/null; then
    # Wine's helpers are stopped before the X server goes away.
    exec xvfb-run -a -s "-screen 0 640x480x24" \
        sh -c '"$0" "$1"; rc=$?; wineserver -k >/dev/null 2>&1; exit $rc' "$wine" "$exe"
fi
if [ -n "${DISPLAY:-}" ]; then
    exec "$wine" "$exe"
fi
echo "SKIPPED: no X display and no xvfb-run for Wine"
exit 77
