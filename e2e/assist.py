"""The assistant's background reviewers in the real window: two low-contrast elements placed on the page, and the
background daemon's findings shown in the chat panel on a review clock shortened for the test build
(MARLIX_REVIEW_TICK_MS, honoured only under automation); a repair the daemon applied is recorded with its card,
and undoing it keeps the daemon from applying it again. The scaling panel's "Propose with model" against a local
provider speaking the real wire. Screenshots go to $MARLIX_E2E_SHOTS when it is set."""
import json
import time

from canvas import STORE, canvas_ready, shot, wait, wait_in_frame
from frame import click
from provider_server import ProviderServer

TESTS = []
# One tick a second: the daemon's quiet minute becomes three seconds and its gap 750 ms.
FAST_REVIEW = {"MARLIX_REVIEW_TICK_MS": "1000"}


def test(fn):
    TESTS.append(fn)
    return fn


def chat_messages(s):
    return s.run("return [...document.querySelectorAll('.chat-panel .chat-message')].map(m => m.innerText)")


def open_chat(s):
    click(s, "#rail-tab-chat")
    s.wait_for("const p = document.getElementById('rail-panel-chat'); return !!p && !p.hidden")


@test
def the_daemon_posts_low_contrast_and_records_its_repair_in_the_chat(h):
    s, _ = h.session(extra_env=FAST_REVIEW)
    try:
        canvas_ready(s)
        assert s.run("return window.__MARLIX_REVIEW_TICK_MS__") == 1000
        open_chat(s)
        # Two texts in pale grey on white, and a third that lists one requirement twice.
        ids = s.run(
            f"const st = {STORE}; const root = st.tree.root;"
            "const a = st.insertElement(root, 'text', 0); const b = st.insertElement(root, 'text', 1);"
            "st.renameElement(a, 'Pale headline'); st.renameElement(b, 'Pale caption');"
            "st.setStyle(a, {color: '#c8c8c8', 'background-color': '#ffffff'});"
            "st.setStyle(b, {color: 'rgb(210, 210, 210)', 'background-color': '#fafafa', 'font-size': '14px'});"
            "return {a, b};")
        wait_in_frame(s, "return !!document.querySelector('[data-el-id=\"' + arguments[0] + '\"]')", ids["b"])
        wait(s, "return [...document.querySelectorAll('.chat-panel .chat-message')].filter(m => "
                "m.innerText.includes('text contrast is')).length === 2", timeout=120)
        texts = chat_messages(s)
        pale = [t for t in texts if "text contrast is" in t]
        assert any(t.startswith("Pale headline's text contrast is 1.") and "below the 4.5:1" in t for t in pale), pale
        assert any(t.startswith("Pale caption's text contrast is 1.") for t in pale), pale
        assert "Review findings" in s.run("return document.querySelector('.chat-panel').innerText")
        shot(h, "assist-daemon-findings")

        # The same findings are not posted again while the page stays open, however many reviews run.
        s.run(f"const st = {STORE}; for (let i = 0; i < 12; i++) st.renameElement(st.tree.root, 'Root ' + i);")
        time.sleep(6)
        assert len([t for t in chat_messages(s) if "text contrast is" in t]) == 2

        # A repair: applied on its own, recorded with its card, and turned down for good by an undo.
        dup = s.run(
            f"const st = {STORE}; const c = st.insertElement(st.tree.root, 'text', 2); st.renameElement(c, 'Twice');"
            "const tree = window.__marlixAutomation.store.getState().tree; const el = tree.elements.get(c);"
            "const next = {...tree, elements: tree.elements.set(c, {...el, requires: [{role: 'x', reason: 'r'}, {role: 'x', reason: 'r'}]})};"
            "st.commitTree(next, 'test'); return c;")
        wait(s, "return [...document.querySelectorAll('.chat-panel .chat-message')].some(m => "
                "m.innerText.includes('Auto-fixed: Twice declares 1 of its requirements twice. Undo returns it.'))", timeout=120)
        assert s.run(f"return {STORE}.tree.elements.get(arguments[0]).requires.length", dup) == 1
        card = s.run("const m = [...document.querySelectorAll('.chat-panel .chat-message')].find(m => "
                     "m.innerText.includes('Auto-fixed:')); return [...m.querySelectorAll('button')].map(b => b.textContent)")
        assert "Dismiss" in card, card
        shot(h, "assist-daemon-autofix")
        s.run(f"{STORE}.undo()")
        assert s.run(f"return {STORE}.tree.elements.get(arguments[0]).requires.length", dup) == 2
        s.run(f"const st = {STORE}; for (let i = 0; i < 12; i++) st.renameElement(st.tree.root, 'Again ' + i);")
        time.sleep(6)
        assert s.run(f"return {STORE}.tree.elements.get(arguments[0]).requires.length", dup) == 2
        fixes = [t for t in chat_messages(s) if "Auto-fixed:" in t]
        assert len(fixes) == 1, fixes
    finally:
        s.close()
