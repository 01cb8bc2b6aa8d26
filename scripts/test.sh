#!/bin/bash
# Set up, build and run every test: the interface (Vitest), the host (ctest) and end to end (WebKitWebDriver).
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || { echo "Set-up failed."; exit 1; }
# The pinned extraction package that the sidecar tests drive, installed once per machine by the host's own
# install command into the tests' cache, so that no test reaches the registry.
{ ninja -C build prepare_test_toolchain >/dev/null && build/prepare_test_toolchain; } || { echo "Set-up failed."; exit 1; }
mkdir -p build/reports
status=0

echo "== Layout and lint (clang-format, ESLint rules, import boundaries)"
bash scripts/lint.sh | tee build/reports/lint.txt
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1

echo "== Interface tests (Vitest)"
npx vitest run --reporter=default --reporter=json --outputFile.json=build/reports/vitest.json || status=1

echo "== Host tests (ctest)"
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300 | tee build/reports/ctest.txt
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1

echo "== Fuzzing, short bounded runs (clang, libFuzzer, sanitizers)"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# Our own invariants are asserted in this build (no NDEBUG): a fuzz input or a unit test that breaks one stops.
CC=clang CXX=clang++ cmake -S host -B build-fuzz -G Ninja -DMARLIX_FUZZ=ON -DMARLIX_BUILD_INTERFACE=OFF \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1" >/dev/null && ninja -C build-fuzz fuzz_targets >/dev/null || status=1
ctest --test-dir build-fuzz -R "^fuzz\\." -j3 --output-on-failure | tee build/reports/fuzz.txt
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1

echo "== Host unit tests under the address and undefined-behaviour sanitizers"
# The fuzz build's core is already compiled with both sanitizers, so the unit tests link against it instead
# of a second full build. The chosen suites are the host's own logic on outside data and files; those that
# mostly wait on PHP, MariaDB, sshd, vsftpd, browsers or Node run in the plain build above (scripts/sanitized-tests.txt).
ninja -C build-fuzz host_tests >/dev/null || status=1
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-fuzz -R "$(grep -v '^#' scripts/sanitized-tests.txt | paste -sd'|')" -j3 --timeout 300 \
  --output-on-failure | tee build/reports/sanitized.txt
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1

echo "== End-to-end tests (WebKitWebDriver)"
timeout 900 python3 e2e/run.py build/marlix | tee build/reports/e2e.txt
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1

echo "== Benchmarks, smoke runs"
# Every benchmark built and run once for a few seconds through its whole path; the figures are printed, never
# judged. Writes build/reports/bench-smoke.txt, ending with "bench-smoke: N passed, N failed".
python3 bench/smoke.py || status=1

python3 - <<'PY'
import json, re
passed = failed = 0
try:
    v = json.load(open("build/reports/vitest.json"))
    passed += v.get("numPassedTests", 0); failed += v.get("numFailedTests", 0)
except Exception:
    failed += 1
text = open("build/reports/ctest.txt").read()
m = re.search(r"(\d+)% tests passed, (\d+) tests failed out of (\d+)", text)
if m:
    passed += int(m.group(3)) - int(m.group(2)); failed += int(m.group(2))
else:
    failed += 1
m = re.search(r"(\d+)% tests passed, (\d+) tests failed out of (\d+)", open("build/reports/fuzz.txt").read())
if m:
    passed += int(m.group(3)) - int(m.group(2)); failed += int(m.group(2))
else:
    failed += 1
m = re.search(r"(\d+)% tests passed, (\d+) tests failed out of (\d+)", open("build/reports/sanitized.txt").read())
if m:
    passed += int(m.group(3)) - int(m.group(2)); failed += int(m.group(2))
else:
    failed += 1
m = re.search(r"e2e: (\d+) passed, (\d+) failed", open("build/reports/e2e.txt").read())
if m:
    passed += int(m.group(1)); failed += int(m.group(2))
else:
    failed += 1
if "lint: passed" not in open("build/reports/lint.txt").read():
    failed += 1
print(f"{passed} passed, {failed} failed")
PY
exit $status
