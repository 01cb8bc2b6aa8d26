"""The assistant's background reviewers in the real window: two low-contrast elements placed on the page, and the
background daemon's findings shown in the chat panel on a review clock shortened for the test build
(MARLIX_REVIEW_TICK_MS, honoured only under automation); a repair the daemon applied is recorded with its card,
and undoing it keeps the daemon from applying it again. The scaling panel's "Propose with model" against a local
provider speaking the real wire. Screenshots go to $MARLIX_E2E_SHOTS when it is set."""
import json
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import os

from canvas import STORE, canvas_ready, element_shown, wait
from frame import click

TESTS = []
# One tick a second: the daemon's quiet minute becomes three seconds and its gap 750 ms.
FAST_REVIEW = {"MARLIX_REVIEW_TICK_MS": "1000"}


def test(fn):
    TESTS.append(fn)
    return fn


def shot(s, name):
    """The window's picture through WebDriver, into $MARLIX_E2E_SHOTS when it is set."""
    folder = os.environ.get("MARLIX_E2E_SHOTS")
    if not folder:
        return
    os.makedirs(folder, exist_ok=True)
    time.sleep(1.5)  # the picture trails the web view by up to a second on a loaded machine
    s.screenshot(os.path.join(folder, name + ".png"))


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
        element_shown(s, ids["b"])
        wait(s, "return [...document.querySelectorAll('.chat-panel .chat-message')].filter(m => "
                "m.innerText.includes('text contrast is')).length === 2", timeout=120)
        texts = chat_messages(s)
        pale = [t for t in texts if "text contrast is" in t]
        assert any(t.startswith("Pale headline's text contrast is 1.") and "below the 4.5:1" in t for t in pale), pale
        assert any(t.startswith("Pale caption's text contrast is 1.") for t in pale), pale
        assert "Review findings" in s.run("return document.querySelector('.chat-panel').innerText")
        shot(s, "assist-daemon-findings")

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
        shot(s, "assist-daemon-autofix")
        s.run(f"{STORE}.undo()")
        assert s.run(f"return {STORE}.tree.elements.get(arguments[0]).requires.length", dup) == 2
        s.run(f"const st = {STORE}; for (let i = 0; i < 12; i++) st.renameElement(st.tree.root, 'Again ' + i);")
        time.sleep(6)
        assert s.run(f"return {STORE}.tree.elements.get(arguments[0]).requires.length", dup) == 2
        fixes = [t for t in chat_messages(s) if "Auto-fixed:" in t]
        assert len(fixes) == 1, fixes
    finally:
        s.close()


class _ScalingHandler(BaseHTTPRequestHandler):
    """The OpenAI-compatible wire: answers a call that offers propose_scaling with one native tool call that
    hides every element it was given, plus one entry for an element it was not given."""
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers.get("Content-Length", "0"))))
        self.server.requests.append(body)
        tools = [t.get("function", {}).get("name") for t in body.get("tools", [])]
        asked = json.loads(body["messages"][-1]["content"]) if "propose_scaling" in tools else None
        message = {"role": "assistant", "content": "No tool was offered."}
        if asked is not None:
            proposals = [{"elementId": e["elementId"], "target": asked["target"], "proposedKind": "hidden",
                          "rationale": "It covers the heading on a narrow screen.", "confidence": 0.7}
                         for e in asked["elements"]]
            proposals.append({"elementId": "D-404", "target": asked["target"], "proposedKind": "scale",
                              "rationale": "An element the call never named."})
            message = {"role": "assistant", "content": None,
                       "tool_calls": [{"id": "call_1", "type": "function", "function": {
                           "name": "propose_scaling", "arguments": json.dumps({"proposals": proposals})}}]}
        data = json.dumps({"id": "chatcmpl-1", "object": "chat.completion", "model": body.get("model"),
                           "choices": [{"index": 0, "message": message, "finish_reason": "tool_calls"}],
                           "usage": {"prompt_tokens": 40, "completion_tokens": 20, "total_tokens": 60}}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


@test
def propose_with_model_files_the_models_choices_in_the_scaling_panel(h):
    httpd = ThreadingHTTPServer(("127.0.0.1", 0), _ScalingHandler)
    httpd.daemon_threads = True
    httpd.requests = []
    threading.Thread(target=httpd.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()
    s, _ = h.session()
    try:
        canvas_ready(s)
        badge = s.run(f"const st = {STORE}; const t = st.insertElement(st.tree.root, 'text', 0);"
                      "st.convertKind(t, 'anchored'); st.setAnchorStrategy(t, 'reflow');"
                      # Decisions are opened only where the page is wider than the phone.
                      "const w = st.insertElement(st.tree.root, 'section', 1); st.setStyle(w, {width: '900px', 'min-height': '8px'});"
                      "return t;")
        s.run("document.querySelector('#rail-tab-responsive').click()")
        s.wait_for("return !document.querySelector('#rail-panel-responsive').hidden")
        s.wait_for(f"const p = {STORE}.scalingPlanFor(null); return !!p && p.decisions.some(d => d.elementId === '{badge}')",
                   timeout=120)
        propose = "//button[normalize-space(.)='Propose with model']"
        assert s.run("return [...document.querySelectorAll('.scaling-propose button')][0].disabled") is True
        assert "No model is configured" in s.run("return document.querySelector('.scaling-propose').innerText")

        base = f"http://127.0.0.1:{httpd.server_address[1]}"
        s.run("window.__marlixAutomation.providers.updateSettings(st => ({...st, selected: 'local', configs: "
              "{...st.configs, local: {baseUrl: arguments[0], model: 'scaler', nativeToolCalls: true}}}))", base)
        s.wait_for("return document.querySelector('.scaling-propose button').disabled === false")
        s.run("document.querySelector('.scaling-propose button').scrollIntoView({block: 'center'})")
        v = s._call("POST", "/element", {"using": "xpath", "value": propose})
        s._call("POST", f"/element/{list(v.values())[0]}/click", {})
        wait(s, "return document.querySelector('.scaling-propose').innerText.includes(' ignored — unknown element or target.')",
             timeout=180)
        sent = httpd.requests[-1]
        assert [t["function"]["name"] for t in sent["tools"]] == ["propose_scaling"], sent["tools"]
        asked = json.loads(sent["messages"][-1]["content"])
        named = [e["elementId"] for e in asked["elements"]]
        assert asked["target"] == "phone-portrait" and badge in named, asked
        # Every element the model was given is filed; the one it invented is counted as ignored.
        n = len(named)
        report = f"{n} suggestion{'' if n == 1 else 's'} filed, 1 ignored — unknown element or target."
        assert report in s.run("return document.querySelector('.scaling-propose').innerText")
        assert f".el-{badge}" in asked["compiledCssAtTarget"], asked["compiledCssAtTarget"]
        item = f"li[data-element='{badge}']"
        wait(s, f"return (document.querySelector(\"{item} .scaling-suggestion\") || {{}}).textContent === "
                "'llm Suggested: hidden — It covers the heading on a narrow screen.'")
        record = s.run(f"return {STORE}.scalingPlanFor(null).decisions.find(d => d.elementId === arguments[0] && "
                       "d.target === 'phone-portrait')", badge)
        assert record["alternatives"][0] == {"kind": "hidden", "rationale": "It covers the heading on a narrow screen.",
                                             "confidence": 0.7}, record
        assert record["resolved"] is False
        s.run(f"document.querySelector(\"{item}\").scrollIntoView({{block: 'center'}})")
        shot(s, "assist-scaling-proposed")
    finally:
        s.close()
        httpd.shutdown()
        httpd.server_close()


@test
def the_web_door_refuses_before_the_model_has_answered(h):
    s, _ = h.session()
    try:
        canvas_ready(s)
        open_chat(s)
        field = s.find(".chat-panel .web-door input")
        s._call("POST", f"/element/{field}/value", {"text": "how do I fade in an image"})
        s.wait_for("const b = [...document.querySelectorAll('.web-door button')][0]; return !!b && !b.disabled")
        click(s, ".web-door button")
        s.wait_for("const a = document.querySelector('.web-door [role=alert]'); return !!a && a.textContent.length > 0")
        assert s.run("return document.querySelector('.web-door [role=alert]').textContent") == (
            "The web is consulted only after an answer that did not resolve the question, and this conversation holds "
            "no answer yet. Ask the model first, then consult the web.")
        assert s.run("return !document.querySelector('.reference-panel')")
        s.run("document.querySelector('.web-door').scrollIntoView({block: 'center'})")
        shot(s, "assist-web-door-refused")
    finally:
        s.close()
