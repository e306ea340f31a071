#!/usr/bin/env bash
# Installs what the program needs, builds only the program into build-run/
# (no tests, no benchmarks) and starts Quillmere; arguments go to it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh --program
exec build-run/quillmere "$@"
