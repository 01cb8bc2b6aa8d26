"""A person styles a small site, imports an image and a font, looks at the phone width and exports the whole site
from a page that is not the home page, then serves the folder with Apache and exports one page again.

Everything is done with the real pointer and keyboard: three pages from the page bar, a token in the Theme tab,
an image named on the home page before it is imported (then removed and imported again from another file under
the same name, the canvas showing each in turn), a font imported with its licence, the home page made wider
than a phone so that the editor opens scaling decisions there, the toolbar's responsive view, and the export
panel. The site export either refuses with the sentence naming the home page and, once settled from the site's
gate, writes index.html and every page; a crawl of the folder served by Apache on loopback (with "http://" as
the public address, so no redirect to https) finds no broken link; a one-page export afterwards keeps in
".htaccess" what every page references."""
import os
import re
import shutil
import subprocess
import time

from apache import Apache, crawl, get
from canvas import STORE, canvas_ready, element_on_screen, in_frame, screen_offset, shot, wait, wait_in_frame
from user import click_at, on_screen, press, type_text

JOURNEYS = []
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUTSIDE_IMAGE = "https://images.example/shelf.png"


def journey(fn):
    JOURNEYS.append(fn)
    return fn


def tag(s, css, text, attr="data-journey", prefix=False):
    """Marks the first element matching `css` whose own text (or label text) is `text`; answers a selector for it.
    Only finds where to point: the person then acts on it."""
    key = re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-") or "x"
    found = s.run(
        "const [css, text, attr, key, prefix] = arguments;"
        "for (const el of document.querySelectorAll(css)) {"
        "  const own = (el.getAttribute('aria-label') || el.textContent || '').trim();"
        "  const label = el.closest('label'); const lt = label && label.firstChild ? label.firstChild.textContent.trim() : '';"
        "  if (own === text || lt === text || (prefix && own.startsWith(text))) { el.setAttribute(attr, key); return true; }"
        "}"
        "return false;", css, text, attr, key, prefix)
    assert found, (css, text)
    return f"[{attr}='{key}']"


def wait_tag(s, css, text, timeout=90, prefix=False):
    deadline = time.time() + timeout
    while True:
        try:
            return tag(s, css, text, prefix=prefix)
        except AssertionError:
            if time.time() > deadline:
                raise
            time.sleep(0.2)


def fill(h, s, css, text, offset):
    """Clicks the field, selects what it holds, types `text` and leaves it with Tab."""
    typed = None
    for _ in range(3):
        click_at(h, on_screen(h, s, css, offset=offset))
        press(h, "ctrl+a")
        # In short runs: a long run typed at once loses its tail in the web view on a loaded machine.
        for i in range(0, len(text), 8):
            type_text(h, text[i:i + 8])
            time.sleep(0.15)
        deadline = time.time() + 10
        while time.time() < deadline:
            typed = s.run("return document.activeElement ? document.activeElement.value : null")
            if typed == text:
                break
            time.sleep(0.2)
        if typed == text:
            break
    assert typed == text, (css, typed, text)
    press(h, "Tab")
    time.sleep(0.2)


def state(s, expr):
    return s.run(f"const st = {STORE}; return {expr};")


def rail_tab(h, s, tab_id, offset):
    click_at(h, on_screen(h, s, f"#rail-tab-{tab_id}", offset=offset))
    s.wait_for(f"const p = document.getElementById('rail-panel-{tab_id}'); return !!p && !p.hidden")


def palette_add(h, s, label, offset):
    rail_tab(h, s, "elements", offset)
    before = state(s, "st.past.length")
    click_at(h, on_screen(h, s, f"[aria-label='Add {label}']", offset=offset))
    wait(s, f"const st = {STORE}; return st.past.length > {before} && st.selection.length === 1")
    return state(s, "st.selection[0]")


def image_src_in_canvas(s, element_id):
    return in_frame(s, "const e = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]'); if (!e) return null;"
                       "const i = e.tagName === 'IMG' ? e : e.querySelector('img'); return i ? i.getAttribute('src') : null",
                    element_id)


def wait_src(s, element_id, good, timeout=90):
    """Waits until the canvas shows the image element with a source `good` accepts; answers that source."""
    deadline = time.time() + timeout
    last = None
    while time.time() < deadline:
        try:
            last = image_src_in_canvas(s, element_id)
        except Exception as e:  # the shown frame can change between finding it and entering it
            last = repr(e)
        if isinstance(last, str) and good(last):
            return last
        time.sleep(0.2)
    raise AssertionError(f"the canvas did not show the image as expected (last source {str(last)[:80]!r})")


def assets_status(s):
    return s.run("const p = document.querySelector('.assets-status'); return p ? p.textContent : ''")


def import_image(h, s, path, offset):
    rail_tab(h, s, "assets", offset)
    fill(h, s, wait_tag(s, "#rail-panel-assets input", "Image file"), path, offset)
    click_at(h, on_screen(h, s, wait_tag(s, "#rail-panel-assets button", "Import image"), offset=offset))
    status = wait(s, "const p = document.querySelector('.assets-status'); return p && p.textContent.trim() !== '' && p.textContent")
    assert status.startswith("Imported"), (status, s.run("return [...document.querySelectorAll('#rail-panel-assets input')].map(i => i.value)"))


def open_export_panel(h, s, offset):
    click_at(h, on_screen(h, s, wait_tag(s, "[role=menubar] [role=menuitem]", "File", prefix=True), offset=offset))
    click_at(h, on_screen(h, s, wait_tag(s, "[role=menu] [role=menuitem]", "Export…", prefix=True), offset=offset))
    s.wait_for("return !!document.querySelector('.export-panel')")


def panel_text(s):
    return s.run("const p = document.querySelector('.export-panel'); return p ? p.innerText : ''")


def export_button(h, s, text, offset):
    click_at(h, on_screen(h, s, wait_tag(s, ".export-panel button", text), offset=offset))


def png(path, colour, size="64x48"):
    subprocess.run(["convert", "-size", size, f"xc:{colour}", path], check=True)


@journey
def a_whole_site_styled_and_exported_from_another_page_is_served_without_a_broken_link(h):
    h.start_window_manager()
    s, _ = h.session()
    apache = None
    # The paths the person types: plain lower-case letters and digits, as the keyboard types them everywhere.
    base = os.path.join("/tmp", f"journey{os.getpid()}")
    os.makedirs(base, exist_ok=True)
    try:
        canvas_ready(s)
        offset = screen_offset(h, s)
        s.wait_for("const f = document.querySelector('.app-footer'); return !!f")

        # Three pages from the page bar.
        for _ in range(2):
            count = state(s, "st.site.pages.length")
            click_at(h, on_screen(h, s, "[aria-label='Add a page']", offset=offset))
            wait(s, f"const st = {STORE}; return st.site.pages.length === {count + 1}")
        pages = state(s, "st.site.pages.map(p => ({id: p.id, name: p.name, fileName: p.fileName}))")
        home_id = state(s, "st.site.homePageId || st.site.pages[0].id")
        others = [p for p in pages if p["id"] != home_id]
        assert len(pages) == 3 and len(others) == 2, pages

        def go_to(page):
            click_at(h, on_screen(h, s, f"li[data-page-id='{page['id']}'] .page-switch", offset=offset))
            wait(s, f"const st = {STORE}; return st.activePageId === {page['id']!r}")

        # A token of the site's own, made in the Theme tab.
        rail_tab(h, s, "theme", offset)
        click_at(h, on_screen(h, s, wait_tag(s, "#rail-panel-theme button", "+ New token"), offset=offset))
        form = "form[aria-label='New token']"
        fill(h, s, f"{form} " + tag(s, f"{form} input", "Token id"), "brand", offset)
        fill(h, s, f"{form} " + tag(s, f"{form} input", "Name"), "Brand", offset)
        click_at(h, on_screen(h, s, tag(s, f"{form} button", "Create token"), offset=offset))
        wait(s, f"const st = {STORE}; return st.site.tokens.some(t => t.id === 'brand')")

        # The home page names an image the project does not hold yet: broken for now.
        first_png = os.path.join(base, "first", "shop.png")
        second_png = os.path.join(base, "second", "shop.png")
        os.makedirs(os.path.dirname(first_png), exist_ok=True)
        os.makedirs(os.path.dirname(second_png), exist_ok=True)
        png(first_png, "#3a6ea5")
        png(second_png, "#c0392b", "80x40")
        go_to({"id": home_id, "name": next(p["name"] for p in pages if p["id"] == home_id)})
        text = palette_add(h, s, "Text", offset)
        image = palette_add(h, s, "Image", offset)
        rail_tab(h, s, "properties", offset)
        fill(h, s, "[data-testid='props-image-src']", "assets/images/shop.png", offset)
        wait(s, f"const st = {STORE}; return st.tree.elements.get({image!r}).props.src === 'assets/images/shop.png'")
        wait_in_frame(s, "const e = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]');"
                         "const i = e && (e.tagName === 'IMG' ? e : e.querySelector('img'));"
                         "return !!i && i.getAttribute('src') === 'assets/images/shop.png'", image)

        # Imported: the canvas shows it without a restart. Removed, then another file under the same name.
        import_image(h, s, first_png, offset)
        first_shown = wait_src(s, image, lambda src: src.startswith("data:image/png;base64,"))
        click_at(h, on_screen(h, s, "[aria-label='Remove assets/images/shop.png']", offset=offset))
        wait(s, "const p = document.querySelector('.assets-status'); return p && p.textContent.startsWith('Removed')")
        wait_src(s, image, lambda src: src == "assets/images/shop.png")
        import_image(h, s, second_png, offset)
        second_shown = wait_src(s, image, lambda src: src.startswith("data:image/png;base64,") and src != first_shown)
        assert second_shown != first_shown
        shot(h, "journey-site-export-image")

        # A font imported with its licence.
        rail_tab(h, s, "assets", offset)
        font = os.path.join(ROOT, "node_modules", "@fontsource-variable", "inter", "files", "inter-latin-wght-normal.woff2")
        staged = os.path.join(base, "harboursans.woff2")
        with open(os.path.realpath(font), "rb") as src, open(staged, "wb") as dst:
            dst.write(src.read())
        fill(h, s, wait_tag(s, "#rail-panel-assets input", "Font file"), staged, offset)
        fill(h, s, wait_tag(s, "#rail-panel-assets input", "Family"), "Harbour Sans", offset)
        fill(h, s, wait_tag(s, "#rail-panel-assets textarea", "Licence"), "SIL Open Font License 1.1", offset)
        click_at(h, on_screen(h, s, wait_tag(s, "#rail-panel-assets button", "Import font"), offset=offset))
        wait(s, f"const st = {STORE}; return (st.site.fonts || []).some(f => f.family === 'Harbour Sans')")

        # The home page made wider than a phone: a text 900 px wide.
        click_at(h, element_on_screen(h, s, text))
        wait(s, f"const st = {STORE}; return st.selection.length === 1 && st.selection[0] === {text!r}")
        rail_tab(h, s, "properties", offset)
        fill(h, s, wait_tag(s, "#rail-panel-properties input", "Width"), "900px", offset)
        wait(s, f"const st = {STORE}; return (st.tree.elements.get({text!r}).style || {{}}).width === '900px'")

        # The third page references an image elsewhere on the web.
        go_to(others[1])
        outside = palette_add(h, s, "Image", offset)
        rail_tab(h, s, "properties", offset)
        fill(h, s, "[data-testid='props-image-src']", OUTSIDE_IMAGE, offset)
        wait(s, f"const st = {STORE}; return st.tree.elements.get({outside!r}).props.src === {OUTSIDE_IMAGE!r}")

        # The phone width, on the home page: the Responsive tab opens decisions only because it overflows.
        go_to({"id": home_id, "name": next(p["name"] for p in pages if p["id"] == home_id)})
        rail_tab(h, s, "responsive", offset)
        wait(s, "const m = document.querySelector(\"figure[data-viewport='phone-portrait'] [data-testid=device-overflow]\");"
                "return !!m && m.textContent.startsWith('Overflow: content is')", timeout=120)
        wait(s, f"const st = {STORE}; const p = st.scalingPlanFor(null); return !!p && p.decisions.some(d => !d.resolved)")
        meaning = s.run("const p = document.querySelector('[data-testid=unresolved-meaning]'); return p ? p.textContent : ''")
        assert "only where content is wider than the width" in meaning, meaning

        # The toolbar's responsive view: a stage of half the window's height, the frame filling it once scaled.
        click_at(h, on_screen(h, s, wait_tag(s, ".toolbar-button", "Responsive"), offset=offset))
        size = wait(s, "const st = document.querySelector('.responsive-stage'); const f = document.querySelector('.responsive-frame');"
                       "if (!st || !f) return null; const r = st.getBoundingClientRect();"
                       "return [r.height, window.innerHeight, f.offsetHeight, f.getBoundingClientRect().height];")
        stage, window_h, frame_h, drawn_h = size
        assert abs(stage - window_h / 2) <= 2, size
        assert abs(drawn_h - stage) <= 2 and frame_h >= stage, size
        shot(h, "journey-site-export-responsive")
        press(h, "Escape")
        s.wait_for("return !document.querySelector('.responsive-stage')")

        # The export, from a page that is not the home page.
        go_to(others[0])
        open_export_panel(h, s, offset)
        dest = os.path.join(base, "site-out")
        os.makedirs(dest, exist_ok=True)
        fill(h, s, wait_tag(s, ".export-panel input", "Destination folder (blank asks)"), dest, offset)
        fill(h, s, wait_tag(s, ".export-panel input", "Public address"), "http://127.0.0.1", offset)
        wait(s, "return !!document.querySelector('[data-testid=site-gate-home]')", timeout=180)
        shot(h, "journey-site-export-gate")
        export_button(h, s, "Export site", offset)
        try:
            wait(s, "const p = document.querySelector('.export-panel'); return p && p.innerText.includes('The site was not exported')",
                 timeout=180)
        except AssertionError:
            raise AssertionError(panel_text(s)[:3000])
        refusal = panel_text(s)
        home_name = next(p["name"] for p in pages if p["id"] == home_id)
        assert f"its home page {home_name} fails the gate" in refusal, refusal
        assert os.listdir(dest) == [], os.listdir(dest)
        shot(h, "journey-site-export-refused")

        # Settled from the site's gate, the export writes the whole site.
        export_button(h, s, f"Use the layout engine's defaults for {home_name}", offset)
        wait(s, "return !document.querySelector('[data-testid=site-gate-home]')", timeout=180)
        export_button(h, s, "Export site", offset)
        wait(s, "return !!document.querySelector('[data-testid=export-site-result]')", timeout=300)
        written = sorted(os.path.relpath(os.path.join(r, f), dest) for r, _, fs in os.walk(dest) for f in fs)
        stems = [p["fileName"] for p in others]
        for name in ["index.html", ".htaccess", "assets/images/shop.png", *[f"{stem}.html" for stem in stems]]:
            assert name in written, (name, written)
        with open(os.path.join(dest, "assets/images/shop.png"), "rb") as f, open(second_png, "rb") as g:
            assert f.read() == g.read()
        htaccess = open(os.path.join(dest, ".htaccess")).read()
        assert "https://%{HTTP_HOST}" not in htaccess, "an http:// site was sent to https"
        shot(h, "journey-site-export-written")

        # A visitor over plain HTTP: every page and every reference answers.
        apache = Apache(h.scratch, dest)
        starts = [apache.url + "/"] + [f"{apache.url}/{stem}.html" for stem in stems]
        seen, broken = crawl(apache.url, starts, via_https=False)
        assert broken == [], (broken, apache.log()[-2000:])
        assert get(apache.url + "/", via_https=False)[0] == 200

        # One page exported again: the site's allowances for every page stay.
        export_button(h, s, "Export page", offset)
        wait(s, "return [...document.querySelectorAll('.export-panel button')].some(b => b.textContent === 'Overwrite and export')"
                " || !!document.querySelector('[data-testid=export-page-result]')", timeout=180)
        if s.run("return [...document.querySelectorAll('.export-panel button')].some(b => b.textContent === 'Overwrite and export')"):
            export_button(h, s, "Overwrite and export", offset)
        wait(s, "const r = document.querySelector('[data-testid=export-page-result]'); return r && r.innerText.startsWith('Wrote')",
             timeout=180)
        htaccess = open(os.path.join(dest, ".htaccess")).read()
        assert "https://images.example" in htaccess, htaccess
        seen, broken = crawl(apache.url, starts, via_https=False)
        assert broken == [], broken
    finally:
        if apache is not None:
            apache.stop()
        s.close()
        shutil.rmtree(base, ignore_errors=True)
