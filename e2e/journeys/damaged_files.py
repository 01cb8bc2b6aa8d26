"""Damaged and hostile page files: a person writes a page, closes the window, and the page file is then cut short
(a failed copy, a full disk). At the next start the window says the page could not be read and where its bytes are
kept; the person edits the page anyway and closes, and the damaged bytes are still on disk, byte for byte, in the
copy the sentence named. The page file is then swapped, between starts, for a link to another folder's file, a
named pipe, and a file past the size the app reads: each start names the file in a sentence, the window answers
at once, and nothing the person made is lost or written elsewhere."""
import json
import os
import re
import time

from first_page import canvas_shown, dismiss_welcome, open_tab, page_file, root_children, xdotool_windows
from user import STORE, click, click_at, element_on_screen, footer, on_screen, press, screen_offset, shot, type_text, \
    wait, wait_in_frame, xdotool

TEXT = "Open Tuesday to Saturday, ten till six"
CAP = 64 << 20


def add_text(h, s):
    """Adds a text element from the palette with a press; answers its id once the canvas shows it."""
    open_tab(h, s, "elements")
    before = root_children(s)
    fresh = ("const t = " + STORE + ".tree; const c = t.elements.get(t.root).children;"
             "const f = c.filter(i => !arguments[0].includes(i));"
             "return f.length === 1 && t.elements.get(f[0]).type === 'text' ? f[0] : null")
    for attempt in range(3):
        click(h, s, "[data-testid=palette-entry][data-element-type=text]")
        try:
            made = wait(s, fresh, before, timeout=10)
            break
        except AssertionError:
            if attempt == 2:
                raise
    wait_in_frame(s, "const e = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]');"
                     "return !!e && e.getBoundingClientRect().height > 0", made)
    return made


def write_text(h, s, element, text):
    """Picks the element on the canvas and types its text in the Properties panel."""
    for attempt in range(3):
        click_at(h, element_on_screen(h, s, element))
        try:
            wait(s, f"return JSON.stringify({STORE}.selection) === JSON.stringify([arguments[0]])", element, timeout=10)
            break
        except AssertionError:
            if attempt == 2:
                raise
    open_tab(h, s, "properties")
    click(h, s, "[data-testid=props-text-content]")
    press(h, "ctrl+a")
    type_text(h, text)
    wait(s, "const f = document.querySelector('[data-testid=props-text-content]');"
            "return f === document.activeElement && f.value === arguments[0]", text, timeout=30)
    press(h, "Tab")
    wait(s, f"return {STORE}.tree.elements.get(arguments[0]).props.content === arguments[1]", element, text, timeout=30)


def saved(s):
    s.wait_for("const f = document.querySelector('.app-footer'); return !!f && f.textContent === 'Autosaved to disk.'",
               timeout=60)


def close_window(h, s):
    """Alt+F4 over the window, as anyone closes it; again if the first press did not take."""
    for attempt in range(3):
        xdotool(h, "mousemove", *on_screen(h, s, ".app-footer", offset=screen_offset(h, s)))
        press(h, "alt+F4")
        gone = time.time() + 20
        while xdotool_windows(h) and time.time() < gone:
            time.sleep(0.2)
        if not xdotool_windows(h):
            return
    raise AssertionError("the window did not close on Alt+F4")


def load_sentences(s):
    """The sentences of the load banner, as the person reads them."""
    return s.wait_for("const b = document.querySelector('.load-banner .app-load-issues');"
                      "return b ? [...b.querySelectorAll('li')].map(li => li.textContent) : null", timeout=60)


def answers_at_once(h, s):
    """The person opens the Layers tab: the window shows it within a second."""
    for attempt in range(3):
        # The pointer is on the tab before the clock starts: the click itself is what the window answers.
        xdotool(h, "mousemove", *on_screen(h, s, "#rail-tab-layers"))
        time.sleep(0.15)
        start = time.time()
        xdotool(h, "click", "1")
        while time.time() - start < 3:
            if s.run("return document.getElementById('rail-tab-layers').getAttribute('aria-selected') === 'true'"):
                took = time.time() - start
                assert took < 1.0, f"the window took {took:.2f} s to answer a click"
                return
            time.sleep(0.02)
    raise AssertionError("the window did not answer a click on the Layers tab")


def start(h, data):
    s, _ = h.session(data_home=data)
    canvas_shown(s)
    return s


def a_cut_page_is_kept_and_hostile_page_files_are_named(h):
    wm = h.start_window_manager()
    try:
        s, data = h.session()
        try:
            canvas_shown(s)
            dismiss_welcome(h, s)
            text = add_text(h, s)
            write_text(h, s, text, TEXT)
            saved(s)
            close_window(h, s)
        finally:
            s.close()

        page = page_file(data)
        whole = open(page, "rb").read()
        assert TEXT.encode() in whole, whole[:400]
        # The outside event: the page file loses its last five bytes.
        with open(page, "r+b") as f:
            f.truncate(len(whole) - 5)
        damaged = open(page, "rb").read()

        s = start(h, data)
        try:
            sentences = load_sentences(s)
            home = [x for x in sentences if "home.json" in x]
            assert len(home) == 1, sentences
            sentence = home[0]
            assert sentence.startswith("The page home could not be read: The page file " + page +
                                       " holds a tree that is not valid JSON"), sentence
            named = re.search(r"kept unchanged in (\S+\.damaged), which no save touches", sentence)
            assert named, sentence
            kept = named.group(1)
            assert os.path.dirname(kept) == os.path.dirname(page), (kept, page)
            shot(h, "journey-damaged-page-named")

            # The person edits the page anyway, then closes the window.
            add_text(h, s)
            saved(s)
            close_window(h, s)
        finally:
            s.close()
        assert open(kept, "rb").read() == damaged, "the kept copy does not hold the damaged bytes"
        assert TEXT.encode() in damaged
        rewritten = json.load(open(page))
        assert rewritten["root"] in rewritten["elements"], rewritten

        # The page file becomes a link to a file outside the project.
        outside = os.path.join(data, "elsewhere")
        os.makedirs(outside)
        theirs = os.path.join(outside, "home.json")
        os.rename(page, theirs)
        theirs_bytes = open(theirs, "rb").read()
        os.symlink(theirs, page)
        s = start(h, data)
        try:
            sentences = load_sentences(s)
            assert any(f"The project file {page} is a link" in x for x in sentences), sentences
            answers_at_once(h, s)
            # An edit is refused its save, and the footer says so; nothing reaches the linked file.
            add_text(h, s)
            s.wait_for("const f = document.querySelector('.app-footer');"
                       "return !!f && f.textContent.includes('is a link')", timeout=60)
            shot(h, "journey-page-link-refused")
            close_window(h, s)
        finally:
            s.close()
        assert open(theirs, "rb").read() == theirs_bytes, "the linked file was written through"
        assert os.path.islink(page)

        # A named pipe in its place.
        os.unlink(page)
        os.mkfifo(page)
        s = start(h, data)
        try:
            sentences = load_sentences(s)
            assert any(f"The project file {page} is a named pipe" in x for x in sentences), sentences
            answers_at_once(h, s)
            close_window(h, s)
        finally:
            s.close()

        # A file past the size the app reads, holding the person's page at its start.
        os.unlink(page)
        with open(page, "wb") as f:
            f.write(theirs_bytes)
            f.truncate(CAP + 1)
        head = open(page, "rb").read(4096)
        s = start(h, data)
        try:
            sentences = load_sentences(s)
            aside = page + ".too-large"
            assert any(f"The project file {page} is larger than 64 MB" in x and aside in x for x in sentences), \
                sentences
            answers_at_once(h, s)
            shot(h, "journey-page-too-large-named")
            close_window(h, s)
        finally:
            s.close()
        assert os.path.getsize(aside) == CAP + 1
        assert open(aside, "rb").read(4096) == head
        assert open(kept, "rb").read() == damaged, "a later start touched the kept copy"
    finally:
        h.stop_process(wm)


JOURNEYS = [a_cut_page_is_kept_and_hostile_page_files_are_named]
