"""The element menu on the canvas: a person clicks a text on the page, opens the menu drawn beside it, duplicates it,
and takes the duplicate back with Ctrl+Z; then does the same by keyboard alone from the canvas (Shift+F10, the
arrows, Enter). Judged on the canvas, on the toolbar's step count, and in the page file after the autosave."""
import json
import time

from first_page import canvas_shown, dismiss_welcome, open_tab, page_file
from user import (ACTIVE_FRAME, STORE, click, click_at, element_on_screen, in_frame, press, screen_offset, shot,
                  wait, wait_in_frame)

# Elements of the page that hold no other element and show the text.
SHOWN_WITH = ("return [...document.querySelectorAll('[data-el-id]')].filter(e => !e.querySelector('[data-el-id]')"
              " && e.getBoundingClientRect().height > 0 && e.textContent.trim() === arguments[0])")
TRIGGER = "[data-testid=selection-element-menu] .element-menu-trigger"
POPOVER = ".element-menu-popover[role=menu]"


def depth(s):
    """What the toolbar says about the history, as the person reads it."""
    return s.run("return document.querySelector('.toolbar-depth').textContent")


def texts_on_canvas(s, shown):
    """The elements the canvas shows with this text of their own, in page order."""
    return in_frame(s, SHOWN_WITH + ".map(e => e.getAttribute('data-el-id'))", shown)


def saved_root_children(data):
    with open(page_file(data)) as f:
        saved = json.load(f)
    return saved["elements"][saved["root"]]["children"]


def file_holds(data, children, timeout=60.0):
    """Waits until the autosaved page file's root holds exactly these children."""
    end = time.time() + timeout
    seen = None
    while time.time() < end:
        try:
            seen = saved_root_children(data)
            if seen == children:
                return
        except (OSError, ValueError, KeyError):
            pass
        time.sleep(0.2)
    raise AssertionError(f"the page file holds {seen}, not {children}")


def select_on_canvas(h, s, element_id):
    """Clicks the element on the canvas until the editor has it selected (a busy machine can lose a click)."""
    for attempt in range(3):
        click_at(h, element_on_screen(h, s, element_id, 0.3, 0.5))
        try:
            wait(s, f"return JSON.stringify({STORE}.selection) === JSON.stringify([arguments[0]])"
                    " && !!document.querySelector(arguments[1])", element_id, TRIGGER, timeout=20)
            return
        except AssertionError:
            if attempt == 2:
                raise


def item_on_screen(h, s, label):
    """The screen point of the open menu's item with this label."""
    ox, oy = screen_offset(h, s)
    r = wait(s, "const b = [...document.querySelectorAll(arguments[0] + ' [role=menuitem]')]"
                ".find(b => b.textContent === arguments[1]); if (!b) return null;"
                "const r = b.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];",
             POPOVER, label, timeout=10)
    return int(ox + r[0]), int(oy + r[1])


def choose_duplicate_and_undo(h, s, data, original, shown, before_depth):
    """After "Duplicate" was chosen: the copy shows and is saved, one step was added; Ctrl+Z takes it away."""
    copy = wait(s, f"const t = {STORE}.tree; const c = t.elements.get(t.root).children;"
                   "return c.length === 2 && c[0] === arguments[0] ? c[1] : null", original, timeout=30)
    wait_in_frame(s, SHOWN_WITH + ".length === 2", shown)
    assert texts_on_canvas(s, shown) == [original, copy], texts_on_canvas(s, shown)
    assert s.run("return document.querySelector(arguments[0])", POPOVER) is None, "the menu stayed open"
    undo_steps = int(before_depth.split(" ")[0])
    assert depth(s).startswith(f"{undo_steps + 1} step"), (before_depth, depth(s))
    file_holds(data, [original, copy])

    press(h, "ctrl+z")
    wait_in_frame(s, SHOWN_WITH + ".length === 1", shown)
    assert texts_on_canvas(s, shown) == [original], texts_on_canvas(s, shown)
    # One press took the whole duplicate back: the history is where it was, with that one step to redo.
    assert depth(s) == before_depth.split(" · ")[0] + " · 1 step to redo", (before_depth, depth(s))
    file_holds(data, [original])
    return copy


def duplicate_from_the_canvas_menu_by_pointer_and_by_keyboard(h):
    wm = h.start_window_manager()
    try:
        s, data = h.session()
        try:
            canvas_shown(s)
            dismiss_welcome(h, s)

            # A text from the palette, by a press; it is the page's only element.
            open_tab(h, s, "elements")
            click(h, s, "[data-testid=palette-entry][data-element-type=text]")
            text = wait(s, f"const t = {STORE}.tree; const c = t.elements.get(t.root).children;"
                           "return c.length === 1 && t.elements.get(c[0]).type === 'text' ? c[0] : null")
            shown = wait_in_frame(s, "const e = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]');"
                                     "return e && e.getBoundingClientRect().height > 0 ? e.textContent.trim() : null",
                                  text)
            file_holds(data, [text])

            # By pointer: the text clicked on the canvas, the menu beside its frame opened, "Duplicate" chosen.
            select_on_canvas(h, s, text)
            before = depth(s)
            for attempt in range(3):
                click(h, s, TRIGGER)
                try:
                    wait(s, "return !!document.querySelector(arguments[0])", POPOVER, timeout=10)
                    break
                except AssertionError:
                    if attempt == 2:
                        raise
            # The menu opens beside the element it acts on, inside the window, with its first item focused.
            frame_of = s.run("const m = document.querySelector(arguments[0]).getBoundingClientRect();"
                             "const t = document.querySelector(arguments[1]).getBoundingClientRect();"
                             "return {menu: [m.left, m.top, m.right, m.bottom], trigger: [t.left, t.top, t.right, t.bottom],"
                             " window: [innerWidth, innerHeight], focused: document.activeElement.textContent}",
                             POPOVER, TRIGGER)
            menu, trigger = frame_of["menu"], frame_of["trigger"]
            assert menu[0] >= 0 and menu[2] <= frame_of["window"][0] and menu[3] <= frame_of["window"][1], frame_of
            assert abs(menu[1] - trigger[3]) < 1 or abs(menu[3] - trigger[1]) < 2, frame_of
            assert frame_of["focused"] == "Rename…", frame_of
            shot(h, "journey-element-menu-open")
            click_at(h, item_on_screen(h, s, "Duplicate"))
            choose_duplicate_and_undo(h, s, data, text, shown, before)

            # By keyboard: after the click on the canvas the keys go to the page's frame; Shift+F10 opens the menu
            # there, Down reaches "Duplicate" and Enter chooses it.
            select_on_canvas(h, s, text)
            assert s.run(f"return document.activeElement === document.querySelector(\"{ACTIVE_FRAME}\")"), \
                "the click on the canvas left the focus outside the page's frame"
            before = depth(s)
            for attempt in range(3):
                press(h, "shift+F10")
                try:
                    wait(s, "return document.activeElement && document.activeElement.textContent === 'Rename…'"
                            " && !!document.activeElement.closest(arguments[0])", POPOVER, timeout=10)
                    break
                except AssertionError:
                    if attempt == 2:
                        raise
            press(h, "Down")
            wait(s, "return document.activeElement.textContent === 'Duplicate'", timeout=10)
            shot(h, "journey-element-menu-keyboard")
            press(h, "Return")
            choose_duplicate_and_undo(h, s, data, text, shown, before)
            shot(h, "journey-element-menu-undone")
        finally:
            s.close()
    finally:
        h.stop_process(wm)


JOURNEYS = [duplicate_from_the_canvas_menu_by_pointer_and_by_keyboard]
