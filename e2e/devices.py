"""End-to-end tests of the Responsive tab in the real window: the four opening device views each lay the page out at
their own width, a too-wide element shows the overflow marker at the phone's 390 px, and accepting a scaling
decision changes the phone's compiled CSS, which one undo takes back together with the record; a style edit reaches
each frame as appended rules and is folded into its sheet once the edits pause; a text edit, its undo and an attribute
edit reach each frame in place with the canvas, and each frame then shows what a whole load of its document shows. Screenshots (light,
dark, a narrow window) go to $MARLIX_E2E_SHOTS when it is set."""
import os
import time

from canvas import canvas_ready, wait
from frame import CTRL, keys

TESTS = []
FRAME_KEY = "element-6066-11e4-a52e-4f735466cecf"
STORE = "window.__marlixAutomation.store.getState()"
DEVICE_FRAME = "iframe.device-frame[data-viewport='{}']"
OPENING = [("desktop", 1440), ("chromebook-1366", 1366), ("tablet-portrait", 768), ("phone-portrait", 390)]


def test(fn):
    TESTS.append(fn)
    return fn


def shot(s, name):
    folder = os.environ.get("MARLIX_E2E_SHOTS")
    if not folder:
        return
    os.makedirs(folder, exist_ok=True)
    time.sleep(1.5)  # the picture trails the web view by up to a second on a loaded machine
    s.screenshot(os.path.join(folder, name + ".png"))


def set_theme(s, theme):
    s.run("const st = JSON.parse(localStorage.getItem('quindel.chrome') || '{}');"
          "localStorage.setItem('quindel.chrome', JSON.stringify(Object.assign(st, {version: 1, themeId: arguments[0]})));"
          "window.dispatchEvent(new CustomEvent('quindel:chrome-settings', {detail: {}}));", theme)
    expected = "#16181d" if theme == "graphite" else "#f2f4f8"
    s.wait_for(f"return getComputedStyle(document.documentElement).getPropertyValue('--ui-surface').trim() === '{expected}'")


def open_tab(s):
    s.run("document.querySelector('#rail-tab-responsive').click()")
    s.wait_for("return !document.querySelector('#rail-panel-responsive').hidden")


def in_device(s, viewport, script, *args):
    ref = s.find(DEVICE_FRAME.format(viewport))
    s._call("POST", "/frame", {"id": {FRAME_KEY: ref}})
    try:
        return s.run(script, *args)
    finally:
        s.switch_to_parent()


def wait_in_device(s, viewport, script, *args, timeout=90.0):
    deadline = time.time() + timeout
    last = None
    while time.time() < deadline:
        try:
            last = in_device(s, viewport, script, *args)
        except Exception as e:  # the frame can be replaced between finding it and entering it
            last = repr(e)
        if last and not (isinstance(last, str) and last.startswith("WebDriverError")):
            return last
        time.sleep(0.1)
    raise AssertionError(f"timed out in the {viewport} frame waiting for: {script} (last {last!r})")


def frames_served(s):
    """Waits until the four opening views are frames served by the preview scheme."""
    wait(s, "const f = [...document.querySelectorAll('iframe.device-frame')];"
            "return f.length === 4 && f.every(x => (x.getAttribute('src') || '').startsWith('mxpreview://localhost/doc-'))",
         timeout=120)


@test
def four_device_frames_lay_out_at_four_widths_and_the_phone_marks_a_too_wide_element(h):
    s, _ = h.session()
    try:
        canvas_ready(s)
        # Nothing is compiled for the device views while their tab is hidden.
        assert s.run("return performance.getEntriesByName('marlix:width-compile').length") == 0
        section = s.run(f"const st = {STORE}; const sec = st.insertElement(st.tree.root, 'section', 0);"
                        "st.setStyle(sec, {'min-height': '200px', 'padding': '16px', 'background-color': 'rgb(230, 240, 255)'});"
                        "const txt = st.insertElement(sec, 'text', 0); return sec;")
        assert s.run("return performance.getEntriesByName('marlix:width-compile').length") == 0
        open_tab(s)
        frames_served(s)
        for viewport, width in OPENING:
            got = wait_in_device(s, viewport, "return document.readyState === 'complete' && window.innerWidth")
            assert got == width, (viewport, got)
        status = s.run("return document.querySelector('[data-testid=device-strip-status]').textContent")
        assert status == "4 of 4 shown · nothing overflows", status
        assert s.run("return document.querySelectorAll('[data-testid=device-overflow]').length") == 0
        set_theme(s, "graphite")
        shot(s, "devices-dark")

        # An element wider than the phone: only the phone frame overflows, by what its document measures.
        s.run(f"{STORE}.setStyle(arguments[0], {{'width': '600px'}})", section)
        marker = wait(s, "const m = document.querySelector(\"figure[data-viewport='phone-portrait'] [data-testid=device-overflow]\");"
                         "return m && m.textContent")
        measured = in_device(s, "phone-portrait", "const r = document.documentElement;"
                                                  "return [Math.max(r.scrollWidth, document.body.scrollWidth), r.clientWidth]")
        assert marker.startswith(f"Overflow: content is {measured[0] - measured[1]}px wider than the {measured[1]}px viewport"), (marker, measured)
        assert measured[0] - measured[1] > 0, measured
        assert s.run("return [...document.querySelectorAll('figure.device-figure')]"
                     ".filter(f => f.dataset.overflowing === 'true').map(f => f.dataset.viewport)") == ["phone-portrait"]
        s.wait_for("return document.querySelector('[data-testid=device-strip-status]').textContent === '4 of 4 shown · 1 overflowing'")
        # The phone is a decision target: the scaling panel hears that it overflows.
        s.wait_for(f"return Object.keys({STORE}.overflowFlags).join() === 'phone-portrait'")
        s.wait_for("return (document.querySelector('.scaling-overflow-note') || {}).textContent === "
                   "'The device strip reports content overflowing at this width, but could not attribute it to a single element.'")
        set_theme(s, "paper")
        s.run("document.querySelector(\"figure[data-viewport='phone-portrait']\").scrollIntoView({block: 'end'})")
        shot(s, "devices-light")
        # A narrow window: the rail keeps its width and the strip scales into it.
        s._call("POST", "/window/rect", {"width": 1000, "height": 760})
        time.sleep(1.0)
        shot(s, "devices-narrow")
    finally:
        s.close()


BACKGROUND_IS = ("const e = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]');"
                 "return !!e && getComputedStyle(e).backgroundColor === arguments[1]")
PAGE_SHEET = "document.querySelector('head > style:not([data-mx-chrome])').textContent"
OVERRIDES = "document.querySelectorAll('style[data-mx-override]').length"


@test
def a_style_edit_reaches_each_device_frame_appended_and_is_folded_into_its_sheet_after_the_pause(h):
    """Each frame takes the edit's own rules appended, in place; once the edits pause it is handed the newest whole
    sheet and folds the rules into it, still without loading its document again."""
    s, _ = h.session()
    try:
        canvas_ready(s)
        section = s.run(f"const st = {STORE}; const sec = st.insertElement(st.tree.root, 'section', 0);"
                        "st.setStyle(sec, {'min-height': '100px', 'background-color': 'rgb(230, 240, 255)'}); return sec;")
        open_tab(s)
        frames_served(s)
        for viewport, _ in OPENING:
            wait_in_device(s, viewport, BACKGROUND_IS, section, "rgb(230, 240, 255)")
        addresses = "return [...document.querySelectorAll('iframe.device-frame')].map(f => f.getAttribute('src'))"
        served = s.run(addresses)

        edited_at = s.run("return performance.now()")
        s.run(f"{STORE}.setStyle(arguments[0], {{'background-color': 'rgb(12, 34, 56)'}})", section)
        for viewport, _ in OPENING:
            wait_in_device(s, viewport, BACKGROUND_IS, section, "rgb(12, 34, 56)")
            # Shown through appended rules: the page's own sheet does not have the colour yet.
            held = in_device(s, viewport, f"return [{OVERRIDES}, {PAGE_SHEET}.includes('rgb(12, 34, 56)')]")
            assert held[0] >= 1 and held[1] is False, (viewport, held)
        # Taken with the canvas's edit, before any frame compiled the page anew (that compile only confirms it).
        order = s.run("const first = (n) => performance.getEntriesByName(n).find(m => m.startTime >= arguments[0]);"
                      "const compiled = first('marlix:width-compile');"
                      "return arguments[1].map(v => [v, first('marlix:device-shown:' + v).startTime"
                      " < (compiled ? compiled.startTime : Infinity)])", edited_at, [v for v, _ in OPENING])
        assert all(before for _, before in order), order
        for viewport, _ in OPENING:
            wait_in_device(s, viewport, f"return {OVERRIDES} === 0 && {PAGE_SHEET}.includes('rgb(12, 34, 56)')",
                           timeout=30)
            assert in_device(s, viewport, BACKGROUND_IS, section, "rgb(12, 34, 56)"), viewport
        assert s.run(addresses) == served
    finally:
        s.close()


TEXT_IS = ("const e = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]');"
           "return !!e && e.textContent === arguments[1]")
MARK = "window.__deviceMark = true; return true;"
MARKED = "return window.__deviceMark === true"
WHOLE = "iframe#e2e-device-whole"
# A device view's newest document loaded whole beside its frame, at the frame's own size.
LOAD_WHOLE = """
window.__marlixAutomation.wholeDeviceDocument(arguments[0]).then(served => {
  const shown = document.querySelector("iframe.device-frame[data-viewport='" + arguments[0] + "']");
  const old = document.getElementById('e2e-device-whole');
  if (old) old.remove();
  const f = document.createElement('iframe');
  f.id = 'e2e-device-whole';
  f.setAttribute('sandbox', 'allow-scripts');
  f.style.cssText = 'position: fixed; left: 0; top: 0; visibility: hidden; z-index: -1; border: 0;'
    + 'width: ' + shown.style.width + '; height: ' + shown.style.height;
  f.src = served.url;
  document.body.appendChild(f);
  done(served.id);
}, e => done('failed: ' + e));
"""


def whole_device_shows(s, viewport):
    """What a fresh, whole load of the view's newest document shows, element for element."""
    from inplace import SHOWN
    served = s.run_async(LOAD_WHOLE, viewport)
    assert not str(served).startswith("failed"), served
    deadline = time.time() + 60
    while True:
        ref = s.find(WHOLE)
        s._call("POST", "/frame", {"id": {FRAME_KEY: ref}})
        try:
            if s.run("return document.readyState === 'complete' && !!document.querySelector('[data-el-id]')"):
                shown = s.run(SHOWN)
                break
        except Exception:  # the frame's document may not be there yet
            pass
        finally:
            s.switch_to_parent()
        assert time.time() < deadline, "the whole document did not load"
        time.sleep(0.1)
    s.run("document.getElementById('e2e-device-whole').remove();"
          "return window.__marlixAutomation.releaseDocument(arguments[0]).then(() => true, () => true)", served)
    return shown


@test
def a_text_edit_reaches_each_device_frame_in_place_with_the_canvas_and_shows_what_a_whole_load_shows(h):
    """The canvas's change list goes to every view in the canvas's turn, before any of them compiled the page anew;
    their own compiles only confirm it, and each frame then shows what a fresh load of its own document shows."""
    from inplace import SHOWN
    s, _ = h.session()
    try:
        canvas_ready(s)
        ids = s.run(f"const st = {STORE}; const sec = st.insertElement(st.tree.root, 'section', 0);"
                    "st.setStyle(sec, {'padding': '12px', 'background-color': 'rgb(230, 240, 255)'});"
                    "const txt = st.insertElement(sec, 'text', 0); st.setProps(txt, {content: 'First words'});"
                    "const img = st.insertElement(sec, 'image', 1); st.setProps(img, {alt: 'A lake'});"
                    "return [txt, img];")
        txt, img = ids
        open_tab(s)
        frames_served(s)
        for viewport, _ in OPENING:
            wait_in_device(s, viewport, TEXT_IS, txt, "First words")
        time.sleep(1.0)  # past the settle delay: the views hold their own compile of the page
        for viewport, _ in OPENING:
            in_device(s, viewport, MARK)
        addresses = "return [...document.querySelectorAll('iframe.device-frame')].map(f => f.getAttribute('src'))"
        served = s.run(addresses)
        counts = "return [window.__marlixAutomation.previewFallbacks().length, window.__marlixAutomation.deviceWaits().length]"
        logged = s.run(counts)

        for step, (edit, check, args) in enumerate([
            (f"{STORE}.setProps(arguments[0], {{content: 'Second words'}})", TEXT_IS, (txt, "Second words")),
            (f"{STORE}.undo()", TEXT_IS, (txt, "First words")),
            (f"{STORE}.setProps(arguments[0], {{alt: 'A quiet lake'}})",
             "return document.querySelector('[data-el-id=\"' + arguments[0] + '\"]').getAttribute('alt') === arguments[1]",
             (img, "A quiet lake")),
        ]):
            edited_at = s.run("return performance.now()")
            s.run(edit, *args[:1])
            for viewport, _ in OPENING:
                wait_in_device(s, viewport, check, *args)
            order = s.run("const first = (n) => performance.getEntriesByName(n).find(m => m.startTime >= arguments[0]);"
                          "const compiled = first('marlix:width-compile');"
                          "return arguments[1].map(v => [v, first('marlix:device-shown:' + v).startTime"
                          " < (compiled ? compiled.startTime : Infinity)])", edited_at, [v for v, _ in OPENING])
            assert all(before for _, before in order), (step, order)
            # The views' own compiles (three widths: two scales and the mobile page) confirm it.
            wait(s, "return performance.getEntriesByName('marlix:width-compile')"
                    ".filter(m => m.startTime >= arguments[0]).length >= 3", edited_at, timeout=60)
            time.sleep(1.0)
            for viewport, _ in OPENING:
                expected = whole_device_shows(s, viewport)
                live = in_device(s, viewport, SHOWN)
                assert live == expected, (step, viewport, [(a, b) for a, b in zip(live, expected) if a != b][:3])
                assert in_device(s, viewport, MARKED), (step, viewport)
        assert s.run(addresses) == served
        assert s.run(counts) == logged, s.run("return [window.__marlixAutomation.previewFallbacks(),"
                                              " window.__marlixAutomation.deviceWaits()]")
    finally:
        s.close()


@test
def accepting_a_scaling_decision_changes_the_mobile_css_and_one_undo_restores_both(h):
    s, _ = h.session()
    try:
        canvas_ready(s)
        badge = s.run(f"const st = {STORE}; const t = st.insertElement(st.tree.root, 'text', 0);"
                      "st.convertKind(t, 'anchored'); st.setAnchorStrategy(t, 'reflow');"
                      # Decisions are opened only where the page is wider than the phone.
                      "const w = st.insertElement(st.tree.root, 'section', 1); st.setStyle(w, {width: '900px', 'min-height': '8px'});"
                      "return t;")
        open_tab(s)
        frames_served(s)
        s.wait_for(f"const p = {STORE}.scalingPlanFor(null); return !!p && p.decisions.some(d => d.elementId === '{badge}')")
        sheet = "return document.querySelector('style').textContent"
        before_css = wait_in_device(s, "phone-portrait", sheet)
        # The model's suggestion is filed as the store files any proposal; the user accepts it in the panel.
        s.run(f"{STORE}.applyScalingProposals(null, [{{elementId: arguments[0], target: 'phone-portrait', kind: 'hidden',"
              " rationale: 'Covers the heading on a phone.'}])", badge)
        accept = f"li[data-element='{badge}'] button.primary"
        s.wait_for(f"const b = document.querySelector(\"{accept}\"); return !!b && !b.disabled")
        steps = s.run(f"return {STORE}.past.length")
        # Into the middle of the rail first: the add bar is pinned over the rail's bottom edge.
        s.run(f"document.querySelector(\"{accept}\").scrollIntoView({{block: 'center'}})")
        el = s.find(accept)
        s._call("POST", f"/element/{el}/click", {})
        s.wait_for(f"return {STORE}.past.length === {steps + 1}")
        record = s.run(f"return {STORE}.scalingPlanFor(null).decisions.find(d => d.elementId === arguments[0] && d.target === 'phone-portrait')", badge)
        assert record["resolved"] is True and record["kind"] == "hidden", record
        after_css = wait_in_device(s, "phone-portrait", f"const t = document.querySelector('style').textContent; return t !== {before_css!r} && t")
        assert after_css != before_css
        s.run(f"document.querySelector(\"li[data-element='{badge}']\").scrollIntoView({{block: 'center'}})")
        shot(s, "devices-accepted")

        # One undo takes back the strategy and the record together.
        s.run("document.activeElement && document.activeElement.blur(); document.body.focus()")
        keys(s, CTRL, "z")
        s.wait_for(f"return {STORE}.past.length === {steps}")
        record = s.run(f"return {STORE}.scalingPlanFor(null).decisions.find(d => d.elementId === arguments[0] && d.target === 'phone-portrait')", badge)
        assert record["resolved"] is False and record["alternatives"][0]["kind"] == "hidden", record
        assert s.run(f"return {STORE}.tree.elements.get(arguments[0]).anchor.strategy", badge) == "reflow"
        restored = wait_in_device(s, "phone-portrait", f"const t = document.querySelector('style').textContent; return t === {before_css!r} && t")
        assert restored == before_css
    finally:
        s.close()
