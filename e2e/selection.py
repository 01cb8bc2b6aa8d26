"""End-to-end tests of the selection overlay in the real window with a real pointer (xdotool): a click in the
preview selects and draws the marker with its handles, a handle drag resizes as one undo step, a Ctrl-held edge
drag moves a free box with the engine's snapping and its named hits, and Ctrl+Z during a drag stops it.
Screenshots go to $MARLIX_E2E_SHOTS when it is set."""
import json
import time

from canvas import (STORE, build_page, canvas_ready, element_on_screen, element_shown, in_frame, screen_offset, shot,
                    wait, wait_in_frame, xdotool)

TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


def control_on_screen(h, s, name, fx=0.5, fy=0.5):
    """The screen point of an overlay control found by its accessible name."""
    ox, oy = screen_offset(h, s)
    r = wait(s, "const el = Array.from(document.querySelectorAll('[aria-label]'))"
                ".find(e => e.getAttribute('aria-label') === arguments[0]);"
                "if (!el) return null; const r = el.getBoundingClientRect(); return [r.left, r.top, r.width, r.height];", name)
    return int(ox + r[0] + r[2] * fx), int(oy + r[1] + r[3] * fy)


def press_and_travel(h, start, end, steps=20, pause=0.04):
    """Presses at start and moves in steps to end, leaving the button held."""
    (sx, sy), (tx, ty) = start, end
    xdotool(h, "mousemove", sx, sy)
    time.sleep(0.2)
    xdotool(h, "mousedown", 1)
    time.sleep(0.1)
    for i in range(1, steps + 1):
        xdotool(h, "mousemove", sx + (tx - sx) * i // steps, sy + (ty - sy) * i // steps)
        time.sleep(pause)
    time.sleep(0.3)


def history(s):
    return s.run(f"const st = {STORE}; return {{past: st.past.length, gesture: st.gesture && st.gesture.label}}")


def style_of(s, element_id):
    return s.run(f"return Object.assign({{}}, {STORE}.tree.elements.get(arguments[0]).style)", element_id)


def anchor_of(s, element_id):
    return s.run(f"return Object.assign({{}}, {STORE}.tree.elements.get(arguments[0]).anchor)", element_id)


def record_overlay(s):
    """Collects, while a drag runs, the dashed marker and the snap chips the overlay draws."""
    s.run("window.__seen = {dashed: false, chips: []};"
          "new MutationObserver(() => {"
          " if (document.querySelector('.selection-marker.selection-dragging')) window.__seen.dashed = true;"
          " for (const c of document.querySelectorAll('[data-testid=snap-hit]'))"
          "  if (!window.__seen.chips.includes(c.textContent)) window.__seen.chips.push(c.textContent);"
          "}).observe(document.body, {subtree: true, attributes: true, childList: true});")


def select_by_click(h, s, element_id):
    s.run(f"{STORE}.clearSelection()")
    x, y = element_on_screen(h, s, element_id, 0.5, 0.9)
    xdotool(h, "mousemove", x, y)
    xdotool(h, "click", 1)
    s.wait_for(f"return JSON.stringify({STORE}.selection) === JSON.stringify([arguments[0]])".replace(
        "arguments[0]", json.dumps(element_id)))


@test
def a_click_selects_and_a_handle_drag_resizes_as_one_undo_step(h):
    s, _ = h.session()
    try:
        canvas_ready(s)
        ids = build_page(s)
        element_shown(s, ids["btn"])
        select_by_click(h, s, ids["sec"])
        # The marker: the label with the id and name, and the eight handles.
        label = wait(s, f"const m = document.querySelector('.selection-marker[data-el-id=\"{ids['sec']}\"] [data-testid=selection-label]');"
                        "return m && m.textContent")
        assert label.startswith(ids["sec"] + " · "), label
        handles = s.run(f"return document.querySelectorAll('.selection-marker[data-el-id=\"{ids['sec']}\"] .selection-handle').length")
        assert handles == 8, handles
        shot(h, "selection-selected")

        before_style = style_of(s, ids["sec"])
        before = history(s)
        box = in_frame_height(s, ids["sec"])
        record_overlay(s)
        start = control_on_screen(h, s, f"Resize {ids['sec']} from the bottom")
        press_and_travel(h, start, (start[0] + 5, start[1] + 80))
        assert history(s)["gesture"] == "resize bottom", history(s)
        xdotool(h, "mouseup", 1)
        wait(s, f"return {STORE}.gesture === null")
        after = history(s)
        assert after["past"] == before["past"] + 1, (before, after)
        height = style_of(s, ids["sec"]).get("height")
        # 80 screen pixels taller at zoom 1, written in rem; the sideways travel moves nothing on this handle.
        assert height == f"{round((box + 80) / 16, 3):g}rem", (box, height)
        assert "width" not in style_of(s, ids["sec"])
        assert s.run("return window.__seen.dashed"), "the marker was never dashed during the drag"
        wait_in_frame(s, "return Math.abs(document.querySelector('[data-el-id=\"' + arguments[0] + '\"]')"
                         ".getBoundingClientRect().height - arguments[1]) < 1.5", ids["sec"], box + 80)
        shot(h, "selection-resized")

        # Ctrl+Z takes the whole drag back.
        xdotool(h, "key", "ctrl+z")
        wait(s, f"return !('height' in {STORE}.tree.elements.get(arguments[0]).style)", ids["sec"])
        assert style_of(s, ids["sec"]) == before_style
        assert history(s)["past"] == before["past"]
    finally:
        s.close()


def in_frame_height(s, element_id):
    return in_frame(s, "return document.querySelector('[data-el-id=\"' + arguments[0] + '\"]').getBoundingClientRect().height",
                    element_id)


@test
def a_free_box_moves_with_ctrl_on_an_edge_and_snaps_to_the_viewport_middle(h):
    s, _ = h.session()
    try:
        canvas_ready(s)
        ids = build_page(s)
        box = s.run(f"const st = () => {STORE}; const id = st().insertFreeBox(st().tree.root).id;"
                    "st().setAnchor(id, Object.assign({}, st().tree.elements.get(id).anchor,"
                    " {left: '10vw', top: '5vh', width: '20vw', height: '20vh'})); st().select([id]); return id;")
        element_shown(s, box)
        edge_name = f"Move the free box {box} from its left edge"
        start = control_on_screen(h, s, edge_name)
        # An edge pressed without Ctrl only selects the box.
        s.run(f"{STORE}.select([arguments[0], arguments[1]])", box, ids["sec"])
        xdotool(h, "mousemove", *start)
        xdotool(h, "click", 1)
        s.wait_for(f"return JSON.stringify({STORE}.selection) === JSON.stringify([arguments[0]])".replace(
            "arguments[0]", json.dumps(box)))

        frame_width = s.run("return document.querySelector('[data-testid=canvas-stage]').clientWidth")
        zoom = s.run(f"return {STORE}.canvasZoom")
        before = history(s)
        before_anchor = anchor_of(s, box)
        record_overlay(s)
        start = control_on_screen(h, s, edge_name)
        # 39 vw to the right puts the left edge at 49vw, within reach of the viewport's middle.
        travel = int(round(0.39 * frame_width * zoom))
        xdotool(h, "keydown", "ctrl")
        try:
            press_and_travel(h, start, (start[0] + travel, start[1] + 3))
            assert history(s)["gesture"] == "move free box", history(s)
            # The steps are shown, not written: the preview's box stands where the drag has it, over its sheet.
            wait_in_frame(s, "return document.querySelector('[data-el-id=\"' + arguments[0] + '\"]')"
                             ".style.getPropertyValue('left') === '50vw'", box)
            assert anchor_of(s, box) == before_anchor, anchor_of(s, box)
            shot(h, "selection-free-box-snapping")
            xdotool(h, "mouseup", 1)
        finally:
            xdotool(h, "keyup", "ctrl")
        wait(s, f"return {STORE}.gesture === null")
        moved = anchor_of(s, box)
        assert moved["left"] == "50vw", moved
        assert moved["width"] == "20vw" and moved["height"] == "20vh" and moved["strategy"] == before_anchor["strategy"], moved
        assert "Viewport middle" in s.run("return window.__seen.chips"), s.run("return window.__seen")
        assert history(s)["past"] == before["past"] + 1
        # The hits leave with the drag.
        assert s.run("return document.querySelectorAll('[data-testid=snap-hit]').length") == 0
        # The compiled sheet takes the box over: nothing of the drag is left on the element itself.
        wait_in_frame(s, "const el = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]');"
                         "return el.style.getPropertyValue('left') === ''"
                         " && Math.abs(parseFloat(getComputedStyle(el).left) - innerWidth / 2) < 1", box)

        xdotool(h, "key", "ctrl+z")
        wait(s, f"return {STORE}.tree.elements.get(arguments[0]).anchor.left === '10vw'", box)
        assert anchor_of(s, box) == before_anchor
    finally:
        s.close()


@test
def ctrl_z_during_a_handle_drag_stops_it(h):
    s, _ = h.session()
    try:
        canvas_ready(s)
        ids = build_page(s)
        element_shown(s, ids["btn"])
        select_by_click(h, s, ids["sec"])
        # A step of its own before the drag, for the Ctrl+Z to take back.
        s.run(f"{STORE}.setStyle(arguments[0], {{'border-top': '3px solid rgb(0, 0, 0)'}})", ids["sec"])
        before = history(s)
        start = control_on_screen(h, s, f"Resize {ids['sec']} from the bottom")
        press_and_travel(h, start, (start[0], start[1] + 60), steps=10)
        assert "height" in style_of(s, ids["sec"]), style_of(s, ids["sec"])
        xdotool(h, "key", "ctrl+z")
        wait(s, f"return {STORE}.gesture === null")
        stopped = style_of(s, ids["sec"])
        assert "height" not in stopped and "border-top" not in stopped, stopped
        # The pointer keeps moving with the button held: nothing more is written.
        for i in range(1, 11):
            xdotool(h, "mousemove", start[0], start[1] + 60 + 8 * i)
            time.sleep(0.05)
        time.sleep(0.3)
        xdotool(h, "mouseup", 1)
        time.sleep(0.3)
        assert style_of(s, ids["sec"]) == stopped
        after = history(s)
        assert after == {"past": before["past"] - 1, "gesture": None}, (before, after)
        assert s.run("return !document.querySelector('.selection-marker.selection-dragging')")
    finally:
        s.close()
