#!/bin/bash
# Runs the CI entry (.ci/run) the way CI does — a clean clone of the committed HEAD, CI=true, no standard
# input — restricted to two cores with one busy process beside it on the same cores for the whole run, and
# reports each run's time and result. It shows whether the tests hold on a loaded small machine.
#
#   bash scripts/ci-loaded.sh [--runs N] [--cores LIST] [--no-load] [--keep]
#
# --runs N      runs one after another (default 1); stops at the first failure
# --cores LIST  the CPUs to run on, as taskset takes them (default 0,1)
# --no-load     no busy process: the same cores, unloaded
# --keep        keep each run's clone and logs (kept anyway when a run fails)
set -uo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

runs=1 cores=0,1 load=1 keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --no-load) load=0; shift ;;
    --keep) keep=1; shift ;;
    *) echo "Unknown option $1. Options: --runs N, --cores LIST, --no-load, --keep." >&2; exit 2 ;;
  esac
done

busy=""
stop_busy() { [ -n "$busy" ] && kill "$busy" 2>/dev/null; wait "$busy" 2>/dev/null; busy=""; }
trap stop_busy EXIT

label="$([ $load -eq 1 ] && echo "with one busy process" || echo "without load") on CPUs $cores"
status=0
for ((i = 1; i <= runs; i++)); do
  work=$(mktemp -d /tmp/marlix-ci-loaded.XXXXXX)
  git clone -q "$repo" "$work/ci" || { echo "The clone into $work failed."; exit 1; }
  commit=$(git -C "$work/ci" rev-parse --short HEAD)
  if [ $load -eq 1 ]; then
    taskset -c "$cores" bash -c 'while :; do :; done' &
    busy=$!
  fi
  start=$(date +%s)
  (cd "$work/ci" && CI=true taskset -c "$cores" bash .ci/run </dev/null >"$work/ci.log" 2>&1)
  rc=$?
  secs=$(( $(date +%s) - start ))
  stop_busy
  summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' "$work/ci.log" | tail -1)
  result=$([ $rc -eq 0 ] && echo PASS || echo FAIL)
  printf 'ci-loaded: run %d of %d at %s, %s: %s in %dm%02ds (%s)\n' "$i" "$runs" "$commit" "$label" "$result" \
    $((secs / 60)) $((secs % 60)) "${summary:-no summary line}"
  # The time of each suite, as the closing summary of the run gave it.
  sed -n '/^== Summary per suite/,/^  slowest:/p' "$work/ci.log" | sed 's/^/  /'
  if [ $rc -ne 0 ]; then
    echo "The log is $work/ci.log; failures:"
    grep -E 'FAILED|✗|×|Failed|\*\*\*Failed|Timeout|failed|UNEXPECTED|could not be used|stopped on its own' "$work/ci.log" |
      grep -v ' 0 failed' | head -40
    status=1
    break
  fi
  if [ $keep -eq 1 ]; then echo "Kept $work"; else rm -rf "$work"; fi
done
exit $status
