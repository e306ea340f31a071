#!/usr/bin/env bash
# Installs what is missing, builds, then runs every test. The end-to-end tests
# start their own Xvfb + openbox session and need no display of yours; the
# Windows program runs under Wine there. Then the same tests again under
# AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/, with each fuzz
# target for a few seconds (scripts/sanitize.sh). The ctest arguments given
# apply to both runs; QUILLMERE_NO_SANITIZE=1 leaves the second one out.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
# The Windows program and its zip, when this machine has the cross-built Qt.
if scripts/build-qt-windows.sh --check; then
  scripts/build-windows.sh
else
  echo "Windows scenario skipped: no cross-built Qt in the cache yet; build it once with scripts/build-qt-windows.sh (about 40 min on 2 cores)"
fi
status=0
ctest --test-dir build --output-on-failure -j2 "$@" || status=$?
[ "${QUILLMERE_NO_SANITIZE:-}" = 1 ] || scripts/sanitize.sh "$@" || status=$?
exit $status
