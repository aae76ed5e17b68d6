#!/usr/bin/env bash
# Runs the main job's steps (tools/run-demo) twice on the build tree's
# programs, each time in a fresh folder, and checks that both runs succeed,
# show the three example models without a problem, and leave the same
# handheld bytes.
# Usage: main-job-twice.sh SOURCE_DIR WORK_DIR HOTSYNC ORVENDREG INSPECT LIBORVENDSYNC
set -euo pipefail
src=$1 work=$2
export ORVEND_HOTSYNC=$3 ORVEND_ORVENDREG=$4 ORVEND_INSPECT=$5 ORVEND_CONDUIT_LIB=$6
export SOURCE_DATE_EPOCH=1100000000
rm -rf "$work"
mkdir -p "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

# A run that hangs is stopped with every program it started, and says so,
# well before ctest's own timeout.
seconds=${ORVEND_TEST_SECONDS:-60}
for run in 1 2; do
  export ORVEND_DEMO_DIR="$work/run$run"
  status=0
  timeout --signal=KILL "$seconds" bash "$src/tools/run-demo" > "$work/run$run.out" 2>&1 ||
    status=$?
  [ "$status" -ne 124 ] && [ "$status" -ne 137 ] ||
    { cat "$work/run$run.out" >&2; fail "run $run of the main job did not end within $seconds s"; }
  [ "$status" -eq 0 ] ||
    { cat "$work/run$run.out" >&2; fail "run $run of the main job exited $status"; }
  out="$work/run$run.out"
  for text in "Registration succeeded" "[end] Orvend.Models" \
              "Model 1: Coronary heart disease, 10-year risk" \
              "Model 2: Postoperative nausea and vomiting" \
              "Model 3: Obstruktive Schlafapnoe (AHI ab 15/h)" \
              "1 = 200 - 240" "No problems found."; do
    grep -qF -- "$text" "$out" || { cat "$out" >&2; fail "run $run does not show: $text"; }
  done
done

for db in Th01 Th02 Th03 Th05 Th06; do
  a="$work/run1/home/demo/handheld/Orvend-$db.pdb"
  b="$work/run2/home/demo/handheld/Orvend-$db.pdb"
  [ -s "$a" ] || fail "run 1 left no $a"
  cmp -s "$a" "$b" || fail "Orvend-$db.pdb differs between the two runs"
done
echo "Both runs gave the same handheld."
