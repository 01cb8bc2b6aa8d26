"""The chat loop in the real window against the strict local provider (provider_server.py), which refuses tool
messages that do not match the tools a request declares: a two-round tool turn with each of the three setups (the
local server's written tool calls, and the native calls of the OpenAI and Anthropic wires), in which the model reads
the site's design tokens and themes and repeats them; and a provider that goes silent, which the chat names with
the time waited and a Stop beside it."""
import json
import secrets
import time

from app import invoke
from backend import click, type_text
from canvas import STORE, canvas_ready
from chat import click_button, open_chat
from provider_server import ProviderServer
from providers import provider_session

TESTS = []

PROVIDERS = "window.__marlixAutomation.providers"


def test(fn):
    TESTS.append(fn)
    return fn


def use(s, preset, url, model):
    s.run(PROVIDERS + ".updateSettings(st => ({...st, selected: arguments[0], configs: {...st.configs,"
          " [arguments[0]]: {baseUrl: arguments[1], model: arguments[2]}}}))", preset, url, model)


def ask(s, question):
    type_text(s, ".chat-panel textarea", question)
    click_button(s, "Send")


def last_answer(s):
    return s.run("const m = [...document.querySelectorAll('.chat-message')]; return m.length ? m[m.length - 1].innerText : ''")


@test
def a_two_round_tool_turn_reads_the_sites_tokens_and_themes_with_each_provider_setup(h):
    key = "sk-ant-e2e-" + secrets.token_hex(12)
    with provider_session(h) as (s, _, server, keyring, _):
        canvas_ready(s)
        assert invoke(s, "llm_save_key", {"providerId": "anthropic", "key": key}) == {"ok": None}
        # A site with a brand colour and two themes: "day" taken while it was blue, "night" after it turned dark.
        s.run(f"const st = () => {STORE};"
              "st().addToken({id: 'brand', name: 'Brand', kind: 'color', value: '#3366ff'});"
              "st().addToken({id: 'gap', name: 'Gap', kind: 'length', value: '12px'});"
              "st().addTheme('Day');"
              "st().updateToken('brand', {value: '#112244'});"
              "st().addTheme('Night');")
        assert [t["id"] for t in s.run(f"return {STORE}.site.themes")] == ["day", "night"]
        open_chat(s)
        expected = ("Token brand is #112244. Token gap is 12px. Theme day (default) overrides brand with #3366ff. "
                    "Theme night overrides nothing.")
        for preset in ("local", "openai", "anthropic"):
            use(s, preset, server.url, "tool-turn")
            click_button(s, "New")
            before = len(server.requests)
            ask(s, f"Which colours does my site use? ({preset})")
            s.wait_for("return !document.querySelector('.chat-message.chat-pending') && "
                       "[...document.querySelectorAll('.chat-message')].some(m => m.innerText.includes('Read them.'))"
                       " || !!document.querySelector('.chat-panel [role=alert]')"
                       " || [...document.querySelectorAll('.chat-message')].some(m => m.innerText.includes('The turn failed'))",
                       timeout=120)
            answer = last_answer(s)
            assert server.refused == [], (preset, server.refused, answer)
            assert expected in answer, (preset, answer)
            s.run("document.querySelectorAll('.chat-details').forEach(d => d.open = true)")
            assert "read_design_tokens — ran" in last_answer(s), last_answer(s)

            calls = [r.json() for r in server.requests[before:] if r.method == "POST"]
            assert len(calls) == 2, (preset, len(calls))
            first, second = calls
            if preset == "local":
                # Written tool calls: no tools declared, and the round goes back as plain messages.
                assert not first.get("tools") and not second.get("tools"), preset
                assert all(m["role"] in ("system", "user", "assistant") for m in second["messages"]), second["messages"]
                assert not any("tool_calls" in m for m in second["messages"])
                assert second["messages"][-1]["content"].startswith(
                    "Result of the tool call read_design_tokens (fallback-call-1):\n"), second["messages"][-1]
            elif preset == "openai":
                assert "read_design_tokens" in [t["function"]["name"] for t in second["tools"]]
                tool = [m for m in second["messages"] if m["role"] == "tool"]
                assert [m["tool_call_id"] for m in tool] == ["call_tokens"], tool
            else:
                assert "read_design_tokens" in [t["name"] for t in second["tools"]]
                results = [b for m in second["messages"] if isinstance(m["content"], list) for b in m["content"]
                           if b.get("type") == "tool_result"]
                assert [b["tool_use_id"] for b in results] == ["toolu_tokens"], results


@test
def a_silent_provider_is_named_with_the_time_waited_and_stopped(h):
    server = ProviderServer()
    try:
        s, _ = h.session()
        try:
            canvas_ready(s)
            use(s, "local", server.url, "hold")
            open_chat(s)
            ask(s, "Are you there?")
            s.wait_for("return document.querySelector('.chat-panel').innerText.includes('Partial')", timeout=60)
            # Only keep-alive comments follow: after a few seconds the line says whom it waits for and how long.
            s.wait_for("return /Waiting for the provider: nothing has arrived for \\d+ s\\. The wait ends by itself "
                       "after 120 s without a sign; Stop ends it now\\./.test("
                       "document.querySelector('.chat-waiting').innerText)", timeout=60)
            first = int(s.run("return /for (\\d+) s/.exec(document.querySelector('.chat-waiting').innerText)[1]"))
            time.sleep(2.2)
            later = int(s.run("return /for (\\d+) s/.exec(document.querySelector('.chat-waiting').innerText)[1]"))
            assert later >= first + 1, (first, later)
            s.run("document.querySelector('.chat-waiting button').setAttribute('data-e2e', 'wait-stop')")
            click(s, ".chat-waiting button[data-e2e=wait-stop]")
            s.wait_for("return !document.querySelector('.chat-waiting') && "
                       "[...document.querySelectorAll('.chat-panel button')].some(b => b.textContent === 'Send')")
            assert "Partial" in last_answer(s)
            assert "The turn failed" not in last_answer(s)
        finally:
            s.close()
    finally:
        server.stop()
