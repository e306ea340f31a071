#!/usr/bin/env bash
# The unit, widget and end-to-end tests again, built with clang under
# AddressSanitizer + UndefinedBehaviorSanitizer into build-asan/, and each fuzz
# target for a few seconds. Fails on any sanitizer report from our code, also
# one from the program the end-to-end tests start (every process of the run
# writes its reports to build-asan/sanitizer-reports/). ./test.sh runs it after
# the plain tests. clang builds this folder: libFuzzer needs it, and one
# folder then serves both the sanitizers and the fuzz targets.
# Both steps run under nice, the tests two at a time, so a shared machine
# stays usable. Outside CI (CI=true), a run is skipped when the build was
# already up to date and the last run passed for the very same checkout,
# packages and arguments; QUILLMERE_SANITIZE_ALWAYS=1 runs it regardless.
# Usage: scripts/sanitize.sh [ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build-asan
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# No benchmarks and no Windows cross-build here: the first build covers them.
# -O1 and line tables only: the reports still name file and line, and the
# build takes far less time than with -O2 and full debug information.
# CI builds the folder once: each library compiled as one file there.
# Configured each time, so that a folder of an older set-up takes these.
unity=OFF
[ "${CI:-}" != true ] || unity=ON
CC=clang CXX=clang++ cmake -S . -B $dir -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" -DCMAKE_UNITY_BUILD=$unity \
  -DQUILLMERE_SANITIZE=ON -DQUILLMERE_FUZZ=ON -DQUILLMERE_BENCH=OFF -DQM_MINGW_CXX=QM_MINGW_CXX-NOTFOUND \
  "${launcher[@]}" >/dev/null
# What decides the run's outcome: every file of the checkout (tracked or not),
# the installed packages, the ctest arguments. A run that passed for the same
# inputs on a build that was already up to date is not repeated outside CI.
passed_stamp=$dir/.last-passing-run
inputs=
if git rev-parse --show-toplevel >/dev/null 2>&1; then
  inputs=$({ git ls-files -c -o --exclude-standard -z | xargs -0 sha256sum 2>/dev/null || true
             sha256sum /var/lib/dpkg/status; printf '%s\n' "$@"; } | sha256sum | cut -d' ' -f1)
fi
up_to_date=false
[ "$(ninja -C $dir -n 2>/dev/null | tail -1)" = "ninja: no work to do." ] && up_to_date=true

started=$SECONDS
nice cmake --build $dir
echo "build-asan: built in $((SECONDS - started)) s"

if [ "${CI:-}" != true ] && [ "${QUILLMERE_SANITIZE_ALWAYS:-}" != 1 ] && $up_to_date && [ -n "$inputs" ] \
    && [ -f "$passed_stamp" ] && [ "$(cat "$passed_stamp")" = "$inputs" ]; then
  echo "build-asan: nothing changed since its last passing run; tests not run again" \
       "(QUILLMERE_SANITIZE_ALWAYS=1 runs them)"
  exit 0
fi
rm -f "$passed_stamp"

reports=$PWD/$dir/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
# The Wayland session's programs run as user nobody and report here too.
chmod 1777 "$reports"
supp=$PWD/tests/sanitizers
export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp"

status=0
started=$SECONDS
nice ctest --test-dir $dir --output-on-failure -j2 -LE wine "$@" || status=$?
echo "build-asan: tests ran in $((SECONDS - started)) s"
if compgen -G "$reports/*" >/dev/null; then
  echo "Sanitizer reports:"
  for f in "$reports"/*; do
    echo "== $f"
    head -60 "$f"
  done
  status=1
fi
[ $status -ne 0 ] || [ -z "$inputs" ] || echo "$inputs" > "$passed_stamp"
exit $status
