"""A small W3C WebDriver client (standard library only) for driving the real executable through
WebKitWebDriver, and the fixture that starts a virtual display and the driver."""
import contextlib
import json
import os
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

import services


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriverError(Exception):
    pass


class Session:
    def __init__(self, base, sid, display_env=None):
        self.base, self.sid = base, sid
        self.display_env = display_env

    def _call(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"{self.base}/session/{self.sid}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise WebDriverError(e.read().decode(errors="replace")) from None

    def run(self, script, *args):
        return self._call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def run_async(self, script, *args, timeout=60):
        """Runs a script whose last argument is the callback; `script` may use `done(value)`."""
        wrapped = "const done = arguments[arguments.length - 1];\n" + script
        return self._call("POST", "/execute/async", {"script": wrapped, "args": list(args)}, timeout=timeout)

    def wait_for(self, script, timeout=90.0, interval=0.1):
        deadline = time.time() + timeout
        last = None
        while time.time() < deadline:
            last = self.run(script)
            if last:
                return last
            time.sleep(interval)
        raise AssertionError(f"timed out waiting for: {script} (last value {last!r})")

    def find(self, css):
        v = self._call("POST", "/element", {"using": "css selector", "value": css})
        return list(v.values())[0]

    def switch_to_frame(self, index):
        return self._call("POST", "/frame", {"id": index})

    def switch_to_parent(self):
        return self._call("POST", "/frame/parent", {})

    def screenshot(self, path):
        """Photographs the virtual display as the user would see it. WebDriver's own screenshot answers only once
        per session when the web view paints without GL compositing (machines with no GPU), so the display is
        read through X instead."""
        if self.display_env is None:
            import base64
            with open(path, "wb") as f:
                f.write(base64.b64decode(self._call("GET", "/screenshot")))
            return
        subprocess.run(["import", "-window", "root", path], env=self.display_env, check=True, capture_output=True,
                       timeout=60)

    def close(self):
        try:
            urllib.request.urlopen(urllib.request.Request(f"{self.base}/session/{self.sid}", method="DELETE"), timeout=30)
        except Exception:
            pass


class Harness:
    """One virtual display and one WebKitWebDriver for the whole run; one application per session."""

    def __init__(self, binary):
        self.binary = os.path.abspath(binary)
        self.scratch = tempfile.mkdtemp(prefix="marlix-e2e-")
        self.procs = []

    def __enter__(self):
        display = self._start_xvfb()
        self.display = display
        self.port = free_port()
        self.bus_address = self._start_session_bus()
        env = dict(os.environ, DISPLAY=display)
        self.driver_env = env
        # The driver's log also receives the application's standard error (the driver starts it).
        self.log_path = os.path.join(self.scratch, "driver.log")
        log = open(self.log_path, "wb")
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=env, stdout=log,
                                       stderr=subprocess.STDOUT, start_new_session=True)
        self.procs.append(self.driver)
        # A loaded machine can take many seconds to start the driver: wait for it to answer, not for a time.
        deadline = time.time() + 120
        while True:
            try:
                urllib.request.urlopen(f"http://127.0.0.1:{self.port}/status", timeout=5)
                break
            except Exception:
                if self.driver.poll() is not None:
                    raise RuntimeError(f"WebKitWebDriver {services.exit_words(self.driver.returncode)} at start; "
                                       + services.log_tail(self.log_path)) from None
                if time.time() > deadline:
                    raise RuntimeError("WebKitWebDriver did not answer on 127.0.0.1:"
                                       f"{self.port} within 120 s; " + services.log_tail(self.log_path)) from None
                time.sleep(0.1)
        services.watch("WebKitWebDriver", self.driver, log=self.log_path)
        return self

    def _start_xvfb(self):
        # Xvfb picks a free display itself and writes its number once it accepts clients, so runs side by side
        # never race for one.
        r, w = os.pipe()
        p = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
                             pass_fds=(w,))
        os.close(w)
        self.procs.append(p)
        number = b""
        deadline = time.time() + 60
        while not number.endswith(b"\n") and time.time() < deadline:
            ready, _, _ = select.select([r], [], [], 1.0)
            if ready:
                chunk = os.read(r, 16)
                if not chunk:
                    break
                number += chunk
        os.close(r)
        if not number.strip().isdigit():
            raise RuntimeError("Xvfb did not start a display" + (
                f": it {services.exit_words(p.returncode)}" if p.poll() is not None else " within 60 s"))
        services.watch("Xvfb", p)
        return f":{number.strip().decode()}"

    def _start_session_bus(self):
        # Without a session bus the web process tries to start one (a fork of itself) on every image load, about a
        # second each. This bus has no service folders, so nothing (a keyring above all) is started on demand:
        # tests that want a keyring bring their own bus.
        config = os.path.join(self.scratch, "session-bus.conf")
        with open(config, "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
                    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    f'<busconfig><type>session</type><listen>unix:dir={self.scratch}</listen>'
                    '<auth>EXTERNAL</auth><policy context="default"><allow send_destination="*" eavesdrop="true"/>'
                    '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n')
        p = subprocess.Popen(["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address=1"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True, text=True)
        self.procs.append(p)
        address = p.stdout.readline().strip()
        if not address:
            raise RuntimeError("dbus-daemon gave no address")
        return address

    def log_size(self):
        return os.path.getsize(self.log_path)

    def wait_for_log(self, text, since=0, timeout=30.0):
        """Waits until `text` appears in the driver's log after byte `since`; answers the new part of the log."""
        deadline = time.time() + timeout
        while True:
            with open(self.log_path, "rb") as f:
                f.seek(since)
                tail = f.read().decode(errors="replace")
            if text in tail:
                return tail
            if time.time() > deadline:
                with open(self.log_path, "rb") as f:
                    whole = f.read().decode(errors="replace")
                raise AssertionError(f"{text!r} did not appear in the log after byte {since}; the log: {whole[-3000:]!r}")
            time.sleep(0.1)

    def start_window_manager(self):
        """Starts openbox on the display (a real drag and drop needs one); answers its process, which the caller
        stops with stop_process once done."""
        env = dict(self.driver_env)
        p = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, start_new_session=True)
        self.procs.append(p)
        deadline = time.time() + 30
        while time.time() < deadline:
            r = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True, text=True)
            if "window id" in r.stdout:
                return p
            if p.poll() is not None:
                raise RuntimeError(f"openbox ended at once with status {p.returncode}")
            time.sleep(0.1)
        raise RuntimeError("openbox did not take the display within 30 s")

    @staticmethod
    def stop_process(p):
        try:
            os.killpg(p.pid, signal.SIGTERM)
        except ProcessLookupError:
            return
        try:
            p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()

    def session(self, data_home=None, extra_env=None):
        """Starts the application (the driver launches it) with its own application-data folder."""
        data_home = data_home or tempfile.mkdtemp(prefix="data-", dir=self.scratch)
        # The driver starts the binary with the driver's own environment: pass ours through a wrapper script.
        wrapper = os.path.join(self.scratch, f"launch-{len(os.listdir(self.scratch))}.sh")
        env_lines = [f"export XDG_DATA_HOME={shlex_quote(data_home)}", "unset LOCALAPPDATA",
                     f"export XDG_CACHE_HOME={shlex_quote(os.path.join(data_home, 'cache'))}",
                     f"export HOME={shlex_quote(os.path.join(data_home, 'home'))}"]
        extra_env = dict(extra_env or {})
        extra_env.setdefault("DBUS_SESSION_BUS_ADDRESS", self.bus_address)
        for k, v in extra_env.items():
            env_lines.append(f"export {k}={shlex_quote(v)}")
        with open(wrapper, "w") as f:
            f.write("#!/bin/bash\n" + "\n".join(env_lines) + f"\nexec {shlex_quote(self.binary)} \"$@\"\n")
        os.chmod(wrapper, 0o755)
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": wrapper, "args": ["--automation"]}}}}
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}/session", data=json.dumps(caps).encode(),
                                     method="POST", headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=180) as r:
            sid = json.loads(r.read())["value"]["sessionId"]
        return Session(f"http://127.0.0.1:{self.port}", sid, self.driver_env), data_home

    @contextlib.contextmanager
    def windowed_session(self, **options):
        """A session in a window openbox manages (a real drag and the focus need one): the session is closed and
        openbox stopped however the block ends. Takes the options of `session`; yields the session."""
        wm = self.start_window_manager()
        try:
            with self.open_session(**options) as (s, _):
                yield s
        finally:
            self.stop_process(wm)

    @contextlib.contextmanager
    def open_session(self, **options):
        """`session` as a block: yields the session and its application-data folder, and closes the session
        however the block ends."""
        s, data_home = self.session(**options)
        try:
            yield s, data_home
        finally:
            s.close()

    def __exit__(self, *exc):
        for p in reversed(self.procs):
            services.forget(p)
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
        shutil.rmtree(self.scratch, ignore_errors=True)


def shlex_quote(s):
    import shlex
    return shlex.quote(str(s))
