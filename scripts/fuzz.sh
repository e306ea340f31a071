#!/usr/bin/env bash
# Runs every fuzz target of build-asan/ for a longer time (default 600 s each,
# one after the other) and prints the executions each reached. New inputs go
# to build-asan/tests/fuzz/found/<target>/, crashes to build-asan/tests/fuzz/.
# Usage: scripts/fuzz.sh [seconds per target] [target...]
# Build first: ./test.sh, or cmake --build build-asan --target fuzz_answer ...
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
dir=build-asan/tests/fuzz
targets=("$@")
((${#targets[@]})) || targets=(env_file answer base_url env_round_trip sse)
status=0
for t in "${targets[@]}"; do
  exe=$dir/fuzz_$t
  [ -x "$exe" ] || { echo "fuzz_$t: not built ($exe)"; status=1; continue; }
  log=$dir/fuzz_$t.log
  mkdir -p "$dir/found/$t"
  if "$exe" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$dir/" \
       "$dir/found/$t" "tests/fuzz/corpus/$t" >"$log" 2>&1; then
    result=ok
  else
    result="FAILED (see $log)"
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
  echo "fuzz_$t: ${runs:-?} executions in ${seconds} s, ${cov:-cov: ?}, $result"
done
exit $status
