"""The export panel in the real window, and the site it writes served by Apache: a fixture site (flat pages, a
page routed two folders deep, two themes, a bundled and an imported font, a project image, a contact form with
its handler and a placed data file) exported page-first into a folder typed by hand, the overwrite question,
the site exported twice with byte-identical results, then Apache with PHP on 127.0.0.1 serving the folder as
the test's own process: a crawl from the root and from each routed folder, the 404 document at a nested
address, the runtime's files and private folder refused, html-validate and axe-core over every page, and the
form sent in Chromium landing a row."""
import glob
import hashlib
import json
import os
import shutil
import sqlite3
import subprocess
import time
import urllib.parse

from apache import Apache, crawl, get, references
from app import invoke
from frame import click_button, close_welcome, frame_ready

TESTS = []
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
OUT = os.path.join(ROOT, "e2e", "out")
OVERWRITE = "the destination already holds"


def test(fn):
    TESTS.append(fn)
    return fn


def el(eid, etype, parent=None, children=(), props=None, style=None, **extra):
    record = {"id": eid, "name": etype.capitalize(), "type": etype, "kind": "flow", "props": props or {},
              "style": style or {}, "params": {}, "children": list(children), "bindings": [], "requires": []}
    if parent is not None:
        record["parent"] = parent
    record.update(extra)
    return record


def tree(*elements):
    return {"root": elements[0]["id"], "elements": {e["id"]: e for e in elements}, "version": 1}


def text(eid, parent, content, style=None):
    return el(eid, "text", parent, props={"content": content}, style=style)


def link(eid, parent, label, target):
    return el(eid, "link", parent, props={"label": label, "href": "", "targetPageId": target})


# Long enough that the guide's document goes ahead in slices of the window's own length, the first long enough to
# travel beside its request, with characters of two and four bytes that a cut may fall among.
SHELF_NOTES = "Shelf notes, aisle 7 \u2014 caf\u00e9 \U0001d11e. " * 5000


def fixture(image, font):
    """The site record and its trees; `image` and `font` are the project paths the host stored."""
    tokens = [
        {"id": "ink", "cssName": "--mx-ink", "name": "Ink", "kind": "color", "value": "#1d2430"},
        {"id": "paper", "cssName": "--mx-paper", "name": "Paper", "kind": "color", "value": "#ffffff"},
        {"id": "body", "cssName": "--mx-body", "name": "Body", "kind": "font-family", "value": '"Inter", sans-serif'},
    ]
    dark = [dict(tokens[0], value="#f3f5f8"), dict(tokens[1], value="#11151b"), tokens[2]]
    now = "2026-01-01T00:00:00.000Z"
    meta = lambda pid, name, route=None: dict(
        {"id": pid, "name": name, "fileName": pid, "createdAt": now, "updatedAt": now}, **({"route": route} if route else {}))
    site = {
        "schemaVersion": 2, "name": "Harbour Books", "homePageId": "home",
        "pages": [meta("home", "Home"), meta("about", "About"), meta("guide", "Guide", "/docs/guide/")],
        "tokens": tokens,
        "themes": [{"id": "light", "name": "Light", "tokens": tokens}, {"id": "dark", "name": "Dark", "tokens": dark}],
        "defaultThemeId": "light",
        "fonts": [{"id": "harbour", "family": "Harbour Sans", "file": font, "weight": "400", "style": "normal",
                   "licence": "SIL Open Font License 1.1"}],
        "delivery": {"publicAddress": "https://books.example", "contactEmail": "desk@books.example"},
    }
    colours = {"color": "var(--mx-ink)", "background-color": "var(--mx-paper)", "font-family": "var(--mx-body)"}
    home = tree(
        el("D-1", "div", children=["D-1-T-1", "D-1-IMG-1", "D-1-LINK-1", "D-1-LINK-2", "D-1-FORM-1", "D-1-S-1", "D-1-S-2"],
           style=colours),
        text("D-1-T-1", "D-1", "Harbour Books"),
        el("D-1-IMG-1", "image", "D-1", props={"src": image, "alt": "The shop front on the harbour"}),
        link("D-1-LINK-1", "D-1", "About the shop", "about"),
        link("D-1-LINK-2", "D-1", "Read the guide", "guide"),
        el("D-1-FORM-1", "form", "D-1", children=["D-1-FORM-1-B-1"], props={"action": "/contact", "method": "post"},
           schema=[{"name": "name", "type": "text", "label": "Your name", "required": True},
                   {"name": "email", "type": "email", "label": "Your email", "required": True},
                   {"name": "message", "type": "textarea", "label": "Your message", "required": True}]),
        el("D-1-FORM-1-B-1", "button", "D-1-FORM-1", props={"label": "Send", "buttonType": "submit"}),
        el("D-1-S-1", "snippet", "D-1", snippetId="contact-form-handler"),
        el("D-1-S-2", "snippet", "D-1", snippetId="web-app-manifest", params={"icon": image}),
    )
    about = tree(
        el("D-1", "div", children=["D-1-T-1", "D-1-T-2", "D-1-LINK-1"], style=colours),
        text("D-1-T-1", "D-1", "About us"),
        text("D-1-T-2", "D-1", "Second-hand books since 1962 📚𝄞.", {"font-family": '"Harbour Sans", sans-serif'}),
        link("D-1-LINK-1", "D-1", "Back home", "home"),
    )
    guide = tree(
        el("D-1", "div", children=["D-1-T-1", "D-1-T-2", "D-1-IMG-1", "D-1-LINK-1", "D-1-LINK-2"], style=colours),
        text("D-1-T-1", "D-1", "A guide to the shelves"),
        text("D-1-T-2", "D-1", SHELF_NOTES),
        el("D-1-IMG-1", "image", "D-1", props={"src": image, "alt": "The shelves"}),
        link("D-1-LINK-1", "D-1", "Home", "home"),
        link("D-1-LINK-2", "D-1", "About", "about"),
    )
    return site, {"home": home, "about": about, "guide": guide}


def snapshot(folder):
    out = {}
    for path in sorted(glob.glob(os.path.join(folder, "**"), recursive=True) + glob.glob(os.path.join(folder, ".*"))):
        if os.path.isfile(path):
            out[os.path.relpath(path, folder)] = hashlib.sha256(open(path, "rb").read()).hexdigest()
    return out


def panel_text(s):
    return s.run("const p = document.querySelector('.export-panel'); return p ? p.innerText : ''")


def wait_panel(s, words, timeout=180):
    s.wait_for(f"const p = document.querySelector('.export-panel'); return !!p && p.innerText.includes({json.dumps(words)})",
               timeout=timeout)


def type_destination(s, path):
    field = s.run("return [...document.querySelectorAll('.export-panel label')].findIndex(l => "
                  "l.firstChild && l.firstChild.textContent === 'Destination folder (blank asks)')")
    s.run("document.querySelectorAll('.export-panel label')[arguments[0]].querySelector('input').id = 'mx-dest'", field)
    el_id = s.find("#mx-dest")
    s._call("POST", f"/element/{el_id}/clear", {})
    s._call("POST", f"/element/{el_id}/value", {"text": path})


def export_site(s):
    """Clicks "Export site" and waits for the report of this export, not one shown before it."""
    s.run("const r = document.querySelector('[data-testid=export-site-result]'); if (r) r.dataset.seen = '1';")
    click_button(s, "Export site")
    s.wait_for("const r = document.querySelector('[data-testid=export-site-result]'); return !!r && !r.dataset.seen &&"
               " !document.querySelector('.export-panel .thinking-indicator')", timeout=300)


@test
def the_export_panel_writes_the_page_and_the_site_and_apache_serves_every_reference(h):
    os.makedirs(OUT, exist_ok=True)
    dest = os.path.join(h.scratch, "typed", "harbour-site")
    apache = None
    # A first start makes the project; its assets are imported through the host, then the fixture site is
    # written into the project's folder and the second start loads it as a user's project.
    s, data = h.session()
    try:
        frame_ready(s)
        s.wait_for("const f = document.querySelector('.app-footer'); return f && f.textContent === 'Autosaved to disk.'",
                   timeout=120)
        font = os.path.join(ROOT, "node_modules", "@fontsource-variable", "inter", "files", "inter-latin-wght-normal.woff2")
        staged = os.path.join(h.scratch, "harbour-sans.woff2")
        shutil.copyfile(font, staged)
        png = os.path.join(h.scratch, "shop-front.png")
        subprocess.run(["convert", "-size", "64x48", "xc:#3a6ea5", png], check=True)
        stored_font = invoke(s, "asset_import", {"projectId": "default", "kind": "font", "sourcePath": staged,
                                                 "licence": "SIL Open Font License 1.1"})
        stored_image = invoke(s, "asset_import", {"projectId": "default", "kind": "image", "sourcePath": png, "licence": ""})
        assert "ok" in stored_font and "ok" in stored_image, (stored_font, stored_image)
    finally:
        s.close()
    time.sleep(0.5)
    project = os.path.join(data, "Tolvane", "projects", "default")
    image_path = stored_image["ok"]["fileName"]
    font_path = stored_font["ok"]["fileName"]
    site, trees = fixture(image_path, font_path)
    with open(os.path.join(project, "site.json"), "w") as f:
        json.dump(site, f)
    for pid, t in trees.items():
        with open(os.path.join(project, "pages", f"{pid}.json"), "w") as f:
            json.dump(t, f)

    s, _ = h.session(data_home=data)
    try:
        frame_ready(s)
        close_welcome(s)
        s.wait_for("const st = window.__marlixAutomation.store.getState(); return st.site.name === 'Harbour Books' &&"
                   " !!st.snippets['contact-form-handler'] && !!st.snippets['web-app-manifest']", timeout=120)
        assert s.run("return document.querySelector('.load-banner') ? document.querySelector('.load-banner').innerText : ''") == ""

        # The File menu's Export item opens the panel.
        s.run("[...document.querySelectorAll('[role=menubar] [role=menuitem]')].find(b => b.textContent.includes('File')).click()")
        s.wait_for("return [...document.querySelectorAll('[role=menu] [role=menuitem]')].some(b => b.textContent.includes('Export…'))")
        s.run("[...document.querySelectorAll('[role=menu] [role=menuitem]')].find(b => b.textContent.includes('Export…')).click()")
        s.wait_for("return !!document.querySelector('.export-panel')")
        wait_panel(s, "Gate passed")

        # The page, into a folder typed by hand that does not exist yet.
        type_destination(s, dest)
        click_button(s, "Export page")
        wait_panel(s, "Wrote ")
        assert os.path.isfile(os.path.join(dest, "index.html")), os.listdir(dest)
        # Again: the host refuses to replace, and the panel asks.
        click_button(s, "Export page")
        wait_panel(s, OVERWRITE)
        assert s.run("return !!document.querySelector('.export-confirm')")
        s.screenshot(os.path.join(OUT, "export-overwrite-question.png"))
        click_button(s, "Keep the existing files")
        s.wait_for("return !document.querySelector('.export-confirm')")

        # The site, twice: the second export writes the same bytes (the guide's long document sent ahead in
        # slices of the window's length). A third time with every document sent ahead in slices of a few hundred
        # characters, cut elsewhere: the same bytes again.
        export_site(s)
        report = panel_text(s)
        assert "Skipped" not in report, report
        first = snapshot(dest)
        export_site(s)
        second = snapshot(dest)
        assert first == second, sorted(set(first.items()) ^ set(second.items()))
        s.run("window.__marlixAutomation.exportSliceChars(301)")
        try:
            export_site(s)
            assert "Skipped" not in panel_text(s), panel_text(s)
            sliced = snapshot(dest)
        finally:
            s.run("window.__marlixAutomation.exportSliceChars(0)")
        assert sliced == first, sorted(set(first.items()) ^ set(sliced.items()))
        with open(os.path.join(dest, "docs", "guide", "index.html"), encoding="utf-8") as f:
            assert SHELF_NOTES.strip() in f.read()
        for name in ("index.html", "about.html", "docs/guide/index.html", ".htaccess", "index.php", "mx-routes.php",
                     "robots.txt", "sitemap.xml", "404.html", "mx-theme.js", "README.txt", "site.webmanifest",
                     image_path, font_path):
            assert name in second, (name, sorted(second))
        assert "home.html" not in second, sorted(second)
        s.screenshot(os.path.join(OUT, "export-site-written.png"))
    finally:
        s.close()

    try:
        apache = Apache(h.scratch, dest)
        base = apache.url
        seen, broken = crawl(base, [base + "/", base + "/docs/guide/", base + "/docs/guide/index.html", base + "/about.html"])
        assert broken == [], (broken, apache.log()[-2000:])
        assert any(u.endswith(".woff2") for u in seen), sorted(seen)
        # The root answers the home page.
        status, _, body = get(base + "/")
        assert status == 200 and b"<title>Home</title>" in body, body[:400]
        # A nested mistyped address meets the site's 404 page, and its references resolve from there.
        status, ctype, body = get(base + "/docs/no/such/page")
        assert status == 404 and b"Page not found" in body, (status, body[:300])
        for ref in references(body, ctype):
            target = urllib.parse.urljoin(base + "/docs/no/such/page", ref)
            assert get(target)[0] == 200, ref
        # The runtime's own files are refused.
        for name in ("mx-config.php", "mx-pdo.php", "mx-handlers.php", "mx-routes.php"):
            assert get(f"{base}/{name}")[0] == 404, name

        # html-validate and axe-core over every page, then the form sent in Chromium.
        p = subprocess.run(["node", os.path.join(ROOT, "e2e", "pages", "check_export.mjs"), base, dest, "index.html",
                            "about.html", "docs/guide/index.html", "404.html"],
                           cwd=ROOT, capture_output=True, text=True, timeout=600)
        assert p.returncode == 0, p.stderr[-3000:]
        checked = json.loads(p.stdout)
        assert all(v == [] for v in checked["validation"].values()), checked["validation"]
        assert all(v == [] for v in checked["axe"].values()), checked["axe"]
        assert checked["form"]["status"] == 200, checked["form"]
        assert json.loads(checked["form"]["body"]).get("success") is True, checked["form"]
        private = [d for d in os.listdir(dest) if d.startswith("mx-private-")]
        assert len(private) == 1, os.listdir(dest)
        rows = sqlite3.connect(os.path.join(dest, private[0], "site.sqlite")).execute(
            "SELECT name, email FROM contact_messages").fetchall()
        assert rows == [("Ada Visitor", "ada@example.test")], rows
        # The private folder and its database are refused to a visitor.
        assert get(f"{base}/{private[0]}/site.sqlite")[0] in (403, 404)
        # The file naming it runs as PHP and prints nothing.
        assert get(f"{base}/mx-private.php")[2] == b"", "mx-private.php printed its contents"
    finally:
        if apache is not None:
            apache.stop()
