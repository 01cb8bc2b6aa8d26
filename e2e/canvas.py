"""End-to-end tests of the live canvas in the real window: a saved page opens and paints in the sandboxed preview
frame, a click selects, a store edit repaints, a palette element dragged with the real pointer lands where the drop
hint said, a library drop with a missing dependency shows the offer, and a script on the previewed page can neither
forge canvas messages nor reach the command bridge. Screenshots go to $MARLIX_E2E_SHOTS when it is set."""
import json
import os
import subprocess
import time

from app import booted
from frame import close_welcome

TESTS = []
FRAME_KEY = "element-6066-11e4-a52e-4f735466cecf"
STORE = "window.__marlixAutomation.store.getState()"
ACTIVE_FRAME = "iframe.canvas-frame[data-active='true']"


def test(fn):
    TESTS.append(fn)
    return fn


def xdotool(h, *args):
    r = subprocess.run(["xdotool", *map(str, args)], env=h.driver_env, capture_output=True, text=True, timeout=30)
    assert r.returncode == 0, (args, r.stderr)
    return r.stdout


def shot(h, name):
    folder = os.environ.get("MARLIX_E2E_SHOTS")
    if not folder:
        return
    os.makedirs(folder, exist_ok=True)
    time.sleep(1.5)  # the virtual display's image trails the web view by up to a second on a loaded machine
    subprocess.run(["import", "-window", "root", os.path.join(folder, name + ".png")], env=h.driver_env,
                   capture_output=True, timeout=60)


def canvas_ready(s):
    """Waits until the canvas shows a document served by the preview scheme and its agent has answered geometry."""
    booted(s)
    s.wait_for("return !!window.__marlixAutomation")
    s.wait_for(f"const f = document.querySelector(\"{ACTIVE_FRAME}\");"
               "return !!f && (f.getAttribute('src') || '').startsWith('mxpreview://localhost/doc-')", timeout=120)
    # The frame's splash and first-run welcome stand over the canvas until they are gone.
    s.wait_for("return !document.getElementById('splash')", timeout=60)
    close_welcome(s)


def wait(s, script, *args, timeout=90.0):
    deadline = time.time() + timeout
    last = None
    while time.time() < deadline:
        last = s.run(script, *args)
        if last:
            return last
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for: {script} {args} (last value {last!r})")


def in_frame(s, script, *args):
    """Runs a script inside the canvas's shown frame and answers its result."""
    ref = s.find(ACTIVE_FRAME)
    s._call("POST", "/frame", {"id": {FRAME_KEY: ref}})
    try:
        return s.run(script, *args)
    finally:
        s.switch_to_parent()


def wait_in_frame(s, script, *args, timeout=90.0):
    deadline = time.time() + timeout
    last = None
    while time.time() < deadline:
        try:
            last = in_frame(s, script, *args)
        except Exception as e:  # the shown frame can change between finding it and entering it
            last = repr(e)
        if last and not (isinstance(last, str) and last.startswith("WebDriverError")):
            return last
        time.sleep(0.1)
    raise AssertionError(f"timed out in the frame waiting for: {script} (last {last!r})")


def element_shown(s, element_id, timeout=90.0):
    """Waits until the canvas frame shows the element."""
    wait_in_frame(s, "return !!document.querySelector('[data-el-id=\"' + arguments[0] + '\"]')", element_id,
                  timeout=timeout)


def build_page(s):
    """A section holding a heading-like text and a button, made through the store; answers the ids."""
    return s.run(
        f"const st = {STORE}; const root = st.tree.root;"
        "const sec = st.insertElement(root, 'section', 0);"
        "const txt = st.insertElement(sec, 'text', 0);"
        "const btn = st.insertElement(sec, 'button', 1);"
        "st.setStyle(sec, {'min-height': '320px', 'padding': '24px', 'background-color': 'rgb(240, 244, 255)'});"
        "return {root, sec, txt, btn};")


def page_shown(s, with_image=False):
    """The canvas ready, the page of `build_page` made (with an image after the button when asked) and painted;
    answers the ids."""
    canvas_ready(s)
    ids = build_page(s)
    if with_image:
        ids["img"] = s.run(f"return {STORE}.insertElement(arguments[0], 'image', 2)", ids["sec"])
    element_shown(s, ids["btn"])
    return ids


def screen_offset(h, s):
    """Where the page's (0, 0) is on the screen: read from a real pointer move over the page."""
    s.run("window.__offset = null; window.addEventListener('mousemove', e => {"
          " window.__offset = [e.screenX - e.clientX, e.screenY - e.clientY]; }, {capture: true});")
    # A window manager that has just started may still be placing the window, and a window of an earlier run
    # may still be closing: the move is made again over each visible window until the page has seen one.
    deadline = time.time() + 90
    while True:
        ids = [i for i in xdotool(h, "search", "--onlyvisible", "--name", "^Marlix!$").split() if i]
        for wid in reversed(ids):
            geo = dict(line.split("=", 1) for line in xdotool(h, "getwindowgeometry", "--shell", wid).split())
            cx, cy = int(geo["X"]) + 40, int(geo["Y"]) + int(geo["HEIGHT"]) - 40
            for dx in (0, 3):
                xdotool(h, "mousemove", cx + dx, cy)
                time.sleep(0.1)
            seen = time.time() + 2
            while time.time() < seen:
                off = s.run("return window.__offset")
                if off:
                    # screenX in WebKitGTK is relative to the screen: the difference is the page origin on screen.
                    return off[0], off[1]
                time.sleep(0.1)
        if time.time() > deadline:
            shot(h, "no-pointer-move")
            raise AssertionError(f"no pointer move over the page reached it (windows {ids})")
        time.sleep(0.5)


def element_on_screen(h, s, element_id, fx=0.5, fy=0.5):
    """The screen point at (fx, fy) of an element's box inside the shown frame."""
    ox, oy = screen_offset(h, s)
    frame = s.run(f"const r = document.querySelector(\"{ACTIVE_FRAME}\").getBoundingClientRect(); return [r.left, r.top];")
    zoom = s.run(f"return {STORE}.canvasZoom")
    # The shown frame can be swapped for a newer document between finding it and entering it.
    r = wait_in_frame(s, "const e = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]');"
                         "if (!e) return null; const r = e.getBoundingClientRect();"
                         "return [r.left, r.top, r.width, r.height];", element_id, timeout=30)
    return (int(ox + frame[0] + (r[0] + r[2] * fx) * zoom), int(oy + frame[1] + (r[1] + r[3] * fy) * zoom))


def wait_saved(s):
    s.wait_for("const f = document.querySelector('.app-footer'); return f && f.textContent === 'Autosaved to disk.'")


@test
def a_saved_page_opens_and_paints_in_the_canvas(h):
    s, data = h.session()
    try:
        canvas_ready(s)
        ids = build_page(s)
        wait_in_frame(s, "return document.querySelectorAll('[data-el-id]').length >= 4")
        time.sleep(1.2)  # past the autosave delay
        wait_saved(s)
    finally:
        s.close()
    time.sleep(0.5)
    home = os.path.join(data, "Tolvane", "projects", "default", "pages", "home.json")
    saved = json.load(open(home))
    assert ids["btn"] in saved["elements"], list(saved["elements"])

    s, _ = h.session(data_home=data)
    try:
        started = time.time()
        canvas_ready(s)
        # The saved page is what the frame shows, served by the preview scheme, with the agent's marks.
        got = wait_in_frame(s, "const ids = Array.from(document.querySelectorAll('[data-el-id]'), e => e.getAttribute('data-el-id'));"
                               "return ids.includes(arguments[0]) && ids.includes(arguments[1]) ? ids : null;",
                            ids["sec"], ids["btn"])
        assert got[0] == ids["root"], got
        assert in_frame(s, "return location.protocol") == "mxpreview:"
        bg = in_frame(s, "return getComputedStyle(document.querySelector('[data-el-id=\"' + arguments[0] + '\"]')).backgroundColor",
                      ids["sec"])
        assert bg == "rgb(240, 244, 255)", bg
        print(f"  (opened and painted {time.time() - started:.1f} s after the window started)", flush=True)
        # The status line and the warnings list are under the canvas.
        status = s.run("return document.querySelector('[data-testid=compile-status]').textContent")
        assert "compiled for 1440px in" in status, status
        # The sandboxed frame has no storage of its own; the agent's replacement is in place and reports to the host.
        # A document of the same opaque kind, without the agent, shows what the browser itself does.
        in_frame(s, "window.__native = null; window.addEventListener('message', e => { if (typeof e.data === 'string'"
                    " && e.data.startsWith('native:')) window.__native = e.data.slice(7); });"
                    "const f = document.createElement('iframe'); f.style.display = 'none';"
                    "f.srcdoc = '<script>var r; try { r = String(window.localStorage); } catch (e) { r = e.name; }"
                    " parent.postMessage(\"native:\" + r, \"*\");<' + '/script>'; document.body.appendChild(f);")
        native = wait_in_frame(s, "return window.__native")
        assert native == "SecurityError", native
        probe = in_frame(s, "const d = Object.getOwnPropertyDescriptor(window, 'localStorage');"
                            "localStorage.setItem('e2e.k', 'v1'); return [!!d && d.writable === false, localStorage.getItem('e2e.k'), localStorage.length];")
        assert probe == [True, "v1", 1], probe
        s.wait_for("return window.__marlixAutomation.previewStorage()['e2e.k'] === 'v1'")
        shot(h, "canvas-opened")
    finally:
        s.close()


@test
def a_click_in_the_canvas_selects_and_an_edit_through_the_store_repaints(h):
    s, _ = h.session()
    try:
        canvas_ready(s)
        ids = build_page(s)
        element_shown(s, ids["btn"])
        s.run(f"{STORE}.clearSelection()")
        x, y = element_on_screen(h, s, ids["btn"])
        xdotool(h, "mousemove", x, y)
        xdotool(h, "click", 1)
        s.wait_for(f"return JSON.stringify({STORE}.selection) === JSON.stringify([\"{ids['btn']}\"])")
        s.wait_for(f"return !!document.querySelector('.canvas-selection-box[data-el-id=\"{ids['btn']}\"]')")
        # A click on nothing (the section's padding hits the section, the page margin hits nothing) clears it.
        x, y = element_on_screen(h, s, ids["sec"], 0.98, 0.98)
        xdotool(h, "mousemove", x, y)
        xdotool(h, "click", 1)
        s.wait_for(f"return JSON.stringify({STORE}.selection) === JSON.stringify([\"{ids['sec']}\"])")
        shot(h, "canvas-selected")

        # An edit made through the store shows without the user doing anything; the old document stays shown
        # until the new one reports ready (the frame on show always holds a painted page).
        s.run("window.__frames = []; const stage = document.querySelector('[data-testid=canvas-stage]');"
              "new MutationObserver(() => { const f = document.querySelector(\"" + ACTIVE_FRAME + "\");"
              " window.__frames.push(f ? f.getAttribute('src') : null); })"
              ".observe(stage, {subtree: true, attributes: true, childList: true});")
        shown = s.run("return document.querySelector(\"" + ACTIVE_FRAME + "\").getAttribute('src')")
        served = s.run("return document.querySelector('.canvas-panel').getAttribute('data-document-url')")
        s.run(f"{STORE}.setStyle(arguments[0], {{'background-color': 'rgb(255, 200, 0)'}})", ids["sec"])
        wait_in_frame(s, "return getComputedStyle(document.querySelector('[data-el-id=\"' + arguments[0] + '\"]')).backgroundColor"
                         " === 'rgb(255, 200, 0)'", ids["sec"])
        frames = s.run("return window.__frames")
        assert None not in frames, frames
        # A style edit is taken by the shown page in place: the same frame and document, restyled, and no new
        # document sent to the host for it.
        assert s.run("return document.querySelector(\"" + ACTIVE_FRAME + "\").getAttribute('src')") == shown
        assert s.run("return document.querySelector('.canvas-panel').getAttribute('data-document-url')") == served
        # The selection survives the repaint and its box is drawn again.
        s.wait_for(f"return !!document.querySelector('.canvas-selection-box[data-el-id=\"{ids['sec']}\"]')")
        shot(h, "canvas-repainted")
        # A new element is put into the shown page in place as well.
        added = s.run(f"return {STORE}.insertElement(arguments[0], 'text')", ids["sec"])
        element_shown(s, added)
        assert s.run("return document.querySelector(\"" + ACTIVE_FRAME + "\").getAttribute('src')") == shown
        # And so is taking it away: the shown page loses the element, no other document is loaded.
        s.run(f"{STORE}.removeElement(arguments[0])", added)
        wait_in_frame(s, "return !document.querySelector('[data-el-id=\"' + arguments[0] + '\"]')", added)
        assert s.run("return document.querySelector(\"" + ACTIVE_FRAME + "\").getAttribute('src')") == shown
        frames = s.run("return window.__frames")
        assert None not in frames, frames
    finally:
        s.close()


# The newest document is shown: the page the store has, its address the one served, and no note of a frame that
# never reported ready.
NEWEST_SHOWN = """
const f = document.querySelector("iframe.canvas-frame[data-active='true']");
const panel = document.querySelector('.canvas-panel');
return !!f && panel.getAttribute('data-active-page') === arguments[0] && !document.querySelector('.canvas-note')
  && f.getAttribute('src') === panel.getAttribute('data-document-url');
"""


def newest_page_shown(s, page_id, marker, round_name):
    try:
        wait(s, NEWEST_SHOWN, page_id, timeout=30)
        wait_in_frame(s, "return !!document.querySelector('[data-el-id=\"' + arguments[0] + '\"]')", marker, timeout=30)
    except AssertionError:
        state = s.run("return [document.querySelector('.canvas-panel').getAttribute('data-document-url'),"
                      " Array.from(document.querySelectorAll('iframe.canvas-frame'), f => [f.dataset.active, f.getAttribute('src')]),"
                      " !!document.querySelector('.canvas-note')]")
        raise AssertionError(f"{round_name}: {page_id} never shown (served, frames, note: {state})")


@test
def the_canvas_shows_a_page_left_the_moment_a_large_page_opens(h):
    """Leaving a large page for the one shown before, at any moment of its load, always ends on that page. The
    large page's ready, arriving after the return, lets the first page's old document go: the first page must
    not be sent to the frame under that gone address, where it would load nothing and never report ready."""
    s, _ = h.session()
    try:
        canvas_ready(s)
        home = build_page(s)
        large = s.run(
            f"let st = {STORE}; const id = st.createPage('Large'); st.switchPage(id); st = {STORE};"
            "const root = st.tree.root; let last = null;"
            "for (let i = 0; i < 60; i++) { const sec = st.insertElement(root, 'section', i);"
            "  for (let j = 0; j < 40; j++) last = st.insertElement(sec, 'text', j); }"
            "return {id, last};")
        newest_page_shown(s, large["id"], large["last"], "first open")
        s.run(f"{STORE}.switchPage('home')")
        newest_page_shown(s, "home", home["sec"], "first return")
        # How long the large page takes from the switch to its ready, so the returns below land on every part of
        # its load, its ready among them.
        took = s.run_async(
            "const t0 = performance.now(); const seen = performance.getEntriesByName('marlix:canvas-ready').length;"
            "const look = () => performance.getEntriesByName('marlix:canvas-ready').length > seen"
            " ? done(performance.now() - t0) : setTimeout(look, 2);"
            f"look(); {STORE}.switchPage(arguments[0]);", large["id"], timeout=120)
        s.run(f"{STORE}.switchPage('home')")
        newest_page_shown(s, "home", home["sec"], "second return")
        # The large page's ready held back until the return to the first page has been made, and let through as
        # that return is committed: the moment a fast user's switch meets the frame's ready.
        # The frame's ready comes on the channel its document's guard hands over: the test takes the large page's
        # hand-over first and holds that channel's ready.
        s.run("window.__heldReadies = 0")
        for _ in range(3):
            s.run("const large = arguments[0]; const handOver = (e) => {"
                  " if (e.data !== '{\"channel\":\"quindel-canvas\",\"kind\":\"port\"}' || !e.ports[0]) return;"
                  f" if ({STORE}.activePageId !== large) return;"
                  " window.removeEventListener('message', handOver, true);"
                  " const port = e.ports[0]; const own = Object.getOwnPropertyDescriptor(MessagePort.prototype, 'onmessage');"
                  " let held = false;"
                  " Object.defineProperty(port, 'onmessage', {configurable: true, set(fn) {"
                  "  own.set.call(port, fn === null ? null : (m) => {"
                  "   if (held || typeof m.data !== 'string' || !m.data.includes('\"ready\"')) return fn(m);"
                  f"   held = true; window.__heldReadies++; {STORE}.switchPage('home'); queueMicrotask(() => fn(m)); }}); }}}});"
                  "}; window.addEventListener('message', handOver, true);"
                  f"{STORE}.switchPage(large);", large["id"])
            newest_page_shown(s, "home", home["sec"], "return as the large page reports ready")
        assert s.run("return window.__heldReadies") == 3
        for step in range(16):
            after = took * (0.4 + step * 0.06)
            s.run(f"{STORE}.switchPage(arguments[0]); setTimeout(() => {STORE}.switchPage('home'), arguments[1]);",
                  large["id"], after)
            time.sleep(after / 1000)
            newest_page_shown(s, "home", home["sec"], f"return {after:.0f} ms after opening (open takes {took:.0f} ms)")
    finally:
        s.close()


PALETTE_SOURCE = """
const entry = document.createElement('div');
entry.setAttribute('data-testid', 'palette-entry');
entry.draggable = true;
entry.textContent = 'Text';
entry.style.cssText = 'user-select:none;-webkit-user-select:none;position:fixed;left:8px;bottom:60px;width:90px;height:40px;z-index:99;background:#dbeafe;'
  + 'display:flex;align-items:center;justify-content:center;font:13px sans-serif;border:1px solid #3b82f6';
entry.addEventListener('dragstart', (e) => {
  e.dataTransfer.setData('application/x-quindel-library-snippet', arguments[0]);
  e.dataTransfer.effectAllowed = 'copy';
});
document.body.appendChild(entry);
window.__hints = [];
new MutationObserver(() => {
  const hint = document.querySelector('[data-testid=drop-hint]');
  if (hint) window.__hints.push({target: hint.dataset.targetId, parent: hint.dataset.parentId,
                                 index: Number(hint.dataset.index), zone: hint.dataset.zone});
}).observe(document.body, {subtree: true, attributes: true, childList: true});
const r = entry.getBoundingClientRect();
return [r.left + r.width / 2, r.top + r.height / 2];
"""


def real_drag(h, start, end, linger_shot=None):
    (sx, sy), (tx, ty) = start, end
    xdotool(h, "mousemove", sx, sy)
    time.sleep(0.2)
    xdotool(h, "mousedown", 1)
    # A hand starts slowly: the page decides on a drag only after it has seen the press and a small move.
    time.sleep(0.2)
    for d in (2, 4, 8):
        xdotool(h, "mousemove", sx + d, sy - d)
        time.sleep(0.1)
    steps = 30
    for i in range(1, steps + 1):
        xdotool(h, "mousemove", sx + (tx - sx) * i // steps, sy + (ty - sy) * i // steps)
        time.sleep(0.05)
    for dx in (3, -3, 1, 0):
        xdotool(h, "mousemove", tx + dx, ty)
        time.sleep(0.15)
    if linger_shot:
        shot(h, linger_shot)
    xdotool(h, "mouseup", 1)


@test
def a_palette_element_dragged_with_the_real_pointer_lands_where_the_hint_said(h):
    wm = h.start_window_manager()
    try:
        s, _ = h.session()
        try:
            canvas_ready(s)
            ids = build_page(s)
            element_shown(s, ids["btn"])
            src = s.run(PALETTE_SOURCE, json.dumps({"elementType": "text"}))
            ox, oy = screen_offset(h, s)
            start = (int(ox + src[0]), int(oy + src[1]))
            # Over the lower quarter of the button: its trailing edge, so the new text goes after it.
            target = element_on_screen(h, s, ids["btn"], 0.5, 0.9)
            before = s.run(f"return {STORE}.tree.elements.get(arguments[0]).children", ids["sec"])
            # A mark left on the shown document, once it shows the whole page and no other is loading: it is still
            # there after the drop only if no document was loaded for it.
            wait_in_frame(s, "return getComputedStyle(document.querySelector('[data-el-id=\"' + arguments[0] + '\"]'))"
                             ".minHeight === '320px'", ids["sec"])
            s.wait_for("return !document.querySelector(\"iframe.canvas-frame[data-active='false'][src]\")")
            in_frame(s, "window.__shownBeforeDrop = true")
            real_drag(h, start, target)
            wait(s, f"return {STORE}.tree.elements.get(arguments[0]).children.length === {len(before) + 1}", ids["sec"])
            hints = s.run("return window.__hints")
            assert hints, "no drop hint was drawn during the drag"
            last = hints[-1]
            assert last == {"target": ids["btn"], "parent": ids["sec"], "index": 2, "zone": "edge-after"}, last
            after = s.run(f"return {STORE}.tree.elements.get(arguments[0]).children", ids["sec"])
            new_id = after[last["index"]]
            assert new_id not in before and s.run(f"return {STORE}.tree.elements.get(arguments[0]).type", new_id) == "text"
            element_shown(s, new_id)
            # The new element was put into the page already shown, after the button, and has a box there.
            shown = in_frame(s, "const el = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]');"
                                "return {kept: window.__shownBeforeDrop === true, height: el.getBoundingClientRect().height,"
                                " previous: el.previousElementSibling.getAttribute('data-el-id')}", new_id)
            assert shown["kept"] and shown["height"] > 0 and shown["previous"] == ids["btn"], shown
            # The frame takes the pointer back once the drag has ended.
            s.wait_for(f"return document.querySelector(\"{ACTIVE_FRAME}\").style.pointerEvents === 'auto'")
            shot(h, "canvas-after-drop")
            # Undo takes the element away again, on the canvas too (the page is loaded whole for a removal).
            xdotool(h, "key", "ctrl+z")
            wait(s, f"return !{STORE}.tree.elements.has(arguments[0])", new_id)
            wait_in_frame(s, "return !document.querySelector('[data-el-id=\"' + arguments[0] + '\"]')"
                             " && !!document.querySelector('[data-el-id=\"' + arguments[1] + '\"]')", new_id, ids["btn"])
        finally:
            s.close()
    finally:
        h.stop_process(wm)


@test
def pointer_capture_holds_over_the_preview_frame(h):
    """Whether a captured pointer keeps reporting to the page while it passes over the sandboxed frame."""
    s, _ = h.session()
    try:
        canvas_ready(s)
        build_page(s)
        s.run("const grip = document.createElement('div'); grip.id = 'grip';"
              "grip.style.cssText = 'position:fixed;left:20px;bottom:120px;width:40px;height:40px;background:#f59e0b;z-index:99';"
              "window.__moves = []; window.__captured = null;"
              "grip.addEventListener('pointerdown', e => { grip.setPointerCapture(e.pointerId); window.__captured = grip.hasPointerCapture(e.pointerId); });"
              "grip.addEventListener('pointermove', e => { if (grip.hasPointerCapture(e.pointerId)) window.__moves.push([e.clientX, e.clientY]); });"
              "document.body.appendChild(grip);")
        ox, oy = screen_offset(h, s)
        g = s.run("const r = document.getElementById('grip').getBoundingClientRect(); return [r.left + 20, r.top + 20];")
        f = s.run(f"const r = document.querySelector(\"{ACTIVE_FRAME}\").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];")
        xdotool(h, "mousemove", int(ox + g[0]), int(oy + g[1]))
        xdotool(h, "mousedown", 1)
        for i in range(1, 11):
            xdotool(h, "mousemove", int(ox + g[0] + (f[0] - g[0]) * i / 10), int(oy + g[1] + (f[1] - g[1]) * i / 10))
            time.sleep(0.05)
        xdotool(h, "mouseup", 1)
        captured = s.run("return window.__captured")
        moves = s.run("return window.__moves")
        assert captured is True, captured
        assert moves and abs(moves[-1][0] - f[0]) < 3 and abs(moves[-1][1] - f[1]) < 3, moves[-3:]
    finally:
        s.close()


@test
def a_library_drop_with_a_missing_dependency_shows_the_offer(h):
    wm = h.start_window_manager()
    try:
        s, _ = h.session()
        try:
            canvas_ready(s)
            ids = build_page(s)
            element_shown(s, ids["sec"])
            payload = json.dumps({"snippetId": "map-embed-consent", "name": "Map with consent", "category": "media",
                                  "validationState": "unverified"})
            src = s.run(PALETTE_SOURCE.replace("'palette-entry'", "'library-card'"), payload)
            ox, oy = screen_offset(h, s)
            target = element_on_screen(h, s, ids["sec"], 0.5, 0.5)
            before = s.run(f"return {STORE}.tree.elements.size")
            real_drag(h, (int(ox + src[0]), int(oy + src[1])), target)
            s.wait_for("return !!document.querySelector('[data-testid=dependency-offer]') || "
                       "(document.querySelector('.canvas-refusal') || {}).textContent", timeout=60)
            refusal = s.run("const r = document.querySelector('.canvas-refusal'); return r && r.textContent")
            assert refusal is None, refusal
            text = s.run("return document.querySelector('[data-testid=dependency-offer]').textContent")
            assert "Map with consent needs something this page does not carry yet." in text, text
            assert "needs the library record Cookie consent banner (cookie-consent-banner)" in text, text
            assert s.run(f"return {STORE}.tree.elements.size") == before
            shot(h, "canvas-offer")
            # Place anyway: the snippet lands in the section it was dropped on.
            s.run("Array.from(document.querySelectorAll('[data-testid=dependency-offer] button'))"
                  ".find(b => b.textContent === 'Place anyway').click();")
            wait(s, f"return {STORE}.tree.elements.get(arguments[0]).children.some("
                    f"c => {STORE}.tree.elements.get(c).snippetId === 'map-embed-consent')", ids["sec"])
            assert s.run("return !document.querySelector('[data-testid=dependency-offer]')")
        finally:
            s.close()
    finally:
        h.stop_process(wm)



@test
def a_real_library_card_dropped_with_a_missing_dependency_shows_the_offer(h):
    """The same drop as above, from a card of the library panel instead of an injected drag source."""
    wm = h.start_window_manager()
    try:
        s, _ = h.session()
        try:
            canvas_ready(s)
            ids = build_page(s)
            element_shown(s, ids["sec"])
            s._call("POST", f"/element/{s.find('#rail-tab-library')}/click", {})
            box = s.find("input[aria-label='Search snippets']")
            s._call("POST", f"/element/{box}/value", {"text": "map"})
            card = "[data-testid=library-card][data-snippet-id='map-embed-consent']"
            wait(s, f"const c = document.querySelector(\"{card}\"); if (!c) return null;"
                    "c.scrollIntoView({block: 'center'}); const r = c.querySelector('.library-card-where').getBoundingClientRect();"
                    "return [r.left + 30, r.top + r.height / 2];", timeout=60)
            time.sleep(0.3)
            src = s.run(f"const r = document.querySelector(\"{card} .library-card-where\").getBoundingClientRect();"
                        "return [r.left + 30, r.top + r.height / 2];")
            ox, oy = screen_offset(h, s)
            before = s.run(f"return {STORE}.tree.elements.size")
            real_drag(h, (int(ox + src[0]), int(oy + src[1])), element_on_screen(h, s, ids["sec"], 0.5, 0.5))
            s.wait_for("return !!document.querySelector('[data-testid=dependency-offer]') || "
                       "(document.querySelector('.canvas-refusal') || {}).textContent", timeout=60)
            refusal = s.run("const r = document.querySelector('.canvas-refusal'); return r && r.textContent")
            assert refusal is None, refusal
            text = s.run("return document.querySelector('[data-testid=dependency-offer]').textContent")
            assert "needs the library record Cookie consent banner (cookie-consent-banner)" in text, text
            assert s.run(f"return {STORE}.tree.elements.size") == before
            s.run("Array.from(document.querySelectorAll('[data-testid=dependency-offer] button'))"
                  ".find(b => b.textContent === 'Place anyway').click();")
            wait(s, f"return {STORE}.tree.elements.get(arguments[0]).children.some("
                    f"c => {STORE}.tree.elements.get(c).snippetId === 'map-embed-consent')", ids["sec"])
        finally:
            s.close()
    finally:
        h.stop_process(wm)


# A script on the previewed page (the site script) that forges every message that would change the editor, from
# the page itself and from a frame of its own, tries the command bridge with a keyed-looking message, then throws.
FORGER = r"""
(function () {
  var C = 'quindel-canvas';
  var forged = [
    {channel: C, kind: 'select', id: '%(btn)s', path: ['%(btn)s'], shift: false},
    {channel: C, kind: 'select', id: '%(btn)s', path: [], shift: false, token: 'guess'},
    {channel: C, kind: 'drop', x: 5, y: 5, id: '%(sec)s', path: [], rect: null, payload: '{"elementType":"button"}'},
    {channel: C, kind: 'natural-size', sizes: [{id: '%(img)s', naturalWidth: 999, naturalHeight: 111}]},
    {channel: C, kind: 'storage', op: 'set', key: 'forged', value: 'yes'}
  ];
  function fire(target) { forged.forEach(function (m) { target.postMessage(JSON.stringify(m), '*'); }); }
  window.__forgery = {bridge: 'not tried'};
  var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.marlix;
  if (h) {
    h.postMessage(JSON.stringify({key: 'AAAAAAAAAAAAAAAAAAAA', channel: 'command', name: 'app_info', args: {}}))
      .then(function (v) { window.__forgery.bridge = 'answered ' + v; },
            function (e) { window.__forgery.bridge = 'refused: ' + (e.message || e); });
  } else {
    window.__forgery.bridge = 'no handler';
  }
  setInterval(function () { fire(window.parent); fire(window.top); }, 200);
  var inner = document.createElement('iframe');
  inner.srcdoc = '<script>' + 'var f = ' + JSON.stringify(forged) + ';'
    + 'setInterval(function () { f.forEach(function (m) { parent.parent.postMessage(JSON.stringify(m), "*"); }); }, 200);'
    + '<\/script>';
  inner.style.display = 'none';
  document.body.appendChild(inner);
  // And the page's own script fails: the canvas must keep working all the same.
  throw new Error('The previewed page fails on purpose.');
})();
"""


@test
def a_forged_message_from_the_previewed_page_changes_nothing(h):
    s, _ = h.session()
    try:
        canvas_ready(s)
        ids = build_page(s)
        ids["img"] = s.run(f"return {STORE}.insertElement(arguments[0], 'image', 2)", ids["sec"])
        s.run(f"{STORE}.clearSelection()")
        s.run(f"{STORE}.setSiteScript(arguments[0])", FORGER % ids)
        wait_in_frame(s, "return !!window.__forgery && window.__forgery.bridge !== 'not tried'")
        before = s.run(f"const st = {STORE}; return [st.tree.elements.size, st.selection, st.changeCount,"
                       " JSON.stringify(st.tree.elements.get(arguments[0]).props)]", ids["img"])
        time.sleep(3.0)  # fifteen rounds of forgeries
        after = s.run(f"const st = {STORE}; return [st.tree.elements.size, st.selection, st.changeCount,"
                      " JSON.stringify(st.tree.elements.get(arguments[0]).props)]", ids["img"])
        assert after == before, (before, after)
        assert before[1] == [], before
        assert "forged" not in s.run("return window.__marlixAutomation.previewStorage()")
        bridge = in_frame(s, "return window.__forgery.bridge")
        # The frame has no door to the host at all: the handler lives in the shell's own world of the top frame.
        assert bridge == "no handler", bridge
        # The real pointer still selects through the same frame.
        x, y = element_on_screen(h, s, ids["btn"])
        xdotool(h, "mousemove", x, y)
        xdotool(h, "click", 1)
        s.wait_for(f"return JSON.stringify({STORE}.selection) === JSON.stringify([\"{ids['btn']}\"])")
        assert s.run("return document.title") == "Marlix!"
        assert s.run("return !document.querySelector('.canvas-note')")
    finally:
        s.close()
