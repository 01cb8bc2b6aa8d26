"""A photo made wider: a person adds an image to the page (whose root stacks its children in a column), points it at
a photo imported from disk, selects it on the canvas and drags its right edge handle with the real pointer. The
photo grows wider and keeps its proportions, on the canvas and in the page file after the save."""
import json
import os
import shutil
import subprocess
import time

from canvas import STORE, canvas_ready, element_on_screen, in_frame, screen_offset, shot, wait, wait_in_frame, xdotool
from first_page import page_file
from selection import control_on_screen, press_and_travel
from site_export import fill, import_image, palette_add, rail_tab

JOURNEYS = []
# A landscape photo of the proportions the fault was met with (1.71).
PHOTO_W, PHOTO_H = 342, 200
WIDER = 160


def journey(fn):
    JOURNEYS.append(fn)
    return fn


def box_in_canvas(s, element_id):
    return in_frame(s, "const e = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]'); if (!e) return null;"
                       "const r = e.getBoundingClientRect(); return [r.width, r.height];", element_id)


@journey
def an_image_in_a_column_widened_by_its_edge_keeps_its_proportions(h):
    wm = h.start_window_manager()
    base = os.path.join("/tmp", f"journeyphoto{os.getpid()}")
    os.makedirs(base, exist_ok=True)
    try:
        s, data = h.session()
        try:
            canvas_ready(s)
            offset = screen_offset(h, s)
            photo = os.path.join(base, "harbour.png")
            subprocess.run(["convert", "-size", f"{PHOTO_W}x{PHOTO_H}", "gradient:#2b5d8a-#f2c14e", photo], check=True)

            # The image from the palette, named after the photo, then the photo imported.
            image = palette_add(h, s, "Image", offset)
            root = s.run(f"const t = {STORE}.tree; return t.elements.get(arguments[0]).parent", image)
            assert root == s.run(f"return {STORE}.tree.root"), root
            rail_tab(h, s, "properties", offset)
            fill(h, s, "[data-testid='props-image-src']", "assets/images/harbour.png", offset)
            wait(s, f"return {STORE}.tree.elements.get(arguments[0]).props.src === 'assets/images/harbour.png'", image)
            import_image(h, s, photo, offset)
            start = wait_in_frame(s, "const e = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]');"
                                     "const i = e && (e.tagName === 'IMG' ? e : e.querySelector('img'));"
                                     "if (!i || !i.complete || i.naturalWidth !== arguments[1]) return null;"
                                     "const r = e.getBoundingClientRect(); return [r.width, r.height];",
                                  image, PHOTO_W)
            assert abs(start[0] / start[1] - PHOTO_W / PHOTO_H) < 0.02, start

            # Selected by a click on the canvas, then its right edge dragged; a drag that did not take is made again.
            handle = f"Resize {image} from the right"
            for attempt in range(3):
                x, y = element_on_screen(h, s, image, 0.5, 0.5)
                xdotool(h, "mousemove", x, y)
                time.sleep(0.15)
                xdotool(h, "click", 1)
                wait(s, f"return JSON.stringify({STORE}.selection) === JSON.stringify([arguments[0]])", image, timeout=20)
                grip = control_on_screen(h, s, handle)
                press_and_travel(h, grip, (grip[0] + WIDER, grip[1]))
                xdotool(h, "mouseup", 1)
                try:
                    wait(s, f"return {STORE}.gesture === null && 'width' in ({STORE}.tree.elements.get(arguments[0]).style || {{}})",
                         image, timeout=20)
                    break
                except AssertionError:
                    if attempt == 2:
                        raise

            style = s.run(f"return Object.assign({{}}, {STORE}.tree.elements.get(arguments[0]).style)", image)
            expected = start[0] + WIDER
            assert abs(float(style["width"].removesuffix("rem")) * 16 - expected) <= 2, (style, start)
            # On the canvas: wider by the pointer's travel, and the height follows the photo's proportions.
            after = wait_in_frame(s, "const r = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]')"
                                     ".getBoundingClientRect(); return Math.abs(r.width - arguments[1]) <= 2 ? [r.width, r.height] : null",
                                  image, expected)
            assert abs(after[0] / after[1] - PHOTO_W / PHOTO_H) < 0.02, (start, after)
            shot(h, "journey-image-resize-widened")

            # Saved: the page file holds the width alone, nothing that sizes the photo's height.
            s.wait_for("const f = document.querySelector('.app-footer'); return !!f && f.textContent === 'Autosaved to disk.'",
                       timeout=60)
            home = s.run(f"const st = {STORE}; return st.activePageId")
            deadline = time.time() + 30
            while True:
                saved = json.load(open(page_file(data, home)))["elements"][image].get("style", {})
                if saved.get("width") == style["width"] or time.time() > deadline:
                    break
                time.sleep(0.3)
            assert saved.get("width") == style["width"], saved
            assert "flex-basis" not in saved and "height" not in saved, saved
        finally:
            s.close()
    finally:
        h.stop_process(wm)
        shutil.rmtree(base, ignore_errors=True)
