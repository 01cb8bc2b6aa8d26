#!/bin/bash
# Set up, build and run every test: the interface (Vitest), the host (ctest) and end to end (WebKitWebDriver).
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || { echo "Set-up failed."; exit 1; }
# The pinned extraction package that the sidecar tests drive, installed once per machine by the host's own
# install command into the tests' cache, so that no test reaches the registry.
{ ninja -C build prepare_test_toolchain >/dev/null && build/prepare_test_toolchain; } || { echo "Set-up failed."; exit 1; }
mkdir -p build/reports
rm -f build/reports/*.txt build/reports/*.json build/reports/*.xml
status=0

# Runs one suite as a step of its own: its time and exit status go to build/reports/times.txt, which the closing
# summary reads beside each suite's report.
step() {
  local name=$1 title=$2
  shift 2
  echo "== $title"
  local start=$SECONDS
  "$@"
  local rc=$?
  local secs=$((SECONDS - start))
  echo "$name $secs $rc" >>build/reports/times.txt
  printf '== %s: %s in %dm%02ds\n' "$name" "$([ $rc -eq 0 ] && echo passed || echo failed)" $((secs / 60)) $((secs % 60))
  [ $rc -eq 0 ] || status=1
}

lint() {
  bash scripts/lint.sh | tee build/reports/lint.txt
  return "${PIPESTATUS[0]}"
}

vitest() {
  npx vitest run --reporter=default --reporter=json --outputFile.json=build/reports/vitest.json
}

host_tests() {
  # Whole output kept for passed tests too: a program run as one test (the keyring runs) names its skipped
  # tests in it, which the summary reads.
  ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300 --test-output-size-passed 262144 \
    --output-junit "$PWD/build/reports/ctest.xml"
}

fuzz() {
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  # Our own invariants are asserted in this build (no NDEBUG): a fuzz input or a unit test that breaks one stops.
  CC=clang CXX=clang++ cmake -S host -B build-fuzz -G Ninja -DMARLIX_FUZZ=ON -DMARLIX_BUILD_INTERFACE=OFF \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O1" >/dev/null && ninja -C build-fuzz fuzz_targets >/dev/null || return 1
  ctest --test-dir build-fuzz -R "^fuzz\\." -j3 --output-on-failure --output-junit "$PWD/build/reports/fuzz.xml"
}

sanitized() {
  # The fuzz build's core is already compiled with both sanitizers, so the unit tests link against it instead
  # of a second full build. The chosen suites are the host's own logic on outside data and files; those that
  # mostly wait on PHP, MariaDB, sshd, vsftpd, browsers or Node run in the plain build above (scripts/sanitized-tests.txt).
  ninja -C build-fuzz host_tests >/dev/null || return 1
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build-fuzz -R "$(grep -v '^#' scripts/sanitized-tests.txt | paste -sd'|')" -j3 --timeout 300 \
    --output-on-failure --output-junit "$PWD/build/reports/sanitized.xml"
}

# The bounds leave room for a busy machine: there the real-window suite took over 30 min (19 min quiet).
e2e() {
  timeout 2700 python3 e2e/run.py build/marlix | tee build/reports/e2e.txt
  return "${PIPESTATUS[0]}"
}

journeys() {
  timeout 1800 python3 e2e/journeys/run.py build/marlix | tee build/reports/journeys.txt
  return "${PIPESTATUS[0]}"
}

started=$SECONDS
step lint "Layout and lint (clang-format, ESLint rules, import boundaries)" lint
step vitest "Interface tests (Vitest)" vitest
step ctest "Host tests (ctest)" host_tests
step fuzz "Fuzzing, short bounded runs (clang, libFuzzer, sanitizers)" fuzz
step sanitized "Host unit tests under the address and undefined-behaviour sanitizers" sanitized
# The journeys run beside the end-to-end suite: each has its own display, session bus, web driver and services
# on free ports. Their output is shown when both have ended; their status comes back through times.txt.
( step journeys "Journeys: one person's whole path in the real window" journeys ) >build/reports/journeys.log 2>&1 &
journeys_pid=$!
step e2e "End-to-end tests (WebKitWebDriver)" e2e
wait "$journeys_pid"
cat build/reports/journeys.log
grep -q '^journeys [0-9]* 0$' build/reports/times.txt || status=1
# Every benchmark built and run once for a few seconds through its whole path; the figures are printed, never
# judged. Writes build/reports/bench-smoke.txt, ending with "bench-smoke: N passed, N failed".
step bench "Benchmarks, smoke runs" python3 bench/smoke.py

# Suites that ran side by side overlap: the run's own length is the whole time.
echo "whole $((SECONDS - started)) 0" >>build/reports/times.txt

# Per suite: passed, failed, skipped and time; under CI=true a skip not in scripts/expected-skips.txt fails.
python3 scripts/test_summary.py build/reports scripts/expected-skips.txt || status=1
exit $status
