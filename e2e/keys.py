"""End-to-end tests of the editor's keys after a real click in the canvas, with the real keyboard and pointer
(xdotool): the focus is then inside the sandboxed preview frame, whose guard hands the editor's own keys on.
Undo, redo, an arrow nudge, Escape with two selected and Ctrl+S with the history open each do what they do
elsewhere in the window, once; a field of the page keeps its own typing; a page that cancels and stops every key
starves nothing; a held key and a burst of clicks between the canvas and the panels commit nothing twice; an arrow
held on a resize handle of a large page widens the element at every press; and a
connector's far end dropped on a nested element re-points the binding to that element."""
import time

from canvas import (STORE, build_page, canvas_ready, element_on_screen, element_shown, in_frame, page_shown, screen_offset,
                    shot, wait, wait_in_frame, xdotool)

from bindings import bindings_of, by_label, by_text, draw_connector  # noqa: E402
from bindings import on_screen as bindings_on_screen  # noqa: E402

TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


def click_at(h, point, shift=False):
    xdotool(h, "mousemove", *point)
    time.sleep(0.15)
    if shift:
        xdotool(h, "keydown", "shift")
    xdotool(h, "click", 1)
    if shift:
        xdotool(h, "keyup", "shift")
    time.sleep(0.1)


def key(h, combo):
    xdotool(h, "key", "--clearmodifiers", combo)
    time.sleep(0.1)


def on_screen(h, s, css, fx=0.5, fy=0.5):
    ox, oy = screen_offset(h, s)
    r = wait(s, "const el = document.querySelector(arguments[0]); if (!el) return null;"
                "const r = el.getBoundingClientRect(); return r.width > 0 ? [r.left, r.top, r.width, r.height] : null;",
             css)
    return int(ox + r[0] + r[2] * fx), int(oy + r[1] + r[3] * fy)


def steps(s):
    return s.run(f"const st = {STORE}; return [st.past.length, st.future.length]")


def style_of(s, element_id, prop):
    return s.run(f"const e = {STORE}.tree.elements.get(arguments[0]); return e && e.style ? (e.style[arguments[1]] ?? null) : null",
                 element_id, prop)


def selection(s):
    return s.run(f"return {STORE}.selection")


def focus_in_frame(s):
    return s.run("const a = document.activeElement; return !!a && a.tagName === 'IFRAME'")


def count_keys(s):
    """Counts, on both sides, the key presses the frame hears and the keys the editor is handed."""
    s.run("window.__handed = []; window.addEventListener('keydown', e => {"
          " if (e.target instanceof HTMLIFrameElement) window.__handed.push(e.key); }, true);")
    in_frame(s, "window.__pressed = []; window.addEventListener('keydown', e => {"
                " if (e.isTrusted) window.__pressed.push(e.key); }, true); return true;")


@test
def keys_after_a_click_in_the_canvas_do_what_they_do_elsewhere_once(h):
    with h.windowed_session() as s:
        ids = page_shown(s)
        s.run(f"{STORE}.clearSelection()")
        count_keys(s)

        # Undo and redo: an edit, a click on the canvas, then Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z.
        s.run(f"{STORE}.setStyle(arguments[0], {{'background-color': 'rgb(255, 200, 0)'}})", ids["sec"])
        click_at(h, element_on_screen(h, s, ids["txt"]))
        wait(s, f"return JSON.stringify({STORE}.selection) === JSON.stringify([arguments[0]])", ids["txt"])
        assert focus_in_frame(s)
        before = steps(s)
        key(h, "ctrl+z")
        wait(s, f"return {STORE}.future.length === arguments[0] + 1", before[1])
        assert style_of(s, ids["sec"], "background-color") != "rgb(255, 200, 0)"
        assert steps(s) == [before[0] - 1, before[1] + 1], (before, steps(s))
        key(h, "ctrl+y")
        wait(s, f"return {STORE}.future.length === arguments[0]", before[1])
        assert style_of(s, ids["sec"], "background-color") == "rgb(255, 200, 0)"
        key(h, "ctrl+z")
        wait(s, f"return {STORE}.future.length === arguments[0] + 1", before[1])
        key(h, "ctrl+shift+z")
        wait(s, f"return {STORE}.future.length === arguments[0]", before[1])
        assert steps(s) == before, (before, steps(s))
        assert style_of(s, ids["sec"], "background-color") == "rgb(255, 200, 0)"

        # An arrow nudges the selection's handle: one step per press, the first handed on, the next at the handle.
        # (Measured first: entering the frame from the test moves the focus.)
        width = in_frame(s, "return document.querySelector('[data-el-id=\"' + arguments[0] + '\"]').getBoundingClientRect().width", ids["btn"])
        point = element_on_screen(h, s, ids["btn"])
        click_at(h, point)
        wait(s, f"return JSON.stringify({STORE}.selection) === JSON.stringify([arguments[0]])", ids["btn"])
        wait(s, "return !!document.querySelector('.selection-handle[data-handle=se]')")
        assert focus_in_frame(s)
        before = steps(s)
        key(h, "Right")
        wait(s, f"return {STORE}.past.length === arguments[0] + 1", before[0])
        assert s.run("return document.activeElement && document.activeElement.dataset.handle") == "se"
        key(h, "Right")
        wait(s, f"return {STORE}.past.length === arguments[0] + 2", before[0])
        wait_in_frame(s, "return Math.abs(document.querySelector('[data-el-id=\"' + arguments[0] + '\"]').getBoundingClientRect().width"
                         " - arguments[1]) < 0.6", ids["btn"], width + 2)
        shot(h, "keys-arrow-nudged")

        # Escape with two selected clears the selection; with one it leaves it.
        click_at(h, element_on_screen(h, s, ids["txt"]))
        click_at(h, element_on_screen(h, s, ids["btn"], 0.3, 0.3), shift=True)
        wait(s, f"return {STORE}.selection.length === 2")
        assert focus_in_frame(s)
        before = steps(s)
        key(h, "Escape")
        wait(s, f"return {STORE}.selection.length === 0")
        click_at(h, element_on_screen(h, s, ids["txt"]))
        wait(s, f"return {STORE}.selection.length === 1")
        key(h, "Escape")
        time.sleep(0.5)
        assert selection(s) == [ids["txt"]]
        assert steps(s) == before

        # Ctrl+S with the history closed leaves the keystroke alone; with it open it saves one version.
        key(h, "ctrl+s")
        time.sleep(0.5)
        assert not s.run("return !!document.querySelector('[role=dialog]')")
        click_at(h, on_screen(h, s, ".menubar [role=menuitem]"))
        wait(s, "return Array.from(document.querySelectorAll('[role=menuitem]')).some(e => /Version history/.test(e.textContent))")
        s.run("window.__historyItem = Array.from(document.querySelectorAll('[role=menuitem]')).find(e => /Version history/.test(e.textContent));"
              "window.__historyItem.setAttribute('data-keys-test', 'history');")
        click_at(h, on_screen(h, s, "[data-keys-test=history]"))
        wait(s, "return !!document.querySelector('.versions-save-button')")
        rows = "const l = document.querySelector('.versions-list'); return l ? Number(l.getAttribute('aria-rowcount')) : 0"
        # Something new to save (a version of the same bytes as the last is not made again).
        s.run(f"{STORE}.setStyle(arguments[0], {{'color': 'rgb(1, 2, 3)'}})", ids["txt"])
        before = s.run(rows)
        key(h, "ctrl+s")
        wait(s, rows.replace("return l ?", "return (l ?") + ") === arguments[0] + 1", before)
        time.sleep(1)
        assert s.run(rows) == before + 1
        shot(h, "keys-version-saved")
        key(h, "Escape")
        wait(s, "return !document.querySelector('[role=dialog]')")

        # Every key the frame heard was handed on once, and none twice.
        pressed = in_frame(s, "return window.__pressed")
        handed = s.run("return window.__handed")
        assert handed == [k for k in pressed if k not in ("Control", "Shift")], (pressed, handed)


@test
def a_page_field_keeps_its_typing_and_a_page_that_stops_every_key_starves_no_shortcut(h):
    with h.windowed_session() as s:
        canvas_ready(s)
        ids = build_page(s)
        # The page's own field, and a script that cancels and stops every key it can reach.
        s.run(f"const st = {STORE}; st.setSiteScript(arguments[0]);",
              "const f = document.createElement('input'); f.id = 'page-field'; f.style.cssText = 'position:fixed;left:8px;top:8px;width:200px;height:28px;z-index:9';"
              "document.body.appendChild(f);"
              "window.__pageKeys = 0; window.addEventListener('keydown', e => { window.__pageKeys++;"
              " if (e.target !== f) { e.preventDefault(); e.stopImmediatePropagation(); } }, true);"
              "document.addEventListener('keydown', e => { if (e.target !== f) { e.preventDefault(); e.stopPropagation(); } }, true);")
        wait_in_frame(s, "return !!document.getElementById('page-field')")
        element_shown(s, ids["btn"])
        count_keys(s)

        # Outside the field, the page cancels and stops every key, and the editor's keys still work once each.
        click_at(h, element_on_screen(h, s, ids["txt"]))
        wait(s, f"return JSON.stringify({STORE}.selection) === JSON.stringify([arguments[0]])", ids["txt"])
        s.run(f"{STORE}.setStyle(arguments[0], {{'color': 'rgb(200, 0, 0)'}})", ids["txt"])
        before = steps(s)
        key(h, "ctrl+z")
        wait(s, f"return {STORE}.past.length === arguments[0] - 1", before[0])
        key(h, "ctrl+y")
        wait(s, f"return {STORE}.past.length === arguments[0]", before[0])
        time.sleep(0.5)
        assert steps(s) == before, (before, steps(s))
        assert s.run("return window.__handed") == ["z", "y"]
        s.run("window.__handed = []")
        # Typing, Ctrl+Z and an arrow in the page's field stay the page's. (A later click on an element of the
        # page leaves that field focused in this engine, so its keys stay the page's until the focus moves.)
        ox, oy = screen_offset(h, s)
        frame = s.run("const r = document.querySelector(\"iframe.canvas-frame[data-active='true']\").getBoundingClientRect(); return [r.left, r.top];")
        zoom = s.run(f"return {STORE}.canvasZoom")
        # The field's right part: its left part lies under the selected text's menu and tools, drawn above it.
        field = (int(ox + frame[0] + 180 * zoom), int(oy + frame[1] + 22 * zoom))
        before = steps(s)
        click_at(h, field)
        xdotool(h, "type", "--delay", "30", "hello")
        key(h, "ctrl+z")
        key(h, "Left")
        key(h, "Escape")
        time.sleep(0.5)
        typed = in_frame(s, "return document.getElementById('page-field').value")
        assert typed in ("hello", ""), typed  # the field's own undo may take the typing back; the editor's may not
        assert steps(s) == before, (before, steps(s))
        assert s.run("return window.__handed") == []

        assert in_frame(s, "return window.__pageKeys") > 0


@test
def a_held_key_and_a_burst_of_clicks_between_canvas_and_panels_commit_nothing_twice(h):
    with h.windowed_session() as s:
        ids = page_shown(s)
        count_keys(s)
        # Two selected, then Escape held for ten seconds on the canvas: cleared, nothing written.
        click_at(h, element_on_screen(h, s, ids["txt"]))
        click_at(h, element_on_screen(h, s, ids["btn"], 0.3, 0.3), shift=True)
        wait(s, f"return {STORE}.selection.length === 2")
        before = steps(s)
        xdotool(h, "keydown", "Escape")
        time.sleep(10)
        xdotool(h, "keyup", "Escape")
        wait(s, f"return {STORE}.selection.length === 0")
        assert steps(s) == before, (before, steps(s))
        pressed = [k for k in in_frame(s, "return window.__pressed") if k == "Escape"]
        handed = [k for k in s.run("return window.__handed") if k == "Escape"]
        assert len(pressed) >= 1 and len(handed) == len(pressed), (len(pressed), len(handed))

        # 500 clicks, in turn on the canvas and on the layers' tab: the editor still answers, and one undo takes
        # back exactly one step.
        canvas_point = element_on_screen(h, s, ids["txt"])
        panel_point = on_screen(h, s, "#rail-tab-layers")
        for _ in range(10):
            args = []
            for _ in range(25):
                args += ["mousemove", *canvas_point, "click", "1", "mousemove", *panel_point, "click", "1"]
            xdotool(h, *args)
        wait(s, f"return JSON.stringify({STORE}.selection) === JSON.stringify([arguments[0]])", ids["txt"])
        s.run(f"{STORE}.setStyle(arguments[0], {{'color': 'rgb(0, 120, 0)'}})", ids["txt"])
        click_at(h, canvas_point)
        before = steps(s)
        key(h, "ctrl+z")
        wait(s, f"return {STORE}.past.length === arguments[0] - 1", before[0])
        time.sleep(0.5)
        assert steps(s) == [before[0] - 1, before[1] + 1], (before, steps(s))
        shot(h, "keys-after-burst")


@test
def an_arrow_held_on_a_resize_handle_of_a_large_page_widens_the_element_at_every_press(h):
    with h.windowed_session() as s:
        ids = page_shown(s)
        # A large page behind the element: each press's edit then reaches the frame before the render of the
        # press before it has finished, the order in which the handle once lost its focus after a few presses.
        last = s.run(f"const st = {STORE}; st.beginGesture('many');"
                     "const sec = st.insertElement(st.tree.root, 'section', 1); let last = null;"
                     "for (let i = 0; i < 1500; i++) last = st.insertElement(sec, 'text', i);"
                     "st.endGesture(); return last;")
        element_shown(s, last, timeout=300)
        # The canvas scrolled to what was just added: back to the button, as a person would scroll.
        time.sleep(1.0)
        in_frame(s, "document.querySelector('[data-el-id=\"' + arguments[0] + '\"]').scrollIntoView({block: 'center'}); return true", ids["btn"])
        time.sleep(1.0)
        click_at(h, element_on_screen(h, s, ids["btn"]))
        wait(s, f"return JSON.stringify({STORE}.selection) === JSON.stringify([arguments[0]])", ids["btn"])
        handle = on_screen(h, s, ".selection-handle[data-handle='e']")
        click_at(h, handle)
        focused = "const e = document.activeElement; return !!e && e.dataset.handle === 'e'"
        wait(s, focused)
        time.sleep(1.0)
        before = steps(s)[0]
        presses = 60
        xdotool(h, "key", "--repeat", str(presses), "--repeat-delay", "33", "Right")
        # Every press an edit of its own, however long a busy window takes to follow them; a handle that lost
        # the focus takes no more, so the wait ends once it has stood still with the focus gone.
        deadline, still_since, seen = time.time() + 180, time.time(), None
        while time.time() < deadline and steps(s)[0] != before + presses:
            now_seen = steps(s)[0]
            if now_seen != seen:
                seen, still_since = now_seen, time.time()
            elif not s.run(focused) and time.time() - still_since > 10:
                break
            time.sleep(1.0)
        where = s.run("const e = document.activeElement; return e ? e.outerHTML.slice(0, 120) : null")
        assert steps(s)[0] == before + presses, (before, steps(s), where)
        assert s.run(focused), where
        shot(h, "keys-held-arrow-on-handle")


@test
def a_connector_far_end_dropped_on_a_nested_element_targets_that_element(h):
    with h.windowed_session() as s:
        ids = page_shown(s)
        # The binding is drawn as a user draws it: the arrow tool, from the button to the section around it.
        name = s.run(f"return {STORE}.tree.elements.get(arguments[0]).name", ids["btn"])
        draw_connector(h, s, name, ids["sec"])
        offer = "Show or hide an element. From the curated library"
        wait(s, by_label(offer), timeout=60)
        click_at(h, bindings_on_screen(h, s, by_label(offer)))
        wait(s, "return !document.querySelector('[data-testid=action-menu]')")
        binding = bindings_of(s)
        assert len(binding) == 1 and binding[0]["targets"] == [ids["sec"]], binding
        click_at(h, bindings_on_screen(h, s, by_text(".toolbar button", "Select")))
        wait(s, "return document.querySelector('[data-testid=binding-layer]').dataset.tool === 'select'")
        wait(s, "return document.querySelectorAll('[data-testid=binding-layer] [role=option]').length === 1")
        # Choose it from the keyboard: the connectors are one listbox.
        s.run("document.querySelector('[data-testid=binding-layer] [role=listbox]').focus()")
        key(h, "Down")
        handle = "[aria-label='Drag the far end of this connector onto another element to re-point it']"
        start = on_screen(h, s, handle)
        end = element_on_screen(h, s, ids["txt"], 0.5, 0.5)
        xdotool(h, "mousemove", *start)
        time.sleep(0.2)
        xdotool(h, "mousedown", 1)
        for i in range(1, 21):
            xdotool(h, "mousemove", start[0] + (end[0] - start[0]) * i // 20, start[1] + (end[1] - start[1]) * i // 20)
            time.sleep(0.04)
        # Every element is measured for the drop, the text nested in the section among them.
        wait(s, "return Array.from(document.querySelectorAll('[data-testid=binding-layer]')).length > 0")
        time.sleep(0.5)
        xdotool(h, "mouseup", 1)
        wait(s, f"const st = {STORE}; for (const el of st.tree.elements.values())"
                " for (const b of (el.bindings || [])) if (b.targets[0] !== arguments[0]) return true;"
                " return false;", ids["sec"])
        targets = [b["targets"] for b in bindings_of(s)]
        assert targets == [[ids["txt"]]], (binding, targets)
        shot(h, "keys-repointed")
