#!/usr/bin/env bash
# Installs what is missing, builds, then runs every test. The end-to-end tests
# start their own Xvfb + openbox session and need no display of yours.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
ctest --test-dir build --output-on-failure -j2 "$@"
