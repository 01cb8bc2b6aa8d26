"""End-to-end tests of the bindings in the real window with a real pointer (xdotool): the arrow tool draws a
connector from a button to a text element, the action menu's curated function writes the binding, the button
clicked in the previewed page runs it, deleting the target leaves the orphan warning, and one undo restores
both. Screenshots go to $MARLIX_E2E_SHOTS when it is set."""
import json
import time

from canvas import (STORE, build_page, canvas_ready, element_on_screen, element_shown, in_frame, screen_offset, shot,
                    wait, wait_in_frame, xdotool)

TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


def on_screen(h, s, script, *args, fx=0.5, fy=0.5):
    """The screen point of the element a script answers (as its rectangle)."""
    ox, oy = screen_offset(h, s)
    r = wait(s, "const el = (function () {" + script + "})(); if (!el) return null;"
                "const r = el.getBoundingClientRect(); return r.width > 0 ? [r.left, r.top, r.width, r.height] : null;", *args)
    return int(ox + r[0] + r[2] * fx), int(oy + r[1] + r[3] * fy)


def by_label(label):
    return "return Array.from(document.querySelectorAll('[aria-label]')).find(e => e.getAttribute('aria-label') === %s);" % json.dumps(label)


def by_text(selector, text):
    return "return Array.from(document.querySelectorAll(%s)).find(e => e.textContent.trim() === %s);" % (
        json.dumps(selector), json.dumps(text))


def click_at(h, point):
    xdotool(h, "mousemove", *point)
    time.sleep(0.15)
    xdotool(h, "click", 1)


def bindings_of(s):
    return s.run(f"const st = {STORE}; const out = [];"
                 "for (const el of st.tree.elements.values()) for (const b of (el.bindings || []))"
                 " out.push({id: b.id, owner: el.id, action: b.action, targets: b.targets, params: b.params});"
                 "return out;")



def draw_connector(h, s, source_name, target_id):
    """Presses the arrow tool and drags a connector with the real pointer from the source's north edge handle
    to the middle of the target, in twenty steps."""
    click_at(h, on_screen(h, s, by_text(".toolbar button", "Arrow")))
    wait(s, "return document.querySelector('[data-testid=binding-layer]').dataset.tool === 'arrow'")
    start = on_screen(h, s, by_label(f"Connect {source_name} from its north edge"))
    end = element_on_screen(h, s, target_id, 0.5, 0.5)
    xdotool(h, "mousemove", *start)
    time.sleep(0.2)
    xdotool(h, "mousedown", 1)
    time.sleep(0.2)
    wait(s, "return document.querySelectorAll('[data-testid=binding-drop-target]').length > 0")
    for i in range(1, 21):
        xdotool(h, "mousemove", start[0] + (end[0] - start[0]) * i // 20, start[1] + (end[1] - start[1]) * i // 20)
        time.sleep(0.04)
    time.sleep(0.2)
    xdotool(h, "mouseup", 1)

@test
def an_arrow_drawn_with_the_real_pointer_binds_a_button_to_a_text_and_the_page_runs_it(h):
    s, _ = h.session()
    try:
        canvas_ready(s)
        ids = build_page(s)
        names = s.run(f"const st = {STORE}; return [st.tree.elements.get(arguments[0]).name, st.tree.elements.get(arguments[1]).name];",
                      ids["btn"], ids["txt"])
        element_shown(s, ids["btn"])
        steps = s.run(f"return {STORE}.past.length")

        draw_connector(h, s, names[0], ids["txt"])
        wait(s, "return !!document.querySelector('[data-testid=action-menu]')")
        title = s.run("return document.querySelector('[data-testid=action-menu]').getAttribute('aria-label')")
        assert title == f"What should happen between {names[0]} and {names[1]}?", title
        offer = "Show or hide an element. From the curated library"
        wait(s, by_label(offer), timeout=60)
        shot(h, "bindings-action-menu")
        click_at(h, on_screen(h, s, by_label(offer)))
        wait(s, "return !document.querySelector('[data-testid=action-menu]')")

        made = bindings_of(s)
        assert len(made) == 1, made
        assert made[0]["owner"] == ids["btn"] and made[0]["targets"] == [ids["txt"]], made
        assert made[0]["action"] == "action-toggle-visibility", made
        assert made[0]["params"] == {"origin": "curated", "case": "conditional"}, made
        assert s.run(f"return {STORE}.past.length") == steps + 1
        # Its configuration opened in the properties panel, and the connector is drawn.
        wait(s, "return !!document.querySelector('[data-testid=binding-panel]')")
        wait(s, "return document.querySelectorAll('[data-testid=binding-layer] [role=option]').length === 1")
        shot(h, "bindings-connector-and-panel")

        # Back to the select tool; the compiled page in the preview runs the binding on a real click.
        click_at(h, on_screen(h, s, by_text(".toolbar button", "Select")))
        wait_in_frame(s, "return Array.from(document.scripts).some(x => x.textContent.includes('action-toggle-visibility'))")
        assert in_frame(s, "return document.querySelector('[data-el-id=\"' + arguments[0] + '\"]').hidden", ids["txt"]) is False
        # Nothing selected, so no resize handle of the selection stands over the small button.
        s.run(f"{STORE}.clearSelection()")
        wait(s, "return !document.querySelector('.selection-handle')")
        click_at(h, element_on_screen(h, s, ids["btn"], 0.5, 0.8))
        wait_in_frame(s, "return document.querySelector('[data-el-id=\"' + arguments[0] + '\"]').hidden === true", ids["txt"])
        # Hidden on screen too, not only by its attribute.
        shown = in_frame(s, "return getComputedStyle(document.querySelector('[data-el-id=\"' + arguments[0] + '\"]')).display", ids["txt"])
        assert shown == "none", shown
        expanded = in_frame(s, "return document.querySelector('[data-el-id=\"' + arguments[0] + '\"]').getAttribute('aria-expanded')", ids["btn"])
        assert expanded == "false", expanded
        shot(h, "bindings-action-ran")

        # Deleting the target keeps the binding, with the warning.
        before = s.run(f"return {STORE}.past.length")
        s.run(f"{STORE}.removeElementKeepingBindings(arguments[0])", ids["txt"])
        toast = wait(s, "const t = Array.from(document.querySelectorAll('.ui-toast-message')).find(p => p.textContent.includes('It acts on nothing now.'));"
                        "return t && t.textContent")
        assert toast == f"Show or hide an element used to act on {ids['txt']}, which no longer exists. It acts on nothing now.", toast
        left = bindings_of(s)
        assert len(left) == 1 and left[0]["targets"] == [] and left[0]["params"].get("lost-targets") == ids["txt"], left
        shot(h, "bindings-orphan-warning")

        # One undo restores both the element and the binding as it was; the warning goes.
        xdotool(h, "key", "ctrl+z")
        wait(s, f"return {STORE}.tree.elements.has(arguments[0])", ids["txt"])
        assert s.run(f"return {STORE}.past.length") == before
        back = bindings_of(s)
        assert back == made, (back, made)
        wait(s, "return !Array.from(document.querySelectorAll('.ui-toast-message')).some(p => p.textContent.includes('It acts on nothing now.'))")
        shot(h, "bindings-undone")
    finally:
        s.close()
