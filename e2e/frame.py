"""The editor's frame in the real window: menus, toolbar, both rails and their tab lists, settings that survive a
restart, the undo shortcuts, a rail dragged with the real pointer, the About screen, damaged stored records,
accessibility (axe-core) and screenshots in two themes kept under e2e/out/."""
import json
import os
import subprocess
import time

from app import booted

TESTS = []
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "out")
AXE = os.path.join(HERE, "..", "node_modules", "axe-core", "axe.min.js")


def test(fn):
    TESTS.append(fn)
    return fn


def frame_ready(s):
    """Waits for the frame: both tab lists mounted and the project's load reported in the footer."""
    booted(s)
    try:
        s.wait_for("return document.querySelectorAll('[role=tablist]').length === 2 && "
                   "!!document.querySelector('.app[data-project-load=settled]')")
    except AssertionError:
        footer = s.run("const f = document.querySelector('.app-footer'); return f ? f.textContent : null")
        raise AssertionError(f"the frame did not become interactive; the footer says {footer!r}") from None
    # The splash covers the window until it hands over (the canvas's "ready", or its 3,000 ms fallback).
    s.wait_for("return !document.getElementById('splash')", timeout=60)


def close_welcome(s):
    if s.run("return !!document.querySelector('.ui-welcome')"):
        s.run("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))")
        s.wait_for("return !document.querySelector('.ui-welcome')")


def root_value(s, name):
    return s.run("return getComputedStyle(document.documentElement).getPropertyValue(arguments[0]).trim()", name)


def click(s, css):
    el = s.find(css)
    s._call("POST", f"/element/{el}/click", {})


def click_button(s, text):
    """Clicks the button whose visible text is exactly `text`, through WebDriver's real element click."""
    v = s._call("POST", "/element", {"using": "xpath", "value": f"//button[normalize-space(.)='{text}']"})
    s._call("POST", f"/element/{list(v.values())[0]}/click", {})


def keys(s, *actions):
    """Sends key presses through WebDriver's input (real key events in the focused element)."""
    seq = []
    for a in actions:
        seq.append({"type": "keyDown", "value": a})
    for a in reversed(actions):
        seq.append({"type": "keyUp", "value": a})
    s._call("POST", "/actions", {"actions": [{"type": "key", "id": "kb", "actions": seq}]})
    s._call("DELETE", "/actions")


CTRL = "\ue009"
SHIFT = "\ue008"


@test
def the_frame_renders_with_every_tab_list_and_both_rails(h):
    s, _ = h.session()
    try:
        frame_ready(s)
        # First start: the welcome greets the user, with the library offer focused.
        s.wait_for("return !!document.querySelector('.ui-welcome')")
        assert s.run("return document.activeElement.textContent") == "Browse the snippet library"
        close_welcome(s)
        lists = s.run(
            "return [...document.querySelectorAll('[role=tablist]')].map(l => ({label: l.getAttribute('aria-label'),"
            " tabs: [...l.querySelectorAll('[role=tab]')].map(t => t.textContent)}))")
        assert lists == [
            {"label": "The building blocks", "tabs": ["Elements", "Library", "Layers", "Theme", "Assets"]},
            {"label": "The inspector", "tabs": ["Properties", "Backend", "Deploy", "Code", "Chat", "Responsive",
                                               "Contrast report", "Dependencies"]},
        ], lists
        seps = s.run("return [...document.querySelectorAll('[role=separator][aria-valuenow]')].map(e => "
                     "[e.getAttribute('aria-label'), +e.getAttribute('aria-valuenow')])")
        assert seps == [["Resize the building blocks rail", 280], ["Resize the inspector rail", 380]], seps
        widths = s.run("return ['.rail-left', '.rail-right'].map(c => Math.round(document.querySelector(c)"
                       ".getBoundingClientRect().width))")
        assert widths == [280, 380], widths
        shown = s.run("return [...document.querySelectorAll('[role=tabpanel]:not([hidden])')].map(p => p.textContent)")
        assert shown[0].split()[:2] == ["Elements", "Free"], shown
        inspector = " ".join(shown[1].split())
        assert inspector.startswith("Properties") and inspector.endswith(
            "Nothing is selected. Click an element on the canvas or in the layers panel."), shown
        assert s.run("return document.querySelector('.toolbar-depth').textContent") == "0 steps to undo · 0 steps to redo"
        assert s.run("return [...document.querySelectorAll('[role=menubar] > * > [role=menuitem]')].map(b => b.textContent)") \
            == ["File", "View"]
        # The arrow keys walk a tab list and wrap: ArrowLeft on the first tab picks the last.
        s.run("document.getElementById('rail-tab-elements').focus()")
        keys(s, "\ue012")
        assert s.run("return document.activeElement.id") == "rail-tab-assets"
        assert s.run("return document.getElementById('rail-tab-assets').getAttribute('aria-selected')") == "true"
        # The File menu opens from the keyboard with "Save version" focused and ready: the version history saves.
        s.run("document.getElementById('menubar-file').focus()")
        keys(s, "\ue007")
        s.wait_for("return document.activeElement && document.activeElement.getAttribute('role') === 'menuitem' && "
                   "document.activeElement.closest('#file-menu') !== null")
        item = s.run("return [document.activeElement.querySelector('.menu-item-label').textContent,"
                     " document.activeElement.getAttribute('aria-disabled')]")
        assert item[0] == "Save version" and item[1] != "true", item
        keys(s, "\ue00c")
        s.wait_for("return !document.getElementById('file-menu') && document.activeElement.id === 'menubar-file'")
    finally:
        s.close()


@test
def a_theme_chosen_in_settings_applies_and_survives_a_restart(h):
    s, data = h.session()
    try:
        frame_ready(s)
        close_welcome(s)
        click_button(s, "Settings")
        s.wait_for("return !!document.querySelector('[role=dialog][aria-label=Settings]')")
        click(s, "input[name=settings-theme][value=paper]")
        s.wait_for("return getComputedStyle(document.documentElement).getPropertyValue('--ui-surface').trim() === '#f2f4f8'")
        assert root_value(s, "color-scheme") == "light"
        stored = json.loads(s.run("return localStorage.getItem('quindel.chrome')"))
        assert stored["themeId"] == "paper" and stored["version"] == 1, stored
        s.run("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))")
        s.wait_for("return !document.querySelector('[role=dialog][aria-label=Settings]')")
    finally:
        s.close()
    time.sleep(0.5)
    s, _ = h.session(data_home=data)
    try:
        frame_ready(s)
        # Painted by the boot page before the interface, and kept by the shell.
        assert root_value(s, "--ui-surface") == "#f2f4f8"
        assert root_value(s, "--ui-text") == "#1d2430"
        # The dismissed welcome stays dismissed.
        assert s.run("return !document.querySelector('.ui-welcome')")
    finally:
        s.close()


@test
def undo_and_redo_shortcuts_reach_the_store_and_are_ignored_while_typing(h):
    s, _ = h.session()
    try:
        frame_ready(s)
        close_welcome(s)
        s.run("const st = window.__marlixAutomation.store.getState(); st.renameElement(st.tree.root, 'First');"
              "window.__marlixAutomation.store.getState().renameElement(st.tree.root, 'Second');")
        s.wait_for("return document.querySelector('.toolbar-depth').textContent === '2 steps to undo · 0 steps to redo'")
        s.run("document.body.focus()")
        keys(s, CTRL, "z")
        s.wait_for("return document.querySelector('.toolbar-depth').textContent === '1 step to undo · 1 step to redo'")
        keys(s, CTRL, "y")
        s.wait_for("return document.querySelector('.toolbar-depth').textContent === '2 steps to undo · 0 steps to redo'")
        keys(s, CTRL, SHIFT, "z")  # nothing left to redo: still two steps
        keys(s, CTRL, "z")
        s.wait_for("return document.querySelector('.toolbar-depth').textContent === '1 step to undo · 1 step to redo'")
        # While typing in a field the keystroke is the field's own.
        s.run("const i = document.createElement('input'); i.id = 'typing'; document.querySelector('.rail-panel:not([hidden])')"
              ".appendChild(i); i.focus();")
        keys(s, CTRL, "z")
        keys(s, CTRL, "y")
        time.sleep(0.3)
        assert s.run("return document.querySelector('.toolbar-depth').textContent") == "1 step to undo · 1 step to redo"
        # The toolbar's buttons call the same store.
        click(s, ".toolbar-button[aria-keyshortcuts='Control+Z']")
        s.wait_for("return document.querySelector('.toolbar-depth').textContent === '0 steps to undo · 2 steps to redo'")
        assert s.run("return document.querySelector(\".toolbar-button[aria-keyshortcuts='Control+Z']\").disabled")
    finally:
        s.close()


def view_item(s, label):
    """Clicks the View menu's item labelled `label`, through WebDriver's real element click."""
    path = f"//*[@id='view-menu']//button[.//span[@class='menu-item-label' and normalize-space(.)='{label}']]"
    v = s._call("POST", "/element", {"using": "xpath", "value": path})
    s._call("POST", f"/element/{list(v.values())[0]}/click", {})


@test
def the_view_menu_picks_and_clears_the_tracked_size_and_shows_the_pick(h):
    s, _ = h.session()
    items = ("return [...document.querySelectorAll('#view-menu [role=menuitemcheckbox]')].map(i =>"
             " [i.querySelector('.menu-item-label').textContent, i.getAttribute('aria-checked')])")
    tracked = "return window.__marlixAutomation.store.getState().trackedSize"
    try:
        frame_ready(s)
        close_welcome(s)
        s.run("window.__marlixAutomation.store.getState().setTrackedSize(null)")
        click(s, "#menubar-view")
        s.wait_for("return !!document.getElementById('view-menu')")
        assert s.run(items) == [
            ["Desktop wide · 1920 × 1080 · 16:9", "false"], ["Desktop · 1366 × 768", "false"],
            ["Laptop · 1280 × 800 · 16:10", "false"], ["Tablet portrait · 820 × 1180", "false"],
            ["Phone · 390 × 844", "false"], ["No tracked size", "true"]], s.run(items)
        view_item(s, "Phone · 390 × 844")
        s.wait_for("return !document.getElementById('view-menu') && document.activeElement.id === 'menubar-view'")
        assert s.run(tracked) == {"widthPx": 390, "heightPx": 844}
        click(s, "#menubar-view")
        s.wait_for("return !!document.getElementById('view-menu')")
        checked = [label for label, on in s.run(items) if on == "true"]
        assert checked == ["Phone · 390 × 844"], checked
        os.makedirs(OUT, exist_ok=True)
        s.screenshot(os.path.join(OUT, "view-menu.png"))
        view_item(s, "No tracked size")
        s.wait_for("return !document.getElementById('view-menu')")
        assert s.run(tracked) is None
    finally:
        s.close()


def xdotool(h, *args):
    r = subprocess.run(["xdotool", *map(str, args)], env=h.driver_env, capture_output=True, text=True, timeout=30)
    assert r.returncode == 0, (args, r.stderr)
    return r.stdout


def window_origin(h):
    ids = [i for i in xdotool(h, "search", "--onlyvisible", "--name", "^Marlix!$").split() if i]
    assert ids, "no visible window named Marlix!"
    geo = dict(line.split("=", 1) for line in xdotool(h, "getwindowgeometry", "--shell", ids[-1]).split())
    return int(geo["X"]), int(geo["Y"])


@test
def a_rail_dragged_past_its_bound_stops_there(h):
    s, data = h.session()
    try:
        frame_ready(s)
        close_welcome(s)
        ox, oy = window_origin(h)
        r = s.run("const b = document.querySelector('[aria-label=\"Resize the building blocks rail\"]').getBoundingClientRect();"
                  "return [b.left + b.width / 2, b.top + b.height / 2]")
        x, y = ox + int(r[0]), oy + int(r[1])
        xdotool(h, "mousemove", x, y)
        xdotool(h, "mousedown", 1)
        for i in range(1, 31):  # 600 px to the right: far past the 460 px bound
            xdotool(h, "mousemove", x + 20 * i, y)
            time.sleep(0.02)
        xdotool(h, "mouseup", 1)
        s.wait_for("return Math.round(document.querySelector('.rail-left').getBoundingClientRect().width) === 460")
        assert s.run("return document.querySelector('[aria-label=\"Resize the building blocks rail\"]')"
                     ".getAttribute('aria-valuenow')") == "460"
        # The keyboard moves it by 16 px, and the narrowest bound holds too.
        s.run("document.querySelector('[aria-label=\"Resize the inspector rail\"]').focus()")
        for _ in range(20):
            keys(s, "\ue014")  # ArrowRight shrinks the inspector, which grows to the left
        s.wait_for("return Math.round(document.querySelector('.rail-right').getBoundingClientRect().width) === 280")
        assert json.loads(s.run("return localStorage.getItem('quindel.chrome')"))["leftRailWidth"] == 460
    finally:
        s.close()


@test
def the_about_screen_shows_the_build_facts_the_web_engine_and_the_attribution(h):
    s, _ = h.session()
    try:
        frame_ready(s)
        close_welcome(s)
        click_button(s, "About")
        s.wait_for("return !!document.querySelector('.about-facts')")
        assert s.run("return document.activeElement.textContent") == "Close"
        facts = s.run("return [...document.querySelectorAll('.about-facts dt, .about-facts dd')].map(e => e.textContent)")
        assert facts[:4] == ["Name", "Marlix!", "Version", "0.9.0"], facts
        assert facts[4:8] == ["Minimum WebKitGTK", "2.40", "Release build", "yes"], facts
        engine = s.run("return document.querySelector('.about-engine').textContent")
        assert "The window runs on WebKitGTK 2." in engine, engine
        heads = s.run("return [...document.querySelectorAll('.about-attribution h3, .about-attribution h4')]"
                      ".map(e => e.textContent)")
        assert heads[0] == "Attribution" and "Components of the interface" in heads, heads
        os.makedirs(OUT, exist_ok=True)
        s.wait_for("return getComputedStyle(document.querySelector('.about-screen')).visibility === 'visible'")
        time.sleep(0.5)
        s.screenshot(os.path.join(OUT, "about.png"))
        s.run("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))")
        s.wait_for("return !document.querySelector('.about-screen')")
    finally:
        s.close()


@test
def damaged_stored_records_read_as_defaults_and_never_break_the_frame(h):
    s, data = h.session()
    try:
        frame_ready(s)
        s.run("localStorage.setItem('quindel.chrome', '{\"version\": 1, \"themeId\": 7, \"leftRailWidth\": \"wide\", "
              "\"rightRailWidth\": 9999, \"rightTab\": \"gone\"}');"
              "localStorage.setItem('quindel.welcome', '[true]');"
              "localStorage.setItem('quindel.viewports', '{not json');")
    finally:
        s.close()
    time.sleep(0.5)
    s, _ = h.session(data_home=data)
    try:
        frame_ready(s)
        widths = s.run("return ['.rail-left', '.rail-right'].map(c => Math.round(document.querySelector(c)"
                       ".getBoundingClientRect().width))")
        assert widths == [280, 560], widths
        assert s.run("return document.querySelector('[role=tab][aria-selected=true]:is(#rail-tab-properties)') !== null")
        assert s.run("return !!document.querySelector('.ui-welcome')")
    finally:
        s.close()


def run_axe(s):
    source = open(AXE).read()
    s.run(source)
    return s.run_async(
        "axe.run(document, {resultTypes: ['violations']}).then(r => done(r.violations"
        ".filter(v => v.impact === 'serious' || v.impact === 'critical')"
        ".map(v => ({id: v.id, impact: v.impact, nodes: v.nodes.slice(0, 3).map(n => n.target.join(' '))}))),"
        " e => done({error: String(e)}));", timeout=120)


@test
def the_frame_in_graphite_and_paper_has_no_serious_accessibility_finding_and_is_photographed(h):
    os.makedirs(OUT, exist_ok=True)
    s, data = h.session()
    try:
        frame_ready(s)
        close_welcome(s)
        for theme in ("graphite", "paper"):
            s.run("const st = JSON.parse(localStorage.getItem('quindel.chrome') || '{}');"
                  "localStorage.setItem('quindel.chrome', JSON.stringify(Object.assign(st, {version: 1, themeId: arguments[0]})));"
                  "window.dispatchEvent(new CustomEvent('quindel:chrome-settings', {detail: {}}));", theme)
            expected = "#16181d" if theme == "graphite" else "#f2f4f8"
            s.wait_for(f"return getComputedStyle(document.documentElement).getPropertyValue('--ui-surface').trim() === '{expected}'")
            size = s.run("return [window.innerWidth, window.innerHeight]")
            assert size == [1440, 900], size
            time.sleep(0.3)
            s.screenshot(os.path.join(OUT, f"frame-{theme}.png"))
            found = run_axe(s)
            assert found == [], (theme, found)
        # Hallowe'en names a wallpaper dark enough for translucent panels: the pattern shows through them.
        s.run("localStorage.setItem('quindel.chrome', JSON.stringify({version: 1, themeId: 'halloween',"
              " wallpaperStrength: 'panels'}));"
              "window.dispatchEvent(new CustomEvent('quindel:chrome-settings', {detail: {}}));")
        s.wait_for("return document.querySelector('.app').classList.contains('ui-panels-translucent') && "
                   "!!document.querySelector('.ui-wallpaper')")
        s.wait_for("return [...document.images].every(i => i.complete) && document.fonts.status === 'loaded'")
        time.sleep(0.5)
        s.screenshot(os.path.join(OUT, "frame-halloween-panels.png"))
        s.run("localStorage.setItem('quindel.chrome', JSON.stringify({version: 1, themeId: 'paper'}));"
              "window.dispatchEvent(new CustomEvent('quindel:chrome-settings', {detail: {}}));")
        s.wait_for("return !document.querySelector('.ui-wallpaper')")
        # The settings dialog and the menu are part of the frame as well.
        click_button(s, "Settings")
        s.wait_for("return !!document.querySelector('[role=dialog][aria-label=Settings]')")
        found = run_axe(s)
        assert found == [], ("settings", found)
        s.screenshot(os.path.join(OUT, "frame-settings-paper.png"))
    finally:
        s.close()
