#!/usr/bin/env bash
# The README's pipeline example, taken from the README as it stands and run
# as a deployment job runs it: against the built dorv-sim, one road after
# another, each in a directory of its own.
set -euo pipefail
source=$1 build=$2

work=$(mktemp -d)
sim_pid=
trap '[ -z "$sim_pid" ] || kill -TERM "$sim_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
command -v jq >/dev/null || fail "the example needs jq"

# The first sh block after the section's heading.
awk '/^## In a pipeline$/ { section = 1 }
     section && /^```sh$/ { inside = 1; next }
     inside && /^```$/ { exit }
     inside' "$source/README.md" >"$work/deploy.sh"
[[ $(head -n 1 "$work/deploy.sh") == "#!/bin/sh" ]] || fail "no script in the README's pipeline section"
sh -n "$work/deploy.sh" || fail "the example does not parse"

# The first updates are turned away: the first run fails, worth a retry.
"$build/dorv-sim" --conflict-image skip --throttle UpdateWylServiceConfig:503:3 \
  >"$work/sim.out" 2>"$work/sim.log" &
sim_pid=$!
for _ in $(seq 200); do
  grep -q '^Stop it with' "$work/sim.out" && break
  kill -0 "$sim_pid" 2>/dev/null || fail "dorv-sim did not start: $(cat "$work/sim.log")"
  sleep 0.1
done
unset ZELMORA_REGION DORV_SERVICE ZELMORA_MAX_ATTEMPTS
eval "$(grep -E '^export ZELMORA_[A-Z_]+=' "$work/sim.out")"
export PATH=$build:$PATH

# Runs the example with these variables in a new job directory: its status,
# standard output and standard error in $status, $out and $err.
job=0
step() {
  job=$((job + 1))
  dir=$work/job-$job
  mkdir "$dir"
  status=0
  (cd "$dir" && env "$@" sh "$work/deploy.sh" >out 2>err) || status=$?
  out=$(cat "$dir/out") err=$(cat "$dir/err")
}
expect() {  # expect STATUS OUT ERR-PATTERN
  [[ $status -eq $1 && $out == "$2" && $err == *$3* ]] ||
    fail "job $job: status $status, out '$out', err: $err"
}

step SERVICE_ID=svc-demo IMAGE_URL=reg.example/app:v1
expect 3 "" "retry later: UpdateWylServiceConfig answered 503"

step SERVICE_ID=svc-demo IMAGE_URL=reg.example/app:v2
expect 0 "baseline value: $(printf %s reg.example/app:v2 | sha256sum | cut -d' ' -f1)" \
  "：服务配置已更新"
[[ $(cat "$dir/previous-image.txt") == cr.example.com/demo/web:1.0.0 ]] ||
  fail "previous image: $(cat "$dir/previous-image.txt")"

step SERVICE_ID=svc-demo IMAGE_URL=reg.example/app:v3 DRY_RUN=1
expect 0 "" "dry run: nothing changed"

step SERVICE_ID=svc-demo IMAGE_URL=reg.example/skip:v1
expect 0 "" "warning: no new baseline for reg.example/skip:v1"

step SERVICE_ID=svc-demo IMAGE_URL=reg.example/app:v4 WAIT_TIMEOUT=1s
expect 4 "" "no baseline value within 1s for img-"

# An unset variable ends the job before any request.
requests=$(wc -l <"$work/sim.log")
step IMAGE_URL=reg.example/app:v5
[[ $status -ne 0 && $err == *SERVICE_ID* && ! -e $dir/report.json ]] ||
  fail "without SERVICE_ID: status $status, err: $err"
[[ $(wc -l <"$work/sim.log") -eq $requests ]] || fail "a request went out without SERVICE_ID"
echo PASS
