"""End-to-end tests of the library panel in the real window: the curated corpus searched and filtered through the
real index, a card's detail with its live preview, cards dragged with the real pointer onto the canvas (placed,
offered their missing dependency, undone), a quarantined card that will not drag, and searches of awkward text.
Screenshots go to $MARLIX_E2E_SHOTS when it is set."""
import time

from canvas import (STORE, build_page, canvas_ready, element_on_screen, element_shown, real_drag, screen_offset, shot,
                    wait, wait_in_frame, xdotool)
from frame import CTRL, click, keys

TESTS = []
CARDS = "Array.from(document.querySelectorAll('[data-testid=library-card]'), c => c.dataset.snippetId)"


def test(fn):
    TESTS.append(fn)
    return fn


def open_library(s):
    click(s, "#rail-tab-library")
    s.wait_for("const p = document.querySelector('[data-testid=library-panel]');"
               "return !!p && p.dataset.status === 'ready' && document.querySelectorAll('[data-testid=library-card]').length > 0",
               timeout=60)


def search(s, text):
    """Replaces the search text through WebDriver's typing, as keystrokes into the box."""
    box = s.find("input[aria-label='Search snippets']")
    # Select the text and type over it: a change the page sees as typing (WebDriver's own clear fires no input).
    s.run("const b = document.querySelector(\"input[aria-label='Search snippets']\"); b.focus(); b.select();")
    s._call("POST", f"/element/{box}/value", {"text": text if text else "\ue003"})
    wait(s, "return document.querySelector(\"input[aria-label='Search snippets']\").value === arguments[0]", text)


def cards_after(s, predicate, timeout=60):
    """Waits until the card ids satisfy a JavaScript predicate over `ids`; answers them."""
    try:
        return wait(s, f"const ids = {CARDS}; return ({predicate}) ? ids : null;", timeout=timeout)
    except AssertionError:
        state = s.run("const p = document.querySelector('[data-testid=library-panel]');"
                      f"return [p && p.dataset.status, p && p.textContent.slice(0, 300), {CARDS}.length,"
                      " localStorage.getItem('quindel.library-view')]")
        raise AssertionError(f"the cards never satisfied {predicate}; the panel: {state!r}") from None


def tick(s, facet, label):
    """Clicks a facet's check box and waits until the stored view agrees with the box."""
    find = ("const box = Array.from(document.querySelectorAll(`fieldset[data-facet=${arguments[0]}] label`))"
            ".find(l => l.textContent.trim() === arguments[1]).querySelector('input');")
    was = s.run(find + "return box.checked;", facet, label)
    s.run(find + "box.click();", facet, label)
    wait(s, find + "const v = JSON.parse(localStorage.getItem('quindel.library-view'));"
         "return box.checked === arguments[2] && (v.filters[arguments[0]].length > 0) === arguments[2];",
         facet, label, not was, timeout=10)


def card_on_screen(h, s, snippet_id):
    s.run("document.querySelector(`[data-testid=library-card][data-snippet-id='${arguments[0]}']`)"
          ".scrollIntoView({block: 'center'})", snippet_id)
    time.sleep(0.3)
    ox, oy = screen_offset(h, s)
    r = s.run("const r = document.querySelector(`[data-testid=library-card][data-snippet-id='${arguments[0]}']`)"
              " .querySelector('.library-card-where').getBoundingClientRect(); return [r.left + 30, r.top + r.height / 2];",
              snippet_id)
    return int(ox + r[0]), int(oy + r[1])


def placed(s, parent, snippet_id):
    return s.run(f"const st = {STORE}; return st.tree.elements.get(arguments[0]).children"
                 f".filter(c => st.tree.elements.get(c).snippetId === arguments[1]).length", parent, snippet_id)


@test
def the_welcomes_library_offer_pressed_on_the_keyboard_leaves_the_focus_in_the_search_field(h):
    wm = h.start_window_manager()  # the real keyboard reaches the window its manager focuses
    s, _ = h.session()
    try:
        s.wait_for("return !!window.__marlixAutomation && !document.getElementById('splash')", timeout=120)
        # The first start greets with the welcome, its library offer focused; Enter on the real keyboard takes it.
        s.wait_for("const w = document.querySelector('.ui-welcome'); return !!w && document.activeElement"
                   " && document.activeElement.textContent === 'Browse the snippet library'", timeout=60)
        screen_offset(h, s)  # a real pointer move over the window, which gives it the keyboard
        xdotool(h, "key", "--clearmodifiers", "Return")
        s.wait_for("return !document.querySelector('.ui-welcome')", timeout=30)
        s.wait_for("return document.getElementById('rail-tab-library').getAttribute('aria-selected') === 'true'")
        s.wait_for("const r = document.querySelector('#rail-panel-library [role=region][aria-label=\"Snippet library\"],"
                   " #rail-panel-library [aria-label=\"Snippet library\"]');"
                   "return !!r && document.activeElement === r.querySelector('input')"
                   " && document.activeElement.getAttribute('aria-label') === 'Search snippets'", timeout=30)
        # What the person types next goes into the search.
        xdotool(h, "type", "--delay", "30", "hero")
        s.wait_for("return document.querySelector(\"input[aria-label='Search snippets']\").value === 'hero'", timeout=30)
        shot(h, "library-from-welcome")
    finally:
        s.close()
        h.stop_process(wm)


@test
def the_real_corpus_is_searched_filtered_and_a_card_opens_its_detail(h):
    s, _ = h.session()
    try:
        canvas_ready(s)
        open_library(s)
        every = cards_after(s, "ids.length === 77")
        assert "hero-centered" in every and "exit-intent-popup" in every, every
        assert s.run("return document.querySelector('[data-testid=library-count]').textContent") == "77 shown"
        # Quarantined cards are badged and do not drag from the main list.
        got = s.run("const c = document.querySelector(\"[data-snippet-id='exit-intent-popup']\");"
                    "return [c.dataset.badge, c.getAttribute('draggable')]")
        assert got == ["quarantined", "false"], got

        search(s, "consent")
        found = cards_after(s, "ids.length > 0 && ids.length < 77 && ids.includes('map-embed-consent')")
        assert "cookie-consent-banner" in found and "hero-centered" not in found, found

        click(s, ".library-toggles button:nth-child(2)")  # Filters
        s.wait_for("return !!document.querySelector('fieldset[data-facet=dependencies]')")
        search(s, "")
        cards_after(s, "ids.length === 77")
        tick(s, "dependencies", "chart.js")
        assert cards_after(s, "ids.length === 1") == ["stats-bar-chart"]
        assert s.run("return document.querySelector('.library-toggles button:nth-child(2)').textContent") == "Filters (1)"
        assert "Requires chart.js" in s.run("return document.querySelector('[data-testid=library-card]').textContent")
        tick(s, "dependencies", "chart.js")
        # The validation facet turns the list into the inspection view, where quarantined cards drag.
        tick(s, "validationStates", "Quarantined")
        q = cards_after(s, "ids.length > 0 && ids.length < 77")
        assert q == ["exit-intent-popup"], q
        assert s.run("return document.querySelector(\"[data-snippet-id='exit-intent-popup']\").getAttribute('draggable')") == "true"
        tick(s, "validationStates", "Quarantined")
        cards_after(s, "ids.length === 77")

        # A card opens its detail: the whole record, and its preview compiled and served in a sandboxed frame.
        s.run("document.querySelector(\"[data-snippet-id='faq-accordion'] .library-card-head\").click()")
        s.wait_for("const d = document.querySelector('[data-testid=library-detail]');"
                   "return !!d && !!d.querySelector('iframe.library-preview-frame[src^=\"mxpreview://\"]')", timeout=60)
        detail = s.run("return document.querySelector('[data-testid=library-detail]').textContent")
        assert "Parameters" in detail and "Hooks" in detail, detail
        # The badge says what was checked: the corpus build's isolation render, its viewports and its day.
        title = s.run("return document.querySelector('[data-testid=library-detail] .library-badge').title")
        assert title.startswith("Validated. This snippet cleared the library review, and on 20") and \
            "isolation render ran it in a headless browser at 375x667, 768x1024 and 1280x800" in title, title
        validated = s.run("return [...document.querySelectorAll('[data-testid=library-card] .library-badge')]"
                          ".filter(b => b.textContent === 'Validated').length")
        assert validated >= 10, validated
        assert s.run("return document.querySelector('iframe.library-preview-frame').getAttribute('sandbox')") == "allow-scripts"
        shot(h, "library-detail")

        # Text the full-text syntax would read as operators is searched as text: a sentence, never a failure.
        for awkward in ['"', "*", "NEAR(", 'a" OR "b']:
            search(s, awkward)
            s.wait_for("const p = document.querySelector('[data-testid=library-panel]');"
                       "return p.dataset.status === 'ready' && (!!document.querySelector('[data-testid=library-empty]')"
                       " || document.querySelectorAll('[data-testid=library-card]').length > 0)")
            assert s.run("return !document.querySelector('.library-alert')"), awkward
        search(s, "")
        cards_after(s, "ids.length === 77")
    finally:
        s.close()


@test
def a_card_dragged_with_the_real_pointer_is_placed_and_undone(h):
    wm = h.start_window_manager()
    try:
        s, _ = h.session()
        try:
            canvas_ready(s)
            ids = build_page(s)
            element_shown(s, ids["sec"])
            open_library(s)
            # A quarantined card does not start a drag in the main list.
            search(s, "exit intent")
            cards_after(s, "ids.includes('exit-intent-popup')")
            size = s.run(f"return {STORE}.tree.elements.size")
            real_drag(h, card_on_screen(h, s, "exit-intent-popup"), element_on_screen(h, s, ids["sec"], 0.5, 0.5))

            search(s, "centred hero")
            cards_after(s, "ids.includes('hero-centered')")
            real_drag(h, card_on_screen(h, s, "hero-centered"), element_on_screen(h, s, ids["sec"], 0.5, 0.5),
                      linger_shot="library-dragging")
            wait(s, f"const st = {STORE}; return st.tree.elements.get(arguments[0]).children"
                    ".some(c => st.tree.elements.get(c).snippetId === 'hero-centered')", ids["sec"])
            assert placed(s, ids["sec"], "exit-intent-popup") == 0
            assert s.run(f"return {STORE}.tree.elements.size") > size
            new_id = s.run(f"const st = {STORE}; return st.tree.elements.get(arguments[0]).children"
                           ".find(c => st.tree.elements.get(c).snippetId === 'hero-centered')", ids["sec"])
            element_shown(s, new_id)
            shot(h, "library-placed")

            # One undo takes the whole placement back.
            s.run("document.activeElement && document.activeElement.blur(); document.body.focus()")
            keys(s, CTRL, "z")
            wait(s, f"return !{STORE}.tree.elements.has(arguments[0])", new_id)
            assert s.run(f"return {STORE}.tree.elements.size") == size
            wait_in_frame(s, "return !document.querySelector('[data-el-id=\"' + arguments[0] + '\"]')", new_id)
        finally:
            s.close()
    finally:
        h.stop_process(wm)


@test
def a_card_needing_another_snippet_is_offered_it_and_placed_beside_it_with_the_need_answered(h):
    wm = h.start_window_manager()
    try:
        s, _ = h.session()
        try:
            canvas_ready(s)
            ids = build_page(s)
            element_shown(s, ids["sec"])
            open_library(s)
            search(s, "map")
            cards_after(s, "ids.includes('map-embed-consent')")
            before = s.run(f"return {STORE}.tree.elements.size")
            real_drag(h, card_on_screen(h, s, "map-embed-consent"), element_on_screen(h, s, ids["sec"], 0.5, 0.5))
            s.wait_for("return !!document.querySelector('[data-testid=dependency-offer]')", timeout=60)
            text = s.run("return document.querySelector('[data-testid=dependency-offer]').textContent")
            # The need names a library record: the offer says it places that record too.
            assert "needs the library record" in text and "(cookie-consent-banner)" in text, text
            assert s.run(f"return {STORE}.tree.elements.size") == before
            shot(h, "library-offer")
            s.run("Array.from(document.querySelectorAll('[data-testid=dependency-offer] button'))"
                  ".find(b => b.textContent === 'Add and place').click();")
            s.wait_for(f"const st = {STORE}; return Array.from(st.tree.elements.values())"
                       ".some(e => e.snippetId === 'map-embed-consent')")
            # The needed record is placed beside it, and only then is the need answered.
            s.wait_for(f"const st = {STORE}; return Array.from(st.tree.elements.values())"
                       ".some(e => e.snippetId === 'cookie-consent-banner')")
            needs = s.run(f"const st = {STORE}; return Array.from(st.tree.elements.values())"
                          ".find(e => e.snippetId === 'map-embed-consent').requires"
                          ".map(r => [r.role, r.satisfied === true])")
            assert ["cookie-consent-banner", True] in needs, needs
            assert s.run(f"return {STORE}.tree.elements.size") == before + 2
            # Undo takes the placement back.
            s.run("document.body.focus()")
            keys(s, CTRL, "z")
            s.wait_for(f"return {STORE}.tree.elements.size === {before}")
        finally:
            s.close()
    finally:
        h.stop_process(wm)


@test
def a_placed_chart_lists_its_pinned_library_in_the_dependencies_tab_and_the_export_writes_it(h):
    """The chart card placed with the real pointer is drawn in the canvas by the pinned library the preview
    serves; the Dependencies tab names chart.js as carried by the page,
    and the site export writes the pinned file byte for byte where the page's script tag points."""
    import hashlib
    import os
    import re

    from export import type_destination, wait_panel
    from frame import click_button, close_welcome

    here = os.path.dirname(os.path.abspath(__file__))
    pinned = os.path.join(here, "..", "resources", "corpus", "vendor", "chart.js", "4.6.1", "dist", "chart.umd.js")
    dest = os.path.join(h.scratch, "pinned-export")
    wm = h.start_window_manager()
    try:
        s, _ = h.session()
        try:
            canvas_ready(s)
            close_welcome(s)
            ids = build_page(s)
            element_shown(s, ids["sec"])
            open_library(s)
            search(s, "bar chart")
            cards_after(s, "ids.includes('stats-bar-chart')")
            real_drag(h, card_on_screen(h, s, "stats-bar-chart"), element_on_screen(h, s, ids["sec"], 0.5, 0.5))
            wait(s, f"const st = {STORE}; return Array.from(st.tree.elements.values()).some(e => e.snippetId === 'stats-bar-chart')")
            # The canvas loads the pinned library too, so the chart is drawn rather than left as its table.
            wait_in_frame(s, "const f = document.querySelector('.sn-chart'); return typeof window.Chart === 'function' &&"
                             " !!f && !f.classList.contains('sn-chart--table')")
            shot(h, "library-chart-drawn")

            click(s, "#rail-tab-dependencies")
            row = wait(s, "const r = document.querySelector('.dependency-manifest [data-role=\"chart.js\"]');"
                          " return r ? r.innerText : null", timeout=30)
            assert "carried by the page" in row and "corpus/vendor/chart.js/4.6.1/dist/chart.umd.js" in row, row
            # A pinned library is satisfied by placement: its row is not marked missing.
            assert not s.run("return !!document.querySelector('.dependency-manifest [data-role=\"chart.js\"] .dependency-missing')")
            summary = s.run("return document.querySelector('.dependency-summary').textContent")
            assert re.fullmatch(r"\d+ required · \d+ missing", summary), summary
            shot(h, "library-dependencies-tab")

            s.run("[...document.querySelectorAll('[role=menubar] [role=menuitem]')].find(b => b.textContent.includes('File')).click()")
            s.wait_for("return [...document.querySelectorAll('[role=menu] [role=menuitem]')].some(b => b.textContent.includes('Export…'))")
            s.run("[...document.querySelectorAll('[role=menu] [role=menuitem]')].find(b => b.textContent.includes('Export…')).click()")
            wait_panel(s, "Gate passed")
            type_destination(s, dest)
            click_button(s, "Export site")
            s.wait_for("return !!document.querySelector('[data-testid=export-site-result]')", timeout=300)
        finally:
            s.close()
    finally:
        h.stop_process(wm)
    written = os.path.join(dest, "vendor", "chart.js", "4.6.1", "dist", "chart.umd.js")
    assert os.path.isfile(written), sorted(os.listdir(dest))
    digest = lambda path: hashlib.sha256(open(path, "rb").read()).hexdigest()  # noqa: E731
    assert digest(written) == digest(pinned)
    index = open(os.path.join(dest, "index.html"), encoding="utf-8").read()
    assert '<script src="vendor/chart.js/4.6.1/dist/chart.umd.js"></script>' in index, index[:1500]


def corpus_with(records):
    """A copy of the shipped corpus with extra curated records, in a folder of its own."""
    import json
    import os
    import shutil
    import tempfile
    root = tempfile.mkdtemp(prefix="library-corpus-")
    here = os.path.dirname(os.path.abspath(__file__))
    shutil.copytree(os.path.join(here, "..", "resources", "corpus"), os.path.join(root, "corpus"))
    for record in records:
        with open(os.path.join(root, "corpus", "v2", record["id"] + ".json"), "w") as f:
            json.dump(record, f)
    return root


@test
def records_that_throw_loop_or_are_huge_are_shown_with_a_sentence_and_the_panel_stays_responsive(h):
    import json
    import os
    import shutil
    here = os.path.dirname(os.path.abspath(__file__))
    base = json.load(open(os.path.join(here, "..", "resources", "corpus", "v2", "cta-banner.json")))

    def record(snippet_id, name, **over):
        r = dict(base, id=snippet_id, name=name, **over)
        # Changed code has not been through the isolation render the base record's validation records.
        r.pop("validation", None)
        r["code_blocks"] = dict(base["code_blocks"], **over.get("code_blocks", {}))
        return r

    throws = record("odd-throws", "Oddity that throws", code_blocks={"javascript_code": "throw new Error('boom from the snippet');"})
    loops = record("odd-loops", "Oddity that loops", code_blocks={"javascript_code": "while (true) {}"})
    huge = record("odd-huge", "Oddity that is huge", description="Oddity of five megabytes. " + "x" * (5 * 1024 * 1024))
    mine = dict(record("odd-long", "Oddity " + "n" * 10_000), origin="user")
    root = corpus_with([throws, loops, huge])
    try:
        s, _ = h.session(extra_env={"TOLVANE_CORPUS": os.path.join(root, "corpus")})
        try:
            canvas_ready(s)
            s.run("localStorage.setItem('quindel.user-snippets', JSON.stringify({version: 1, snippets: [arguments[0]]}))", mine)
            open_library(s)
            search(s, "oddity")
            cards_after(s, "['odd-throws', 'odd-loops', 'odd-huge', 'odd-long'].every(id => ids.includes(id))", timeout=120)
            assert s.run("return document.querySelector(\"[data-snippet-id='odd-long']\").dataset.origin") == "user"

            def open_card(snippet_id):
                s.run("document.querySelector(`[data-snippet-id='${arguments[0]}'] .library-card-head`).click()", snippet_id)
                wait(s, "const d = document.querySelector('[data-testid=library-detail]');"
                        "return !!d && !!d.querySelector('iframe.library-preview-frame') && d.textContent.includes('Oddity')",
                     timeout=120)
                return s.run("return document.querySelector('[data-testid=library-detail]').textContent")

            text = open_card("odd-long")
            assert "The name is cut at 200 of its 10,007 characters." in text, text[:400]
            text = open_card("odd-huge")
            assert "The description is cut at 2,000 of its 5,242,906 characters." in text, text[:400]

            # A looping script is held back: the editor still answers at once.
            text = open_card("odd-loops")
            assert "a script that never ends would stop the whole editor" in text, text[:400]
            assert s.run("return document.querySelector('iframe.library-preview-frame').getAttribute('sandbox')") == ""
            started = time.time()
            assert s.run("return 1 + 1") == 2 and time.time() - started < 5

            # A throwing script runs when asked and its error is shown as a sentence.
            open_card("odd-throws")
            s.run("Array.from(document.querySelectorAll('[data-testid=library-detail] button'))"
                  ".find(b => b.textContent === 'Run its script').click()")
            error = wait(s, "const e = document.querySelector('[data-testid=library-preview-error]'); return e && e.textContent",
                         timeout=60)
            # The web engine mutes the message of an error in a sandboxed frame ("Script error."); the sentence stands.
            assert error.startswith("The preview’s script stopped with an error: "), error
            shot(h, "library-bad-input")

            # The index is unharmed: an ordinary search still answers.
            search(s, "centred hero")
            cards_after(s, "ids.includes('hero-centered')")
        finally:
            s.close()
    finally:
        shutil.rmtree(root, ignore_errors=True)


@test
def the_window_answers_and_takes_typing_while_a_first_search_builds_the_library(h):
    """A fresh install's first search builds the index. A record file that is a pipe holds that build for as long
    as the test wants: meanwhile the window answers a command, keeps drawing frames and takes typing, and once
    the record arrives the panel shows the answer to what was typed."""
    import json
    import os
    import shutil
    import threading
    from app import invoke
    here = os.path.dirname(os.path.abspath(__file__))
    base = json.load(open(os.path.join(here, "..", "resources", "corpus", "v2", "cta-banner.json")))
    late = dict(base, id="late-arrival", name="Late arrival banner")
    root = corpus_with([])
    pipe = os.path.join(root, "corpus", "v2", "late-arrival.json")
    os.mkfifo(pipe)
    opened, release = threading.Event(), threading.Event()
    held = {"fallback": False}

    def writer():
        deadline = time.time() + 180
        while time.time() < deadline:
            try:
                fd = os.open(pipe, os.O_WRONLY | os.O_NONBLOCK)  # only once the build reads the pipe
                break
            except OSError:
                time.sleep(0.02)
        else:
            return
        opened.set()
        # Written anyway after a while, so a window that waits for the build still ends the test.
        held["fallback"] = not release.wait(30)
        os.write(fd, json.dumps(late).encode())
        os.close(fd)

    thread = threading.Thread(target=writer, daemon=True)
    thread.start()
    try:
        s, _ = h.session(extra_env={"TOLVANE_CORPUS": os.path.join(root, "corpus")})
        try:
            canvas_ready(s)
            click(s, "#rail-tab-library")
            assert opened.wait(120), "the first search never read the record files"
            assert invoke(s, "app_info")["ok"]["name"] == "Marlix!"
            frames = s.run_async("let n = 0; const t0 = performance.now();"
                                 "const step = () => { n += 1; if (performance.now() - t0 < 1000)"
                                 " requestAnimationFrame(step); else done(n); }; requestAnimationFrame(step);")
            search(s, "hero")
            state = s.run("const p = document.querySelector('[data-testid=library-panel]');"
                          "return [p.dataset.status, p.textContent.includes('Reading the snippet library'),"
                          " p.querySelector('[data-testid=library-count]').textContent]")
            assert not held["fallback"], "the window answered only once the build was let go"
            # While the library is read, nothing says there are no matches.
            assert state == ["loading", True, ""], state
            assert frames >= 5, f"{frames} frames in a second while the index was built"
            shot(h, "library-building")

            release.set()
            # The answer to the query the panel asked on opening may show first; the typed one's follows.
            wait(s, "return document.querySelector('[data-testid=library-panel]').dataset.answered === 'hero'",
                 timeout=120)
            found = cards_after(s, "ids.includes('hero-centered')", timeout=120)
            assert "late-arrival" not in found, found
            search(s, "late arrival")
            cards_after(s, "ids.length === 1 && ids[0] === 'late-arrival'")
            shot(h, "library-built")
        finally:
            s.close()
    finally:
        release.set()
        thread.join(timeout=60)
        shutil.rmtree(root, ignore_errors=True)
