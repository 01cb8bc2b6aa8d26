"""End-to-end tests of the version history in the real window: the panel against the host's real files, Ctrl+S,
a restore that is one undo step, the refusals, and bad input on disk (a damaged snapshot, a history cut in the
middle of a line). Until the canvas lands, an edit and an undo go through the store the window exposes under
WebDriver, and the restored page is read from the store."""
import gzip
import json
import os
import time

from app import booted, invoke
from frame import close_welcome

TESTS = []

AUTOMATION = "window.__marlixAutomation"


def test(fn):
    TESTS.append(fn)
    return fn


def project_dir(data):
    return os.path.join(data, "Tolvane", "projects", "default")


def history_dir(data, page="home"):
    return os.path.join(project_dir(data), ".versions", page)


def element(s, css):
    return s.find(css)


def click(s, css):
    s._call("POST", f"/element/{element(s, css)}/click", {})


def type_into(s, css, text):
    eid = element(s, css)
    s._call("POST", f"/element/{eid}/clear", {})
    s._call("POST", f"/element/{eid}/value", {"text": text})


def press_ctrl(s, key):
    """Ctrl+key through WebDriver's keyboard (a real key event in the page)."""
    ctrl = "\ue009"
    actions = [{"type": "keyDown", "value": ctrl}, {"type": "keyDown", "value": key},
               {"type": "keyUp", "value": key}, {"type": "keyUp", "value": ctrl}]
    s._call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
    s._call("DELETE", "/actions")


def ready(s):
    """Boots, waits for the project to load and the panel to read its history."""
    booted(s)
    s.wait_for("return !!" + AUTOMATION)
    s.wait_for("const f = document.querySelector('.app-footer'); return f && f.textContent === 'Autosaved to disk.'")
    open_versions(s)
    s.wait_for("return !!document.querySelector('.versions-panel .versions-count')")


def open_versions(s):
    """File > "Version history…", as a user opens the panel, once the splash and the welcome are gone."""
    s.wait_for("return !document.getElementById('splash')", timeout=60)
    close_welcome(s)
    click(s, "#menubar-file")
    s.wait_for("return !!document.getElementById('file-menu')")
    s.run("[...document.querySelectorAll('#file-menu [role=menuitem]')]"
          ".find((item) => item.textContent.includes('Version history')).click()")
    s.wait_for("return !!document.querySelector('[role=dialog] .versions-panel')")


def add_text(s, content):
    """One committed change to the active page: a text element with this content under the root."""
    return s.run(
        AUTOMATION + ".store; const st = " + AUTOMATION + ".store.getState(); const t = st.tree;"
        "const root = t.elements.get(t.root); const n = root.children.length + 1;"
        "const id = t.root + '-T-' + (900 + n);"
        "const el = {id, name: 'Text ' + n, type: 'text', kind: 'flow', params: {}, props: {content: arguments[0]},"
        " children: [], parent: t.root, bindings: [], requires: []};"
        "const elements = t.elements.set(id, el).set(t.root, {...root, children: [...root.children, id]});"
        "st.commitTree({...t, elements}, 'add text'); return id;", content)


def page_texts(s):
    """The contents of the active page's text elements, in the root's order."""
    return s.run(
        "const t = " + AUTOMATION + ".store.getState().tree; const root = t.elements.get(t.root);"
        "return root.children.map(id => t.elements.get(id)).filter(e => e.type === 'text').map(e => e.props.content);")


def rows(s):
    return s.run("return [...document.querySelectorAll('.versions-row-label')].map(e => e.textContent)")


def message(s):
    return s.run("const m = document.querySelector('.versions-message'); return m ? m.textContent : null")


def history_lines(data, page="home"):
    with open(os.path.join(history_dir(data, page), "history.jsonl"), "rb") as f:
        return f.read()


@test
def a_version_saved_with_ctrl_s_is_restored_as_one_undo_step(h):
    s, data = h.session()
    try:
        ready(s)
        assert rows(s) == [], rows(s)
        add_text(s, "First words")
        type_into(s, ".versions-save input", "before the redesign")
        press_ctrl(s, "s")
        s.wait_for("return document.querySelectorAll('.versions-row').length === 1")
        assert rows(s) == ["before the redesign"]
        assert s.run("return document.querySelector('.versions-save input').value") == ""
        # On disk: one record, one snapshot holding the page as it was.
        records = [json.loads(l) for l in history_lines(data).splitlines()]
        assert [(r["kind"], r["description"]) for r in records] == [("manual", "before the redesign")], records
        with gzip.open(os.path.join(history_dir(data), records[0]["hash"] + ".json.gz")) as f:
            assert "First words" in f.read().decode()

        add_text(s, "Second words")
        assert page_texts(s) == ["First words", "Second words"]
        click(s, ".versions-row-select")
        s.wait_for("return !!document.querySelector('.versions-diff-summary')")
        assert s.run("return document.querySelector('.versions-preview h3').textContent") == \
            "Restoring \u201cbefore the redesign\u201d"
        assert s.run("return document.querySelector('.versions-diff-summary').textContent") == \
            "2 structural change(s): 0 added, 1 removed, 1 changed."
        shots = os.environ.get("MARLIX_E2E_SHOTS")
        if shots:
            s.screenshot(os.path.join(shots, "versions-preview.png"))
        click(s, ".versions-restore-button")
        s.wait_for("return document.querySelectorAll('.versions-row').length === 2")
        assert rows(s) == ["Restored manual version", "before the redesign"], rows(s)
        assert page_texts(s) == ["First words"]
        assert message(s) is None
        records = [json.loads(l) for l in history_lines(data).splitlines()]
        assert records[1]["description"] == "Restored manual version" and records[1]["hash"] == records[0]["hash"]
        # The restore is one undo step: undo brings the second edit back, and the history keeps both records.
        s.run(AUTOMATION + ".store.getState().undo()")
        assert page_texts(s) == ["First words", "Second words"]
        assert len(history_lines(data).splitlines()) == 2
    finally:
        s.close()


@test
def refusals_and_bad_input_leave_the_history_usable(h):
    s, data = h.session()
    try:
        ready(s)
        add_text(s, "Kept")
        click(s, ".versions-save-button")
        s.wait_for("return document.querySelectorAll('.versions-row').length === 1")
        # Nothing changed since: the list does not grow, and the name typed names the newest version instead.
        type_into(s, ".versions-save input", "same bytes")
        click(s, ".versions-save-button")
        s.wait_for("return !!document.querySelector('.versions-message')")
        assert message(s) == ("The newest version already held exactly these bytes, so it was named “same bytes” "
                              "instead of saving a copy."), message(s)
        assert s.run("return document.querySelectorAll('.versions-row').length") == 1
        assert b'"description":"same bytes"' in history_lines(data)
        # Another name for the same bytes is not put over the one it has: the sentence says what to do.
        type_into(s, ".versions-save input", "other name")
        click(s, ".versions-save-button")
        s.wait_for("return (document.querySelector('.versions-message') || {}).textContent"
                   ".startsWith('The newest version, ')")
        assert message(s) == ("The newest version, “same bytes”, already holds exactly these bytes, so no copy was "
                              "saved. Rename it in the list, or change the page and save again."), message(s)
        assert s.run("return document.querySelector('.versions-save input').value") == "other name"

        add_text(s, "More")
        # A name of 10,000 characters is refused with a sentence; the field keeps no line breaks at all.
        s.run("const i = document.querySelector('.versions-save input');"
              "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, 'x'.repeat(10000));"
              "i.dispatchEvent(new Event('input', {bubbles: true}));")
        click(s, ".versions-save-button")
        s.wait_for("const m = document.querySelector('.versions-message'); return m && m.textContent === "
                   + json.dumps("A version name can be at most 200 characters long, and this one has 10000. "
                                "Shorten it and try again."))
        # A name with a line break, given to the rename prompt, is refused and the old name stays.
        click(s, ".versions-row-rename")
        s._call("POST", "/alert/text", {"text": "two\nlines"})
        s._call("POST", "/alert/accept", {})
        s.wait_for("const m = document.querySelector('.versions-error'); return m && m.textContent === "
                   + json.dumps("A version name must fit on one line. Remove the line breaks and try again."))
        assert rows(s) == ["same bytes"], rows(s)
        assert len(history_lines(data).splitlines()) == 1

        # A second version, then damage on disk: the first snapshot garbled, the history cut inside a line.
        type_into(s, ".versions-save input", "second")
        click(s, ".versions-save-button")
        s.wait_for("return document.querySelectorAll('.versions-row').length === 2")
        lines = history_lines(data).splitlines()
        first = json.loads(lines[0])
        with open(os.path.join(history_dir(data), first["hash"] + ".json.gz"), "wb") as f:
            f.write(b"\x1f\x8b\x08\x00garbage")
        with open(os.path.join(history_dir(data), "history.jsonl"), "wb") as f:
            f.write(b"\n".join(lines) + b"\n" + lines[1][: len(lines[1]) // 2])
        before = history_lines(data)
        listed = invoke(s, "list_versions", {"id": "default", "pageId": "home"})
        assert [r["description"] for r in listed["ok"]] == ["second", "same bytes"], listed

        # A new start of the window reads the damaged history again.
        s.run("window.location.reload()")
        ready(s)
        s.wait_for("return document.querySelectorAll('.versions-row').length === 2")
        labels = rows(s)
        assert labels == ["second", "same bytes"], labels
        # The damaged one cannot be compared nor restored, and restoring it leaves the history as it was.
        s.run("document.querySelectorAll('.versions-row-select')[1].click()")
        s.wait_for("const e = document.querySelector('.versions-preview-error'); return e && e.textContent === "
                   "'That version could not be read, so there is nothing to compare.'")
        assert not s.run("return !!document.querySelector('.versions-restore-button')")
        assert history_lines(data) == before
        # The good one still restores, and its record goes after the cut line without joining it.
        s.run("document.querySelectorAll('.versions-row-select')[0].click()")
        s.wait_for("return !!document.querySelector('.versions-restore-button')")
        click(s, ".versions-restore-button")
        s.wait_for("return document.querySelectorAll('.versions-row').length === 3")
        assert rows(s)[0] == "Restored manual version"
        assert history_lines(data).startswith(before)
        listed = invoke(s, "list_versions", {"id": "default", "pageId": "home"})
        assert [r["description"] for r in listed["ok"]][0] == "Restored manual version", listed
    finally:
        s.close()


@test
def a_restore_stopped_by_an_edit_leaves_the_history_as_it_was(h):
    s, data = h.session()
    try:
        ready(s)
        add_text(s, "Saved")
        click(s, ".versions-save-button")
        s.wait_for("return document.querySelectorAll('.versions-row').length === 1")
        add_text(s, "Later")
        before = history_lines(data)
        # The edit lands while the restore reads the version from the host: the click starts the restore,
        # which notes the page and waits for the host's answer, and the edit follows in the same turn.
        click(s, ".versions-row-select")
        s.wait_for("return !!document.querySelector('.versions-restore-button')")
        r = s.run_async(
            "document.querySelector('.versions-restore-button').click();"
            "const st = " + AUTOMATION + ".store.getState(); const t = st.tree;"
            "st.commitTree({...t, elements: t.elements.set(t.root, {...t.elements.get(t.root), name: 'Mid'})}, 'rename');"
            "const wait = () => { const m = document.querySelector('.versions-message');"
            "  if (m) done(m.textContent); else setTimeout(wait, 20); }; wait();")
        assert r == ("The page changed while the restore was being prepared, so it was stopped to keep your edit. "
                     "Run the restore again if you still want this version."), r
        assert history_lines(data) == before
        assert rows(s) == ["Start of session"]
        assert page_texts(s) == ["Saved", "Later"]
    finally:
        s.close()
