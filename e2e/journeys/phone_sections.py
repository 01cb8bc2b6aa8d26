"""A small business's services on a phone: the Library's "Service cards", whose record says it is verified on
phones, dragged onto the empty page with the real pointer, the site exported from the File menu, and a visitor's
Chromium on a 390-pixel and a 320-pixel screen finding the page no wider than the screen (nothing to scroll
sideways to)."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from apache import Apache  # noqa: E402
from forms import drag_from_the_library, export_the_site, validate_pages, visitor  # noqa: E402
from user import STORE, canvas_ready, shot, wait  # noqa: E402


def service_cards_fit_a_phone_once_exported(h):
    s, _ = h.session()
    dest = os.path.join(h.scratch, "phone-sections", "site")
    try:
        canvas_ready(s)
        drag_from_the_library(h, s, "service cards", "service-cards",
                              f"const st = {STORE}; return Array.from(st.tree.elements.values())"
                              ".some(e => e.snippetId === 'service-cards');")
        wait(s, "const f = document.querySelector('.app-footer'); return f && f.textContent === 'Autosaved to disk.'",
             timeout=120)
        shot(h, "phone-sections-placed")
        export_the_site(h, s, dest, handlers=False)
    finally:
        s.close()
    assert "index.html" in validate_pages(dest)
    apache = Apache(h.scratch, dest, tls=True)
    try:
        seen = visitor({"kind": "widths", "url": apache.url + "/", "viewports": [390, 320]})
    finally:
        apache.stop()
    assert seen["errors"] == [], seen
    assert seen["widths"] == {"390": 390, "320": 320}, seen


JOURNEYS = [service_cards_fit_a_phone_once_exported]
