"""End-to-end tests of what the window shows where a desktop editor's user points with the real pointer: a
right-click brings none of the web engine's browser menu (a text field keeps its editing menu), and the canvas
frame's title does not float over the canvas as a tooltip while the interface's own hints still show."""
import os
import re
import subprocess
import time

from canvas import STORE, build_page, canvas_ready, element_on_screen, element_shown, screen_offset, xdotool

TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


# What the shell may let through on a text field; everything else the engine offers is a browser's.
EDITING = {"cut", "copy", "paste", "paste as plain text", "delete", "select all", "insert emoji", "input methods",
           "unicode", "spelling guess", "no guesses found", "ignore spelling", "learn spelling", "ignore grammar"}


def popups(h):
    """The pop-up windows (menus, tooltips) shown on the display: mapped override-redirect windows, as
    {id: (x, y, width, height)}."""
    out = subprocess.run(["xwininfo", "-root", "-children"], env=h.driver_env, capture_output=True, text=True,
                         timeout=30).stdout
    shown = {}
    for wid in re.findall(r"^\s+(0x[0-9a-f]+)", out, re.M):
        info = subprocess.run(["xwininfo", "-id", wid], env=h.driver_env, capture_output=True, text=True,
                              timeout=30).stdout
        if "Map State: IsViewable" not in info or "Override Redirect State: yes" not in info:
            continue
        field = {k: int(v) for k, v in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info)}
        x, y = field.get("Absolute upper-left X", 0), field.get("Absolute upper-left Y", 0)
        # GTK keeps a 10 x 10 helper window mapped off the screen; only what a person can see counts.
        if field.get("Width", 0) > 2 and field.get("Height", 0) > 2 and x + field["Width"] > 0 and y + field["Height"] > 0:
            shown[wid] = (field["Absolute upper-left X"], field["Absolute upper-left Y"], field["Width"],
                          field["Height"])
    return shown


def new_popups(h, before, settle=1.5):
    time.sleep(settle)
    return {k: v for k, v in popups(h).items() if k not in before}


def keep_shot(h, name, box=None):
    """Saves the screen (or a box of it) under MARLIX_E2E_SHOTS, to be looked at."""
    folder = os.environ.get("MARLIX_E2E_SHOTS")
    if not folder:
        return
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name + ".png")
    subprocess.run(["import", "-window", "root", path], env=h.driver_env, capture_output=True, timeout=60)
    if box:
        x, y, w, hgt = box
        subprocess.run(["convert", path, "-crop", f"{w + 160}x{hgt + 80}+{max(0, x - 80)}+{max(0, y - 40)}", path],
                       capture_output=True, timeout=60)


def point_of(h, s, css, offset):
    r = s.run("const el = document.querySelector(arguments[0]); el.scrollIntoView({block: 'nearest'});"
              "const r = el.getBoundingClientRect(); return [r.left, r.top, r.width, r.height];", css)
    return int(offset[0] + r[0] + r[2] / 2), int(offset[1] + r[1] + r[3] / 2)


def right_click(h, point):
    xdotool(h, "mousemove", *point)
    time.sleep(0.2)
    xdotool(h, "click", 3)


def menu_lines(h, since):
    with open(h.log_path, "rb") as f:
        f.seek(since)
        return re.findall(r"^context menu: (.*)$", f.read().decode(errors="replace"), re.M)


def show_layers(s):
    s.run("document.getElementById('rail-tab-layers').click()")
    s.wait_for("return !!document.querySelector('.layer-row') && !!document.querySelector('.layer-row').offsetParent")


@test
def a_right_click_shows_no_engine_menu_and_a_text_field_keeps_only_its_editing_menu(h):
    s, _ = h.session(extra_env={"MARLIX_E2E_HOOKS": "1"})
    try:
        canvas_ready(s)
        ids = build_page(s)
        element_shown(s, ids["btn"])
        show_layers(s)
        offset = screen_offset(h, s)
        # A text field of the editor's own: the first visible one.
        assert s.run("const f = [...document.querySelectorAll('input[type=text], input:not([type]), input[type=search]')]"
                     ".find(e => e.offsetParent && e.getBoundingClientRect().width > 40);"
                     "if (f) f.setAttribute('data-e2e-field', ''); return !!f;")
        targets = [("canvas", element_on_screen(h, s, ids["btn"])),
                   ("layer row", point_of(h, s, ".layer-row", offset))]
        for what, point in targets:
            before = popups(h)
            since = h.log_size()
            right_click(h, point)
            shown = new_popups(h, before)
            assert shown == {}, (what, shown)
            # The engine asked, and the shell let nothing through (or the interface kept the click itself).
            assert set(menu_lines(h, since)) <= {"none"}, (what, menu_lines(h, since))
            xdotool(h, "key", "Escape")
        # A text field: its editing menu shows, with editing items only.
        field = point_of(h, s, "[data-e2e-field]", offset)
        xdotool(h, "mousemove", *field)
        xdotool(h, "click", 1)
        xdotool(h, "type", "--delay", "20", "hello")
        before = popups(h)
        since = h.log_size()
        right_click(h, field)
        shown = new_popups(h, before)
        lines = menu_lines(h, since)
        assert len(lines) == 1, lines
        items = set(lines[0].split(", "))
        assert {"cut", "copy", "paste"} <= items <= EDITING, items
        assert len(shown) == 1, shown
        keep_shot(h, "text-field-menu", next(iter(shown.values())))
        xdotool(h, "key", "Escape")
        time.sleep(0.5)
        assert new_popups(h, before, settle=0.5) == {}
        # The editor still answers the pointer: a click on the canvas selects.
        x, y = element_on_screen(h, s, ids["btn"])
        xdotool(h, "mousemove", x, y)
        xdotool(h, "click", 1)
        s.wait_for(f"return JSON.stringify({STORE}.selection) === JSON.stringify([\"{ids['btn']}\"])")
    finally:
        s.close()


@test
def the_canvas_frames_title_is_no_tooltip_and_the_interfaces_hints_still_show(h):
    wm = h.start_window_manager()  # as on a desktop: the window is managed and has the focus
    s, _ = h.session(extra_env={"MARLIX_E2E_HOOKS": "1"})
    try:
        canvas_ready(s)
        ids = build_page(s)
        element_shown(s, ids["btn"])
        show_layers(s)
        assert s.run("return document.querySelector('iframe.canvas-frame[data-active=\"true\"]').title")
        offset = screen_offset(h, s)
        # The pointer comes to rest on the canvas, on an element and on the page's empty part, as long as a
        # tooltip takes to come.
        before = popups(h)
        since = h.log_size()
        frame = point_of(h, s, "iframe.canvas-frame[data-active='true']", offset)
        for x, y in (element_on_screen(h, s, ids["btn"]), (frame[0], frame[1] + 150)):
            for step in (12, 6, 0):
                xdotool(h, "mousemove", x - step, y - step)
                time.sleep(0.1)
            shown = new_popups(h, before, settle=3.0)
            assert shown == {}, shown
        keep_shot(h, "canvas-no-tooltip")
        # The shell knew the pointer was over the frame (the engine's tooltip does not always come here, so this
        # is what shows the suppression was armed).
        h.wait_for_log("pointer over a preview frame: yes\n", since=since)
        since = h.log_size()
        # A hint of the interface's own (a layer's id) still shows where the pointer rests on it.
        xdotool(h, "mousemove", *point_of(h, s, ".layer-row .layer-id", offset))
        deadline = time.time() + 10
        shown = {}
        while time.time() < deadline and not shown:
            shown = new_popups(h, before, settle=0.5)
        assert len(shown) == 1, shown
        h.wait_for_log("pointer over a preview frame: no\n", since=since)
        keep_shot(h, "layer-id-hint", next(iter(shown.values())))
        # And back on the canvas, the hint goes and no other comes.
        xdotool(h, "mousemove", *element_on_screen(h, s, ids["btn"]))
        assert new_popups(h, before, settle=3.0) == {}
    finally:
        s.close()
        h.stop_process(wm)
