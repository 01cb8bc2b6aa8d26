#!/usr/bin/env python3
"""End-to-end tests: the real executable on a virtual display, driven through WebKitWebDriver.
Usage: run.py PATH_TO_EXECUTABLE [name-filter]"""
import os
import re
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import services  # noqa: E402
from app import booted, bridge_key, invoke, post_raw  # noqa: E402
from webdriver import Harness  # noqa: E402

TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


@test
def boot_hands_over_the_splash(h):
    s, _ = h.session()
    try:
        booted(s)
        assert s.run("return document.title") == "Marlix!"
        # The application hands over: data-done set, then the splash leaves the document.
        s.wait_for("const el = document.getElementById('splash'); return !el || el.getAttribute('data-done') === 'true'")
        s.wait_for("return !document.getElementById('splash')")
        assert s.run("return document.getElementById('root').children.length > 0")
    finally:
        s.close()


@test
def a_bridge_call_with_the_key_answers(h):
    s, _ = h.session()
    try:
        booted(s)
        r = invoke(s, "app_info")
        engine = r["ok"].pop("webkitVersion")
        assert re.fullmatch(r"2\.\d+\.\d+", engine), engine
        assert r == {"ok": {"name": "Marlix!", "version": "0.9.0", "minimumWebview2": "120.0.0.0", "release": True,
                            "webkitMinimum": "2.40"}}, r
        # An unknown command and a refused argument come back as the host's text.
        assert invoke(s, "no_such_command") == {"err": "Command no_such_command not found"}
        r = invoke(s, "save_page", {"id": "default", "page_id": "home", "treeJson": "{}"})
        assert r == {"err": "invalid args `pageId` for command `save_page`: command save_page missing required key pageId"}, r
        # A message without the key is refused even from the top frame.
        r = post_raw(s, '{"key":"guess","channel":"command","name":"app_info","args":{}}')
        assert r == {"err": "The message was refused because it did not come from the application."}, r
    finally:
        s.close()


@test
def a_sandboxed_child_frame_cannot_use_the_commands(h):
    s, _ = h.session()
    try:
        booted(s)
        s.run("const f = document.createElement('iframe'); f.id = 'child'; f.setAttribute('sandbox', 'allow-scripts');"
              "f.src = '/index.html?child'; document.body.appendChild(f);")
        time.sleep(1.0)
        s.switch_to_frame(0)
        assert s.run("return typeof window.__MARLIX_SHELL__") == "undefined"
        r = s.run_async(
            "const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.marlix;"
            "if (!h) { done({err: 'no handler'}); return; }"
            "h.postMessage(JSON.stringify({key: '', channel: 'command', name: 'app_info', args: {}}))"
            ".then(v => done({ok: v}), e => done({err: String(e.message || e)}));")
        # The handler lives in the shell's own script world of the top frame: the frame sees none, and its own
        # document has no relay to take a request.
        assert r == {"err": "no handler"}, r
        assert post_raw(s, '{"key":"","channel":"command","name":"app_info","args":{}}') == {"err": "no relay took it"}
        # Nor can it read the top frame's bridge.
        r = s.run("try { return String(window.parent.__MARLIX_SHELL__); } catch (e) { return 'blocked'; }")
        assert r == "blocked", r
        s.switch_to_parent()
    finally:
        s.close()


@test
def an_injected_inline_script_is_blocked_by_the_policy(h):
    s, _ = h.session()
    try:
        booted(s)
        r = s.run_async(
            "let violated = false;"
            "document.addEventListener('securitypolicyviolation', () => { violated = true; });"
            "const el = document.createElement('script'); el.textContent = 'window.__injected = 1;';"
            "document.body.appendChild(el);"
            "setTimeout(() => done({ran: window.__injected === 1, violated}), 300);")
        assert r == {"ran": False, "violated": True}, r
    finally:
        s.close()


@test
def synchronous_worker_and_blocking_commands_answer_through_the_bridge(h):
    s, _ = h.session()
    try:
        booted(s)
        assert "ok" in invoke(s, "app_info")
        for name, args in (("web_reference_search", {"query": "flexbox"}), ("php_lint", {"source": "<?php echo 1;"})):
            r = invoke(s, name, args)
            assert ("ok" in r) or (isinstance(r.get("err"), str) and r["err"].endswith(".")), (name, r)
    finally:
        s.close()


@test
def slow_asynchronous_answers_may_arrive_out_of_order_and_worker_events_arrive(h):
    s, _ = h.session(extra_env={"MARLIX_E2E_HOOKS": "1"})
    try:
        booted(s)
        r = s.run_async(
            "const shell = window.__MARLIX_SHELL__; const order = [];"
            "const a = shell.facility('e2e.sleep', {ms: 600, tag: 'A'}).then(v => order.push(v));"
            "const b = shell.facility('e2e.sleep', {ms: 50, tag: 'B'}).then(v => order.push(v));"
            "Promise.all([a, b]).then(() => done(order));")
        assert r == ["B", "A"], r
        r = s.run_async(
            "const shell = window.__MARLIX_SHELL__; const got = [];"
            "const off = shell.listen('deploy-progress-job7', p => { got.push(p); if (got.length === 3) { off(); done(got); } });"
            "for (let i = 0; i < 3; i++) shell.facility('e2e.emit', {name: 'deploy-progress-job7', payload: {i}});")
        assert sorted(p["i"] for p in r) == [0, 1, 2], r
    finally:
        s.close()


@test
def without_a_display_the_start_fails_with_one_line(h):
    import subprocess
    import tempfile
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["XDG_DATA_HOME"] = tempfile.mkdtemp(prefix="nodisplay-", dir=h.scratch)
    p = subprocess.run([h.binary], env=env, capture_output=True, text=True, timeout=120)
    assert p.returncode != 0, p.returncode
    lines = [l for l in p.stderr.splitlines() if l.strip()]
    assert lines == ["failed to start the Tolvane application shell: no display is available "
                     "(is DISPLAY or WAYLAND_DISPLAY set?)"], p.stderr


@test
def browser_storage_persists_across_starts(h):
    s, data = h.session()
    try:
        booted(s)
        s.run("localStorage.setItem('quindel.e2e', JSON.stringify({version: 1, kept: true}))")
    finally:
        s.close()
    time.sleep(0.5)
    s, _ = h.session(data_home=data)
    try:
        booted(s)
        assert s.run("return localStorage.getItem('quindel.e2e')") == '{"version":1,"kept":true}'
        assert os.path.isdir(os.path.join(data, "Tolvane", "webview"))
    finally:
        s.close()


def project_dir(data):
    return os.path.join(data, "Tolvane", "projects", "default")


def wait_for_file(path, timeout=60.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if os.path.isfile(path):
            return
        time.sleep(0.1)
    raise AssertionError(f"{path} was not written")


@test
def the_project_loads_autosaves_and_flushes_on_close(h):
    import json as _json
    s, data = h.session()
    site = os.path.join(project_dir(data), "site.json")
    home = os.path.join(project_dir(data), "pages", "home.json")
    try:
        booted(s)
        s.wait_for("const f = document.querySelector('.app-footer'); return f && f.textContent === 'Autosaved to disk.'")
        wait_for_file(site)
        wait_for_file(home)
        assert _json.load(open(site))["name"] == "Untitled site"
        # The close request flushes pending work before the interface destroys the window.
        os.remove(site)
        s.run("window.__marlixEmit('window-close-requested', null)")
        wait_for_file(site)
    finally:
        s.close()
    time.sleep(0.5)

    # A second start reads the page from disk and keeps a change made to the file by hand.
    tree = _json.load(open(home))
    tree["elements"][tree["root"]]["name"] = "Edited by hand"
    text = _json.dumps(tree, indent=1)
    open(home, "w").write(text)
    s, _ = h.session(data_home=data)
    try:
        booted(s)
        s.wait_for("const f = document.querySelector('.app-footer'); return f && f.textContent === 'Autosaved to disk.'")
        time.sleep(1.5)
        # The hand edit survives (the store may write the same tree back when the site record changes).
        assert _json.load(open(home)) == tree
    finally:
        s.close()
    time.sleep(0.5)

    # A site record the host cannot open holds every write for the rest of the run.
    record = _json.load(open(site))
    record["schemaVersion"] = 1
    held = _json.dumps(record)
    open(site, "w").write(held)
    s, _ = h.session(data_home=data)
    try:
        booted(s)
        s.wait_for("const f = document.querySelector('.app-footer'); return f && f.textContent.startsWith('Not autosaving: the project on disk could not be opened')")
        time.sleep(1.5)
        assert open(site).read() == held
    finally:
        s.close()


def processes_under(pid, named):
    """The processes under `pid` whose command name holds `named` (the driver starts the application, which
    starts the web processes)."""
    found, parents = [], [pid]
    while parents:
        parent = parents.pop()
        for entry in os.listdir("/proc"):
            try:
                stat = open(f"/proc/{entry}/stat").read() if entry.isdigit() else ""
            except OSError:
                continue
            if stat and int(stat[stat.rfind(")") + 2:].split()[1]) == parent:
                parents.append(int(entry))
                if named in stat[stat.find("(") + 1:stat.rfind(")")]:
                    found.append(int(entry))
    return found


def web_processes(pid):
    return processes_under(pid, "WebProces")


@test
def the_http_library_is_opened_by_the_first_web_address_not_by_the_start(h):
    # libcurl and the TLS, LDAP and RTMP libraries it brings cost every start before its first line; a start
    # that reads a web address or makes a request pays for them again.
    s, _ = h.session()
    try:
        booted(s)
        s.wait_for("return !document.getElementById('splash')", timeout=60)
        time.sleep(2)
        [app] = processes_under(h.driver.pid, "marlix")
        mapped = lambda: "/libcurl.so" in open(f"/proc/{app}/maps").read()  # noqa: E731
        assert not mapped(), "the started window holds libcurl"
        # The first address read opens it, and the answer is the one it always was.
        r = invoke(s, "import_extract_start", {"request": {"url": "file:///etc/passwd", "jobId": "first-address"}})
        assert r == {"err": "\"file:///etc/passwd\" uses the file scheme. Only http and https URLs can be extracted."}, r
        assert mapped()
    finally:
        s.close()


@test
def an_idle_window_never_reads_the_web_process_memory_map(h):
    # The engine measures its web process by reading /proc/self/smaps on the page's own thread, every 30 s by
    # default: on a large page that read stops the window's frames for hundreds of ms while the user does nothing.
    import subprocess
    s, _ = h.session()
    trace = os.path.join(h.scratch, "web-opens.txt")
    try:
        booted(s)
        s.wait_for("return !document.getElementById('splash')", timeout=60)
        pids = web_processes(h.driver.pid)
        assert pids, "no web process under the driver"
        strace = subprocess.Popen(["strace", "-f", "-qq", "-e", "trace=openat", "-e", "signal=none", "-o", trace]
                                  + [a for p in pids for a in ("-p", str(p))], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            wait_for_file(trace)
            # Longer than the engine's default poll, so an unchanged poll reads the map at least once meanwhile.
            time.sleep(35)
            assert s.run("return 1 + 1") == 2
        finally:
            strace.terminate()
            strace.wait(timeout=30)
        with open(trace) as f:
            reads = [line.strip() for line in f if "/smaps" in line]
        assert not reads, reads
    finally:
        s.close()


import versions  # noqa: E402
TESTS.extend(versions.TESTS)
import assets  # noqa: E402
TESTS.extend(assets.TESTS)
import frame  # noqa: E402
TESTS.extend(frame.TESTS)
import backend  # noqa: E402
TESTS.extend(backend.TESTS)
import canvas  # noqa: E402
TESTS.extend(canvas.TESTS)
import restyle  # noqa: E402
TESTS.extend(restyle.TESTS)
import inplace  # noqa: E402
TESTS.extend(inplace.TESTS)
import canvas_media  # noqa: E402
TESTS.extend(canvas_media.TESTS)
import library  # noqa: E402
TESTS.extend(library.TESTS)
import selection  # noqa: E402
TESTS.extend(selection.TESTS)
import tokens  # noqa: E402
TESTS.extend(tokens.TESTS)
import export  # noqa: E402
TESTS.extend(export.TESTS)
import properties  # noqa: E402
TESTS.extend(properties.TESTS)
import layers  # noqa: E402
TESTS.extend(layers.TESTS)
import bindings  # noqa: E402
TESTS.extend(bindings.TESTS)
import keys  # noqa: E402
TESTS.extend(keys.TESTS)
import code_pane  # noqa: E402
TESTS.extend(code_pane.TESTS)
import devices  # noqa: E402
TESTS.extend(devices.TESTS)
import deploy  # noqa: E402
TESTS.extend(deploy.TESTS)
import capture  # noqa: E402
TESTS.extend(capture.TESTS)

import odds  # noqa: E402
TESTS.extend(odds.TESTS)
import chat  # noqa: E402
TESTS.extend(chat.TESTS)
import chat_tools  # noqa: E402
TESTS.extend(chat_tools.TESTS)
import assist  # noqa: E402
TESTS.extend(assist.TESTS)
import window_manners  # noqa: E402
TESTS.extend(window_manners.TESTS)
import first_use  # noqa: E402
TESTS.extend(first_use.TESTS)

# The security tests run last: the drop test starts a window manager on the shared display.
import bridge_security  # noqa: E402
TESTS.extend(bridge_security.TESTS)
import hostile_page  # noqa: E402
TESTS.extend(hostile_page.TESTS)
import caller_text  # noqa: E402
TESTS.extend(caller_text.TESTS)
import providers  # noqa: E402
TESTS.extend(providers.TESTS)
import brand_import  # noqa: E402
TESTS.extend(brand_import.TESTS)


def main():
    binary = sys.argv[1]
    only = sys.argv[2] if len(sys.argv) > 2 else ""
    counts = {"passed": 0, "failed": 0, "skipped": 0}
    try:
        with Harness(binary) as h:
            for t in TESTS:
                if only and only not in t.__name__:
                    continue
                counts[services.run_one(t.__name__, lambda: t(h))] += 1
    except Exception:
        # The display, the session bus or the web driver did not start: nothing could run.
        counts["failed"] += 1
        print("FAIL the end-to-end harness could not start", flush=True)
        traceback.print_exc()
    print(f"e2e: {counts['passed']} passed, {counts['failed']} failed, {counts['skipped']} skipped")
    sys.exit(1 if counts["failed"] else 0)


if __name__ == "__main__":
    main()
