#!/usr/bin/env bash
# The README's first command against this build: it succeeds, and before it
# runs them it builds dorv and dorv-sim, so that an edit is never shown stale,
# and nothing else. Usage: demo_test.sh SOURCE_DIR BUILD_DIR CMAKE
set -euo pipefail
source=$1 build=$2 cmake=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A cmake that notes how it is called.
cat >"$work/cmake" <<SHIM
#!/bin/sh
printf '%s\n' "\$*" >>"$work/calls"
exec "$cmake" "\$@"
SHIM
chmod +x "$work/cmake"

status=0
PATH=$work:$PATH DORV_BUILD_DIR=$build "$source/scripts/demo" >"$work/out" 2>&1 || status=$?
[[ $status -eq 0 ]] || fail "scripts/demo exited with $status: $(cat "$work/out")"
calls=$(cat "$work/calls")
[[ $calls == "--build $build --target dorv dorv-sim" ]] || fail "cmake was called as: $calls"
grep -q '^OK: ' "$work/out" || fail "no OK line: $(cat "$work/out")"
echo "PASS"
