#!/usr/bin/env python3
"""The closing summary of scripts/test.sh: passed, failed and skipped per suite with each suite's time, then the
skips, then one last line alone: "N passed, N failed, N skipped".

Each suite leaves its report in build/reports (see scripts/test.sh); a suite that ran and left no readable report
counts as one failure. Under CI=true every skip must be named in scripts/expected-skips.txt: any other skip is a
failure, printed with its reason, since a test that needs a real service must fail there rather than skip.

Usage: test_summary.py [REPORTS_FOLDER] [EXPECTED_SKIPS_FILE]"""
import fnmatch
import json
import os
import re
import sys
import xml.etree.ElementTree as ET

REPORTS = sys.argv[1] if len(sys.argv) > 1 else "build/reports"
EXPECTED = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "expected-skips.txt")
UNDER_CI = os.environ.get("CI") == "true"


class Suite:
    def __init__(self, name):
        self.name = name
        self.passed = self.failed = 0
        self.skips = []  # (test name, reason)
        self.problem = None  # why the report could not be read
        self.seconds = None
        self.status = None

    @property
    def skipped(self):
        return len(self.skips)


def report(name):
    return os.path.join(REPORTS, name)


def read_lint(s):
    text = open(report("lint.txt")).read()
    if "lint: passed" in text:
        s.passed = 1
    elif "lint: failed" in text:
        s.failed = 1
    else:
        raise ValueError("the lint report has no closing line")


def read_vitest(s):
    v = json.load(open(report("vitest.json")))
    for f in v.get("testResults", []):
        where = os.path.relpath(f.get("name", "?"))
        for t in f.get("assertionResults", []):
            status = t.get("status")
            if status == "passed":
                s.passed += 1
            elif status == "failed":
                s.failed += 1
            elif status in ("skipped", "pending", "todo"):
                s.skips.append((f"{where} > {t.get('fullName', t.get('title', '?'))}",
                                "a planned test, not written yet" if status == "todo" else "skipped"))
        # A file that failed with no failing test in it: an import that throws, or a hook such as a beforeAll
        # that found its service missing (its tests are then reported skipped). The error is in Vitest's output.
        if f.get("status") == "failed" and not any(t.get("status") == "failed" for t in f.get("assertionResults", [])):
            s.failed += 1
            s.problem = f"{where} failed outside its tests; its error is in the Vitest output above"
    if not v.get("testResults"):
        raise ValueError("the Vitest report lists no test files")


SKIP_BLOCK = re.compile(r"Skipped\n(.*?)\n?\[  SKIPPED \] (\S+)", re.S)
INNER_SKIP = re.compile(r"^\[  SKIPPED \] (\S+\.\S+)(?: \(\d+ ms\))?$", re.M)


def gtest_skip_reasons(output):
    """What each skipped gtest test printed as its reason, by the test's name."""
    reasons = {m.group(2): " ".join(m.group(1).split()) for m in SKIP_BLOCK.finditer(output)}
    for m in INNER_SKIP.finditer(output):
        reasons.setdefault(m.group(1), "skipped")
    return reasons


def read_junit(s, file):
    root = ET.parse(report(file)).getroot()
    cases = root.iter("testcase")
    seen = 0
    for c in cases:
        seen += 1
        name = c.get("name", "?")
        out = "".join(e.text or "" for e in c.iter("system-out"))
        if c.find("failure") is not None or c.find("error") is not None:
            s.failed += 1
        elif c.find("skipped") is not None or c.get("status") in ("notrun", "disabled"):
            reasons = gtest_skip_reasons(out)
            message = c.find("skipped").get("message", "") if c.find("skipped") is not None else ""
            why = next(iter(reasons.values()), None) or last_line(out) or message or "skipped"
            s.skips.append((name, why))
        else:
            # A whole program run as one test (the keyring runs) may have skipped tests inside it.
            inner = gtest_skip_reasons(out)
            if inner:
                for test, why in inner.items():
                    s.skips.append((f"{name}/{test}", why))
            else:
                s.passed += 1
    if seen == 0:
        raise ValueError(f"{file} lists no tests")


def last_line(text):
    lines = [l for l in text.splitlines() if l.strip()]
    return lines[-1].strip() if lines else ""


def read_runner(s, file, label):
    """The end-to-end runners: "PASS name", "FAIL name", "SKIP name: reason" lines and a closing count."""
    text = open(report(file)).read()
    m = re.search(rf"^{label}: (\d+) passed, (\d+) failed(?:, (\d+) skipped)?$", text, re.M)
    if not m:
        raise ValueError(f"the {label} report has no closing count")
    s.passed, s.failed = int(m.group(1)), int(m.group(2))
    for line in re.findall(r"^SKIP (.*)$", text, re.M):
        name, _, why = line.partition(": ")
        s.skips.append((name.split(" (")[0], why or "skipped"))
    if int(m.group(3) or 0) != len(s.skips):
        raise ValueError(f"the {label} report counts {m.group(3)} skips but names {len(s.skips)}")


def read_bench(s):
    """The benchmarks' smoke runs (bench/smoke.py): a closing "bench-smoke: N passed, N failed" count."""
    read_runner(s, "bench-smoke.txt", "bench-smoke")


SUITES = [
    ("lint", read_lint),
    ("vitest", read_vitest),
    ("ctest", lambda s: read_junit(s, "ctest.xml")),
    ("fuzz", lambda s: read_junit(s, "fuzz.xml")),
    ("sanitized", lambda s: read_junit(s, "sanitized.xml")),
    ("e2e", lambda s: read_runner(s, "e2e.txt", "e2e")),
    ("journeys", lambda s: read_runner(s, "journeys.txt", "journeys")),
    ("bench", read_bench),
]


def read_times():
    """The suites scripts/test.sh ran, in order: name -> (seconds, exit status)."""
    times = {}
    try:
        for line in open(report("times.txt")):
            parts = line.split()
            if len(parts) == 3:
                times[parts[0]] = (int(parts[1]), int(parts[2]))
    except OSError:
        pass
    return times


def read_expected():
    """(suite, name pattern, why) for every skip CI accepts."""
    rows = []
    for line in open(EXPECTED):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        head, _, why = line.partition(" -- ")
        parts = head.split(None, 1)
        if len(parts) != 2 or not why.strip():
            raise ValueError(f"{EXPECTED}: a line needs a suite, a test name pattern, ' -- ' and a reason: {line!r}")
        rows.append((parts[0], parts[1].strip(), why.strip()))
    return rows


def clock(seconds):
    return "-" if seconds is None else f"{seconds // 60}m{seconds % 60:02d}s"


def main():
    times = read_times()
    suites = []
    for name, reader in SUITES:
        if name not in times:
            continue  # this run did not have the suite
        s = Suite(name)
        s.seconds, s.status = times[name]
        try:
            reader(s)
        except Exception as e:  # a missing or unreadable report is a failure of the suite, said as such
            s.problem = f"{type(e).__name__}: {e}" if not isinstance(e, (OSError, ValueError)) else str(e)
            s.failed += 1
        if s.status != 0 and s.failed == 0:
            # The step failed without a failing test in its report (a build that broke, a runner that crashed).
            s.problem = s.problem or f"the step ended with status {s.status} without a failing test in its report"
            s.failed += 1
        suites.append(s)

    try:
        expected = read_expected()
    except (OSError, ValueError) as e:
        print(f"The list of expected skips could not be read: {e}")
        expected, bad_list = [], True
    else:
        bad_list = False

    unexpected = []
    print()
    print("== Summary per suite")
    print(f"  {'suite':<10} {'passed':>7} {'failed':>7} {'skipped':>8} {'time':>8}")
    for s in suites:
        print(f"  {s.name:<10} {s.passed:>7} {s.failed:>7} {s.skipped:>8} {clock(s.seconds):>8}"
              + (f"   ({s.problem})" if s.problem else ""))
    # Suites may run side by side: the whole run's length when the runner recorded it, else their sum.
    total = times["whole"][0] if "whole" in times else sum(s.seconds or 0 for s in suites)
    print(f"  {'all':<10} {sum(s.passed for s in suites):>7} {sum(s.failed for s in suites):>7} "
          f"{sum(s.skipped for s in suites):>8} {clock(total):>8}")
    slowest = sorted((s for s in suites if s.seconds), key=lambda s: -s.seconds)[:3]
    if slowest:
        print("  slowest: " + ", ".join(f"{s.name} {clock(s.seconds)}" for s in slowest))

    skips = [(s.name, name, why) for s in suites for name, why in s.skips]
    if skips:
        print()
        print("== Skipped tests")
    for suite, name, why in skips:
        match = next((w for (su, pat, w) in expected if su == suite and fnmatch.fnmatchcase(name, pat)), None)
        if match:
            print(f"  expected  {suite} {name}: {why} [{match}]")
        else:
            unexpected.append((suite, name, why))
            print(f"  {'UNEXPECTED' if UNDER_CI else 'skipped'}  {suite} {name}: {why}")
    if unexpected and UNDER_CI:
        print(f"{len(unexpected)} skip(s) are not in scripts/expected-skips.txt: under CI=true a skip is accepted only "
              "when that list names it and why, so each counts as a failure.")

    if not suites:
        print(f"No suite recorded its time in {report('times.txt')}: nothing ran, or the run broke before any suite.")
    passed = sum(s.passed for s in suites)
    failed = (sum(s.failed for s in suites) + (len(unexpected) if UNDER_CI else 0) + (1 if bad_list else 0)
              + (0 if suites else 1))
    skipped = sum(s.skipped for s in suites)
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
