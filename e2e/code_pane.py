"""End-to-end tests of the code pane in the real window: the editor's two workers run as real workers, a script
typed into the script region runs in the canvas only after the pause (and was written to disk first), a script
of 5 MB holding "</script>" and "</body>" is stored, shown and leaves the page's structure whole, and a script
that never ends freezes the window only until the host restarts the interface with the script held back, from
where the user mends it. Screenshots go to $MARLIX_E2E_SHOTS when it is set."""
import json
import os
import time

from canvas import STORE, build_page, canvas_ready, element_shown, in_frame, shot, wait_in_frame, xdotool
from layers import page_origin, show_tab

TESTS = []

AUTOMATION = "window.__marlixAutomation"
SCRIPT_EDITOR = ".code-region[data-region=script] .monaco-editor"
CTRL = "\ue009"
SETTLE_S = 1.0
# What the interface writes to its console when it starts with the script held back.
SCRIPT_HELD_LOG = "Your script is not running: the page stopped responding while it ran"


def test(fn):
    TESTS.append(fn)
    return fn


def open_code(s):
    show_tab(s, "code")
    s.wait_for(f"return !!document.querySelector('{SCRIPT_EDITOR}')", timeout=120)


def model_value(s, region, what="getValue()"):
    return s.run(f"const m = {AUTOMATION}.editor(); const model = m && m.editor.getModel(m.Uri.parse('quindel://' + arguments[0]));"
                 f"return model ? model.{what} : null;", region)


def keys(s, *strokes):
    """Key presses through WebDriver: each stroke is a text typed key by key, or a (modifier, key) chord."""
    actions = []
    for stroke in strokes:
        if isinstance(stroke, tuple):
            mod, key = stroke
            actions += [{"type": "keyDown", "value": mod}, {"type": "keyDown", "value": key},
                        {"type": "keyUp", "value": key}, {"type": "keyUp", "value": mod}]
        else:
            for ch in stroke:
                actions += [{"type": "keyDown", "value": ch}, {"type": "keyUp", "value": ch}]
    s._call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]}, timeout=180)
    try:
        s._call("DELETE", "/actions", timeout=10)
    except Exception:  # a page already frozen by what was typed cannot answer; the keys are all up
        pass


def type_script(s, text):
    """Clicks into the script region's editor, selects all of it and types `text` over it."""
    click_editor(s, SCRIPT_EDITOR)
    keys(s, (CTRL, "a"), text)


def click_editor(s, editor_css, timeout=60.0):
    """Clicks into an editor's lines once it is laid out (until then WebDriver finds it not interactable)."""
    deadline = time.time() + timeout
    while True:
        try:
            s._call("POST", f"/element/{s.find(editor_css + ' .view-lines')}/click", {})
            return
        except Exception:
            if time.time() > deadline:
                raise
            time.sleep(0.2)


def site_on_disk(data_home):
    """The project's site record as saved, or nothing before the first save has written it."""
    path = os.path.join(data_home, "Tolvane", "projects", "default", "site.json")
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except FileNotFoundError:
        return {}


def workers_report(s):
    return s.run(f"return {AUTOMATION}.editorWorkers()")


@test
def the_code_pane_runs_real_workers_and_the_typed_script_after_the_pause(h):
    since = h.log_size()
    s, data_home = h.session()
    try:
        canvas_ready(s)
        ids = build_page(s)
        open_code(s)
        # The script language's diagnostics come from its worker: a syntax error typed in is marked.
        type_script(s, "let broken = ;")
        s.wait_for(f"const m = {AUTOMATION}.editor(); return m.editor.getModelMarkers({{resource: m.Uri.parse('quindel://script')}})"
                   ".some(k => k.message.includes('Expression expected'))", timeout=120)
        # Both kinds of worker run as dedicated workers that answer; none failed and none fell back to the page.
        report = s.wait_for(f"const r = {AUTOMATION}.editorWorkers(); return r.some(w => w.kind === 'editor' && w.messages > 0)"
                            " && r.some(w => w.kind === 'script' && w.messages > 0) ? r : null", timeout=120)
        assert all(w["isWorker"] and w["errors"] == 0 for w in report), report
        with open(h.log_path, "rb") as f:
            f.seek(since)
            log = f.read().decode(errors="replace")
        assert "Falling back to loading web worker code in main thread" not in log
        assert "Could not create web worker" not in log

        # Typed: held back while the user types, run once they pause, written to disk before it ran.
        script = "document.body.setAttribute('data-typed', '</script><p id=\"leak\">' + (1 + 1));"
        type_script(s, script)
        pending, stored = s.run(f"return [!!document.querySelector('.code-region-status'), {STORE}.site.script]")
        if pending:
            assert stored != script, "the script reached the site before the pause"
        assert model_value(s, "script") == script
        typed = wait_in_frame(s, "return document.body.getAttribute('data-typed')")
        assert typed == '</script><p id="leak">2', typed
        assert in_frame(s, "return document.getElementById('leak') === null && !!document.querySelector("
                           "'[data-el-id=\"' + arguments[0] + '\"]')", ids["btn"])
        assert site_on_disk(data_home).get("script") == script
        assert s.run(f"return {STORE}.site.script") == script
        shot(h, "code-pane-light")

        # The body region, opened, is read-only and ends with the page's script element intact.
        s.run("document.querySelector('.code-region[data-region=body] .code-region-header').click()")
        s.wait_for("return !!document.querySelector('.code-region[data-region=body] .monaco-editor')")
        body = model_value(s, "body")
        assert body.rstrip().endswith("</script>") and "<\\/script><p id=\"leak\">" in body, body[-400:]
        # Typing into it changes nothing.
        click_editor(s, ".code-region[data-region=body] .monaco-editor")
        keys(s, "typed into the body")
        time.sleep(SETTLE_S + 0.5)
        assert model_value(s, "body") == body
        assert s.run(f"return {STORE}.site.script") == script

        # The pane in a dark theme and in the narrowest window, looked at by eye; the editor follows the theme.
        assert s.run(f"return document.querySelector('{SCRIPT_EDITOR}').classList.contains('vs')")
        s.run("localStorage.setItem('quindel.chrome', JSON.stringify(Object.assign("
              "JSON.parse(localStorage.getItem('quindel.chrome') || '{}'), {version: 1, themeId: 'graphite', rightTab: 'code'})));"
              "location.reload()")
        canvas_ready(s)
        open_code(s)
        s.wait_for("return getComputedStyle(document.documentElement).colorScheme === 'dark'")
        s.wait_for(f"return !!document.querySelector('{SCRIPT_EDITOR}.vs-dark')", timeout=60)
        s.run("document.querySelector('.code-region[data-region=head] .code-region-header').click()")
        s.wait_for("return !!document.querySelector('.code-region[data-region=head] .monaco-editor')", timeout=60)
        shot(h, "code-pane-dark")
        s._call("POST", "/window/rect", {"width": 1024, "height": 700})
        time.sleep(1.0)
        assert s.run("return document.querySelector('.code-pane').scrollWidth <= document.querySelector('.code-pane').clientWidth + 1")
        shot(h, "code-pane-narrow")
    finally:
        s.close()


def big_script():
    """About 5 MB: a string holding the markers that could end the element early, then filler, then the proof it ran."""
    head = "var tricky = \"</script><p id='escaped'>x</p></body><!-- \";\n"
    filler = "// " + "y" * 96 + "\n"
    tail = "document.body.setAttribute('data-big', String(tricky.length));\n"
    return head + filler * 52_000 + tail


@test
def a_script_of_5_mb_with_a_closing_script_tag_is_stored_shown_and_keeps_the_page_whole(h):
    s, data_home = h.session()
    try:
        canvas_ready(s)
        ids = build_page(s)
        big = big_script()
        assert len(big) > 5_000_000
        # Stored as the site's script through the store and its autosave, then read back by a fresh start.
        s.run(f"{STORE}.setSiteScript(arguments[0])", big)
        deadline = time.time() + 120
        while site_on_disk(data_home).get("script") != big:
            assert time.time() < deadline, "the script never reached the disk"
            time.sleep(0.5)
        s.run("location.reload()")
        canvas_ready(s)
        s.wait_for("return document.querySelector('.app').getAttribute('data-project-load') === 'settled'", timeout=120)
        assert s.run(f"return {STORE}.site.script.length") == len(big)
        marked = wait_in_frame(s, "return document.body.getAttribute('data-big')", timeout=180)
        assert marked == str(len("</script><p id='escaped'>x</p></body><!-- ")), marked
        assert in_frame(s, "return document.getElementById('escaped') === null"
                           " && !!document.querySelector('[data-el-id=\"' + arguments[0] + '\"]')", ids["btn"])
        open_code(s)
        s.wait_for(f"const m = {AUTOMATION}.editor(); const model = m && m.editor.getModel(m.Uri.parse('quindel://script'));"
                   "return !!model && model.getValueLength() === arguments[0]".replace("arguments[0]", str(len(big))), timeout=120)
        assert model_value(s, "script", "getLineContent(1)") == big.split("\n")[0]
        assert site_on_disk(data_home)["script"] == big
        shot(h, "code-pane-5mb")
    finally:
        s.close()


@test
def a_script_that_never_ends_is_saved_first_and_the_editor_comes_back_with_it_held(h):
    s, data_home = h.session()
    try:
        canvas_ready(s)
        ids = build_page(s)
        # The canvas shows the built page before the loop runs in it: a frame replaced meanwhile ends the call.
        element_shown(s, ids["btn"])
        # The finding this path rests on: the preview frame shares the editor's web process and thread, so a
        # loop in the frame stops the editor's own timers for as long as it runs.
        s.run("window.__gap = 0; let last = performance.now(); window.__tick = setInterval(() => {"
              " const now = performance.now(); window.__gap = Math.max(window.__gap, now - last); last = now; }, 50);")
        in_frame(s, "const t = Date.now(); while (Date.now() - t < 3000) {} return 1;")
        gap = s.run("clearInterval(window.__tick); return window.__gap")
        assert gap >= 2500, f"the editor's timer kept running ({gap} ms at most between ticks): the frame has a process of its own"

        open_code(s)
        # Where the script editor is on the screen, for the real pointer once WebDriver has lost the page.
        ox, oy = page_origin(h, s)
        r = s.run(f"const r = document.querySelector('{SCRIPT_EDITOR}').getBoundingClientRect(); return [r.left, r.top, r.width, r.height]")
        since = h.log_size()
        type_script(s, "document.body.setAttribute('data-loop', 'started'); while (true) {}")
        h.wait_for_log("The page stopped answering", since=since, timeout=180)
        # Written to disk before the frame ran it.
        assert "while (true) {}" in site_on_disk(data_home).get("script", "")
        # WebDriver drops its session when the host ends the stuck process; the window itself comes back with
        # the script held back, says so, and takes the mended script from the real keyboard.
        h.wait_for_log(SCRIPT_HELD_LOG, since=since, timeout=180)
        shot(h, "code-pane-held")
        mended = "console.log('mended script ' + 'ran'); document.body.setAttribute('data-mended', 'yes');"
        # Below the held notice, which moves the editor down: the editor's lower half stays under the pointer.
        x, y = int(ox + r[0] + r[2] / 2), int(oy + r[1] + r[3] * 0.85)
        deadline = time.time() + 180
        while True:
            xdotool(h, "mousemove", x, y)
            xdotool(h, "click", "1")
            xdotool(h, "key", "ctrl+a")
            xdotool(h, "type", "--delay", "20", mended)
            try:
                h.wait_for_log("mended script ran", since=since, timeout=20)
                break
            except AssertionError:
                if time.time() > deadline:  # the editor was not loaded yet: the keys went nowhere
                    raise
        shot(h, "code-pane-mended")
        assert site_on_disk(data_home)["script"] == mended
    finally:
        s.close()
