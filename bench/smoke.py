#!/usr/bin/env python3
"""Smoke runs of the benchmarks: every benchmark (each executable in bench/ without a dot in its name) built and
run once with --smoke, a run of a few seconds through its whole path. Its figures are printed but not judged; a
benchmark fails when it does not build, ends with an error, runs out of time, or prints no line
`<bench>.<measure>: <figure> (goal <comparison> <goal>)`.

The outputs go to build/reports/bench-smoke.txt, which ends, as this does, with `bench-smoke: N passed, N failed`.
The benchmarks that build host programs or use the host's builds run one after another; the others run beside them
a few at a time (MARLIX_BENCH_SMOKE_JOBS; by default half the cores this may run on, at least 2 and at most 4:
much of a web benchmark's time is waiting for the window, which another can use).

Usage: bench/smoke.py [name ...]   (only the benchmarks named)"""
import concurrent.futures
import os
import re
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, ".."))
REPORT = os.path.join(ROOT, "build", "reports", "bench-smoke.txt")
# Each builds in build/ or build-fuzz/, which one ninja at a time may do.
HOST_BUILDS = ["spawn", "chat", "php", "assets", "stream", "save-page", "library", "deploy", "fuzz"]
TIMEOUT_S = int(os.environ.get("MARLIX_BENCH_SMOKE_TIMEOUT", "300"))
GOAL_LINE = re.compile(r"^[a-z0-9-]+\.[a-z0-9-]+: .+ \(goal (<=|>=|<|>|=) .+\)$", re.M)

printing = threading.Lock()


def benchmarks():
    names = []
    for name in sorted(os.listdir(HERE)):
        path = os.path.join(HERE, name)
        if "." not in name and os.path.isfile(path) and os.access(path, os.X_OK):
            names.append(name)
    return names


def run_one(name):
    """Runs bench/<name> --smoke: answers (name, passed, seconds, output, why)."""
    start = time.monotonic()
    p = subprocess.Popen([os.path.join(HERE, name), "--smoke"], cwd=ROOT, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True, errors="replace", start_new_session=True)
    try:
        output, _ = p.communicate(timeout=TIMEOUT_S)
        why = None if p.returncode == 0 else f"ended with exit {p.returncode}"
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        output, _ = p.communicate()
        why = f"ran out of its {TIMEOUT_S} s"
    seconds = time.monotonic() - start
    goals = len(GOAL_LINE.findall(output))
    if why is None and goals == 0:
        why = "printed no goal line"
    passed = why is None
    with printing:
        print(f"bench/{name}: {'passed' if passed else 'FAILED, ' + why} in {seconds:.0f} s ({goals} goal lines)",
              flush=True)
        if not passed:
            # The end of its output says why; the whole of it is in the report.
            for line in output.splitlines()[-20:]:
                print(f"  | {line}", flush=True)
    return name, passed, seconds, output, why


def run_lane(names):
    return [run_one(n) for n in names]


def main(only):
    names = benchmarks()
    unknown = [n for n in only if n not in names]
    if unknown:
        print(f"no such benchmark: {', '.join(unknown)}")
        return 2
    if only:
        names = [n for n in names if n in only]
    os.makedirs(os.path.dirname(REPORT), exist_ok=True)
    start = time.monotonic()
    # The host's benchmark programs in one build first, so the runs that follow find them built.
    build = subprocess.run(["ninja", "-C", os.path.join(ROOT, "build"), "bench_programs"], cwd=ROOT,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    if build.returncode != 0:
        print("the benchmark programs did not build; each benchmark that needs one will fail with the reason")
    host = [n for n in names if n in HOST_BUILDS]
    rest = [n for n in names if n not in HOST_BUILDS]
    cores = len(os.sched_getaffinity(0))
    jobs = max(1, int(os.environ.get("MARLIX_BENCH_SMOKE_JOBS", str(max(2, min(4, cores // 2))))))
    results = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs + 1) as pool:
        lane = pool.submit(run_lane, host)
        results += [f.result() for f in [pool.submit(run_one, n) for n in rest]]
        results += lane.result()
    results.sort(key=lambda r: r[0])
    passed = sum(1 for r in results if r[1])
    failed = len(results) - passed
    summary = f"bench-smoke: {passed} passed, {failed} failed"
    with open(REPORT, "w", encoding="utf-8") as f:
        f.write(f"Smoke runs of the benchmarks (figures not judged), {time.monotonic() - start:.0f} s in all\n")
        if build.returncode != 0:
            f.write("== ninja bench_programs failed\n" + build.stdout + "\n")
        for name, ok, seconds, output, why in results:
            f.write(f"== bench/{name} --smoke: {'passed' if ok else 'FAILED, ' + why} in {seconds:.0f} s\n")
            f.write(output if output.endswith("\n") or not output else output + "\n")
        f.write(summary + "\n")
    print(f"smoke runs took {time.monotonic() - start:.0f} s; the outputs are in {os.path.relpath(REPORT, ROOT)}")
    print(summary)
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
