#!/usr/bin/env bash
# Installs what is missing, builds, then runs every test. The end-to-end tests
# start their own Xvfb + openbox session and need no display of yours; the
# Windows program runs under Wine there.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
# The Windows program and its zip, when this machine has the cross-built Qt.
if scripts/build-qt-windows.sh --check; then
  scripts/build-windows.sh
else
  echo "Windows scenario skipped: no cross-built Qt in the cache yet; build it once with scripts/build-qt-windows.sh (about 40 min on 2 cores)"
fi
ctest --test-dir build --output-on-failure -j2 "$@"
