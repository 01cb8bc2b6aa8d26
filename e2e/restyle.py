"""End-to-end tests of a style edit taken by the shown canvas page in place, in the real window: an edit that only
changes or adds declarations of an element's own rules is appended as an override sheet after the page's sheet
and shows what the whole new sheet would show (the element's state rule still stands after its changed base
rule); an edit that takes a declaration away replaces the sheet; once editing pauses the overrides are
folded into the page's own sheet."""
from canvas import ACTIVE_FRAME, STORE, build_page, canvas_ready, in_frame, wait_in_frame

TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


BACKGROUND = "return getComputedStyle(document.querySelector('[data-el-id=\"' + arguments[0] + '\"]')).backgroundColor"
OVERRIDES = "return document.querySelectorAll('style[data-mx-override]').length"
# Counts the override sheets the agent appends (they may be folded away again before the test looks).
WATCH = ("window.__added = 0; new MutationObserver(ms => ms.forEach(m => m.addedNodes.forEach(n => {"
         " if (n.nodeType === 1 && n.hasAttribute('data-mx-override')) window.__added += 1; })))"
         ".observe(document.head, {childList: true}); return true;")
SHEET = "return document.querySelector('head > style:not([data-mx-chrome]):not([data-mx-override])').textContent"


@test
def a_style_edit_is_appended_in_place_and_means_what_the_whole_sheet_means(h):
    s, _ = h.session()
    try:
        canvas_ready(s)
        ids = build_page(s)
        wait_in_frame(s, BACKGROUND + " === 'rgb(240, 244, 255)'", ids["sec"])
        shown = s.run("return document.querySelector(\"" + ACTIVE_FRAME + "\").getAttribute('src')")
        in_frame(s, WATCH)
        # Several edits in a row: each changes or adds declarations only, so each is appended.
        for colour in ("rgb(255, 200, 0)", "rgb(0, 128, 0)"):
            s.run(f"{STORE}.setStyle(arguments[0], {{'background-color': arguments[1]}})", ids["sec"], colour)
            wait_in_frame(s, BACKGROUND + " === arguments[1]", ids["sec"], colour)
        s.run(f"{STORE}.setStyle(arguments[0], {{'color': 'rgb(9, 9, 9)'}})", ids["btn"])
        wait_in_frame(s, "return getComputedStyle(document.querySelector('[data-el-id=\"' + arguments[0] + '\"]')).color"
                         " === 'rgb(9, 9, 9)'", ids["btn"])
        assert in_frame(s, "return window.__added") == 3
        assert s.run("return document.querySelector(\"" + ACTIVE_FRAME + "\").getAttribute('src')") == shown

        # Taking a declaration away cannot be appended: the sheet is replaced and the overrides go.
        s.run(f"{STORE}.setStyle(arguments[0], {{'background-color': null}})", ids["sec"])
        wait_in_frame(s, BACKGROUND + " === 'rgba(0, 0, 0, 0)'", ids["sec"])
        assert in_frame(s, OVERRIDES) == 0
        assert "rgb(0, 128, 0)" not in in_frame(s, SHEET)
        assert in_frame(s, "return window.__added") == 3

        # Appended again, then folded into the page's sheet once the edits pause.
        s.run(f"{STORE}.setStyle(arguments[0], {{'background-color': 'rgb(10, 20, 30)'}})", ids["sec"])
        wait_in_frame(s, BACKGROUND + " === 'rgb(10, 20, 30)'", ids["sec"])
        wait_in_frame(s, "return document.querySelectorAll('style[data-mx-override]').length === 0"
                         " && document.querySelector('head > style').textContent.includes('rgb(10, 20, 30)')", timeout=60)
        assert in_frame(s, BACKGROUND, ids["sec"]) == "rgb(10, 20, 30)"
    finally:
        s.close()


@test
def a_long_run_of_edits_is_appended_throughout_and_folded_at_the_first_short_pause(h):
    """Folding restyles the whole page, so a long run of edits is never folded in the middle of an edit: every
    edit is appended, and once many that still count have piled up (two elements edited in turn, so no sheet
    covers the one before it) a short pause folds them."""
    s, _ = h.session()
    try:
        canvas_ready(s)
        ids = build_page(s)
        wait_in_frame(s, BACKGROUND + " === 'rgb(240, 244, 255)'", ids["sec"])
        in_frame(s, WATCH)
        edits = 40
        for i in range(edits):
            colour = f"rgb({i}, 100, 200)"
            target = ids["sec"] if i % 2 == 0 else ids["btn"]
            s.run(f"{STORE}.setStyle(arguments[0], {{'background-color': arguments[1]}})", target, colour)
            wait_in_frame(s, BACKGROUND + " === arguments[1]", target, colour)
        assert in_frame(s, "return window.__added") == edits
        last = f"rgb({edits - 1}, 100, 200)"
        # Well within the long pause a short sitting waits for.
        wait_in_frame(s, OVERRIDES + " === 0 && document.querySelector('head > style').textContent.includes(arguments[0])",
                      last, timeout=5)
        assert in_frame(s, BACKGROUND, ids["btn"]) == last
        assert in_frame(s, BACKGROUND, ids["sec"]) == f"rgb({edits - 2}, 100, 200)"
    finally:
        s.close()


ORDER = """
const id = arguments[0];
const rules = [];
for (const sheet of document.styleSheets) for (const r of sheet.cssRules) if (r.selectorText) rules.push(r);
const last = (sel) => { let at = -1; rules.forEach((r, i) => { if (r.selectorText === sel && r.style.color) at = i; }); return at; };
return [last('.el-' + id), last('.el-' + id + ':where(:focus)'), rules.length];
"""


@test
def an_appended_base_rule_stays_before_the_state_rule_that_follows_it(h):
    """Appended rules stand after the whole sheet: the element's state rules are appended again after its changed
    base rule, so the state colour still wins over the base colour while the state holds."""
    s, _ = h.session()
    try:
        canvas_ready(s)
        ids = build_page(s)
        s.run(f"{STORE}.setStyle(arguments[0], {{'color': 'rgb(5, 5, 5)'}})", ids["btn"])
        s.run(f"{STORE}.setStateStyle(arguments[0], 'focus', {{'color': 'rgb(200, 0, 0)'}})", ids["btn"])
        wait_in_frame(s, "return document.querySelector('head > style').textContent.includes('rgb(200, 0, 0)')")
        in_frame(s, WATCH)
        s.run(f"{STORE}.setStyle(arguments[0], {{'color': 'rgb(6, 6, 6)'}})", ids["btn"])
        wait_in_frame(s, "return getComputedStyle(document.querySelector('[data-el-id=\"' + arguments[0] + '\"]')).color"
                         " === 'rgb(6, 6, 6)'", ids["btn"])
        assert in_frame(s, "return window.__added") == 1
        base, state, count = in_frame(s, ORDER, ids["btn"])
        assert 0 <= base < state, (base, state, count)
    finally:
        s.close()
