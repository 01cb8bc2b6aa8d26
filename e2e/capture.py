"""End-to-end tests of capture and authoring in the real window: an element on the canvas saved as a snippet from
the properties panel, found in the library as the user's own and dragged with the real pointer onto another page;
an element written by hand in the authoring dialog, rendered in isolation by the real browser, saved and placed.
Screenshots go to $MARLIX_E2E_SHOTS when it is set."""
import json
import os

from canvas import (STORE, build_page, canvas_ready, element_on_screen, element_shown, real_drag, shot, wait,
                    wait_in_frame)
from frame import click_button
from library import card_on_screen, cards_after, open_library, search
from properties import click_on_canvas, show_properties

TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


def npm_env():
    # The machine's npm cache holds the pinned browser driver from its set-up: the install runs offline from it.
    return {"npm_config_cache": os.path.join(os.environ.get("HOME", "/root"), ".npm"), "npm_config_offline": "true",
            "npm_config_update_notifier": "false"}


def install_render_tools(s):
    """The managed browser driver and Debian's Chromium set up through the host's own install commands, as the
    import dialog does; the isolation render launches that browser."""
    for command in ("import_install_dembrandt", "import_install_browser"):
        r = s.run_async("window.__MARLIX_SHELL__.invoke(arguments[0], {})"
                        ".then(v => done({ok: v === undefined ? null : v}), e => done({err: String(e)}));",
                        command, timeout=900)
        assert "ok" in r, (command, r)


def dialog(label):
    return f"document.querySelector('[role=dialog][aria-label=\"{label}\"]')"


def on_top(s, label):
    """Whether the dialog is what the window shows at its own middle: not clipped by a panel, nor under one."""
    return s.run(f"const d = {dialog(label)}; const r = d.getBoundingClientRect();"
                 "const hit = document.elementFromPoint(r.left + r.width / 2, r.top + Math.min(r.height / 2, 40));"
                 "return r.width > 300 && !!hit && d.contains(hit);")


def type_into(s, css, text):
    """Selects what the field holds and types `text` over it with real key events."""
    el = s.find(css)
    s.run("const f = document.querySelector(arguments[0]); f.focus(); f.select();", css)
    s._call("POST", f"/element/{el}/value", {"text": text})
    wait(s, "return document.querySelector(arguments[0]).value === arguments[1]", css, text, timeout=20)


def field(dialog_label, label):
    """The control of the dialog's field whose visible label is `label`."""
    return f"[role=dialog][aria-label=\"{dialog_label}\"] [data-e2e-field=\"{label}\"]"


def mark_fields(s, dialog_label):
    # Labels wrap their control; a data attribute gives each a selector WebDriver can find.
    s.run("const d = document.querySelector(`[role=dialog][aria-label=\"${arguments[0]}\"]`);"
          "for (const l of d.querySelectorAll('label.capture-field')) {"
          " const c = l.querySelector('input, textarea, select'); if (c) c.dataset.e2eField = l.querySelector('span').textContent; }",
          dialog_label)


def saved_store(s):
    """The user's stored snippets as [id, name] pairs."""
    text = s.run("return localStorage.getItem('quindel.user-snippets')")
    return [[r["id"], r["name"]] for r in json.loads(text)["snippets"]] if text else []


def new_page_with_section(s, name):
    """Adds a page, shows it, and builds a section on it to drop onto; answers the section's id."""
    s.run(f"const st = {STORE}; const id = st.createPage(arguments[0]); st.switchPage(id);", name)
    wait(s, f"return {STORE}.site.pages.length >= 2 && {STORE}.activePageId !== 'home'")
    ids = build_page(s)
    element_shown(s, ids["sec"], timeout=120)
    return ids["sec"]


def drop_card(h, s, snippet_id, target):
    before = s.run(f"const st = {STORE}; return Array.from(st.tree.elements.values()).filter(e => e.snippetId === arguments[0]).length",
                   snippet_id)
    real_drag(h, card_on_screen(h, s, snippet_id), element_on_screen(h, s, target, 0.5, 0.5))
    placed = wait(s, f"const st = {STORE}; const p = Array.from(st.tree.elements.values()).filter(e => e.snippetId === arguments[0]);"
                     "return p.length > arguments[1] ? p[p.length - 1].id : null", snippet_id, before, timeout=60)
    element_shown(s, placed, timeout=120)
    return placed


@test
def an_element_captured_from_the_canvas_is_yours_in_the_library_and_placed_on_another_page(h):
    wm = h.start_window_manager()
    try:
        s, _ = h.session()
        try:
            canvas_ready(s)
            ids = build_page(s)
            element_shown(s, ids["sec"])
            click_on_canvas(h, s, ids["sec"])
            show_properties(s)
            scrolled = "return [...document.querySelectorAll('.rail, .rail-tabs, .canvas-column')].map(e => e.scrollTop)"
            # The panel builds a newly selected element's sections in a render that gives way: wait for the last.
            # Its cascade list opened makes the panel taller than its rail, which is then scrolled a little.
            wait(s, "return !!document.querySelector('.props-panel details.cascade-inspector')")
            s.run("document.querySelector('.props-panel details.cascade-inspector').open = true")
            wait(s, "return [...document.querySelectorAll('.rail-tabs')].some(e => e.scrollHeight > e.clientHeight + 40)")
            s.run("const p = [...document.querySelectorAll('.rail-tabs')].find(e => e.scrollHeight > e.clientHeight);"
                  "if (p) p.scrollTop = 40;")
            before = s.run(scrolled)
            assert any(before), before
            click_button(s, "Save as snippet")
            label = "Save this element to your library"
            s.wait_for(f"return !!{dialog(label)}", timeout=30)
            assert on_top(s, label)
            # Under the backdrop the canvas shows only its ground, so opening the dialog paints none of the page.
            under = "return [...document.querySelectorAll('.canvas-stage > *')].map(e => getComputedStyle(e).visibility)"
            assert s.run(under) and set(s.run(under)) == {"hidden"}, s.run(under)
            mark_fields(s, label)
            # The draft arrives inferred and checked: hooks from its styles, the gate's report, the Name focused.
            got = s.run(f"const d = {dialog(label)}; return [d.textContent, document.activeElement === d.querySelector('input')]")
            assert "Hooks found in the code" in got[0] and "syntax warning: javascript and php lint skipped" in got[0] and got[1], got
            type_into(s, field(label, "Name"), "Pricing band")
            type_into(s, field(label, "Description"), "A tinted band for a short offer.")
            # Saving waits for the check of the edited record.
            wait(s, f"const b = Array.from({dialog(label)}.querySelectorAll('button')).find(b => b.textContent === 'Save to library');"
                    "return !!b && !b.disabled", timeout=30)
            shot(h, "capture-dialog")
            click_button(s, "Save to library")
            s.wait_for(f"return {dialog(label)}.textContent.includes('Saved to your library. It stays there until you remove it.')")
            click_button(s, "Close")
            s.wait_for(f"return !{dialog(label)}")
            assert s.run("return getComputedStyle(document.querySelector(\"iframe.canvas-frame[data-active='true']\")).visibility") == "visible"
            # The columns behind it, whose scrollbars it hid, are where the user left them.
            assert s.run(scrolled) == before, (s.run(scrolled), before)
            stored = saved_store(s)
            assert len(stored) == 1 and stored[0][1] == "Pricing band" and stored[0][0].startswith("user-"), stored
            captured = stored[0][0]

            # The library finds it as the user's own, through the host's index.
            open_library(s)
            search(s, "Pricing band")
            cards_after(s, f"ids.includes('{captured}')")
            card = s.run("const c = document.querySelector(`[data-snippet-id='${arguments[0]}']`); return [c.dataset.origin, c.textContent]",
                         captured)
            assert card[0] == "user" and "Yours" in card[1], card
            shot(h, "capture-yours")

            # Placed on another page with the real pointer, it renders there.
            target = new_page_with_section(s, "Offers")
            search(s, "Pricing band")
            cards_after(s, f"ids.includes('{captured}')")
            drop_card(h, s, captured, target)
            shot(h, "capture-placed")
        finally:
            s.close()
    finally:
        h.stop_process(wm)


@test
def an_element_authored_in_the_dialog_renders_in_isolation_is_saved_and_placed(h):
    wm = h.start_window_manager()
    try:
        s, _ = h.session(extra_env=npm_env())
        try:
            canvas_ready(s)
            install_render_tools(s)
            ids = build_page(s)
            element_shown(s, ids["sec"])
            open_library(s)
            click_button(s, "New element")
            label = "Author a new element"
            s.wait_for(f"return !!{dialog(label)}", timeout=30)
            assert on_top(s, label)
            mark_fields(s, label)
            assert s.run("return document.activeElement && document.activeElement.tagName") == "TEXTAREA"
            type_into(s, field(label, "Markup"), '<div class="promo"><strong>Spring sale</strong></div>')
            s.run(f"Array.from({dialog(label)}.querySelectorAll('[role=tab]')).find(t => t.textContent === 'Style').click()")
            mark_fields(s, label)
            type_into(s, field(label, "Style"), ".promo { padding: 16px; color: #a03; }")
            s.run(f"Array.from({dialog(label)}.querySelectorAll('[role=tab]')).find(t => t.textContent === 'Details').click()")
            mark_fields(s, label)
            type_into(s, field(label, "Name"), "Spring promo")
            type_into(s, field(label, "Description"), "A short promotional line for a sale.")
            type_into(s, field(label, "Tags, comma separated"), "promo, sale")
            click_button(s, "Add a hook")
            wait(s, f"const b = Array.from({dialog(label)}.querySelectorAll('button')).find(b => b.textContent === 'Save to library');"
                    "return !!b && !b.disabled", timeout=30)

            # The isolation render runs the real browser on request and reports where it rendered.
            click_button(s, "Render in isolation")
            report = wait(s, f"const r = {dialog(label)}.querySelector('[aria-label=\"Render report\"]'); return r && r.textContent",
                          timeout=240)
            assert "The element rendered at" in report and "Rendered at: " in report, report
            shot(h, "author-rendered")

            click_button(s, "Save to library")
            s.wait_for(f"return {dialog(label)}.textContent.includes('Saved to your library. It is placeable straight away.')")
            click_button(s, "Close")
            s.wait_for(f"return !{dialog(label)}")
            # A new element's id follows its name and code.
            authored = [i for i, name in saved_store(s) if name == "Spring promo" and i.startswith("user-spring-promo-")]
            assert len(authored) == 1, saved_store(s)

            search(s, "Spring promo")
            cards_after(s, f"ids.includes('{authored[0]}')")
            placed = drop_card(h, s, authored[0], ids["sec"])
            text = wait_in_frame(s, "const e = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]'); return e && e.textContent",
                                 placed)
            assert "Spring sale" in text, text
            shot(h, "author-placed")
        finally:
            s.close()
    finally:
        h.stop_process(wm)
