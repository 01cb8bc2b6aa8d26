"""A photographer's gallery: the Library's lightbox gallery dragged onto the empty page with the real pointer, the
site exported from the File menu, and a visitor in Chromium opening the second photo of the page Apache serves.
Every exported page passes the HTML validator, and the opened dialog shows the photo with its description."""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from apache import Apache  # noqa: E402
from forms import export_the_site, validate_pages, visitor  # noqa: E402
from user import STORE, canvas_ready, click_at, on_screen, real_drag, shot, type_text, wait  # noqa: E402

CARD = "[data-testid=library-card][data-snippet-id='gallery-lightbox']"


def place_the_gallery_from_the_library(h, s):
    click_at(h, on_screen(h, s, "#rail-tab-library"))
    wait(s, "const p = document.querySelector('[data-testid=library-panel]');"
            "return !!p && p.dataset.status === 'ready'", timeout=90)
    click_at(h, on_screen(h, s, "input[aria-label='Search snippets']"))
    type_text(h, "lightbox")
    # A drag the page did not take (a busy machine drops the first moves) is made again, as a person would.
    for attempt in range(3):
        wait(s, "const c = document.querySelector(arguments[0]); if (!c) return false;"
                "c.scrollIntoView({block: 'center'}); return true;", CARD, timeout=60)
        time.sleep(0.3)
        real_drag(h, on_screen(h, s, CARD + " .library-card-where", fx=0.2),
                  on_screen(h, s, "[data-testid=canvas-stage]", fy=0.3))
        try:
            wait(s, f"const st = {STORE}; return Array.from(st.tree.elements.values())"
                    ".some(e => e.snippetId === 'gallery-lightbox');", timeout=30)
            break
        except AssertionError:
            if attempt == 2:
                raise
    wait(s, "const f = document.querySelector('.app-footer'); return f && f.textContent === 'Autosaved to disk.'",
         timeout=120)


def a_gallery_from_the_library_opens_a_photo_for_a_visitor(h):
    s, _ = h.session()
    dest = os.path.join(h.scratch, "gallery", "site")
    try:
        canvas_ready(s)
        place_the_gallery_from_the_library(h, s)
        shot(h, "gallery-placed")
        export_the_site(h, s, dest, handlers=False)
    finally:
        s.close()
    assert "index.html" in validate_pages(dest)
    # The export sends plain HTTP to HTTPS, so the site is served over both.
    apache = Apache(h.scratch, dest, tls=True)
    try:
        seen = visitor({"kind": "click", "url": apache.url + "/", "click": ".sn-lightbox__thumb >> nth=1",
                        "read": "(() => { const d = document.querySelector('.sn-lightbox__dialog');"
                                " const i = d.querySelector('img.sn-lightbox__full');"
                                " return { open: d.open, src: i ? i.getAttribute('src') : null, alt: i ? i.alt : null,"
                                " caption: d.querySelector('.sn-lightbox__caption').textContent }; })()"})
    finally:
        apache.stop()
    assert seen["errors"] == [], seen
    shown = seen["seen"]
    assert shown["open"] is True and shown["src"], shown
    assert shown["alt"] != "" and shown["caption"] == shown["alt"], shown


JOURNEYS = [a_gallery_from_the_library_opens_a_photo_for_a_visitor]
