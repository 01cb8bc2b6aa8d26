"""A first page: a person starts the application, builds a page from the palette and the library, renames a button
in the Properties panel, closes the window and starts again on the same data: everything is there, on the canvas
and in the files on disk."""
import json
import os
import time

from user import (ACTIVE_FRAME, STORE, click, click_at, element_on_screen, footer, in_frame, on_screen, press,
                  real_drag, screen_offset, shot, type_text, wait, wait_in_frame, xdotool)

LABEL = "Book a visit"
CARD = "hero-centered"


def page_file(data, page="home"):
    return os.path.join(data, "Tolvane", "projects", "default", "pages", f"{page}.json")


def canvas_shown(s):
    """Waits, as a person waits, until the window shows the canvas with the page, and no splash over it."""
    s.wait_for("return !!window.__MARLIX_SHELL__ && document.readyState === 'complete'", timeout=120)
    s.wait_for(f"const f = document.querySelector(\"{ACTIVE_FRAME}\");"
               "return !!f && (f.getAttribute('src') || '').startsWith('mxpreview://localhost/doc-')", timeout=120)
    s.wait_for("return !document.getElementById('splash')", timeout=60)


def dismiss_welcome(h, s):
    """The first start greets with the welcome; the person presses Escape."""
    if s.wait_for("return document.querySelector('.ui-welcome') ? 'shown' : 'none'", timeout=10) != "shown":
        return
    # A busy window can miss the first press (its listener not there yet, or the key gone elsewhere): again.
    for attempt in range(4):
        press(h, "Escape")
        try:
            s.wait_for("return !document.querySelector('.ui-welcome')", timeout=15)
            return
        except AssertionError:
            if attempt == 3:
                raise


def open_tab(h, s, tab):
    click(h, s, f"#rail-tab-{tab}")
    s.wait_for(f"return document.getElementById('rail-tab-{tab}').getAttribute('aria-selected') === 'true'", timeout=20)


def page_tree(s):
    """What the page holds, read to judge: each element's type, parent, snippet and props."""
    return s.run(f"const t = {STORE}.tree; return Object.fromEntries([...t.elements.values()].map(e => [e.id,"
                 " {type: e.type, parent: e.parentId ?? null, children: e.children, snippet: e.snippetId ?? null,"
                 " props: e.props ?? {}}]));")


def root_children(s):
    return s.run(f"const t = {STORE}.tree; return t.elements.get(t.root).children")


def new_ids(before, after):
    return [i for i in after if i not in before]


def build_a_page_close_and_find_it_again(h):
    wm = h.start_window_manager()
    try:
        s, data = h.session()
        try:
            canvas_shown(s)
            dismiss_welcome(h, s)

            # A section from the palette, by a press.
            open_tab(h, s, "elements")
            before = root_children(s)
            click(h, s, "[data-testid=palette-entry][data-element-type=section]")
            section = wait(s, f"const t = {STORE}.tree; const c = t.elements.get(t.root).children;"
                              "const fresh = c.filter(i => !arguments[0].includes(i));"
                              "return fresh.length === 1 && t.elements.get(fresh[0]).type === 'section' ? fresh[0] : null",
                           before)
            wait_in_frame(s, "const e = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]');"
                             "return !!e && e.getBoundingClientRect().height > 20", section)

            # A button dragged from the palette into the section with the real pointer.
            offset = screen_offset(h, s)
            start = on_screen(h, s, "[data-testid=palette-entry][data-element-type=button]", offset=offset)
            real_drag(h, start, element_on_screen(h, s, section, 0.5, 0.5))
            button = wait(s, f"const t = {STORE}.tree; return t.elements.get(arguments[0]).children"
                             ".find(c => t.elements.get(c).type === 'button') || null", section)
            wait_in_frame(s, "return !!document.querySelector('[data-el-id=\"' + arguments[0] + '\"]')", button)

            # A hero from the library: searched by typing, its card dragged onto the section.
            open_tab(h, s, "library")
            s.wait_for("const p = document.querySelector('[data-testid=library-panel]');"
                       "return !!p && p.dataset.status === 'ready'", timeout=60)
            click(h, s, "input[aria-label='Search snippets']")
            press(h, "ctrl+a")
            type_text(h, "centred hero")
            card = f"[data-testid=library-card][data-snippet-id='{CARD}'] .library-card-where"
            placed = (f"const t = {STORE}.tree; return t.elements.get(arguments[0]).children"
                      f".find(c => t.elements.get(c).snippetId === '{CARD}') || null")
            # The results settle (a search typed letter by letter reorders them) before the person reaches for the
            # card; a drag the page did not take is made again, as a person would.
            time.sleep(2.0)
            for attempt in range(3):
                s.wait_for(f"return !!document.querySelector(\"{card}\")", timeout=60)
                grab = on_screen(h, s, card, fx=0.1, offset=screen_offset(h, s))
                real_drag(h, grab, element_on_screen(h, s, section, 0.5, 0.3))
                try:
                    hero = wait(s, placed, section, timeout=30)
                    break
                except AssertionError:
                    if attempt == 2:
                        raise
            wait_in_frame(s, "return !!document.querySelector('[data-el-id=\"' + arguments[0] + '\"]')", hero)

            # The button picked on the canvas and renamed in the Properties panel, by keyboard.
            click_at(h, element_on_screen(h, s, button))
            wait(s, f"return JSON.stringify({STORE}.selection) === JSON.stringify([arguments[0]])", button, timeout=20)
            open_tab(h, s, "properties")
            click(h, s, "[data-testid=props-button-label]")
            press(h, "ctrl+a")
            type_text(h, LABEL)
            # The person looks at what they typed before leaving the field.
            wait(s, "const f = document.querySelector('[data-testid=props-button-label]');"
                    "return f === document.activeElement && f.value === arguments[0]", LABEL, timeout=30)
            press(h, "Tab")
            wait_in_frame(s, "const e = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]');"
                             "return !!e && e.textContent.trim() === arguments[1]", button, LABEL)
            shot(h, "journey-first-page-built")
            built = page_tree(s)
            s.wait_for("const f = document.querySelector('.app-footer'); return !!f && f.textContent === 'Autosaved to disk.'",
                       timeout=60)

            # The person closes the window as anyone does (the window manager's close, Alt+F4), and it goes.
            xdotool(h, "mousemove", *on_screen(h, s, ".app-footer", offset=screen_offset(h, s)))
            press(h, "alt+F4")
            gone = time.time() + 60
            while xdotool_windows(h) and time.time() < gone:
                time.sleep(0.2)
            assert not xdotool_windows(h), "the window did not close on Alt+F4"
        finally:
            s.close()

        # On disk: the page holds what was built.
        saved = json.load(open(page_file(data)))
        on_disk = saved["elements"]
        for element_id in (section, button, hero):
            assert element_id in on_disk, (element_id, sorted(on_disk))
        assert on_disk[button]["props"].get("label") == LABEL, on_disk[button]
        assert on_disk[hero].get("snippetId") == CARD, on_disk[hero]
        assert on_disk[section]["children"] == built[section]["children"], (on_disk[section], built[section])

        # Started again on the same data: the canvas shows the same page.
        s, _ = h.session(data_home=data)
        try:
            canvas_shown(s)
            again = page_tree(s)
            assert again == built, {k: (built.get(k), again.get(k)) for k in set(built) | set(again)
                                    if built.get(k) != again.get(k)}
            wait_in_frame(s, "const e = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]');"
                             "return !!e && e.textContent.trim() === arguments[1]", button, LABEL)
            for element_id in (section, hero):
                wait_in_frame(s, "const e = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]');"
                                 "return !!e && e.getBoundingClientRect().height > 0", element_id)
            order = in_frame(s, "return [...document.querySelectorAll('[data-el-id]')].map(e => e.getAttribute('data-el-id'))"
                                ".filter(i => arguments[0].includes(i))", built[section]["children"])
            assert order == built[section]["children"], (order, built[section]["children"])
            assert footer(s) != "Not autosaving", footer(s)
            shot(h, "journey-first-page-reopened")
        finally:
            s.close()
    finally:
        h.stop_process(wm)


def xdotool_windows(h):
    return [w for w in xdotool_search(h) if w]


def xdotool_search(h):
    import subprocess
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Marlix!$"], env=h.driver_env,
                       capture_output=True, text=True, timeout=30)
    return r.stdout.split()


JOURNEYS = [build_a_page_close_and_find_it_again]
