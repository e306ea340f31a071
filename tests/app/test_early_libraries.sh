#!/usr/bin/env bash
# QtNetwork, QtKeychain and what they bring cost milliseconds at exec: the
# program must not need them before its first paint, and its late module must
# be beside it (in the build folder) and need them instead.
set -euo pipefail
program="$1"
module="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }

late='libQt6Network|keychain|krb5|libproxy'
needed="$(readelf -d "$program" | grep NEEDED || true)"
if grep -E "$late" <<<"$needed"; then fail "the program needs the above at exec"; fi
[ -f "$module" ] || fail "no late module at $module"
grep -q libQt6Network <<<"$(readelf -d "$module" | grep NEEDED)" || fail "the late module does not need QtNetwork"
# One entry point; the copies of our libraries inside stay its own.
exported="$(nm -D --defined-only "$module" | awk '$2 ~ /^[TDBRVW]$/ {print $3}')"
[ "$exported" = quillmere_late_parts ] || fail "the module exports more than its entry: $exported"
echo "program needs: $(grep -o '\[.*\]' <<<"$needed" | tr '\n' ' ')"
