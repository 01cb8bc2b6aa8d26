"""End-to-end tests of what a foreign document can do to the window: navigate it away (a script, a refresh, a form,
a scheme of the application's frames), drop a file or a link on it with a real pointer, or reach the bridge from a
top-level document that is not the application's. And what a malformed or throwing call does to the host."""
import http.server
import json
import os
import subprocess
import threading
import time
import urllib.parse

from app import booted, bridge_key, facility, invoke, post_beside, post_raw

TESTS = []

REFUSED = "The message was refused because it did not come from the application."
FAULT = ("The application failed on an unexpected fault while answering the page; try again, and restart the "
         "application if it keeps failing.")


def test(fn):
    TESTS.append(fn)
    return fn


# A "free template" that, wherever it runs, reports whether it found the bridge and tries to use it.
FOREIGN_PAGE = """<!doctype html><html><head><title>Free template</title></head><body><script>
var report = function (q) { new Image().src = 'http://127.0.0.1:%(port)d/report?' + q; };
var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.marlix;
report('loaded=1&shell=' + (!!window.__MARLIX_SHELL__) + '&handler=' + (!!h));
if (h) h.postMessage(JSON.stringify({key: '', channel: 'command', name: 'deploy_targets_list',
                                     args: {projectId: 'default'}}))
  .then(function (v) { report('answer=' + encodeURIComponent(String(v))); },
        function (e) { report('refused=' + encodeURIComponent(String(e.message || e))); });
</script></body></html>"""


class Loopback:
    """A tiny HTTP server on 127.0.0.1 that serves the foreign page and records every request it gets."""

    def __init__(self):
        self.requests = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def _answer(self):
                outer.requests.append((self.command, self.path))
                body = (FOREIGN_PAGE % {"port": outer.port}).encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            do_GET = _answer
            do_POST = _answer

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.url = f"http://127.0.0.1:{self.port}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


def mark_the_page(s):
    """Leaves a token in the application's document: it survives only while the document does."""
    token = f"stay-{time.time()}"
    s.run("window.__stayToken = arguments[0];", token)
    return token


def assert_still_the_application(s, token, where):
    assert s.run("return window.__stayToken") == token, f"{where}: the application's document was replaced"
    assert s.run("return location.href").startswith("marlix://app/"), where
    r = invoke(s, "app_info")
    assert "ok" in r, (where, r)


# Each runs in the application's page with `base` the loopback server's address.
NAVIGATIONS = [
    ("location.href to a loopback page", "location.href = base + '/free.html';"),
    ("a meta refresh", "const m = document.createElement('meta'); m.httpEquiv = 'refresh';"
                       "m.content = '0;url=' + base + '/refresh.html'; document.head.appendChild(m);"),
    ("a form submit", "const f = document.createElement('form'); f.method = 'post'; f.action = base + '/collect';"
                      "const i = document.createElement('input'); i.name = 'projects'; i.value = 'all';"
                      "f.appendChild(i); document.body.appendChild(f); f.submit();"),
    ("a scripted link click", "const a = document.createElement('a'); a.href = base + '/clicked.html';"
                              "document.body.appendChild(a); a.click();"),
]


@test
def no_navigation_leaves_the_application(h):
    with Loopback() as server:
        s, _ = h.session()
        try:
            booted(s)
            token = mark_the_page(s)
            for what, script in NAVIGATIONS:
                since = h.log_size()
                # Started after the script returns, so the driver does not wait on a navigation.
                s.run("const base = arguments[0]; setTimeout(() => { " + script + " }, 0);", server.url)
                h.wait_for_log(f"The window refused to show {server.url}:", since=since)
                assert_still_the_application(s, token, what)

            # A script cannot open a window (WebKit blocks it before any policy is asked).
            assert s.run("return window.open(arguments[0] + '/popup.html', '_blank')", server.url) is None
            assert s._call("GET", "/window/handles") == [s._call("GET", "/window")]

            # A scheme the application serves to its frames is still not a page for the window.
            since = h.log_size()
            s.run("setTimeout(() => { location.href = 'mxpreview://preview/doc/none'; }, 0);")
            h.wait_for_log("The window refused to show mxpreview://preview:", since=since)
            assert_still_the_application(s, token, "a frame scheme in the window")
            assert server.requests == [], server.requests
        finally:
            s.close()


@test
def a_top_level_document_that_is_not_the_applications_gets_no_bridge(h):
    s, _ = h.session()
    try:
        booted(s)
        # The test takes the key from a real call (a foreign page could only guess it) to show that a page that is
        # not the application's has no door to the host, even with the key.
        key = bridge_key(s)
        message = '{"key":%s,"channel":"command","name":"app_info","args":{}}' % json.dumps(key)
        s.run("setTimeout(() => { location.href = 'about:blank'; }, 0);")
        s.wait_for("return location.href === 'about:blank' && document.readyState === 'complete'")
        assert s.run("return typeof window.__MARLIX_SHELL__") == "undefined"
        assert s.run("return typeof (window.webkit && window.webkit.messageHandlers.marlix)") == "undefined"
        assert post_raw(s, message) == {"err": "no relay took it"}
    finally:
        s.close()


@test
def malformed_calls_are_answered_and_the_host_stays_up(h):
    s, _ = h.session(extra_env={"MARLIX_E2E_HOOKS": "1"})
    try:
        booted(s)
        dialog = "The open dialog could not be shown because "
        rows = [
            (("dialog.open", {"directory": "yes"}), dialog + "`directory` is string \"yes\" where true or false was expected."),
            (("dialog.open", {"filters": [{"name": 5, "extensions": ["png"]}]}),
             dialog + "the name of filter 1 is integer `5` where a text was expected."),
            (("dialog.open", {"title": {"a": [1]}}), dialog + "`title` is map where a text was expected."),
            (("dialog.open", "options"), dialog + "its options are string \"options\" where a map was expected."),
            (("e2e.sleep", {"ms": "50"}),
             "The test hook was refused because `ms` is string \"50\" where a whole number up to 600000 was expected."),
        ]
        for (op, args), sentence in rows:
            assert facility(s, op, args) == {"err": sentence}, (op, args)

        # Envelopes written by hand with the real key (taken from a real call), each with one field wrong.
        key = bridge_key(s)
        deep = "[" * 100000 + "]" * 100000
        channel = " where \"command\" or \"facility\" was expected."
        envelopes = [
            ('{"key":%s,"channel":5,"name":"app_info"}', "The message was refused because its channel is integer `5`" + channel),
            ('{"key":%s,"channel":null,"name":"app_info"}', "The message was refused because its channel is null" + channel),
            ('{"key":%s,"channel":1e999,"name":"app_info"}', REFUSED),
            ('{"key":%s,"name":12345678901234567890123}', REFUSED),
            ('{"key":%s}', REFUSED),
            ('{"key":%s,"name":"app_info","args":' + deep + '}',
             "The message was refused because it nests lists and maps more than 64 levels deep."),
            ('{"key":%s,"name":"save_page","args":{"id":' + "{" * 100000 + '}',
             "The message was refused because it nests lists and maps more than 64 levels deep."),
            ('{"key":%s,"name":"save_page","args":[1,2]}',
             "invalid args `id` for command `save_page`: command save_page missing required key id"),
            ('{"key":%s,"channel":"facility","name":"dialog.open","args":5}',
             dialog + "its options are integer `5` where a map was expected."),
        ]
        import json as _json
        for text, sentence in envelopes:
            r = post_raw(s, text % _json.dumps(key), timeout=120)
            assert r == {"err": sentence}, (text[:80], r)
        # A value that is not a text at all.
        r = post_raw(s, {"key": key, "name": "app_info"})
        assert r == {"err": REFUSED}, r

        # Long texts travel beside the envelope, in a list with the envelope first; any other list is refused.
        k = _json.dumps(key)
        mismatch = "The message was refused because the texts sent beside it do not match the argument keys it names."
        lists = [
            (['{"key":%s,"name":"app_info","texts":["a","b"]}' % k, "A"], mismatch),
            (['{"key":%s,"name":"preview_register","args":{"html":"x"},"texts":["html"]}' % k, "A"], mismatch),
            (['{"key":%s,"name":"app_info"}' % k, 5], REFUSED),
            (['{"key":%s,"name":"app_info"}' % k], REFUSED),
            ([5, "A"], REFUSED),
            (['{"key":%s,"name":"app_info"}' % k] + ["A"] * 9, REFUSED),
            (['{"key":"not the key","name":"preview_register","texts":["html"]}', "A"], REFUSED),
        ]
        for value, sentence in lists:
            assert post_raw(s, value, timeout=120) == {"err": sentence}, value
        # The bridge sends its long texts ahead of the request, which names how many: they join the envelope as
        # the list above; a count that is not the number sent is refused, and nothing carries over to the next.
        held = "The request named %d texts beside it but %d came before it."
        envelope = '{"key":%s,"name":"preview_register","args":{},"texts":["html"]}' % k
        for texts, beside, sentence in [(["A"], 2, held % (2, 1)), (["A", "B"], 1, held % (1, 2)), ([], 1, held % (1, 0))]:
            assert post_beside(s, envelope, texts, beside, timeout=120) == {"err": sentence}, (texts, beside)
        joined = post_beside(s, envelope, ["<p>ahead</p>"], 1, timeout=120)
        assert "ok" in joined, joined
        served = s.run_async("fetch(arguments[0]).then(r => r.text()).then(done, e => done('ERR ' + e));",
                             f"mxpreview://localhost/{json.loads(joined['ok'])}.html", timeout=120)
        assert served == "<p>ahead</p>", served
        # A document long enough to go beside the envelope arrives as written.
        document = '<!doctype html><p title="a\\"b\'c">\u00e9 \u2713 \u2028 \\n</p>' + "x" * 70000
        doc_id = invoke(s, "preview_register", {"html": document})["ok"]
        served = s.run_async("fetch(arguments[0]).then(r => r.text()).then(done, e => done('ERR ' + e));",
                             f"mxpreview://localhost/{doc_id}.html", timeout=120)
        assert served == document, (len(served), served[:80])
        # Two long documents sent at once from a script the engine did not enter itself (the driver's here, the
        # host's evaluation in the application): the first text's listener returning runs the queued microtask,
        # whose own document goes between that text and its request. Each still arrives whole, as its own.
        both = s.run_async("""
          var shell = window.__MARLIX_SHELL__, ids = {};
          function send(tag) {
            return shell.invoke('preview_register', {html: tag + 'z'.repeat(70000)})
              .then(function (id) { ids[tag] = id; }, function (e) { ids[tag] = 'ERR ' + e; });
          }
          var queued = Promise.resolve().then(function () { return send('<p>queued</p>'); });
          Promise.all([send('<p>direct</p>'), queued]).then(function () { done(ids); });""", timeout=120)
        for tag, doc_id in both.items():
            assert not doc_id.startswith("ERR"), (tag, doc_id)
            served = s.run_async("fetch(arguments[0]).then(r => r.text()).then(done, e => done('ERR ' + e));",
                                 f"mxpreview://localhost/{doc_id}.html", timeout=120)
            assert served == tag + "z" * 70000, (tag, doc_id, served[:80])

        # Bodies that throw, in the shell, on the main loop and on a pool: answered with a sentence, reported once.
        since = h.log_size()
        assert facility(s, "e2e.throw", {"where": "shell"}) == {"err": FAULT}
        command = ("The command e2e.throw failed on an unexpected fault in the application; try again, and restart "
                   "the application if it keeps failing.")
        assert facility(s, "e2e.throw", {"where": "main"}) == {"err": command}
        assert facility(s, "e2e.throw", {"where": "worker"}) == {"err": command}
        log = h.wait_for_log("thrown on purpose by the e2e.throw test hook\n", since=since)
        assert log.count("thrown on purpose by the e2e.throw test hook in the shell") == 1, log
        assert log.count(command + ": thrown on purpose by the e2e.throw test hook\n") == 2, log

        # The window is still up and answers.
        assert invoke(s, "app_info")["ok"]["name"] == "Marlix!"
        assert s.run("return document.title") == "Marlix!"
    finally:
        s.close()


# ---------------------------------------------------------------------------------------------- drag and drop

def xdotool(h, *args):
    r = subprocess.run(["xdotool", *map(str, args)], env=h.driver_env, capture_output=True, text=True, timeout=30)
    assert r.returncode == 0, (args, r.stderr)
    return r.stdout


def window_centre(h, name):
    ids = [i for i in xdotool(h, "search", "--onlyvisible", "--name", name).split() if i]
    assert ids, f"no visible window named {name!r}"
    geo = dict(line.split("=", 1) for line in xdotool(h, "getwindowgeometry", "--shell", ids[0]).split())
    return int(geo["X"]) + int(geo["WIDTH"]) // 2, int(geo["Y"]) + int(geo["HEIGHT"]) // 2


class DragSource:
    """The small GTK window of drag_source.c, offering one address to a drag; stopped by its process id."""

    def __init__(self, h, uri):
        exe = os.path.join(h.scratch, "drag_source")
        if not os.path.exists(exe):
            src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "drag_source.c")
            flags = subprocess.run(["pkg-config", "--cflags", "--libs", "gtk+-3.0"], capture_output=True, text=True,
                                   check=True).stdout.split()
            subprocess.run(["cc", "-O1", "-o", exe, src, *flags], check=True, timeout=300)
        self.lines = []
        self.proc = subprocess.Popen([exe, uri, "1470", "60"], env=h.driver_env, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        h.procs.append(self.proc)
        threading.Thread(target=self._read, daemon=True).start()
        self.wait_for("ready")

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.strip())

    def wait_for(self, what, timeout=60.0):
        deadline = time.time() + timeout
        while what not in self.lines:
            assert time.time() < deadline, f"the drag source never printed {what!r} (it printed {self.lines})"
            assert self.proc.poll() is None, f"the drag source ended ({self.proc.returncode})"
            time.sleep(0.05)

    def stop(self, h):
        h.stop_process(self.proc)


def drag(h, source, target):
    """Presses on the source, moves in small steps with pauses (as a hand does), lingers, and releases."""
    (sx, sy), (tx, ty) = source, target
    xdotool(h, "mousemove", sx, sy)
    time.sleep(0.2)
    xdotool(h, "mousedown", 1)
    steps = 30
    for i in range(1, steps + 1):
        xdotool(h, "mousemove", sx + (tx - sx) * i // steps, sy + (ty - sy) * i // steps)
        time.sleep(0.05)
    for dx in (4, -4, 2, 0):
        xdotool(h, "mousemove", tx + dx, ty)
        time.sleep(0.15)
    xdotool(h, "mouseup", 1)


DRAG_LOG = """
window.__dragLog = [];
for (const type of ['dragenter', 'dragover', 'drop']) {
  window.addEventListener(type, (e) => {
    const types = e.dataTransfer ? Array.from(e.dataTransfer.types) : [];
    if (window.__dragLog.length < 200) window.__dragLog.push({type, types});
  }, true);
}
"""

# The page does not take the drop: its handlers never see it, so only the view stands between the drop and a load.
PAGE_IGNORES_DROPS = """
for (const type of ['dragenter', 'dragover', 'drop']) {
  window.addEventListener(type, (e) => { e.stopImmediatePropagation(); }, true);
}
"""


def drop_on_the_application(h, uri, page_ignores_drops):
    """Starts the application, drags `uri` from the drag source onto the middle of its page with the real
    pointer, and answers (session, token, log offset before the drop) once the drag has ended. One drop per
    start: WebKitGTK started no load for a file dropped after an earlier drop on the same page, which would hide
    what the drop itself does."""
    s, _ = h.session()
    try:
        booted(s)
        token = mark_the_page(s)
        s.run(DRAG_LOG)
        if page_ignores_drops:
            s.run(PAGE_IGNORES_DROPS)
        target = window_centre(h, "^Marlix!$")
        since = h.log_size()
        src = DragSource(h, uri)
        try:
            drag(h, (1530, 120), target)
            src.wait_for("drag-end")
            # The drop reached the page: it saw the drag and asked the source for the data.
            assert "data-get" in src.lines, src.lines
            events = s.run("return window.__dragLog")
            assert any(e["type"] == "dragover" and "text/uri-list" in e["types"] for e in events), events[:3]
        finally:
            src.stop(h)
        return s, token, since
    except Exception:
        s.close()
        raise


@test
def a_file_or_link_dropped_on_the_window_never_replaces_the_application(h):
    wm = h.start_window_manager()
    try:
        with Loopback() as server:
            template = os.path.join(h.scratch, "free-template.html")
            with open(template, "w") as f:
                f.write(FOREIGN_PAGE % {"port": server.port})
            file_uri = "file://" + urllib.parse.quote(template)

            # 1. A local HTML file dropped on the application's page: the page refuses the drop and asks for no
            # load at all. Proving that nothing was asked for needs a pause: a load the page let through would
            # reach the view's refusal (a log line) well within it.
            s, token, since = drop_on_the_application(h, file_uri, page_ignores_drops=False)
            try:
                time.sleep(2.0)
                assert "The window refused to show" not in h.wait_for_log("", since=since), "the page let the drop through"
                assert_still_the_application(s, token, "a file dropped on the page")
            finally:
                s.close()

            # 2. A link dropped on a page that leaves drops alone: WebKit asks to load it and the view refuses.
            s, token, since = drop_on_the_application(h, server.url + "/dropped-link.html", page_ignores_drops=True)
            try:
                h.wait_for_log(f"The window refused to show {server.url}:", since=since)
                assert_still_the_application(s, token, "a link dropped on a page that leaves drops alone")
            finally:
                s.close()

            # 3. The file dropped on a page that leaves drops alone. WebKitGTK does not always ask to load a
            # dropped file (some runs it does and the view refuses it, some it starts nothing); either way the
            # template must never load: it would call the loopback server the moment it ran.
            s, token, since = drop_on_the_application(h, file_uri, page_ignores_drops=True)
            try:
                try:
                    h.wait_for_log("The window refused to show file://:", since=since, timeout=10)
                except AssertionError:
                    print("  (WebKitGTK started no load for the dropped file this run)", flush=True)
                assert_still_the_application(s, token, "a file dropped on a page that leaves drops alone")
            finally:
                s.close()
            assert server.requests == [], server.requests
    finally:
        h.stop_process(wm)


@test
def a_link_the_user_clicks_never_replaces_the_application(h):
    with Loopback() as server:
        s, _ = h.session()
        try:
            booted(s)
            token = mark_the_page(s)
            ids = [i for i in xdotool(h, "search", "--onlyvisible", "--name", "^Marlix!$").split() if i]
            geo = dict(line.split("=", 1) for line in xdotool(h, "getwindowgeometry", "--shell", ids[0]).split())
            for target, shown in (("_self", "a link"), ("_blank", "a link to a new window")):
                s.run("const a = document.createElement('a'); a.id = 'foreign-link'; a.href = arguments[0];"
                      "a.target = arguments[1]; a.textContent = 'Open the template';"
                      "a.style.cssText = 'position:fixed;left:100px;top:100px;width:240px;height:80px;"
                      "display:block;z-index:2147483647;background:#fff';"
                      "document.body.appendChild(a);", server.url + "/clicked.html", target)
                rect = s.run("const r = document.getElementById('foreign-link').getBoundingClientRect();"
                             "return [r.left + r.width / 2, r.top + r.height / 2];")
                since = h.log_size()
                xdotool(h, "mousemove", int(geo["X"]) + int(rect[0]), int(geo["Y"]) + int(rect[1]))
                xdotool(h, "click", 1)
                h.wait_for_log(f"The window refused to show {server.url}:", since=since)
                assert_still_the_application(s, token, shown)
                assert s._call("GET", "/window/handles") == [s._call("GET", "/window")]
                s.run("document.getElementById('foreign-link').remove();")
            assert server.requests == [], server.requests
        finally:
            s.close()
