"""End-to-end tests of the properties panel in the real window: an element clicked on the canvas shows in the
panel, a change typed there repaints the canvas as one undo step, and one undo takes it back. Screenshots go to
$MARLIX_E2E_SHOTS when it is set."""
import time

import services

from canvas import STORE, canvas_ready, element_on_screen, screen_offset, shot, wait, wait_in_frame, xdotool
from frame import CTRL, keys
from journeys.user import on_screen, press, type_text

TESTS = []

BLUE = ("data:image/svg+xml,<svg xmlns='http://www.w3.org/2000/svg' width='240' height='140'>"
        "<rect width='240' height='140' fill='blue'/></svg>")
RED = ("data:image/svg+xml,<svg xmlns='http://www.w3.org/2000/svg' width='240' height='140'>"
       "<rect width='240' height='140' fill='red'/></svg>")


def test(fn):
    TESTS.append(fn)
    return fn


def click_on_canvas(h, s, element_id):
    """Selects an element as a user does: the real pointer clicks its middle in the preview frame."""
    s.run(f"{STORE}.clearSelection()")
    x, y = element_on_screen(h, s, element_id)
    xdotool(h, "mousemove", x, y)
    xdotool(h, "click", 1)
    s.wait_for(f"return JSON.stringify({STORE}.selection) === JSON.stringify([\"{element_id}\"])")


def show_properties(s):
    """The right rail's Properties tab, chosen with a real click when another tab is showing."""
    if not s.run("return !!document.querySelector('.props-panel') && !!document.querySelector('.props-panel').offsetParent"):
        s.run("const t = [...document.querySelectorAll('[role=tab]')].find(t => t.textContent.trim() === 'Properties');"
              "if (t) t.click();")
    s.wait_for("const p = document.querySelector('.props-panel'); return !!p && !!p.offsetParent")


def image_in_the_panel(h, s):
    """A blue image in a padded section, clicked on the canvas and shown in the Properties tab; answers its id."""
    canvas_ready(s)
    ids = s.run(
        f"const st = {STORE}; const root = st.tree.root;"
        "const sec = st.insertElement(root, 'section', 0);"
        "const img = st.insertElement(sec, 'image', 0);"
        "st.setStyle(sec, {'padding': '24px', 'min-height': '260px'});"
        "st.setProps(img, {src: arguments[0], alt: ''});"
        "return {sec, img};", BLUE)
    img = ids["img"]
    wait_in_frame(s, "const e = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]');"
                     "return !!e && e.getBoundingClientRect().width > 100", img)
    click_on_canvas(h, s, img)
    show_properties(s)
    return img


def replace_text(s, test_id, text):
    """Clicks the field, selects what it holds and types `text` over it with real key events, then leaves it."""
    el = s.find(f"[data-testid='{test_id}']")
    s._call("POST", f"/element/{el}/click", {})
    s.run("const f = document.querySelector(`[data-testid='${arguments[0]}']`); f.focus(); f.select();", test_id)
    s._call("POST", f"/element/{el}/value", {"text": text})
    s._call("POST", f"/element/{el}/value", {"text": "\ue004"})  # Tab: leaving the field commits the draft


def steps(s):
    return s.run(f"return {STORE}.past.length")


def undo_with_keyboard(s):
    s.run("document.activeElement && document.activeElement.blur(); document.body.focus();")
    keys(s, CTRL, "z")


@test
def an_image_picked_on_the_canvas_takes_a_new_source_and_alt_from_the_panel(h):
    s, _ = h.session()
    try:
        img = image_in_the_panel(h, s)
        # The panel may still show no element for a moment after the click: wait for it, not for its first answer.
        s.wait_for(f"const e = document.querySelector(\"[data-testid='props-stable-id']\");"
                   f" return !!e && e.textContent === '{img}'")
        assert s.run("return document.querySelector(\"[data-testid='props-image-src']\").value") == BLUE
        before = steps(s)

        replace_text(s, "props-image-src", RED)
        wait_in_frame(s, "const e = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]');"
                         "const i = e.tagName === 'IMG' ? e : e.querySelector('img'); return i.getAttribute('src') === arguments[1]",
                      img, RED)
        assert steps(s) == before + 1, (steps(s), before)
        replace_text(s, "props-image-alt", "A red box")
        wait_in_frame(s, "const e = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]');"
                         "const i = e.tagName === 'IMG' ? e : e.querySelector('img'); return i.getAttribute('alt') === 'A red box'", img)
        assert steps(s) == before + 2, (steps(s), before)
        # No relative-source alert for a data: address.
        assert not s.run("return !!document.querySelector('.props-panel [role=alert]')")
        shot(h, "properties-image")

        # A script address is refused in the panel and never reaches the page.
        replace_text(s, "props-image-src", "javascript:alert(1)")
        s.wait_for("const a = document.querySelector('.props-panel [role=alert]'); return !!a && a.textContent.startsWith('An image source cannot be')")
        assert steps(s) == before + 2

        undo_with_keyboard(s)
        wait_in_frame(s, "const e = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]');"
                         "const i = e.tagName === 'IMG' ? e : e.querySelector('img'); return i.getAttribute('alt') === ''", img)
        s.wait_for("return document.querySelector(\"[data-testid='props-image-alt']\").value === ''")
        undo_with_keyboard(s)
        wait_in_frame(s, "const e = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]');"
                         "const i = e.tagName === 'IMG' ? e : e.querySelector('img'); return i.getAttribute('src') === arguments[1]",
                      img, BLUE)
        s.wait_for(f"return document.querySelector(\"[data-testid='props-image-src']\").value === {BLUE!r}")
    finally:
        s.close()


@test
def a_snippet_parameter_changed_in_the_panel_repaints_and_one_undo_restores_it(h):
    s, _ = h.session()
    try:
        canvas_ready(s)
        record = s.run_async("window.__MARLIX_SHELL__.invoke('load_snippet', {id: 'cta-banner'})"
                             ".then(v => done(v), e => done({error: String(e)}));")
        assert isinstance(record, dict) and record.get("id") == "cta-banner", record
        placed = s.run(f"const st = {STORE}; return st.placeSnippet({{snippet: arguments[0], parentId: st.tree.root}}).id;", record)
        assert placed, placed
        wait_in_frame(s, "return !!document.querySelector('.sn-cta__headline')")
        click_on_canvas(h, s, placed)
        show_properties(s)
        s.wait_for("return !!document.querySelector(\"[data-testid='param-headline']\")")
        old = s.run("return document.querySelector(\"[data-testid='param-headline']\").value")
        before = steps(s)

        replace_text(s, "param-headline", "Book a call today")
        wait_in_frame(s, "return document.querySelector('.sn-cta__headline').textContent === 'Book a call today'")
        assert steps(s) == before + 1, (steps(s), before)
        shot(h, "properties-snippet")

        undo_with_keyboard(s)
        wait_in_frame(s, "return document.querySelector('.sn-cta__headline').textContent === arguments[0]", old)
        s.wait_for(f"return document.querySelector(\"[data-testid='param-headline']\").value === {old!r}")
        assert steps(s) == before
    finally:
        s.close()


# The fields a person fills in a row: the image's alternative text, then the first four of these style fields the
# panel shows for it, each with the value typed.
ALT = ("[data-testid='props-image-alt']", "A blue square", None)
STYLE_FIELDS = [("width", "240px"), ("height", "140px"), ("min-width", "120px"), ("max-width", "480px"),
                ("margin-top", "24px"), ("margin", "24px"), ("padding-top", "12px"), ("padding", "12px"),
                ("border-radius", "6px"), ("opacity", "0.9")]


def style_css(prop):
    return f".token-field[data-property='{prop}'] input[type=text]"


RECT = ("const e = document.querySelector('.props-panel ' + arguments[0]); if (!e) return null;"
        "const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height];")


@test
def five_properties_typed_in_a_row_each_land_in_their_own_field_and_nothing_moves_under_the_pointer(h):
    wm = h.start_window_manager()
    s, _ = h.session()
    try:
        img = image_in_the_panel(h, s)
        wait(s, "return !!document.querySelector('.props-panel ' + arguments[0])", ALT[0])
        shown = s.run("return arguments[0].filter(c => !!document.querySelector('.props-panel ' + c))",
                      [style_css(p) for p, _ in STYLE_FIELDS])
        five = [ALT] + [(style_css(p), v, p) for p, v in STYLE_FIELDS if style_css(p) in shown][:4]
        assert len(five) == 5, shown
        offset = screen_offset(h, s)
        before = steps(s)
        moves = []
        for css, text, _ in five:
            point = on_screen(h, s, css, offset=offset)  # scrolled into view first, as a person scrolls to it
            xdotool(h, "mousemove", *point)
            time.sleep(0.3)
            held = s.run(RECT, css)
            xdotool(h, "click", 1)
            wait(s, "return document.activeElement === document.querySelector('.props-panel ' + arguments[0])", css)
            press(h, "ctrl+a")
            type_text(h, text)
            time.sleep(1.0)  # past the panel's commit pause: the write and everything it redraws have happened
            now = s.run(RECT, css)
            under = s.run("const e = document.elementFromPoint(arguments[0] - arguments[2], arguments[1] - arguments[3]);"
                          "return e === document.querySelector('.props-panel ' + arguments[4]);",
                          point[0], point[1], offset[0], offset[1], css)
            moves.append((css, round(now[1] - held[1], 1), under))
        shot(h, "properties-five-fields")
        press(h, "Tab")
        props = s.run(f"return {STORE}.tree.elements.get(arguments[0]).props", img)
        style = s.run(f"return {STORE}.tree.elements.get(arguments[0]).style || {{}}", img)
        assert props.get("alt") == "A blue square", props
        for _, text, prop in five[1:]:
            assert style.get(prop) == text, (prop, style)
        assert all(move == 0 and under for _, move, under in moves), moves
        # Five fields, five undo steps: each burst of typing is one.
        assert steps(s) == before + 5, (steps(s), before)
    finally:
        s.close()
        h.stop_process(wm)


def properties_tab_css(s):
    """Marks the right rail's Properties tab so the real pointer can find it."""
    s.run("document.querySelectorAll('[data-e2e-tab]').forEach(t => t.removeAttribute('data-e2e-tab'));"
          "const t = [...document.querySelectorAll('[role=tab]')].find(t => t.textContent.trim() === 'Properties');"
          "if (t) t.setAttribute('data-e2e-tab', 'properties');")
    return "[data-e2e-tab='properties']"


@test
def a_text_selected_on_a_large_page_just_opened_shows_its_content_field(h):
    """A page of 2,000 elements opened at start and a text element on it selected at once, the Properties tab then
    chosen with the real pointer: the element's sections and its content field come. The sections' code arriving
    between the panel's render and its effects once left the panel with its header alone for good."""
    wm = h.start_window_manager()
    s, data = h.session()
    try:
        canvas_ready(s)
        s.run(f"let st = {STORE}; const id = st.createPage('Large'); st.switchPage(id); st = {STORE};"
              "const root = st.tree.root;"
              "for (let i = 0; i < 50; i++) { const sec = st.insertElement(root, 'section', i);"
              "  for (let j = 0; j < 39; j++) st.insertElement(sec, 'text', j); }"
              "return id;")
        s.run(f"{STORE}.switchPage('home'); return true;")
        s.wait_for("const f = document.querySelector('.app-footer'); return f && f.textContent === 'Autosaved to disk.'",
                   timeout=180)
        time.sleep(1.5)
    finally:
        s.close()
    s, _ = h.session(data_home=data)
    try:
        s.wait_for("return !!window.__marlixAutomation", timeout=180)
        large = s.wait_for(f"const p = {STORE}.site.pages.find(p => p.name === 'Large');"
                           f"return p && {STORE}.pages[p.id] && {STORE}.pages[p.id].elements.size >= 2000 ? p.id : null",
                           timeout=300)
        s.wait_for("return !document.getElementById('splash')", timeout=120)
        s.run("if (document.querySelector('.ui-welcome')) document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))")
        s.run_async(f"setTimeout(() => {{ {STORE}.switchPage(arguments[0]); done(true); }}, 0);", large, timeout=600)
        wait(s, f"return {STORE}.activePageId === arguments[0] && {STORE}.tree.elements.size >= 2000", large, timeout=300)
        text_id = s.run(f"const t = {STORE}.tree; for (const id of t.elements.keys()) {{ if (t.elements.get(id).type === 'text') return id; }}"
                        "return null;")
        s.run(f"{STORE}.select([arguments[0]])", text_id)
        offset = screen_offset(h, s)
        for attempt in range(3):
            if not s.run("const t = document.querySelector(arguments[0]); return !!t && t.getAttribute('aria-selected') === 'true'",
                         properties_tab_css(s)):
                xdotool(h, "mousemove", *on_screen(h, s, properties_tab_css(s), offset=offset), "click", "1")
            try:
                s.wait_for("return !!document.querySelector('.props-panel') && !!document.querySelector('.props-panel').offsetParent",
                           timeout=30)
                break
            except AssertionError:
                if attempt == 2:
                    raise
        assert s.run(f"return JSON.stringify({STORE}.selection)") == f'["{text_id}"]'
        # Long enough for any loaded machine: the fault left the panel without its sections for good.
        s.wait_for("return !!document.querySelector(\"[data-testid='props-text-content']\")", timeout=60)
        shot(h, "properties-large-page-text")
    finally:
        s.close()
        h.stop_process(wm)
