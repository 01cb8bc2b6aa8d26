"""End-to-end test of the theme panel in the real window: a colour token used by several elements is changed in
the panel's token form, every element that uses it repaints on the canvas, and the toolbar's undo restores it.
Screenshots go to $MARLIX_E2E_SHOTS when it is set."""
import json

from canvas import ACTIVE_FRAME, STORE, canvas_ready, element_shown, shot, wait_in_frame
from frame import CTRL, keys

TESTS = []
KEY = "element-6066-11e4-a52e-4f735466cecf"


def test(fn):
    TESTS.append(fn)
    return fn


def colours(s, ids):
    """The painted colour of each element: the text's ink, the others' background."""
    return wait_in_frame(
        s,
        "const out = {}; for (const [id, prop] of arguments[0]) {"
        " const el = document.querySelector('[data-el-id=\"' + id + '\"]'); if (!el) return null;"
        " out[id] = getComputedStyle(el)[prop]; } return JSON.stringify(out);",
        ids)


def type_into(s, css, text):
    # Scrolled to first, as a person scrolls the rail to a field below its fold.
    s.run("document.querySelector(arguments[0]).scrollIntoView({block: 'center'})", css)
    ref = s.find(css)
    s._call("POST", f"/element/{ref}/clear", {})
    s._call("POST", f"/element/{ref}/value", {"text": text})


@test
def a_colour_token_changed_in_the_theme_panel_repaints_every_user_and_undo_restores_it(h):
    s, _ = h.session()
    try:
        canvas_ready(s)
        ids = s.run(
            f"const st = {STORE}; const root = st.tree.root;"
            "st.addToken({id: 'brand', name: 'Brand', kind: 'color', value: '#1d4ed8'});"
            "const sec = st.insertElement(root, 'section', 0);"
            "const txt = st.insertElement(sec, 'text', 0);"
            "const btn = st.insertElement(sec, 'button', 1);"
            "const s2 = window.__marlixAutomation.store.getState();"
            "s2.setStyle(sec, {'min-height': '240px', 'padding': '24px', 'background-color': 'var(--mx-brand)'});"
            "s2.setStyle(txt, {'color': 'var(--mx-brand)', 'background-color': '#ffffff'});"
            "s2.setStyle(btn, {'background-color': 'var(--mx-brand)'});"
            "return {sec, txt, btn};")
        users = [[ids["sec"], "backgroundColor"], [ids["txt"], "color"], [ids["btn"], "backgroundColor"]]
        blue = "rgb(29, 78, 216)"
        red = "rgb(220, 38, 38)"
        element_shown(s, ids["btn"])
        wait_in_frame(s, "return getComputedStyle(document.querySelector('[data-el-id=\"' + arguments[0] + '\"]')).color === arguments[1]",
                      ids["txt"], blue)
        assert set(json.loads(colours(s, users)).values()) == {blue}

        # The Theme tab of the left rail shows the panel with the token.
        s.run("document.getElementById('rail-tab-theme').click()")
        s.wait_for("return !!document.querySelector('#rail-panel-theme [aria-label=\"Edit token brand\"]')")
        s.run("document.querySelector('#rail-panel-theme [aria-label=\"Edit token brand\"]').click()")
        s.wait_for("return !!document.querySelector('form[aria-label=\"Edit token brand\"]')")
        type_into(s, "form[aria-label='Edit token brand'] input#token-form-value-brand", "#dc2626")
        s.run("[...document.querySelectorAll('form[aria-label=\"Edit token brand\"] button')]"
              ".find(b => b.textContent === 'Save token').click()")
        s.wait_for("return !document.querySelector('form[aria-label=\"Edit token brand\"]')")
        assert s.run(f"return {STORE}.site.tokens[0].value") == "#dc2626"

        # Every element that uses the token repaints; the panel's swatch shows the new colour.
        wait_in_frame(s, "return [...arguments[0]].every(([id, prop]) => getComputedStyle("
                         "document.querySelector('[data-el-id=\"' + id + '\"]'))[prop] === arguments[1])", users, red)
        assert s.run("return getComputedStyle(document.querySelector('#rail-panel-theme .theme-swatch')).backgroundColor") == red
        shot(h, "tokens-recoloured")

        # Undo, from the keyboard outside any field, restores the old colour everywhere.
        s.run("document.activeElement && document.activeElement.blur(); document.body.focus()")
        keys(s, CTRL, "z")
        s.wait_for(f"return {STORE}.site.tokens[0].value === '#1d4ed8'")
        wait_in_frame(s, "return [...arguments[0]].every(([id, prop]) => getComputedStyle("
                         "document.querySelector('[data-el-id=\"' + id + '\"]'))[prop] === arguments[1])", users, blue)
        s.wait_for("return getComputedStyle(document.querySelector('#rail-panel-theme .theme-swatch')).backgroundColor === arguments[0]"
                   .replace("arguments[0]", f"'{blue}'"))
        shot(h, "tokens-undone")
        assert s.run(f"return document.querySelector(\"{ACTIVE_FRAME}\") !== null")
    finally:
        s.close()


TAB = "\ue004"
CANDIDATES = "#rail-panel-theme [aria-label='Literal values matching a token']"


@test
def a_long_consistency_report_renders_the_rows_near_the_view_and_keeps_them_reachable(h):
    """600 literal values match a token: the report says so in full, lays out only a stretch of its rows, shows
    the last row once scrolled there, and lets Tab walk on past the first stretch."""
    s, _ = h.session()
    try:
        canvas_ready(s)
        ids = s.run(
            "const api = window.__marlixAutomation.store; const st = () => api.getState();"
            "st().addToken({id: 'brand', name: 'Brand', kind: 'color', value: '#1d4ed8'});"
            "st().beginGesture('many literals');"
            "const sec = st().insertElement(st().tree.root, 'section', 0); const ids = [];"
            "for (let i = 0; i < 600; i++) { const id = st().insertElement(sec, 'text', i);"
            " st().setStyle(id, {color: '#1d4ed8'}); ids.push(id); }"
            "st().endGesture(); return ids;")
        s.run("document.getElementById('rail-tab-theme').click()")
        s.wait_for(f"return !!document.querySelector(\"{CANDIDATES}\")")
        said = s.run("return document.querySelector('#rail-panel-theme .theme-report').textContent")
        assert "600 literal values match a token." in said, said
        rendered = s.run(f"return document.querySelectorAll(\"{CANDIDATES} > li\").length")
        assert 0 < rendered < 300, rendered
        shot(h, "tokens-long-report-top")

        # Tab from the first row's place walks the rows in order, past the stretch first laid out.
        s.run(f"document.querySelector(\"{CANDIDATES} > li .theme-place\").focus()")
        for _ in range(2 * rendered + 10):
            keys(s, TAB)
        focused = s.run(
            f"const a = document.activeElement; const li = a.closest(\"{CANDIDATES} > li\");"
            "return li ? li.querySelector('.theme-place').textContent : null")
        assert focused is not None, "the focus left the report's rows"
        reached = next(i for i, el in enumerate(ids) if f" · {el} · " in focused)
        assert reached > rendered, (reached, rendered)

        # Scrolled to its end, the list shows its last row.
        s.run(f"const list = document.querySelector(\"{CANDIDATES}\");"
              "list.lastElementChild.scrollIntoView(); const r = list.getBoundingClientRect();"
              "let at = list.parentElement; while (at && !['auto', 'scroll'].includes(getComputedStyle(at).overflowY)) at = at.parentElement;"
              "(at || document.scrollingElement).scrollTop += r.bottom - window.innerHeight + 200;")
        s.wait_for(f"const rows = document.querySelectorAll(\"{CANDIDATES} > li\");"
                   f"return rows.length > 0 && rows[rows.length - 1].textContent.includes(' · ' + {json.dumps(ids[-1])} + ' · ')")
        shot(h, "tokens-long-report-end")
    finally:
        s.close()
