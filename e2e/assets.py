"""End-to-end test of the font library and the icon set in the real window: a page naming a catalogued family
and an icon, compiled by the application's own modules with the icon text the host answers, is shown in a frame
of the window; its face is fetched through the mxfont scheme and the icon is drawn."""
import json
import os
import subprocess
import tempfile

from app import booted, invoke

TESTS = []
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
OUT = os.path.join(ROOT, "e2e", "out")


def test(fn):
    TESTS.append(fn)
    return fn


def compiled_page(user_agent, icon_texts):
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(icon_texts, f)
        texts = f.name
    try:
        p = subprocess.run(["node", os.path.join(ROOT, "e2e", "pages", "compile_page.mjs"), user_agent, texts],
                           cwd=ROOT, capture_output=True, text=True, timeout=300)
    finally:
        os.unlink(texts)
    assert p.returncode == 0, p.stderr
    return json.loads(p.stdout)


@test
def a_page_with_a_library_face_and_an_icon_renders_through_the_font_scheme(h):
    s, _ = h.session()
    try:
        booted(s)
        r = invoke(s, "icon_svg", {"name": "star", "variant": "outline"})
        assert "ok" in r and "<svg" in r["ok"], r
        page = compiled_page(s.run("return navigator.userAgent"), {"outline/star": r["ok"]})
        assert "mxfont://localhost/fonts/Lobster Regular.woff2" in page["css"], page["css"]
        document = ("<!doctype html><html><head><meta charset=\"utf-8\"><style>" + page["css"] +
                    "</style></head><body>" + page["html"] + "</body></html>")
        s.run("const f = document.createElement('iframe'); f.id = 'assets-page';"
              "f.style.cssText = 'position:fixed;left:0;top:0;width:800px;height:400px;border:0;background:#fff;z-index:99';"
              "f.srcdoc = arguments[0]; document.body.appendChild(f);", document)
        s.wait_for("const f = document.getElementById('assets-page');"
                   "return !!f && !!f.contentDocument && f.contentDocument.readyState === 'complete' &&"
                   " !!f.contentDocument.querySelector('[data-el-id]');")
        # The face the page names is fetched from the font scheme (its file name holds a space) and loads.
        status = s.run_async(
            "const d = document.getElementById('assets-page').contentDocument;"
            "d.fonts.load(\"40px 'Lobster'\").then(() => d.fonts.ready).then(() => {"
            "  const faces = [...d.fonts].map(f => ({family: f.family.replace(/[\"']/g, ''), status: f.status}));"
            "  done({faces, check: d.fonts.check(\"40px 'Lobster'\"),"
            "        used: getComputedStyle(d.querySelector('[data-el-id=\"D-1-T-1\"]')).fontFamily});"
            "}, e => done({error: String(e)}));", timeout=120)
        assert {"family": "Lobster", "status": "loaded"} in status.get("faces", []), status
        assert status["check"] is True, status
        # The icon is drawn: its path has a box in the page and the glyph carries the page's colour.
        icon = s.run(
            "const d = document.getElementById('assets-page').contentDocument;"
            "const svg = d.querySelector('[data-el-id=\"D-1-ICON-1\"]'); const path = svg && svg.querySelector('path:last-child');"
            "const box = svg.getBoundingClientRect(); const shape = path.getBBox();"
            "return {tag: svg.tagName.toLowerCase(), width: box.width, height: box.height, shape: [shape.width, shape.height],"
            " stroke: getComputedStyle(path).stroke};")
        assert icon["tag"] == "svg" and icon["width"] >= 60 and icon["height"] >= 60, icon
        assert icon["shape"][0] > 15 and icon["shape"][1] > 15, icon
        assert icon["stroke"] == "rgb(194, 65, 12)", icon
        # The text is laid out in the library face: its width differs from the same text in the fallback alone.
        widths = s.run_async(
            "const f = document.getElementById('assets-page'); const d = f.contentDocument;"
            "const p = d.querySelector('[data-el-id=\"D-1-T-1\"]'); const r = d.createRange(); r.selectNodeContents(p);"
            "const probe = d.createElement('span'); probe.textContent = p.textContent;"
            "probe.style.cssText = 'position:absolute;left:-9999px;font-family:cursive;font-size:40px'; d.body.appendChild(probe);"
            "const out = [r.getBoundingClientRect().width, probe.getBoundingClientRect().width]; probe.remove();"
            "f.contentWindow.requestAnimationFrame(() => f.contentWindow.requestAnimationFrame(() => done(out)));")
        assert abs(widths[0] - widths[1]) > 1, widths
        os.makedirs(OUT, exist_ok=True)
        s.screenshot(os.path.join(OUT, "assets-page.png"))
        # A name the library does not hold answers the scheme's 404, which the page sees as a face that fails.
        missing = s.run_async(
            "new FontFace('Nope', \"url('mxfont://localhost/fonts/Nope%20Regular.woff2')\").load()"
            ".then(f => done(f.status), e => done('refused: ' + e.name));")
        assert missing.startswith("refused"), missing
    finally:
        s.close()
