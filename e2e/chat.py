"""The chat in the real window against a local provider speaking the OpenAI-compatible wire: a question typed and sent,
the answer watched as it streams in after a tool round, the script proposal accepted with two clicks (nothing changes
on the first), and the conversation reopened after a restart. Screenshots go to $MARLIX_E2E_SHOTS when it is set."""
import os
import time

from backend import Keyring, click, type_text
from canvas import STORE, canvas_ready
from chat_provider import SCRIPT, ChatProvider
from code_pane import site_on_disk
from layers import show_tab

TESTS = []

PROVIDERS = "window.__marlixAutomation.providers"
OLD_SCRIPT = "console.log('mine');"
CONTEXT_HEADER = "Project context assembled for this question."


def test(fn):
    TESTS.append(fn)
    return fn


def shot(s, name):
    """The window's own picture of the page (the display may be shared while several runs go on)."""
    folder = os.environ.get("MARLIX_E2E_SHOTS")
    if folder:
        os.makedirs(folder, exist_ok=True)
        s.screenshot(os.path.join(folder, name + ".png"))


def use_local_provider(s, url):
    s.run(PROVIDERS + ".updateSettings(st => ({...st, selected: 'local', configs: {...st.configs,"
          " local: {baseUrl: arguments[0], model: 'chat-model', nativeToolCalls: true}}}))", url)


def open_chat(s):
    show_tab(s, "chat")
    s.wait_for("return !!document.querySelector('.chat-panel textarea')")


def messages_text(s):
    return s.run("return [...document.querySelectorAll('.chat-message')].map(m => m.innerText)")


def click_button(s, text, scope=".chat-panel"):
    """A real click on the enabled button in scope whose text is exactly `text`."""
    s.wait_for(f"return [...document.querySelectorAll('{scope} button')].some(b => b.textContent === arguments[0] && !b.disabled)"
               .replace("arguments[0]", repr(text)), timeout=120)
    s.run(f"[...document.querySelectorAll('{scope} button')].forEach(b => b.removeAttribute('data-e2e'));"
          f"[...document.querySelectorAll('{scope} button')].find(b => b.textContent === arguments[0] && !b.disabled)"
          ".setAttribute('data-e2e', 'target'); document.querySelector('[data-e2e=target]').scrollIntoView({block: 'center'});",
          text)
    click(s, f"{scope} button[data-e2e=target]")


@test
def a_question_streams_in_its_script_is_accepted_in_two_clicks_and_the_conversation_survives_a_restart(h):
    server = ChatProvider()
    keyring = Keyring(h.scratch)
    try:
        s, data_home = h.session(extra_env=keyring.app_env())
        try:
            canvas_ready(s)
            use_local_provider(s, server.url)
            s.run(f"{STORE}.setSiteScript(arguments[0])", OLD_SCRIPT)
            open_chat(s)
            assert "Nothing has been asked yet." in s.run("return document.querySelector('.chat-panel').innerText")

            # Asked as a user asks: typed into the composer and sent with the button.
            type_text(s, ".chat-panel textarea", "Mark the page as chatted.")
            click_button(s, "Send")

            # The answer arrives in pieces: seen part-way, with the waiting line and Stop, before it is whole.
            s.wait_for("const m = document.querySelector('.chat-message.chat-pending');"
                       "return !!m && m.innerText.includes('Here is a script') && !m.innerText.includes('Accept it to')",
                       timeout=120)
            assert s.run("return document.querySelector('.chat-panel').innerText.includes('The model is answering…')")
            assert s.run("return [...document.querySelectorAll('.chat-panel button')].some(b => b.textContent === 'Stop')")
            shot(s, "chat-streaming")
            s.wait_for("return !document.querySelector('.chat-message.chat-pending') &&"
                       " [...document.querySelectorAll('.chat-message')].some(m => m.innerText.includes('Accept it to replace'))",
                       timeout=120)
            panel = s.run("return document.querySelector('.chat-panel').innerText")
            assert "Booked for this turn: 600 input · " in panel, panel
            assert "The model is answering…" not in panel

            # The model was shown the context first, offered the six tools, and answered the tool it asked for.
            first, second = server.requests[0], server.requests[1]
            assert first["messages"][-1] == {"role": "user", "content": "Mark the page as chatted."}, first["messages"][-1]
            assert any(m["role"] == "user" and m["content"].startswith(CONTEXT_HEADER) for m in first["messages"])
            assert [t["function"]["name"] for t in first["tools"]] == [
                "library_search", "get_element", "get_dependency_manifest", "run_validators", "read_design_tokens",
                "suggest_bindings"]
            tool = [m for m in second["messages"] if m["role"] == "tool"]
            assert len(tool) == 1 and tool[0]["tool_call_id"] == "call_manifest" and '"ok":true' in tool[0]["content"], tool
            s.run("document.querySelectorAll('.chat-details').forEach(d => d.open = true)")
            panel = s.run("return document.querySelector('.chat-panel').innerText")
            assert "get_dependency_manifest — ran" in panel and "Dependency manifest — manifest" in panel, panel

            # Accepting takes two clicks: the first only asks.
            click_button(s, "Accept all")
            s.wait_for("return !!document.querySelector('[role=alertdialog][aria-label=\"Confirm script replacement\"]')")
            time.sleep(0.5)
            assert s.run(f"return {STORE}.site.script") == OLD_SCRIPT
            shot(s, "chat-confirm")
            click_button(s, "Replace the script")
            s.wait_for(f"return {STORE}.site.script === arguments[0]".replace("arguments[0]", repr(SCRIPT)), timeout=60)
            assert not s.run("return !!document.querySelector('[role=alertdialog]')")
            deadline = time.time() + 120
            while site_on_disk(data_home).get("script") != SCRIPT:
                assert time.time() < deadline, "the accepted script never reached the disk"
                time.sleep(0.5)
            title = "Mark the page as chatted."
            s.wait_for(f"return [...document.querySelectorAll('.chat-conversation-open')].some(b => b.textContent === '{title} (2)')")
        finally:
            s.close()

        # After a restart the conversation is listed and opens with its answer and its context.
        s, _ = h.session(data_home=data_home, extra_env=keyring.app_env())
        try:
            canvas_ready(s)
            open_chat(s)
            s.wait_for(f"return [...document.querySelectorAll('.chat-conversation-open')].some(b => b.textContent === '{title} (2)')",
                       timeout=60)
            assert s.run("return document.querySelectorAll('.chat-message').length") == 0
            click_button(s, f"{title} (2)")
            s.wait_for("return document.querySelectorAll('.chat-message').length === 2", timeout=60)
            texts = messages_text(s)
            assert texts[0].startswith(title), texts
            assert "Here is a script that marks the page as chatted." in texts[1] and SCRIPT.strip() in texts[1], texts
            # The accepted block now matches the script, so there is nothing left to change.
            assert "This code block matches the script as it stands, so there is nothing to change." in texts[1], texts
            assert s.run("return /^\\d+ of \\d+ tokens · \\d+ included · \\d+ left out$/.test("
                         "document.querySelector('.chat-budget').textContent)")
            shot(s, "chat-reopened")
        finally:
            s.close()
    finally:
        keyring.stop()
        server.stop()
