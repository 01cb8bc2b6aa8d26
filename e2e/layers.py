"""End-to-end tests of the layers panel, the element palette and the page bar in the real window: a layer row
dragged with the real pointer reorders and Ctrl+Z restores the order, a drop onto the row's own descendant shows
the refusal, a palette entry dragged with the real pointer lands on the canvas, and pages are added, renamed
(refusing an empty, a spaces-only and a 10,000-character name) and deleted from the page bar, on disk too.
Screenshots go to $MARLIX_E2E_SHOTS when it is set."""
import json
import os
import time

from canvas import (STORE, build_page, canvas_ready, element_on_screen, element_shown, real_drag, screen_offset, shot,
                    wait, wait_in_frame, xdotool)
from frame import click, click_button, run_axe

TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


def show_tab(s, tab):
    s.run("document.getElementById(arguments[0]).click()", f"rail-tab-{tab}")
    s.wait_for("return document.getElementById(arguments[0]).getAttribute('aria-selected') === 'true'"
               .replace("arguments[0]", json.dumps(f"rail-tab-{tab}")))


def page_origin(h, s):
    """Where the page's (0, 0) is on the screen, from where a real pointer lands in the page (a window manager's
    title bar shifts the page below the window's own origin). Each visible window is tried, newest first: a window
    of an earlier session may still be closing."""
    return screen_offset(h, s)


def on_screen(h, s, css, fx=0.5, fy=0.5):
    """The screen point at (fx, fy) of the first element matching `css` in the window's own page."""
    ox, oy = page_origin(h, s)
    r = s.run("const e = document.querySelector(arguments[0]); e.scrollIntoView({block: 'nearest'});"
              "const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height];", css)
    return int(ox + r[0] + r[2] * fx), int(oy + r[1] + r[3] * fy)


def children(s, element_id):
    return s.run(f"return {STORE}.tree.elements.get(arguments[0]).children", element_id)


def compact(value):
    """JSON text as the page's JSON.stringify writes it."""
    return json.dumps(value, separators=(",", ":"))


def row_css(element_id):
    return f'[data-layer-id="{element_id}"]'


@test
def a_layer_row_dragged_with_the_real_pointer_reorders_and_ctrl_z_restores(h):
    wm = h.start_window_manager()
    try:
        s, _ = h.session()
        try:
            canvas_ready(s)
            ids = build_page(s)
            s.run(f"{STORE}.clearHistory()")
            show_tab(s, "layers")
            s.wait_for(f"return !!document.querySelector('{row_css(ids['btn'])}')")
            assert children(s, ids["sec"]) == [ids["txt"], ids["btn"]]
            # The button's row dropped on the top quarter of the text's row: it goes before the text.
            real_drag(h, on_screen(h, s, row_css(ids["btn"])), on_screen(h, s, row_css(ids["txt"]), 0.5, 0.12),
                      linger_shot="layers-dragging")
            wait(s, f"return JSON.stringify({STORE}.tree.elements.get(arguments[0]).children) === arguments[1]",
                 ids["sec"], compact([ids["btn"], ids["txt"]]))
            assert s.run("return !document.querySelector('[data-drop-zone]')"), "the hint stayed after the drop"
            wait_in_frame(s, "const s = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]');"
                             "return !!s && s.children[0] && s.children[0].getAttribute('data-el-id') === arguments[1]",
                          ids["sec"], ids["btn"])
            shot(h, "layers-reordered")
            # Ctrl+Z from the keyboard, with the focus outside any text field, takes the move back in one step.
            s.run("document.activeElement && document.activeElement.blur && document.activeElement.blur()")
            xdotool(h, "key", "ctrl+z")
            wait(s, f"return JSON.stringify({STORE}.tree.elements.get(arguments[0]).children) === arguments[1]",
                 ids["sec"], compact([ids["txt"], ids["btn"]]))
            assert s.run(f"return {STORE}.canUndo()") is False

            # The section dropped on the middle of its own child: refused with the tree's reason, nothing moves.
            before = s.run(f"return JSON.stringify({STORE}.tree.elements.get({STORE}.tree.root).children)")
            real_drag(h, on_screen(h, s, row_css(ids["sec"])), on_screen(h, s, row_css(ids["txt"]), 0.5, 0.5))
            alert = s.wait_for("const a = document.querySelector('.layers-panel [role=alert]'); return a && a.textContent")
            expected = s.run(f"return {STORE}.canNest(arguments[0], arguments[0]).refused", ids["sec"])
            assert alert == expected and alert, (alert, expected)
            assert s.run(f"return JSON.stringify({STORE}.tree.elements.get({STORE}.tree.root).children)") == before
            assert children(s, ids["sec"]) == [ids["txt"], ids["btn"]]
            assert s.run(f"return {STORE}.canUndo()") is False
            shot(h, "layers-refused")
        finally:
            s.close()
    finally:
        h.stop_process(wm)


@test
def a_palette_entry_dragged_with_the_real_pointer_lands_on_the_canvas(h):
    wm = h.start_window_manager()
    try:
        s, _ = h.session()
        try:
            canvas_ready(s)
            ids = build_page(s)
            element_shown(s, ids["btn"])
            show_tab(s, "elements")
            entry = '[data-testid=palette-entry][data-element-type=button]'
            s.wait_for(f"return !!document.querySelector('{entry}')")
            assert s.run("return document.querySelectorAll('[role=group][aria-label=\"Placeable elements\"] button').length") == 15
            before = children(s, ids["sec"])
            # Over the middle of the section: nested inside it, at its end.
            real_drag(h, on_screen(h, s, entry), element_on_screen(h, s, ids["sec"], 0.5, 0.6),
                      linger_shot="palette-dragging")
            wait(s, f"return {STORE}.tree.elements.get(arguments[0]).children.length === {len(before) + 1}", ids["sec"])
            new_id = children(s, ids["sec"])[-1]
            assert new_id not in before
            assert s.run(f"return {STORE}.tree.elements.get(arguments[0]).type", new_id) == "button"
            element_shown(s, new_id)
            # A press appends to the page instead.
            root_before = s.run(f"return {STORE}.tree.elements.get({STORE}.tree.root).children.length")
            click(s, '[data-testid=palette-entry][data-element-type=text]')
            wait(s, f"return {STORE}.tree.elements.get({STORE}.tree.root).children.length === {root_before + 1}")
            shot(h, "palette-dropped")
        finally:
            s.close()
    finally:
        h.stop_process(wm)


def page_names(s):
    return s.run(f"return {STORE}.site.pages.map(p => p.name)")


def menu_of(page_name):
    return f'[aria-label="Actions for page {page_name}"]'


def rename_to(s, page_name, text):
    """Opens the page's rename form, types the text into the field through the real keyboard, saves, and answers
    the refusal shown (or None)."""
    field = s.find('.page-menu-popover input')
    # Select all and erase with the keyboard, so the field's own input events clear the draft.
    s._call("POST", f"/element/{field}/value", {"text": "\ue009a\ue009\ue003"})
    assert s.run("return document.querySelector('.page-menu-popover input').value") == ""
    if len(text) > 40:
        # Typing ten thousand keys one by one takes minutes; the rest goes in as one insertion, as a paste does.
        s._call("POST", f"/element/{field}/value", {"text": text[:10]})
        s.run("document.querySelector('.page-menu-popover input').focus();"
              "document.execCommand('insertText', false, arguments[0])", text[10:])
    elif text:
        s._call("POST", f"/element/{field}/value", {"text": text})
    click_button(s, "Save name")
    time.sleep(0.3)
    return s.run("const a = document.querySelector('.page-menu-popover [role=alert]'); return a && a.textContent")


@test
def pages_are_added_renamed_and_deleted_from_the_page_bar(h):
    s, data = h.session()
    try:
        canvas_ready(s)
        s.wait_for("return !!document.querySelector('nav[aria-label=Pages]')")
        first = page_names(s)
        assert len(first) == 1, first
        click(s, "button.page-add")
        s.wait_for(f"return {STORE}.site.pages.length === 2")
        assert page_names(s) == [first[0], "Page"], page_names(s)
        click(s, menu_of("Page"))
        click_button(s, "Rename…")
        s.wait_for("return document.activeElement && document.activeElement.closest('.page-menu-popover') !== null")
        site_before = s.run(f"return JSON.stringify({STORE}.site)")
        long_name = "n" * 10_000
        for typed, sentence in (("", "A page name must not be empty."),
                                ("     ", "A page name must not be empty."),
                                (long_name, "A page name must be at most 200 characters.")):
            refusal = rename_to(s, "Page", typed)
            assert refusal == sentence, (len(typed), refusal)
            assert s.run(f"return JSON.stringify({STORE}.site)") == site_before
            # The draft stays for correction.
            assert s.run("return document.querySelector('.page-menu-popover input').value") == typed
        shot(h, "pages-refused")
        assert rename_to(s, "Page", "  Team page ") is None
        s.wait_for(f"return {STORE}.site.pages[1].name === 'Team page'")
        page_id = s.run(f"return {STORE}.site.pages[1].id")
        # Switch to the page, put something on it, and wait until both are on disk.
        s.run("document.activeElement.blur()")
        click_button(s, "Team page")
        s.wait_for(f"return {STORE}.activePageId === arguments[0]".replace("arguments[0]", json.dumps(page_id)))
        s.run(f"{STORE}.insertElement({STORE}.tree.root, 'text', 0)")
        page_file = os.path.join(data, "Tolvane", "projects", "default", "pages", f"{page_id}.json")
        site_file = os.path.join(data, "Tolvane", "projects", "default", "site.json")
        deadline = time.time() + 60
        while time.time() < deadline and not (os.path.exists(page_file) and
                                              "Team page" in open(site_file, encoding="utf-8").read()):
            time.sleep(0.2)
        assert os.path.exists(page_file), page_file
        site = json.load(open(site_file, encoding="utf-8"))
        assert [p["name"] for p in site["pages"]] == [first[0], "Team page"], site["pages"]
        shot(h, "pages-renamed")

        if s.run(f"return document.querySelector('{menu_of('Team page')}').getAttribute('aria-expanded')") != "true":
            click(s, menu_of("Team page"))
        click_button(s, "Delete")
        text = s.wait_for("const d = document.querySelector('[role=alertdialog][aria-label=\"Confirm page deletion\"]');"
                          " return d && d.textContent")
        assert "Delete “Team page”? It holds one element, and its version history goes with it. This cannot be undone." in text, text
        shot(h, "pages-confirm")
        click_button(s, "Delete it")
        s.wait_for(f"return {STORE}.site.pages.length === 1")
        assert s.run(f"return {STORE}.activePageId") == "home"
        deadline = time.time() + 60
        while time.time() < deadline and os.path.exists(page_file):
            time.sleep(0.2)
        assert not os.path.exists(page_file), "the deleted page's file is still on disk"
        deadline = time.time() + 60
        while time.time() < deadline and "Team page" in open(site_file, encoding="utf-8").read():
            time.sleep(0.2)
        assert [p["name"] for p in json.load(open(site_file, encoding="utf-8"))["pages"]] == first
        # The last page cannot be deleted.
        click(s, menu_of(first[0]))
        assert s.run("const b = [...document.querySelectorAll('.page-menu-item')].find(b => b.textContent === 'Delete');"
                     " return [b.disabled, b.title]") == [True, "The last page cannot be deleted; a site is at least one page."]
    finally:
        s.close()


@test
def the_layers_panel_its_menu_and_the_contrast_report_have_no_serious_accessibility_finding(h):
    s, _ = h.session()
    try:
        canvas_ready(s)
        ids = build_page(s)
        s.run(f"{STORE}.setStyle(arguments[0], {{'color': '#939494', 'background-color': '#ffffff'}})", ids["txt"])
        show_tab(s, "layers")
        s.wait_for(f"return !!document.querySelector('{row_css(ids['btn'])}')")
        click(s, f'[aria-label="Actions for {s.run(f"return {STORE}.tree.elements.get(arguments[0]).name", ids["btn"])}"]')
        s.wait_for("return !!document.querySelector('.element-menu-popover')")
        show_contrast = "document.getElementById('rail-tab-contrast').click()"
        s.run(show_contrast)
        s.wait_for("return !!document.querySelector('.contrast-finding')")
        # The canvas's own selection label is outside these panels.
        s.run(f"{STORE}.clearSelection()")
        s.wait_for("return !document.querySelector('.canvas-selection-name')")
        found = run_axe(s)
        assert found == [], found
        folder = os.environ.get("MARLIX_E2E_SHOTS")
        if folder:
            os.makedirs(folder, exist_ok=True)
            s.screenshot(os.path.join(folder, "layers-menu-and-contrast.png"))
    finally:
        s.close()
