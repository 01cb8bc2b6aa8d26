"""Brand import in the real window: the adoption samples read by the window's own engine; a fixture page pasted into
"Import…", previewed, adopted into the canvas and undone; the bad input (a 20 MB paste, markup nested 10,000 levels
deep, scripts and handlers in the paste, a file address to extract) refused or bounded with a sentence and nothing
run in the editor's page; and a brand page served on 127.0.0.1 extracted by the real extraction package in Debian's
Chromium, installed through the dialog's own buttons, its colour mapped onto a token the page uses and applied, and
the canvas repainted. Screenshots go to $MARLIX_E2E_SHOTS when it is set."""
import http.server
import json
import os
import threading

from app import invoke
from canvas import STORE, canvas_ready, element_shown, shot, wait_in_frame
from frame import CTRL, click, keys

TESTS = []
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, ".."))
FIXTURES = os.path.join(HERE, "fixtures", "import")
DIALOG = "[role=dialog][aria-label=Import]"
ADOPT = "window.__marlixAutomation.adopt"
PIN = "0.18.0"


def test(fn):
    TESTS.append(fn)
    return fn


def click_text(s, text, scope=DIALOG, timeout=120):
    """A real WebDriver click on the enabled button (or tab) inside `scope` whose text is exactly `text`."""
    s.wait_for(f"return [...document.querySelectorAll({json.dumps(scope + ' button')})].some(b => b.textContent === "
               f"{json.dumps(text)} && !b.disabled)", timeout=timeout)
    s.run(f"for (const b of document.querySelectorAll({json.dumps(scope + ' button')})) b.removeAttribute('data-e2e');"
          f"[...document.querySelectorAll({json.dumps(scope + ' button')})].find(b => b.textContent === {json.dumps(text)}"
          " && !b.disabled).setAttribute('data-e2e', 'target');")
    click(s, f"{scope} button[data-e2e=target]")


def dialog_text(s):
    return s.run(f"const d = document.querySelector({json.dumps(DIALOG)}); return d ? d.innerText : ''")


def wait_dialog_text(s, text, timeout=120):
    s.wait_for(f"const d = document.querySelector({json.dumps(DIALOG)}); return !!d && d.innerText.includes({json.dumps(text)})",
               timeout=timeout)


def open_import(s):
    """File > Import…, clicked as a user does."""
    click(s, "#menubar-file")
    s.wait_for("return [...document.querySelectorAll('#file-menu .menu-item-label')].some(l => l.textContent === 'Import…')")
    s.run("[...document.querySelectorAll('#file-menu .menu-item')].find(b => b.textContent.includes('Import…'))"
          ".setAttribute('data-e2e', 'import');")
    click(s, "#file-menu .menu-item[data-e2e=import]")
    s.wait_for(f"return !!document.querySelector({json.dumps(DIALOG)})")


def type_into(s, css, text):
    ref = s.find(css)
    s._call("POST", f"/element/{ref}/clear", {})
    if text:
        s._call("POST", f"/element/{ref}/value", {"text": text})


# Sets a big paste the way a clipboard paste lands: one input event with the whole text, made in the page.
SET_PASTE = """
const ta = document.querySelector('.paste-route textarea');
const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
setter.call(ta, arguments[0] === 'huge' ? '<div>' + 'x'.repeat(20000000) + '</div>'
  : arguments[0] === 'deep' ? '<div>'.repeat(10000) + 'deep' + '</div>'.repeat(10000) : arguments[0]);
ta.dispatchEvent(new Event('input', {bubbles: true}));
"""


def painted(s, element_id, colour):
    wait_in_frame(s, "const el = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]');"
                     "return !!el && getComputedStyle(el).backgroundColor === arguments[1];", element_id, colour)


def close_import(s):
    """Escape, and the draft thrown away when the dialog asks."""
    s.run("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))")
    s.wait_for(f"return !document.querySelector({json.dumps(DIALOG)}) || "
               "[...document.querySelectorAll('button')].some(b => b.textContent === 'Discard the draft')")
    if s.run(f"return !!document.querySelector({json.dumps(DIALOG)})"):
        click_text(s, "Discard the draft")
    s.wait_for(f"return !document.querySelector({json.dumps(DIALOG)})")


def canvas_text(s):
    return wait_in_frame(s, "return document.body ? '|' + document.body.innerText : null")


@test
def the_adoption_samples_read_the_same_in_the_windows_engine(h):
    with open(os.path.join(ROOT, "testdata", "shared", "adoption-samples.json")) as f:
        cases = json.load(f)["cases"]
    s, _ = h.session()
    try:
        canvas_ready(s)
        for case in cases:
            got = s.run(
                f"const A = {ADOPT}; const d = A.adoptFromBody(arguments[0], A.createTree());"
                "const t = d.tree; const rows = [];"
                "const walk = (id) => { const e = t.elements.get(id); if (id !== t.root) rows.push([e.id, e.type, e.name, e.props, e.style || {}]);"
                " for (const c of e.children) walk(c); };"
                "walk(t.root); return {rows, not: d.notAdopted.map(i => [i.tag, i.excerpt, i.reason])};", case["markup"])
            assert got["rows"] == case["elements"], (case["name"], got["rows"])
            assert got["not"] == case["notAdopted"], (case["name"], got["not"])
        # Nothing the samples carried ran: no handler, no script, not even after the engine had time to try.
        s.run_async("setTimeout(() => done(true), 1000)")
        assert s.run("return typeof window.__adopted") == "undefined"
    finally:
        s.close()


@test
def a_pasted_page_is_previewed_adopted_into_the_canvas_and_undone(h):
    with open(os.path.join(FIXTURES, "paste.html")) as f:
        paste = f.read()
    s, _ = h.session()
    try:
        canvas_ready(s)
        before = s.run(f"return {STORE}.tree.elements.size")
        open_import(s)
        click_text(s, "Paste code")
        s.wait_for("return !!document.querySelector('.paste-route textarea')")
        type_into(s, ".paste-route textarea", paste)
        click_text(s, "Preview adoption")
        wait_dialog_text(s, "Add: Brand and Co (text) is new.")
        text = dialog_text(s)
        assert "<script> — The IR has no script element; its code was left out rather than shown as page text." in text, text
        assert "Import into current page" in text
        s.run("document.querySelector('.paste-preview').scrollIntoView()")
        shot(h, "import-paste-preview")
        click_text(s, "Import into current page")
        wait_dialog_text(s, "Imported into the current page.")
        ids = s.run(f"const t = {STORE}.tree; return [...t.elements.values()].filter(e => e.type === 'button').map(e => e.id)")
        assert len(ids) == 1, ids
        s.wait_for("return document.querySelector('.toolbar-depth').textContent.startsWith('1 step to undo')")
        # Out of the dialog, the canvas shows the adopted page, handlers and all scripts left behind.
        close_import(s)
        wait_in_frame(s, "return !!document.body && document.body.innerText.includes('Brand and Co')")
        element_shown(s, ids[0])
        assert "Get started" in canvas_text(s)
        assert s.run("return typeof window.__pasteRan") == "undefined"
        assert wait_in_frame(s, "return 'ran:' + typeof window.__pasteRan") == "ran:undefined"
        wait_in_frame(s, "window.scrollTo(0, 0); return window.scrollY === 0")
        shot(h, "import-paste-adopted")
        # One undo step takes the whole adoption back.
        s.run("document.body.focus()")
        keys(s, CTRL, "z")
        s.wait_for(f"return {STORE}.tree.elements.size === {before}")
        wait_in_frame(s, "return !!document.body && !document.body.innerText.includes('Brand and Co')")
        shot(h, "import-paste-undone")
    finally:
        s.close()


@test
def bad_input_to_the_import_is_refused_or_bounded_with_a_sentence(h):
    s, _ = h.session()
    try:
        canvas_ready(s)
        # The host refuses a file address on its own side too, and claims nothing.
        r = invoke(s, "import_extract_start", {"request": {"url": "file:///etc/passwd", "jobId": "bad-1"}})
        assert r == {"err": "\"file:///etc/passwd\" uses the file scheme. Only http and https URLs can be extracted."}, r
        open_import(s)
        s.wait_for("return !!document.querySelector('.extract-route input[type=url]')", timeout=120)
        type_into(s, ".extract-route input[type=url]", "file:///etc/passwd")
        wait_dialog_text(s, "\"file:///etc/passwd\" is not an http or https address. Only web pages reached over http or https can be extracted.")
        assert s.run("return [...document.querySelectorAll('.extract-route button')].find(b => b.textContent === 'Extract brand').disabled")
        shot(h, "import-file-address")
        # The typed address is a draft: moving to the other route asks first.
        click_text(s, "Paste code")
        wait_dialog_text(s, "Moving to the other route throws away the draft on this one.")
        click_text(s, "Discard the draft")
        s.wait_for("return !!document.querySelector('.paste-route textarea')")

        # A paste of 20 MB, as the clipboard hands it over: refused before it enters the field.
        s.run("const dt = new DataTransfer(); dt.setData('text/plain', '<div>' + 'x'.repeat(20000000) + '</div>');"
              "document.querySelector('.paste-route textarea').dispatchEvent(new ClipboardEvent('paste',"
              " {clipboardData: dt, bubbles: true, cancelable: true}));")
        wait_dialog_text(s, "The paste is 20.0 million characters long, more than the 4 million one adoption reads, so it was not taken.",
                         timeout=180)
        # And landing in the field by any other road, the same.
        s.run(SET_PASTE, "huge")
        assert s.run("return document.querySelector('.paste-route textarea').value.length") == 0
        assert "so it was not taken" in dialog_text(s)
        assert s.run("return [...document.querySelectorAll('.paste-route button')].find(b => b.textContent === 'Preview adoption').disabled")
        shot(h, "import-huge-paste")

        s.run(SET_PASTE, "deep")
        click_text(s, "Preview adoption")
        wait_dialog_text(s, "A page nests elements at most 8 levels deep", timeout=180)
        click_text(s, "Import into current page")
        wait_dialog_text(s, "Imported into the current page.")
        depth = s.run(f"const t = {STORE}.tree; let most = 0; for (const e of t.elements.values()) most = Math.max(most, e.id.split('-').length / 2 - 1); return most;")
        assert depth <= 8, depth

        s.run(SET_PASTE, '<img src="nowhere.png" onerror="window.__pasteRan=1"><svg><script>window.__pasteRan=2</script></svg>'
                         '<div onclick="window.__pasteRan=3" style="color: red; background: url(javascript:window.__pasteRan=4)">'
                         '<a href="javascript:window.__pasteRan=5">go</a></div><script>window.__pasteRan=6</script>')
        click_text(s, "Preview adoption")
        wait_dialog_text(s, "<script> — The IR has no script element")
        click_text(s, "Import into current page")
        wait_dialog_text(s, "Imported into the current page.")
        saved = s.run(f"return JSON.stringify([...{STORE}.tree.elements.values()])")
        assert "__pasteRan" not in saved and "javascript:" not in saved and "onclick" not in saved, saved
        s.run_async("setTimeout(() => done(true), 1500)")
        assert s.run("return typeof window.__pasteRan") == "undefined"
        assert wait_in_frame(s, "return 'ran:' + typeof window.__pasteRan") == "ran:undefined"
        shot(h, "import-bad-paste")
    finally:
        s.close()


class BrandSite:
    """The fixture brand page served on 127.0.0.1 by a thread of this process."""

    def __enter__(self):
        with open(os.path.join(FIXTURES, "brand.html"), "rb") as f:
            page = f.read()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):  # noqa: N802
                body, status = (page, 200) if self.path in ("/", "/index.html") else (b"", 404)
                self.send_response(status)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


def npm_cache():
    """The machine's npm cache, which holds the pinned package from the machine's set-up: the install runs offline
    from it and never reaches the registry."""
    return os.path.join(os.environ.get("HOME", "/root"), ".npm")


@test
def a_brand_page_is_extracted_mapped_onto_a_token_and_the_canvas_repaints(h):
    s, _ = h.session(extra_env={"npm_config_cache": npm_cache(), "npm_config_offline": "true",
                                "npm_config_update_notifier": "false"})
    try:
        with BrandSite() as site:
            canvas_ready(s)
            sec = s.run(
                f"const st = {STORE}; st.addToken({{id: 'brand', name: 'Brand', kind: 'color', value: '#1d4ed8'}});"
                "const sec = st.insertElement(st.tree.root, 'section', 0);"
                "const txt = window.__marlixAutomation.store.getState().insertElement(sec, 'text', 0);"
                "window.__marlixAutomation.store.getState().setStyle(sec, {'min-height': '240px', 'padding': '24px',"
                " 'background-color': 'var(--mx-brand)'});"
                "return sec;")
            painted(s, sec, "rgb(29, 78, 216)")
            open_import(s)
            # The managed tools, installed from the dialog as a user would, when they are missing.
            s.wait_for("return !!document.querySelector('.extract-route .import-toolchain')", timeout=120)
            if f"Install dembrandt {PIN} from npm into the managed tools directory" in dialog_text(s):
                shot(h, "import-tools-missing")
                click_text(s, f"Install dembrandt {PIN} from npm into the managed tools directory")
                wait_dialog_text(s, f"dembrandt: found ({PIN})", timeout=600)
            if "Install Chromium with the Playwright installer" in dialog_text(s):
                click_text(s, "Install Chromium with the Playwright installer")
                wait_dialog_text(s, "Browser: found", timeout=300)
            assert "Extraction needs" not in dialog_text(s), dialog_text(s)
            type_into(s, ".extract-route input[type=url]", site.url)
            click_text(s, "Extract brand")
            wait_dialog_text(s, f"This will fetch {site.url} with dembrandt {PIN}")
            click_text(s, "Start extraction")
            wait_dialog_text(s, "Extracting the brand from the page…")
            shot(h, "import-extracting")
            wait_dialog_text(s, f"Extracted from {site.url} with dembrandt {PIN} at", timeout=360)
            shot(h, "import-extracted")
            click_text(s, "Map tokens to theme")
            s.wait_for("return !!document.querySelector('.mapping-row')")
            # The page's accent colour, mapped onto the token the page uses, replacing its value.
            found = s.run("const row = [...document.querySelectorAll('.mapping-row')].find(r =>"
                          " r.querySelector('.mapping-value').textContent.toLowerCase() === '#e4572e');"
                          "if (!row) return [...document.querySelectorAll('.mapping-value')].map(v => v.textContent);"
                          "row.id = 'accent-row'; return true;")
            assert found is True, found
            if not s.run("return document.querySelector('#accent-row input[type=checkbox]').checked"):
                click(s, "#accent-row input[type=checkbox]")
            s.run("const inputs = [...document.querySelectorAll('#accent-row label.import-field')];"
                  "inputs.find(l => l.textContent.startsWith('Token id')).querySelector('input').id = 'accent-id';")
            type_into(s, "#accent-id", "brand")
            s.wait_for("return !!document.querySelector('#accent-row select')")
            click(s, "#accent-row select option[value=replace]")
            click_text(s, "Preview on current page")
            s.wait_for("return !!document.querySelector('iframe[title=\"Candidate theme preview\"]')")
            s.run("document.querySelector('iframe[title=\"Candidate theme preview\"]').scrollIntoView()")
            # The frames behind the dialog are hidden while it is open; the dialog's own preview is not.
            assert s.run("return getComputedStyle(document.querySelector('iframe[title=\"Candidate theme preview\"]')).visibility") == "visible"
            shot(h, "import-mapping")
            click_text(s, "Apply ticked tokens")
            wait_dialog_text(s, "applied.")
            assert s.run(f"return {STORE}.site.tokens.find(t => t.id === 'brand').value") == "#e4572e"
            close_import(s)
            painted(s, sec, "rgb(228, 87, 46)")
            shot(h, "import-canvas-repainted")
    finally:
        s.close()
