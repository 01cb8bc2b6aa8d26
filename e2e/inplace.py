"""End-to-end tests of edits the shown canvas page takes in place, in the real window: a text edit, an attribute
edit, a style edit and their undo and redo change the elements of the page the frame shows (its document is
never replaced, so a mark left on it survives); a page whose own script rewrites an element keeps that work when
another element is edited, and an edit of the element its script reads loads the whole document, with the reason
logged."""
import random
import time

from canvas import (ACTIVE_FRAME, FRAME_KEY, STORE, build_page, canvas_ready, in_frame, real_drag, shot, wait,
                    wait_in_frame, xdotool)
from layers import on_screen, row_css, show_tab

TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


TEXT = "const e = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]'); return e ? e.textContent : null"
MARKED = "return window.__inplaceMark === arguments[0] && document.documentElement.hasAttribute('data-inplace-mark')"
MARK = "window.__inplaceMark = arguments[0]; document.documentElement.setAttribute('data-inplace-mark', ''); return true;"
NODE = "return document.querySelector('[data-el-id=\"' + arguments[0] + '\"]')"
FALLBACKS = "return window.__marlixAutomation.previewFallbacks().map(f => f.reason)"


def src(s):
    return s.run("return document.querySelector(\"" + ACTIVE_FRAME + "\").getAttribute('src')")


def settle(s, ids):
    """Waits until the shown frame has the store's newest document with the given text shown."""
    wait_in_frame(s, TEXT + " === arguments[1]", ids[0], ids[1])


@test
def a_text_attribute_and_style_edit_and_their_undo_and_redo_are_painted_in_the_shown_page(h):
    s, _ = h.session()
    try:
        canvas_ready(s)
        ids = build_page(s)
        img = s.run(f"const st = {STORE}; const img = st.insertElement(arguments[0], 'image', 2);"
                    "st.setProps(img, {alt: 'A lake'}); return img;", ids["sec"])
        s.run(f"{STORE}.setProps(arguments[0], {{content: 'First words'}})", ids["txt"])
        settle(s, (ids["txt"], "First words"))
        shown = src(s)
        in_frame(s, MARK, shown)
        in_frame(s, "window.__section = (function () { " + NODE + "; })(); return true;", ids["sec"])
        before = len(s.run(FALLBACKS))

        # Text: the element is replaced by its new markup in the page the frame shows.
        s.run(f"{STORE}.setProps(arguments[0], {{content: 'Second words'}})", ids["txt"])
        settle(s, (ids["txt"], "Second words"))
        assert in_frame(s, MARKED, shown)
        # Undo and redo are painted in place the same way.
        s.run(f"{STORE}.undo()")
        settle(s, (ids["txt"], "First words"))
        assert in_frame(s, MARKED, shown)
        s.run(f"{STORE}.redo()")
        settle(s, (ids["txt"], "Second words"))
        assert in_frame(s, MARKED, shown)

        # An attribute (an image's text for those who cannot see it) and a style edit with it.
        s.run(f"{STORE}.setProps(arguments[0], {{alt: 'A quiet lake'}})", img)
        wait_in_frame(s, "return document.querySelector('[data-el-id=\"' + arguments[0] + '\"]').getAttribute('alt')"
                         " === 'A quiet lake'", img)
        s.run(f"{STORE}.setStyle(arguments[0], {{'color': 'rgb(9, 90, 9)'}})", ids["txt"])
        wait_in_frame(s, "return getComputedStyle(document.querySelector('[data-el-id=\"' + arguments[0] + '\"]')).color"
                         " === 'rgb(9, 90, 9)'", ids["txt"])
        s.run(f"{STORE}.setProps(arguments[0], {{content: 'Third words'}})", ids["txt"])
        settle(s, (ids["txt"], "Third words"))
        # The restyle still holds on the replaced element.
        assert in_frame(s, "return getComputedStyle(document.querySelector('[data-el-id=\"' + arguments[0] + '\"]')).color",
                        ids["txt"]) == "rgb(9, 90, 9)"
        assert in_frame(s, MARKED, shown)
        assert src(s) == shown
        # Only the edited elements went: the section holding them is the same node.
        assert in_frame(s, "return (function () { " + NODE + "; })() === window.__section", ids["sec"])
        assert s.run(FALLBACKS)[before:] == []
        # The canvas still measures the page it shows: the selection box follows the edited element.
        s.run(f"{STORE}.select([arguments[0]])", ids["txt"])
        s.wait_for(f"return !!document.querySelector('.canvas-selection-box[data-el-id=\"{ids['txt']}\"]')")
    finally:
        s.close()


# Marks the element the page's script reads: run again by every new document, never by an edit taken in place.
SCRIPT = """
var target = document.querySelector('[data-el-id="%s"]');
if (target) { target.setAttribute('data-by-script', String(Date.now())); target.textContent = 'Written by the script'; }
"""


@test
def a_page_whose_script_rewrites_an_element_keeps_its_work_and_falls_back_whole_for_that_element(h):
    s, _ = h.session()
    try:
        canvas_ready(s)
        ids = build_page(s)
        other = s.run(f"return {STORE}.insertElement(arguments[0], 'text', 2)", ids["sec"])
        s.run(f"{STORE}.setSiteScript(arguments[0])", SCRIPT % ids["txt"])
        wait_in_frame(s, TEXT + " === 'Written by the script'", ids["txt"])
        time.sleep(1)
        shown = src(s)
        # Marked and read in one go, so both are of the same document.
        stamp = in_frame(s, MARK.replace("return true;", "") + "return document.querySelector('[data-el-id=\"'"
                         " + arguments[1] + '\"]').getAttribute('data-by-script')", shown, ids["txt"])
        before = len(s.run(FALLBACKS))

        # Another element: taken in place, the script's work left as it was (not run again).
        s.run(f"{STORE}.setProps(arguments[0], {{content: 'Not read by the script'}})", other)
        settle(s, (other, "Not read by the script"))
        assert in_frame(s, MARKED, shown)
        assert in_frame(s, "return document.querySelector('[data-el-id=\"' + arguments[0] + '\"]')"
                           ".getAttribute('data-by-script')", ids["txt"]) == stamp
        assert in_frame(s, TEXT, ids["txt"]) == "Written by the script"
        assert s.run(FALLBACKS)[before:] == []

        # The element the script reads: a new document, whose script runs again over the edited element.
        s.run(f"{STORE}.setProps(arguments[0], {{content: 'Read by the script'}})", ids["txt"])
        wait(s, "const f = document.querySelector(\"" + ACTIVE_FRAME + "\"); return f.getAttribute('src') !== arguments[0]",
             shown)
        wait_in_frame(s, "return !window.__inplaceMark && document.querySelector('[data-el-id=\"' + arguments[0] + '\"]')"
                         ".getAttribute('data-by-script') !== null", ids["txt"])
        assert in_frame(s, TEXT, ids["txt"]) == "Written by the script"
        reasons = s.run(FALLBACKS)[before:]
        assert any("could have been read by the page's script" in r for r in reasons), reasons
    finally:
        s.close()


# What a page shows, element by element: its place, tag, attributes, own text and the styles edits change.
SHOWN = """
const props = ['color', 'background-color', 'font-size', 'font-weight', 'padding-top', 'margin-top', 'display',
               'width', 'height'];
const out = [];
for (const e of document.querySelectorAll('[data-el-id]')) {
  const cs = getComputedStyle(e);
  const parent = e.parentElement && e.parentElement.closest('[data-el-id]');
  const attrs = Array.from(e.attributes).map(a => a.name + '=' + a.value).sort().join(' ');
  const text = Array.from(e.childNodes).filter(n => n.nodeType === 3).map(n => n.nodeValue).join('');
  out.push((parent ? parent.getAttribute('data-el-id') : '-') + ' > ' + e.tagName + ' ' + attrs + ' |' + text + '| '
           + props.map(p => cs.getPropertyValue(p)).join(','));
}
return out;
"""
WHOLE = "iframe#e2e-whole"
LOAD_WHOLE = """
window.__marlixAutomation.wholeCanvasDocument().then(served => {
  const stage = document.querySelector('[data-testid=canvas-stage]');
  const shown = document.querySelector("iframe.canvas-frame[data-active='true']");
  const old = document.getElementById('e2e-whole');
  if (old) old.remove();
  const f = document.createElement('iframe');
  f.id = 'e2e-whole';
  f.className = 'canvas-frame';
  f.setAttribute('sandbox', 'allow-scripts');
  f.style.transform = shown.style.transform;
  f.style.transformOrigin = '0 0';
  f.style.visibility = 'hidden';
  f.style.zIndex = '-1';
  f.src = served.url;
  stage.appendChild(f);
  done(served.id);
}, e => done('failed: ' + e));
"""


def in_whole(s, script, *args):
    ref = s.find(WHOLE)
    s._call("POST", "/frame", {"id": {FRAME_KEY: ref}})
    try:
        return s.run(script, *args)
    finally:
        s.switch_to_parent()


def whole_load_shows(s):
    """What a fresh, whole load of the canvas's newest compile shows, loaded beside the canvas's own frame."""
    served = s.run_async(LOAD_WHOLE)
    assert not str(served).startswith("failed"), served
    deadline = time.time() + 60
    while True:
        try:
            if in_whole(s, "return document.readyState === 'complete' && !!document.querySelector('[data-el-id]')"):
                break
        except Exception:  # the frame's document may not be there yet
            pass
        assert time.time() < deadline, "the whole document did not load"
        time.sleep(0.1)
    shown = in_whole(s, SHOWN)
    s.run("document.getElementById('e2e-whole').remove(); return window.__marlixAutomation.releaseDocument(arguments[0])"
          ".then(() => true, () => true)", served)
    return shown


def canvas_matches_whole_load(s, step):
    expected = whole_load_shows(s)
    deadline = time.time() + 30
    live = None
    while time.time() < deadline:
        try:
            live = in_frame(s, SHOWN)
        except Exception as e:  # the shown frame can change between finding it and entering it
            live = repr(e)
        if live == expected:
            return
        time.sleep(0.2)
    if isinstance(live, list):
        diff = [(a, b) for a, b in zip(live, expected) if a != b][:3]
        raise AssertionError(f"after step {step} the canvas shows {len(live)} elements, a whole load {len(expected)};"
                             f" first differences (canvas, whole): {diff}")
    raise AssertionError(f"after step {step} the canvas could not be read: {live}")


BIG_PAGE = """
const st = window.__marlixAutomation.store.getState(); const root = st.tree.root;
const texts = [], images = [], all = [];
for (let i = 0; i < 60; i += 1) {
  const sec = st.insertElement(root, 'section', i); all.push(sec);
  st.setStyle(sec, {'padding': '8px', 'background-color': 'rgb(' + (i * 4) + ', 240, 250)'});
  const t = st.insertElement(sec, 'text', 0); texts.push(t); all.push(t);
  st.setProps(t, {content: 'Text ' + i});
  const b = st.insertElement(sec, 'button', 1); all.push(b);
  const img = st.insertElement(sec, 'image', 2); images.push(img); all.push(img);
  st.setProps(img, {alt: 'Picture ' + i});
  const inner = st.insertElement(sec, 'section', 3); all.push(inner);
  for (let k = 0; k < 3; k += 1) {
    const n = st.insertElement(inner, 'text', k); texts.push(n); all.push(n);
    st.setProps(n, {content: 'Inner ' + i + '.' + k});
  }
}
return {texts, images, all};
"""
READ_BY_SCRIPT = "var read = document.querySelector('[data-el-id=\"%s\"]'); if (read) read.setAttribute('data-by-script', 'yes');"


@test
def three_hundred_mixed_edits_painted_in_place_show_what_a_whole_load_of_the_same_compile_shows(h):
    """Seeded text, attribute and style edits, undos and redos on a page of about 500 elements whose script reads
    one of them: every tenth step the canvas's shown page equals, element for element, attribute for attribute
    and in the styles edits change, a fresh whole load of the same compile."""
    rng = random.Random(55)
    s, _ = h.session()
    try:
        canvas_ready(s)
        made = s.run(BIG_PAGE)
        texts, images, every = made["texts"], made["images"], made["all"]
        s.run(f"{STORE}.setSiteScript(arguments[0])", READ_BY_SCRIPT % texts[0])
        wait_in_frame(s, "return document.querySelectorAll('[data-el-id]').length >= arguments[0]"
                         " && !!document.querySelector('[data-by-script]')", len(every), timeout=120)
        canvas_matches_whole_load(s, 0)
        before = len(s.run(FALLBACKS))
        kinds = {}
        steps = 300
        for step in range(1, steps + 1):
            roll = rng.random()
            if roll < 0.3:
                kind = "text"
                s.run(f"{STORE}.setProps(arguments[0], {{content: arguments[1]}})", rng.choice(texts), f"Step {step}")
            elif roll < 0.55:
                kind = "style"
                prop, value = rng.choice([("color", f"rgb({rng.randrange(256)}, 0, 0)"),
                                          ("background-color", f"rgb(0, {rng.randrange(256)}, 0)"),
                                          ("padding-top", f"{rng.randrange(40)}px"),
                                          ("font-size", f"{rng.randrange(10, 30)}px")])
                # Not an image's font size: this engine keeps a broken image's alt-text box at the size it had when
                # its font changes in place (a restyle of the shown page), where a whole load sizes it anew.
                target = rng.choice(texts if prop == "font-size" else every)
                s.run(f"{STORE}.setStyle(arguments[0], {{[arguments[1]]: arguments[2]}})", target, prop, value)
            elif roll < 0.65:
                kind = "attribute"
                s.run(f"{STORE}.setProps(arguments[0], {{alt: arguments[1]}})", rng.choice(images), f"Alt {step}")
            elif roll < 0.8:
                kind = "undo"
                s.run(f"{STORE}.undo()")
            elif roll < 0.92:
                kind = "redo"
                s.run(f"{STORE}.redo()")
            else:
                kind = "read"
                s.run(f"{STORE}.setProps(arguments[0], {{content: arguments[1]}})", texts[0], f"Read {step}")
            kinds[kind] = kinds.get(kind, 0) + 1
            time.sleep(rng.choice([0, 0.02, 0.1]))
            if step % 10 == 0:
                canvas_matches_whole_load(s, step)
        fallbacks = s.run(FALLBACKS)[before:]
        print(f"    {steps} steps {kinds}; whole loads: {len(fallbacks)} {sorted(set(fallbacks))}")
        # The element the script reads comes back whole with its reason; most other edits are taken in place.
        assert any("could have been read by the page's script" in r for r in fallbacks), fallbacks
        assert len(fallbacks) < steps // 2, fallbacks[:20]
    finally:
        s.close()


ELEMENTS = ("const st = window.__marlixAutomation.store.getState();"
            "return Array.from(st.tree.elements.keys()).filter(id => id !== st.tree.root)"
            ".map(id => [id, st.tree.elements.get(id).type]);")


@test
def elements_put_in_moved_and_removed_and_their_undo_and_redo_are_painted_in_the_shown_page(h):
    """Seeded insertions, moves, removals, text edits, undos and redos on a page of about 500 elements whose script
    reads one of them: every tenth step the canvas's shown page equals a fresh whole load of the same compile, the
    shown document is kept unless a whole load was logged, and the element the script reads comes back whole."""
    rng = random.Random(56)
    s, _ = h.session()
    try:
        canvas_ready(s)
        made = s.run(BIG_PAGE)
        texts, every = made["texts"], made["all"]
        s.run(f"{STORE}.setSiteScript(arguments[0])", READ_BY_SCRIPT % texts[0])
        wait_in_frame(s, "return document.querySelectorAll('[data-el-id]').length >= arguments[0]"
                         " && !!document.querySelector('[data-by-script]')", len(every), timeout=120)
        canvas_matches_whole_load(s, 0)
        shown = src(s)
        in_frame(s, MARK, shown)
        before = marked_at = len(s.run(FALLBACKS))
        kinds = {}
        steps = 200
        for step in range(1, steps + 1):
            elements = s.run(ELEMENTS)
            sections = [i for i, t in elements if t == "section"]
            roll = rng.random()
            if roll < 0.2:
                kind = "insert"
                s.run(f"{STORE}.insertElement(arguments[0], arguments[1], arguments[2])",
                      rng.choice(sections), rng.choice(["text", "section", "button"]), rng.randrange(4))
            elif roll < 0.45:
                kind = "move"
                s.run(f"{STORE}.moveElement(arguments[0], arguments[1], arguments[2])",
                      rng.choice(elements)[0], rng.choice(sections), rng.randrange(4))
            elif roll < 0.55:
                kind = "remove"
                s.run(f"{STORE}.removeElement(arguments[0])", rng.choice(elements)[0])
            elif roll < 0.62:
                kind = "text"
                alive = [i for i, t in elements if t == "text"]
                s.run(f"{STORE}.setProps(arguments[0], {{content: arguments[1]}})", rng.choice(alive), f"Step {step}")
            elif roll < 0.82:
                kind = "undo"
                s.run(f"{STORE}.undo()")
            else:
                kind = "redo"
                s.run(f"{STORE}.redo()")
            kinds[kind] = kinds.get(kind, 0) + 1
            time.sleep(rng.choice([0, 0.02, 0.1]))
            if step % 10 == 0:
                canvas_matches_whole_load(s, step)
                # With no whole load logged since the last mark, the shown document is still the marked one.
                logged = len(s.run(FALLBACKS))
                if logged == marked_at:
                    assert in_frame(s, MARKED, shown), f"a whole load after step {step} was not logged"
                shown = src(s)
                in_frame(s, MARK, shown)
                marked_at = logged
        fallbacks = s.run(FALLBACKS)[before:]
        print(f"    {steps} steps {kinds}; whole loads: {len(fallbacks)} {sorted(set(fallbacks))}")
        # The element the script reads comes back whole with its reason. Seen in the real window: 2 to 6 whole
        # loads in 200 steps (that element, and edits made while its whole load was still loading, on a machine
        # loaded to 20); a tenth leaves room for a slower machine, not for structural edits loading whole.
        assert any("could have been read by the page's script" in r for r in fallbacks), fallbacks
        assert len(fallbacks) < steps // 10, fallbacks[:20]
    finally:
        s.close()


# The whole page as shown, element by element in document order: tag, attributes and own text, the nodes the
# page's scripts made included; and what the frame's storage holds.
SHOWN_ALL = """
const out = [];
for (const e of document.body.querySelectorAll('*')) {
  if (e.tagName === 'SCRIPT' || e.closest('[data-mx-chrome]')) continue;
  // The back-to-top button shows by the frame's scroll position, which is not the document's.
  const scrolled = e.classList.contains('sn-top');
  const attrs = Array.from(e.attributes).filter(a => !scrolled || (a.name !== 'class' && a.name !== 'tabindex'))
    .map(a => a.name + '=' + a.value).sort().join(' ');
  const text = Array.from(e.childNodes).filter(n => n.nodeType === 3).map(n => n.nodeValue).join('');
  out.push(e.tagName + ' ' + attrs + ' |' + text + '|');
}
const stored = [];
for (let i = 0; i < localStorage.length; i += 1) stored.push(localStorage.key(i) + '=' + localStorage.getItem(localStorage.key(i)));
return {page: out, storage: stored.sort(), ready: document.readyState};
"""

# Library records whose scripts look elements up, append to the body and read the root's language.
SCRIPTED_RECORDS = ["back-to-top", "stats-counter-row", "faq-accordion", "navbar-responsive", "footer-columns"]
PLACE_RECORDS = """
const ids = arguments[0];
const loads = ids.concat(['action-toggle-visibility']).map(id =>
  window.__MARLIX_SHELL__.invoke('load_snippet', {id}));
Promise.all(loads).then(records => {
  const st = window.__marlixAutomation.store.getState();
  st.registerSnippet(records[records.length - 1]);
  const placed = records.slice(0, -1).map((r, i) => st.placeSnippet({snippet: r, parentId: st.tree.root, index: i * 7}).id);
  done(placed);
}, e => done({error: String(e)}));
"""


def canvas_equals_fresh_load(s, step):
    """The shown page equals, element for element and attribute for attribute, a fresh load of the canvas's newest
    compile, and its storage holds what that new document is seeded with."""
    served = s.run_async(LOAD_WHOLE)
    assert not str(served).startswith("failed"), served
    deadline = time.time() + 60
    expected = None
    while expected is None:
        try:
            got = in_whole(s, SHOWN_ALL)
            if got["ready"] == "complete" and got["page"]:
                expected = got
        except Exception:  # the frame's document may not be there yet
            pass
        assert time.time() < deadline, "the whole document did not load"
        if expected is None:
            time.sleep(0.05)
    # Scripts that run at load (counters, toggles) are given a moment in both frames alike.
    time.sleep(0.05)
    expected = in_whole(s, SHOWN_ALL)
    s.run("document.getElementById('e2e-whole').remove(); return window.__marlixAutomation.releaseDocument(arguments[0])"
          ".then(() => true, () => true)", served)
    live = None
    deadline = time.time() + 30
    while time.time() < deadline:
        try:
            live = in_frame(s, SHOWN_ALL)
        except Exception as e:  # the shown frame can change between finding it and entering it
            live = {"page": repr(e), "storage": None}
        if live["page"] == expected["page"] and live["storage"] == expected["storage"]:
            return
        time.sleep(0.1)
    if isinstance(live["page"], list):
        diff = [(a, b) for a, b in zip(live["page"], expected["page"]) if a != b][:3]
        raise AssertionError(f"after step {step} the canvas shows {len(live['page'])} elements, a fresh load"
                             f" {len(expected['page'])}; storage {live['storage']} vs {expected['storage']};"
                             f" first differences (canvas, fresh): {diff}")
    raise AssertionError(f"after step {step} the canvas could not be read: {live['page']}")


def scripted_page(s):
    """The 480-element page with library records whose scripts run on it, a binding from a button to a text, and
    a value the page keeps in its storage; answers the texts, the sections and every element."""
    made = s.run(BIG_PAGE)
    placed = s.run_async(PLACE_RECORDS, SCRIPTED_RECORDS)
    assert isinstance(placed, list) and all(placed), placed
    buttons = s.run(f"const t = {STORE}.tree; return Array.from(t.elements.keys())"
                    ".filter(id => t.elements.get(id).type === 'button')")
    s.run(f"{STORE}.addBinding({{trigger: {{element: arguments[0], event: 'click'}},"
          " action: 'action-toggle-visibility', targets: [arguments[1]], params: {origin: 'curated', case: 'update'},"
          " isManual: false})", buttons[0], made["texts"][5])
    s.run(f"{STORE}.setSiteScript(arguments[0])",
          "try { localStorage.setItem('seen', 'yes'); } catch (e) {}")
    wait_in_frame(s, "return document.querySelectorAll('[data-el-id]').length >= arguments[0]"
                     " && !!document.querySelector('.sn-top') && !!localStorage.getItem('seen')",
                  len(made["every"] if "every" in made else made["all"]), timeout=120)
    return made


@test
def three_hundred_seeded_steps_on_a_page_with_scripted_records_and_a_binding_each_equal_a_fresh_load(h):
    """Seeded text, attribute, style and structural edits, undos and redos on a page of about 500 elements holding
    library records whose scripts run on it and a binding: after every step the shown page equals a fresh load of
    the same compile, element for element and attribute for attribute (the scripts' own nodes included), and its
    storage holds what a new document is seeded with; most steps are still taken in place."""
    rng = random.Random(57)
    s, _ = h.session()
    try:
        canvas_ready(s)
        made = scripted_page(s)
        texts, images = made["texts"], made["images"]
        canvas_equals_fresh_load(s, 0)
        before = len(s.run(FALLBACKS))
        kinds = {}
        steps = 300
        started = time.time()
        for step in range(1, steps + 1):
            elements = s.run(ELEMENTS)
            sections = [i for i, t in elements if t == "section"]
            alive = [i for i, t in elements if t == "text"]
            roll = rng.random()
            if roll < 0.25:
                kind = "text"
                s.run(f"{STORE}.setProps(arguments[0], {{content: arguments[1]}})", rng.choice(alive), f"Step {step}")
            elif roll < 0.35:
                kind = "style"
                s.run(f"{STORE}.setStyle(arguments[0], {{color: arguments[1]}})", rng.choice(alive),
                      f"rgb({rng.randrange(256)}, 0, 0)")
            elif roll < 0.42:
                kind = "attribute"
                live_images = [i for i in images if i in dict(elements)]
                if live_images:
                    s.run(f"{STORE}.setProps(arguments[0], {{alt: arguments[1]}})", rng.choice(live_images),
                          f"Alt {step}")
            elif roll < 0.52:
                kind = "insert"
                s.run(f"{STORE}.insertElement(arguments[0], arguments[1], arguments[2])",
                      rng.choice(sections), rng.choice(["text", "button"]), rng.randrange(4))
            elif roll < 0.6:
                kind = "move"
                s.run(f"{STORE}.moveElement(arguments[0], arguments[1], arguments[2])",
                      rng.choice(alive), rng.choice(sections), rng.randrange(4))
            elif roll < 0.65:
                kind = "remove"
                s.run(f"{STORE}.removeElement(arguments[0])", rng.choice(alive))
            elif roll < 0.83:
                kind = "undo"
                s.run(f"{STORE}.undo()")
            else:
                kind = "redo"
                s.run(f"{STORE}.redo()")
            kinds[kind] = kinds.get(kind, 0) + 1
            canvas_equals_fresh_load(s, step)
        fallbacks = s.run(FALLBACKS)[before:]
        print(f"    {steps} steps in {time.time() - started:.0f} s {kinds}; whole loads: {len(fallbacks)}"
              f" {sorted(set(fallbacks))}")
        # Each whole load said why; most steps were taken in place.
        assert all(isinstance(r, str) and r for r in fallbacks), fallbacks
        assert len(fallbacks) < steps // 3, fallbacks[:20]
    finally:
        s.close()


BURST = """
const ids = arguments[0];
const st = () => window.__marlixAutomation.store.getState();
let i = 0;
const t0 = performance.now();
const tick = () => {
  // About a thousand edits spread over one second: words, undos and redos.
  const due = Math.min(1000, Math.ceil((performance.now() - t0) + 1));
  for (; i < due; i += 1) {
    const roll = (i * 7919) % 10;
    if (roll < 6) st().setProps(ids[(i * 31) % ids.length], {content: 'Burst ' + i});
    else if (roll < 8) st().undo();
    else st().redo();
  }
  if (i < 1000) setTimeout(tick, 0); else done(performance.now() - t0);
};
tick();
"""


@test
def a_thousand_edits_in_one_second_and_edits_while_the_frame_loads_end_on_the_right_document(h):
    """A burst of a thousand text edits, undos and redos in about a second, and edits made while the frame is
    still loading a whole document: the canvas ends on the newest compile, never on a mix, every whole load
    logged with its reason."""
    s, _ = h.session()
    try:
        canvas_ready(s)
        made = scripted_page(s)
        texts = made["texts"]
        canvas_equals_fresh_load(s, 0)
        before = len(s.run(FALLBACKS))
        took = s.run_async(BURST, texts[1:40])
        print(f"    1,000 edits in {took:.0f} ms")
        canvas_equals_fresh_load(s, "the burst")
        # A new page script loads the page whole; edits follow at once, while that load is still under way.
        shown = src(s)
        s.run(f"{STORE}.setSiteScript(arguments[0] + '\\n// again')", s.run(f"return {STORE}.site.script"))
        for k in range(5):
            s.run(f"{STORE}.setProps(arguments[0], {{content: arguments[1]}})", texts[2 + k], f"While loading {k}")
        wait(s, "const f = document.querySelector(\"" + ACTIVE_FRAME + "\"); return f.getAttribute('src') !== arguments[0]",
             shown)
        settle(s, (texts[6], "While loading 4"))
        canvas_equals_fresh_load(s, "the edits while loading")
        fallbacks = s.run(FALLBACKS)[before:]
        print(f"    whole loads: {len(fallbacks)} {sorted(set(fallbacks))}")
        assert all(isinstance(r, str) and r for r in fallbacks), fallbacks
        assert any("script changed" in r or "follows another document" in r for r in fallbacks), fallbacks
    finally:
        s.close()


TWO_SECTIONS = """
const st = window.__marlixAutomation.store.getState(); const root = st.tree.root;
const a = st.insertElement(root, 'section', 0); const b = st.insertElement(root, 'section', 1);
st.setStyle(a, {'min-height': '200px', 'padding': '24px', 'background-color': 'rgb(240, 244, 255)'});
st.setStyle(b, {'min-height': '200px', 'padding': '24px', 'background-color': 'rgb(255, 244, 230)'});
const ta = st.insertElement(a, 'text', 0); st.setProps(ta, {content: 'First section'});
const btn = st.insertElement(a, 'button', 1);
const tb = st.insertElement(b, 'text', 0); st.setProps(tb, {content: 'Second section'});
return {a, b, ta, btn, tb};
"""
CHILDREN = ("return JSON.stringify(window.__marlixAutomation.store.getState().tree.elements.get(arguments[0]).children)"
            " === arguments[1]")
FIRST_CHILD = ("const s = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]');"
               "return !!s && !!s.children[0] && s.children[0].getAttribute('data-el-id') === arguments[1]")
BOX_IN_FRAME = ("const e = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]');"
                "if (!e) return null; const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height];")
MARKER = ("const f = document.querySelector(\"" + ACTIVE_FRAME + "\").getBoundingClientRect();"
          "const m = document.querySelector('[data-testid=selection-marker][data-el-id=\"' + arguments[0] + '\"]');"
          "if (!m) return null; const r = m.getBoundingClientRect();"
          "return [r.left - f.left, r.top - f.top, r.width, r.height, " + STORE + ".canvasZoom];")


def marker_follows(s, element_id):
    """Waits until the selection box drawn over the canvas stands where the element now is in the shown frame."""
    deadline = time.time() + 30
    last = None
    while time.time() < deadline:
        box = in_frame(s, BOX_IN_FRAME, element_id)
        marker = s.run(MARKER, element_id)
        if box and marker:
            zoom = marker[4]
            last = (box, marker)
            if all(abs(box[i] * zoom - marker[i]) <= 2 for i in range(4)):
                return
        time.sleep(0.2)
    raise AssertionError(f"the selection box of {element_id} does not follow it (element, box): {last}")


@test
def a_layer_row_dropped_in_another_section_moves_the_element_in_place_and_its_selection_box_follows(h):
    """A button's layer row dragged with the real pointer into another section: the shown document is kept (the
    move is painted in place, nothing loads whole), the selection box follows the button, and Ctrl+Z puts it back
    the same way."""
    wm = h.start_window_manager()
    try:
        s, _ = h.session()
        try:
            canvas_ready(s)
            ids = s.run(TWO_SECTIONS)
            wait_in_frame(s, FIRST_CHILD, ids["b"], ids["tb"])
            s.run(f"{STORE}.clearHistory(); {STORE}.select([arguments[0]])", ids["btn"])
            marker_follows(s, ids["btn"])
            shown = src(s)
            in_frame(s, MARK, shown)
            before = len(s.run(FALLBACKS))
            show_tab(s, "layers")
            wait(s, "return !!document.querySelector(arguments[0])", row_css(ids["tb"]))
            # The button's row dropped on the top quarter of the second section's text row: it goes before it.
            real_drag(h, on_screen(h, s, row_css(ids["btn"])), on_screen(h, s, row_css(ids["tb"]), 0.5, 0.12))
            wait(s, CHILDREN, ids["b"], f'["{ids["btn"]}","{ids["tb"]}"]')
            wait_in_frame(s, FIRST_CHILD, ids["b"], ids["btn"])
            assert in_frame(s, MARKED, shown), "the move loaded the whole document"
            assert s.run(FALLBACKS)[before:] == []
            s.run(f"{STORE}.select([arguments[0]])", ids["btn"])
            marker_follows(s, ids["btn"])
            shot(h, "inplace-moved-between-sections")
            s.run("document.activeElement && document.activeElement.blur && document.activeElement.blur()")
            xdotool(h, "key", "ctrl+z")
            wait(s, CHILDREN, ids["a"], f'["{ids["ta"]}","{ids["btn"]}"]')
            wait_in_frame(s, "const s = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]');"
                             "return !!s && s.children.length === 2 && s.children[1].getAttribute('data-el-id')"
                             " === arguments[1]", ids["a"], ids["btn"])
            assert in_frame(s, MARKED, shown), "the undo of the move loaded the whole document"
            assert s.run(FALLBACKS)[before:] == []
            marker_follows(s, ids["btn"])
            shot(h, "inplace-move-undone")
        finally:
            s.close()
    finally:
        h.stop_process(wm)
