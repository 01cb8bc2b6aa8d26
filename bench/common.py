"""Shared helpers of the benchmarks: building the application and the minimal reference host, and a virtual
display."""
import fcntl
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
# The minimal WebKitGTK host the benchmarks compare against, kept beside them so that a clean clone can build it.
REFERENCE_SRC = os.path.join(ROOT, "bench", "reference-host")

# A smoke run (--smoke) goes through the benchmark's whole path once, with small sizes and few rounds, in a few
# seconds; its figures are printed but mean nothing.
SMOKE = "--smoke" in sys.argv[1:]


def arguments():
    """The command line's arguments without --smoke."""
    return [a for a in sys.argv[1:] if a != "--smoke"]


def goal_line(name, figure, unit, comparison, goal, digits=1):
    """Prints one figure against its goal as `<bench>.<measure>: <figure> (goal <comparison> <goal>)`, the line
    bench/check-goals.py reads. A ratio's unit is "x" and stands without a space; a count has no unit; a figure
    of None was not measured."""
    gap = "" if unit in ("x", "") else " "
    shown = "not measured" if figure is None else f"{figure:.{digits}f}{gap}{unit}"
    print(f"{name}: {shown} (goal {comparison} {goal:g}{gap}{unit})", flush=True)


def build_app():
    exe = os.path.join(ROOT, "build", "marlix")
    if not os.path.exists(exe):
        subprocess.run(["bash", os.path.join(ROOT, "scripts", "setup.sh")], check=True)
    return exe


def build_reference():
    """Builds the minimal WebKitGTK host that the benchmarks compare against, in a scratch folder."""
    out = os.path.join(tempfile.gettempdir(), "marlix-bench-reference")
    # Benchmarks run side by side (bench/smoke.py): one builds, the others wait for it.
    with open(out + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        _build_reference(out)
    return os.path.join(out, "build", "probe")


def _build_reference(out):
    if not os.path.exists(os.path.join(out, "build", "probe")):
        shutil.rmtree(out, ignore_errors=True)
        shutil.copytree(REFERENCE_SRC, out)
        for root, dirs, files in os.walk(out):
            for n in dirs + files:
                os.chmod(os.path.join(root, n), 0o755)
        subprocess.run(["cmake", "-S", out, "-B", os.path.join(out, "build"), "-DCMAKE_BUILD_TYPE=Release"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", os.path.join(out, "build"), "-j", str(os.cpu_count() or 2)], check=True,
                       stdout=subprocess.DEVNULL)


class Display:
    def __enter__(self):
        for n in range(150, 199):
            if os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock"):
                continue
            self.proc = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(0.5)
            if self.proc.poll() is None:
                self.name = f":{n}"
                return self
        raise RuntimeError("no free display")

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait()


def median(values):
    v = sorted(values)
    n = len(v)
    return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2


def rss_kb(pid):
    try:
        for line in open(f"/proc/{pid}/status"):
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def descendants(pid):
    out = []
    for p in os.listdir("/proc"):
        if not p.isdigit():
            continue
        try:
            stat = open(f"/proc/{p}/stat").read()
            ppid = int(stat.rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        if ppid == pid:
            out.append(int(p))
            out.extend(descendants(int(p)))
    return out


def ended(pids, timeout=15.0):
    """Waits until none of the processes is still running (a zombie left for its new parent counts as ended), so
    that what a run leaves behind while it shuts down does not load the next run. Answers the seconds waited."""
    start = time.monotonic()
    while time.monotonic() - start < timeout:
        if not [p for p in pids if _running(p)]:
            break
        time.sleep(0.01)
    return time.monotonic() - start


def _running(pid):
    try:
        stat = open(f"/proc/{pid}/stat").read()
    except OSError:
        return False
    return stat.rsplit(")", 1)[1].split()[0] != "Z"


def comm(pid):
    try:
        return open(f"/proc/{pid}/comm").read().strip()
    except OSError:
        return ""


RUN_IN_ENGINE = """
const [script, entry, smoke] = arguments;
try {
  (0, eval)(script);
  Promise.resolve(globalThis[entry].run(smoke)).then(
    (figures) => done(JSON.stringify(figures)),
    (error) => done('error ' + error),
  );
} catch (error) {
  done('error ' + error);
}
"""


def run_in_web_engine(script_path, entry):
    """Runs a bench script bundled into one file inside the minimal WebKitGTK host (the engine of the
    application's window, without its interface) through WebKitWebDriver. The script defines the global `entry`
    whose run(smoke) answers the figures or a promise of them. Answers the figures, or None once it has printed
    why the run failed."""
    sys.path.insert(0, os.path.join(ROOT, "e2e"))
    from webdriver import Harness

    with open(script_path, encoding="utf-8") as f:
        script = f.read()
    with Harness(build_reference()) as h:
        s, _ = h.session()
        try:
            s._call("POST", "/url", {"url": "app://host/index.html"})
            s.wait_for("return document.readyState === 'complete'")
            s._call("POST", "/timeouts", {"script": 1_800_000})
            answer = s.run_async(RUN_IN_ENGINE, script, entry, SMOKE, timeout=1800)
        finally:
            s.close()
    if not isinstance(answer, str) or answer.startswith("error"):
        print(f"in the web engine: the run failed ({answer})")
        return None
    return json.loads(answer)
