"""A photographer's gallery: the Library's lightbox gallery dragged onto the empty page with the real pointer, the
site exported from the File menu, and a visitor in Chromium opening the second photo of the page Apache serves.
Every exported page passes the HTML validator, and the opened dialog shows the photo with its description."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from apache import Apache  # noqa: E402
from forms import drag_from_the_library, export_the_site, validate_pages, visitor  # noqa: E402
from user import STORE, canvas_ready, shot, wait  # noqa: E402


def place_the_gallery_from_the_library(h, s):
    drag_from_the_library(h, s, "lightbox", "gallery-lightbox",
                          f"const st = {STORE}; return Array.from(st.tree.elements.values())"
                          ".some(e => e.snippetId === 'gallery-lightbox');")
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
