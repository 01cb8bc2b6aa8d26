"""What a person does in the window: the real pointer and keyboard through xdotool, on the real display.
Journeys act only through these; reading state to judge the result is allowed, acting through it is not."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from canvas import (ACTIVE_FRAME, STORE, canvas_ready, element_on_screen, in_frame, real_drag,  # noqa: E402,F401
                    screen_offset, shot, wait, wait_in_frame, xdotool)


def on_screen(h, s, css, fx=0.5, fy=0.5, offset=None):
    """The screen point at (fx, fy) of the first element matching `css` in the editor, scrolled into view."""
    s.run("const el = document.querySelector(arguments[0]); if (el) el.scrollIntoView({block: 'nearest'});", css)
    r = wait(s, "const el = document.querySelector(arguments[0]); if (!el) return null;"
                "const r = el.getBoundingClientRect(); return r.width > 0 ? [r.left, r.top, r.width, r.height] : null;",
             css)
    ox, oy = offset or screen_offset(h, s)
    return int(ox + r[0] + r[2] * fx), int(oy + r[1] + r[3] * fy)


def click_at(h, point, button=1):
    xdotool(h, "mousemove", *point)
    time.sleep(0.15)
    xdotool(h, "click", button)
    time.sleep(0.1)


def click(h, s, css, **kw):
    """Moves the real pointer onto the element and clicks it."""
    click_at(h, on_screen(h, s, css, **kw))


def press(h, *combos):
    """Presses key combinations on the real keyboard, e.g. press(h, 'ctrl+z')."""
    for c in combos:
        xdotool(h, "key", "--clearmodifiers", c)
        time.sleep(0.05)


def type_text(h, text):
    """Types text on the real keyboard into whatever has the focus."""
    xdotool(h, "type", "--delay", "20", text)


def footer(s):
    return s.run("const f = document.querySelector('.app-footer'); return f ? f.textContent : null")
