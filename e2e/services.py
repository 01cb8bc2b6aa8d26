"""The real services the end-to-end tests and journeys start (sshd, vsftpd, MariaDB, Apache, gnome-keyring,
Chromium, the web driver): what a test does when one cannot be used, and a watch on those that stop on their own.

Under CI=true a test that needs a service fails when the service cannot start, saying which one and why; elsewhere
it is skipped with the same words (`unavailable`). A service that starts and then stops on its own is named after
the failure it caused (`ended`), so a refused connection reads as "sshd exited with status 255" and not as a fault
of the application."""
import os
import time
import traceback

_watched = []


class Skip(Exception):
    """A test that cannot run here; the runner prints "SKIP name: reason"."""


def under_ci():
    return os.environ.get("CI") == "true"


def unavailable(service, why):
    """Ends the test: a failure under CI=true, a skip elsewhere, naming the service and why."""
    text = f"{service} is needed but could not be used: {why}"
    if under_ci():
        raise AssertionError(text + " (under CI=true a test that needs a real service fails rather than skips)")
    raise Skip(text)


def log_tail(path, lines=3):
    try:
        with open(path, "rb") as f:
            f.seek(max(0, os.path.getsize(path) - 8192))
            kept = [l for l in f.read().decode(errors="replace").splitlines() if l.strip()][-lines:]
    except OSError:
        return "it left no log"
    return "its log ends: " + " | ".join(kept) if kept else "its log is empty"


def exit_words(code):
    if code is None:
        return "ended"
    return f"was killed by signal {-code}" if code < 0 else f"exited with status {code}"


def watch(name, proc=None, pid=None, log=None):
    """Watches a started service (a Popen, or a bare pid for a daemon that forked away) until `forget`."""
    _watched.append({"name": name, "proc": proc, "pid": pid if pid is not None else proc.pid, "log": log,
                     "told": False})


def forget(proc=None, pid=None):
    """The test stops the service itself: its end is no news."""
    _watched[:] = [w for w in _watched if not (proc is not None and w["proc"] is proc or pid is not None and
                                                w["pid"] == pid)]


def _alive(w):
    if w["proc"] is not None:
        return w["proc"].poll() is None
    try:
        with open(f"/proc/{w['pid']}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def ended():
    """Sentences for the watched services that stopped on their own since the last call."""
    out = []
    for w in _watched:
        if w["told"] or _alive(w):
            continue
        w["told"] = True
        how = exit_words(w["proc"].returncode) if w["proc"] is not None else "ended"
        tail = f"; {log_tail(w['log'])}" if w["log"] else ""
        out.append(f"{w['name']} (pid {w['pid']}) stopped on its own while the tests ran: it {how}{tail}")
    return out


def run_one(name, body):
    """Runs one test or journey; prints PASS, FAIL (with the services that stopped on their own) or SKIP and
    its reason; answers which."""
    start = time.time()
    try:
        body()
        print(f"PASS {name} ({time.time() - start:.1f} s)", flush=True)
        return "passed"
    except Skip as e:
        print(f"SKIP {name}: {e}", flush=True)
        return "skipped"
    except Exception:
        print(f"FAIL {name} ({time.time() - start:.1f} s)", flush=True)
        traceback.print_exc()
        for sentence in ended():
            print(f"  {sentence}", flush=True)
        return "failed"


def holds_listener(pid, port):
    """Whether process `pid` itself listens on 127.0.0.1:`port`: an answer on the port may come from another
    program that took it first."""
    inodes = set()
    try:
        with open("/proc/net/tcp") as f:
            next(f)
            for line in f:
                cols = line.split()
                if cols[3] == "0A" and cols[1].endswith(f":{port:04X}"):
                    inodes.add(f"socket:[{cols[9]}]")
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                if os.readlink(f"/proc/{pid}/fd/{fd}") in inodes:
                    return True
            except OSError:
                continue
    except OSError:
        return False
    return False
