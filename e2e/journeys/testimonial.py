"""A customer's words on the page: a shop owner drags the Library's large testimonial onto the empty page with the
real pointer and types its Quote, Name and Role in the Properties panel as a fast typist does (20 ms a key, Tab
from field to field), then types the Role again and at once clicks on Name, selects it all and types a new name. Each field holds exactly what was
typed into it, in the panel, on the canvas and in the page file after the autosave; nothing typed into one field
lands in another, not even the keys a busy window still held when the click on the next field came."""
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from first_page import open_tab, page_file  # noqa: E402
from forms import drag_from_the_library  # noqa: E402
from user import STORE, canvas_ready, click, press, shot, type_text, wait, wait_in_frame  # noqa: E402

CARD = "testimonial-spotlight"
QUOTE = "Quick and friendly service, and the coffee arrived the very next morning."
NAME = "Daniel Okafor-Mensah"
ROLE = "Owner, Harbour Street Bakery"
SECOND_NAME = "Sam Lee"
SECOND_ROLE = "Head baker and owner, Harbour Street Bakery"
FIELDS = {"quote": "[data-testid=param-quote]", "person": "[data-testid=param-person]",
          "role": "[data-testid=param-role]"}


def panel_values(s):
    return s.run("return Object.fromEntries(Object.entries(arguments[0]).map(([k, css]) => {"
                 " const f = document.querySelector(css); return [k, f ? f.value : null]; }))", FIELDS)


def focused_field(s):
    return s.run("const a = document.activeElement; return a ? a.getAttribute('data-testid') : null")


def settled(s, expected, what):
    """Waits until the panel shows `expected`; a wait that runs out says what each field holds instead."""
    try:
        wait(s, "const want = arguments[1]; return Object.entries(arguments[0]).every(([k, css]) => {"
                " const f = document.querySelector(css); return !!f && f.value === want[k]; })",
             FIELDS, expected, timeout=60)
    except AssertionError:
        raise AssertionError(f"{what}: the panel holds {panel_values(s)!r}, not {expected!r}") from None


def type_over(h, text):
    """Selects everything in the focused field and types `text` over it, 20 ms a key."""
    press(h, "ctrl+a")
    type_text(h, text)


def click_into(h, s, field):
    """Clicks the field; a click the busy window did not take is made again, as a person would."""
    for attempt in range(3):
        click(h, s, FIELDS[field])
        try:
            wait(s, "return document.activeElement === document.querySelector(arguments[0])", FIELDS[field],
                 timeout=10)
            return
        except AssertionError:
            if attempt == 2:
                raise


def on_the_canvas(s, element, expected):
    """Waits until the canvas shows the quote, name and role the fields hold."""
    try:
        return wait_in_frame(s, "const e = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]');"
                                "if (!e) return null;"
                                "const q = e.querySelector('.sn-spotlight__quote'), w = e.querySelector('strong'),"
                                " s = e.querySelector('.sn-spotlight__who span');"
                                "if (!q || !w || !s) return null;"
                                "const role = s.textContent.slice(w.textContent.length).trim();"
                                "return q.textContent.trim() === arguments[1] && w.textContent.trim() === arguments[2]"
                                " && role === arguments[3];",
                             element, expected["quote"], expected["person"], expected["role"], timeout=60)
    except AssertionError:
        shown = wait_in_frame(s, "const e = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]');"
                                 "return e ? e.innerText : 'absent'", element, timeout=10)
        raise AssertionError(f"the canvas shows {shown!r}, not {expected!r}") from None


def saved_params(data, element):
    try:
        return json.load(open(page_file(data)))["elements"][element].get("params", {})
    except (OSError, ValueError, KeyError):
        return {}


def autosaved(data, element, expected):
    """Waits for the autosave that holds `expected`, then judges the page file."""
    deadline = time.time() + 120
    while time.time() < deadline:
        on_disk = saved_params(data, element)
        if {k: on_disk.get(k) for k in expected} == expected:
            return
        time.sleep(0.2)
    raise AssertionError(f"the page file holds {saved_params(data, element)!r}, not {expected!r}")


def a_testimonial_typed_fast_keeps_every_field(h):
    wm = h.start_window_manager()
    try:
        s, data = h.session()
        try:
            canvas_ready(s)
            placed = drag_from_the_library(
                h, s, "large testimonial", CARD,
                f"const st = {STORE}; const e = Array.from(st.tree.elements.values())"
                f".find(e => e.snippetId === '{CARD}'); return e ? e.id : null;")
            wait_in_frame(s, "const e = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]');"
                             "return !!e && e.getBoundingClientRect().height > 0", placed)
            # The drop selects what it placed; the person opens its properties.
            wait(s, f"return JSON.stringify({STORE}.selection) === JSON.stringify([arguments[0]])", placed, timeout=30)
            open_tab(h, s, "properties")
            wait(s, "return !!document.querySelector(arguments[0])", FIELDS["quote"], timeout=60)

            # Three fields, typed in one go with Tab between them, as a fast typist does.
            click_into(h, s, "quote")
            type_over(h, QUOTE)
            press(h, "Tab")
            type_over(h, NAME)
            press(h, "Tab")
            type_over(h, ROLE)
            typed = {"quote": QUOTE, "person": NAME, "role": ROLE}
            settled(s, typed, "typed with Tab between the fields")
            assert focused_field(s) == "param-role", focused_field(s)
            on_the_canvas(s, placed, typed)
            shot(h, "testimonial-typed")
            autosaved(data, placed, typed)

            # The Role typed again and, straight after its last key, a click on Name, everything selected, a new
            # name typed: what the busy window still held of the Role stays in Role, the new name goes into Name.
            type_over(h, SECOND_ROLE)
            click_into(h, s, "person")
            type_over(h, SECOND_NAME)
            renamed = {**typed, "role": SECOND_ROLE, "person": SECOND_NAME}
            settled(s, renamed, "after a click on Name")
            assert focused_field(s) == "param-person", focused_field(s)
            on_the_canvas(s, placed, renamed)
            shot(h, "testimonial-renamed")
            autosaved(data, placed, renamed)
        finally:
            s.close()
    finally:
        h.stop_process(wm)


JOURNEYS = [a_testimonial_typed_fast_keeps_every_field]
