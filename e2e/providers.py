"""The model providers in the real window: the setup panel in Settings with a real gnome-keyring on a private bus
(a key stored, tested, used, forgotten, and found in no file, page or log), and the provider door asked through the
real host of local servers speaking the OpenAI-compatible and the Anthropic wire: one-shot and streamed answers,
native and written tool calls, a stop, an error mid-stream, a non-stream answer, and the bad inputs."""
import contextlib
import json
import os
import secrets
import subprocess
import time

from app import booted, invoke, panel_text, wait_panel_text
from backend import Keyring, click, type_text
from chat import click_button as chat_click, messages_text
from frame import keys as frame_keys
from layers import show_tab
from frame import click_button as click_frame_button, close_welcome
from provider_server import ERROR_SENTENCE, HELLO, MODELS, ProviderServer

TESTS = []

HOOK = "window.__marlixAutomation.providers"
SETUP = ".provider-setup"
LOOKUP_TOOL = {"name": "lookup", "description": "Looks a word up.",
               "schema": {"type": "object", "properties": {"q": {"type": "string"}}, "required": ["q"]}}
USER_INFO_SENTENCE = ("The base URL holds a user name or password before its host, which is never sent to a provider. "
                      "Remove the part up to \"@\" from the base URL and store the key in its own field.")


def test(fn):
    TESTS.append(fn)
    return fn


def click_button(s, text, scope=".provider-setup"):
    """A real click on the enabled button of the panel whose text is exactly `text`."""
    s.wait_for(f"return [...document.querySelectorAll('{scope} button')].some(b => b.textContent === "
               f"{json.dumps(text)} && !b.disabled)", timeout=120)
    s.run(f"[...document.querySelectorAll('{scope} button')].forEach(b => b.removeAttribute('data-e2e'));"
          f"[...document.querySelectorAll('{scope} button')].find(b => b.textContent === {json.dumps(text)} "
          "&& !b.disabled).setAttribute('data-e2e', 'target');")
    click(s, f"{scope} button[data-e2e=target]")


def mark_fields(s):
    """Gives the card's fields ids by their labels, the way a user finds them."""
    s.run("""
      for (const label of document.querySelectorAll('.provider-card label.provider-field')) {
        const name = label.querySelector('span')?.textContent;
        const field = label.querySelector('input, select');
        if (name && field) field.id = 'pv-' + name.toLowerCase().replace(/ /g, '-');
      }
      document.querySelector('.provider-card input[type=password]').id = 'pv-key';""")


@contextlib.contextmanager
def provider_and_keyring(h, **server_options):
    """A provider server and a keyring of the test's own, both stopped however the block ends."""
    server = ProviderServer(**server_options)
    keyring = Keyring(h.scratch)
    try:
        yield server, keyring
    finally:
        keyring.stop()
        server.stop()


@contextlib.contextmanager
def provider_session(h, **server_options):
    """A provider server (made with `server_options`), a keyring of the test's own and the application started over
    them: yields the session, its data folder, the server, the keyring and where the log stood before the start."""
    with provider_and_keyring(h, **server_options) as (server, keyring):
        log_start = h.log_size()
        with h.open_session(extra_env=keyring.app_env()) as (s, data):
            yield s, data, server, keyring, log_start


def open_settings(s):
    booted(s)
    s.wait_for("return !document.getElementById('splash')", timeout=60)
    close_welcome(s)
    click_frame_button(s, "Settings")
    s.wait_for("return !!document.querySelector('[role=dialog][aria-label=Settings] .provider-setup')")
    mark_fields(s)


def files_holding(root, needle):
    """Every file under root whose bytes hold needle."""
    found = []
    data = needle.encode()
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            try:
                with open(path, "rb") as f:
                    if data in f.read():
                        found.append(path)
            except OSError:
                pass
    return found


def browser_storage(s):
    return s.run("const all = {};"
                 "for (const store of [localStorage, sessionStorage])"
                 "  for (let i = 0; i < store.length; i++) all[store.key(i)] = store.getItem(store.key(i));"
                 "return JSON.stringify(all) + document.cookie;")


@test
def a_key_is_stored_in_the_keyring_tested_used_and_found_nowhere_else(h):
    key = "sk-e2e-" + secrets.token_hex(16)
    with provider_session(h, key=key) as (s, data, server, keyring, log_start):
        open_settings(s)
        assert s.run("return document.querySelector('#pv-compatibility').value") == "openai"
        assert s.run("return document.querySelector('#pv-key').placeholder") == "Paste key here"
        type_text(s, "#pv-base-url", server.url)

        # A key with a space inside is refused in the panel; the key alone is stored.
        type_text(s, "#pv-key", "sk-e2e two words")
        click_button(s, "Store key")
        wait_panel_text(s, SETUP, "That key holds a space or a line break, which no provider key has.")
        type_text(s, "#pv-key", "  " + key + "  ")
        click_button(s, "Store key")
        wait_panel_text(s, SETUP, "Stored in the OS keychain. This app never shows it again.")
        assert s.run("return document.querySelector('#pv-key').value") == ""
        s.wait_for("return document.querySelector('#pv-key').placeholder === 'A key is stored (hidden)'")
        assert keyring.lookup("openai_compatible", service="tolvane-llm") == key

        # The model list, then a model chosen and the one-token call.
        click_button(s, "Test connection")
        wait_panel_text(s, SETUP, "The endpoint serves 2 models, now offered under Model.")
        assert s.run("return [...document.querySelectorAll('.provider-card datalist option')].map(o => o.value)") == MODELS
        type_text(s, "#pv-model", "local-small")
        click_button(s, "Use this provider")
        s.wait_for("return !!document.querySelector('.provider-badge')")
        click_button(s, "Test connection")
        wait_panel_text(s, SETUP, "The endpoint serves 2 models, now offered under Model. The model answered the test call: ok")
        call = [r for r in server.requests if r.method == "POST"][-1]
        assert call.path == "/v1/chat/completions", call.path
        assert call.headers["authorization"] == f"Bearer {key}"
        assert call.json()["model"] == "local-small" and call.json()["max_tokens"] == 1, call.json()
        assert key not in call.body.decode()

        # A streamed request through the provider door, booked to the project's spend.
        answer = s.run_async(
            f"const chunks = []; {HOOK}.streamComplete({{messages: [{{role: 'user', content: 'Say hello.'}}],"
            " projectId: 'default', feature: 'chat', onChunk: p => chunks.push(p),"
            " onDone: r => done({chunks, text: r.text, input: r.inputTokens, output: r.outputTokens}),"
            " onError: e => done({error: e})});", timeout=120)
        # The pieces (the host joins those the page has not taken yet) add up to the answer.
        answer["chunks"] = "".join(answer["chunks"])
        assert answer == {"chunks": "".join(HELLO), "text": "".join(HELLO), "input": 12, "output": 5}, answer
        s.wait_for("const t = document.querySelector('.provider-costs table'); return !!t && "
                   "t.innerText.includes('local-small') && t.innerText.includes('chat')")
        row = s.run("return [...document.querySelectorAll('.provider-costs tbody tr')].map("
                    "r => [...r.cells].slice(0, 6).map(c => c.textContent))")
        assert row == [["openai_compatible", "local-small", "chat", "12", "0", "5"]], row
        shots = os.environ.get("MARLIX_E2E_SHOTS")
        if shots:
            s.run("document.querySelector('.provider-costs').scrollIntoView()")
            s.screenshot(os.path.join(shots, "provider-setup.png"))

        # A provider that repeats the key in its refusal: the sentence shown and the log line blot it out.
        type_text(s, "#pv-model", "echo-key")
        click_button(s, "Test connection")
        s.wait_for("return document.querySelector('.provider-card .provider-message')?.textContent.includes('401')")
        shown = s.run("return document.querySelector('.provider-card .provider-message').textContent")
        assert key not in shown and "[redacted]" in shown, shown
        h.wait_for_log("[redacted]", since=log_start, timeout=60)

        # The key is in no page, browser storage or file of the application, nor in any line it logged.
        assert key not in s.run("return document.documentElement.outerHTML")
        assert all(key not in v for v in s.run("return [...document.querySelectorAll('input')].map(i => i.value)"))
        assert key not in browser_storage(s)
        assert files_holding(data, key) == [], files_holding(data, key)
        with open(h.log_path, "rb") as f:
            f.seek(log_start)
            logged = f.read().decode("utf-8", "replace")
        assert key not in logged

        # Forgetting the key empties the keyring entry.
        click_button(s, "Forget key")
        wait_panel_text(s, SETUP, "Forgotten: the keychain no longer holds a key for this provider.")
        assert keyring.lookup("openai_compatible", service="tolvane-llm") is None
        s.wait_for("return document.querySelector('#pv-key').placeholder === 'Paste key here'")
    assert files_holding(data, key) == []


def keyring_store(keyring, account, value, service):
    """Stores an entry as the application does (its schema's name is an attribute of every entry it finds)."""
    r = subprocess.run(["secret-tool", "store", "--label=e2e", "xdg:schema", "local.quindel.builder.Secret",
                        "service", service, "account", account], input=value, env=keyring.env,
                       capture_output=True, text=True, timeout=30)
    assert r.returncode == 0, r.stderr


def runs_of(key, text, size=6):
    """The runs of `size` bytes of the key that stand in the text."""
    return sorted({key[i:i + size] for i in range(len(key) - size + 1) if key[i:i + size] in text})


def choose_setup(s, compat):
    mark_fields(s)
    click(s, f"#pv-compatibility option[value={compat}]")
    # The card is drawn anew for the setup shown: its fields are found again by their labels.
    s.wait_for(f"const c = document.querySelector('.provider-card select'); return !!c && c.value === '{compat}'")
    mark_fields(s)


@test
def the_local_and_the_openai_compatible_setups_each_send_only_their_own_key(h):
    local_key = "sk-local-" + secrets.token_hex(12)
    # No word of the page in it: any run of six of its bytes shown is the key.
    openai_key = "sk-" + secrets.token_hex(16)
    local = ProviderServer(key=local_key)
    compat = ProviderServer(key=openai_key, echo_models=True)
    keyring = Keyring(h.scratch)
    try:
        s, _ = h.session(extra_env=keyring.app_env())
        try:
            open_settings(s)
            # The OpenAI-compatible setup first, then the local one, as a user fills the card.
            choose_setup(s, "openai")
            type_text(s, "#pv-base-url", compat.url)
            type_text(s, "#pv-key", openai_key)
            click_button(s, "Store key")
            wait_panel_text(s, SETUP, "Stored in the OS keychain. This app never shows it again.")
            choose_setup(s, "local")
            type_text(s, "#pv-base-url", local.url)
            s.wait_for("return document.querySelector('#pv-key').placeholder === 'Usually empty for a local server'")
            type_text(s, "#pv-key", local_key)
            click_button(s, "Store key")
            s.wait_for("return document.querySelector('#pv-key').placeholder === 'A key is stored (hidden)'")
            assert keyring.lookup("local", service="tolvane-llm") == local_key
            assert keyring.lookup("openai_compatible", service="tolvane-llm") == openai_key

            # Each setup tested and used, in turns.
            for compat_name, server in (("local", local), ("openai", compat), ("local", local)):
                choose_setup(s, compat_name)
                type_text(s, "#pv-model", "local-small")
                click_button(s, "Use this provider")
                click_button(s, "Test connection")
                wait_panel_text(s, SETUP, "The model answered the test call: ok")
                use(s, compat_name, server.url, "local-small")
                assert "ok" in ask(s), compat_name
            for server, key, other in ((local, local_key, openai_key), (compat, openai_key, local_key)):
                seen = {r.headers.get("authorization") for r in server.requests}
                assert seen == {f"Bearer {key}"}, (server.url, seen)
                assert all(other not in r.body.decode() for r in server.requests)

            # The compatible provider echoes its key inside a model list that succeeded, and in two pieces in a
            # refusal: no run of six bytes of the key reaches the screen.
            choose_setup(s, "openai")
            click_button(s, "Test connection")
            wait_panel_text(s, SETUP, "The model answered the test call: ok")
            offered = s.run("return [...document.querySelectorAll('.provider-card datalist option')].map(o => o.value)")
            assert runs_of(openai_key, " ".join(offered)) == [], offered
            type_text(s, "#pv-model", "echo-split")
            click_button(s, "Test connection")
            s.wait_for("return document.querySelector('.provider-card .provider-message')?.textContent.includes('401')")
            shown = s.run("return document.querySelector('.provider-card .provider-message').textContent")
            assert runs_of(openai_key, shown) == [] and "[redacted]" in shown, shown
            assert runs_of(openai_key, s.run("return document.documentElement.outerHTML")) == []
        finally:
            s.close()
    finally:
        keyring.stop()
        local.stop()
        compat.stop()


@test
def a_key_the_two_setups_shared_moves_to_the_local_setup_only_when_it_went_to_this_machine(h):
    keyring = Keyring(h.scratch)
    shared = "sk-shared-" + secrets.token_hex(12)
    local = ProviderServer(key=shared)
    try:
        s, _ = h.session(extra_env=keyring.app_env())
        try:
            booted(s)
            # As an earlier version stored it: one key under the compatible kind, already bound to a local server.
            keyring_store(keyring, "openai_compatible", shared, "tolvane-llm")
            keyring_store(keyring, "openai_compatible", local.url, "tolvane-llm-origin")
            assert invoke(s, "llm_key_status")["ok"]["local"] is True
            assert keyring.lookup("local", service="tolvane-llm") == shared
            assert keyring.lookup("openai_compatible", service="tolvane-llm") is None
            r = invoke(s, "llm_list_models", {"kind": "openai_compatible", "baseUrl": local.url, "providerId": "local"})
            assert r == {"ok": MODELS}, r
            # A shared key never sent anywhere stays with the OpenAI-compatible setup.
            keyring_store(keyring, "openai_compatible", "sk-unbound-123456", "tolvane-llm")
            status = invoke(s, "llm_key_status")["ok"]
            assert status["openai_compatible"] is True, status
            assert keyring.lookup("openai_compatible", service="tolvane-llm") == "sk-unbound-123456"
        finally:
            s.close()
    finally:
        keyring.stop()
        local.stop()


def close_settings(s):
    """Escape closes the Settings dialog; pressed again when the first press did not take."""
    for _ in range(3):
        s.wait_for("return !!document.querySelector('[role=dialog][aria-label=Settings]')")
        frame_keys(s, "\ue00c")
        try:
            s.wait_for("return !document.querySelector('[role=dialog][aria-label=Settings]')", timeout=10)
            return
        except Exception:
            continue
    raise AssertionError("the Settings dialog did not close on Escape")


def chat_answer(s, question, turn):
    """Asks in the chat as a user does and answers the text of the model's message of that turn."""
    type_text(s, ".chat-panel textarea", question)
    chat_click(s, "Send")
    s.wait_for("return !document.querySelector('.chat-message.chat-pending') &&"
               f" document.querySelectorAll('.chat-message').length >= {2 * turn}", timeout=180)
    return messages_text(s)[2 * turn - 1]


@test
def a_key_stored_for_the_openai_compatible_setup_stays_with_it_and_answers_keep_the_models_words(h):
    key = "sk-" + secrets.token_hex(16)
    password = "summer2024!"
    with provider_session(h, key=key) as (s, data, server, keyring, log_start):
        # A deploy password the host holds.
        open_settings(s)
        close_settings(s)
        target = {"id": "summer", "name": "Summer site", "protocol": "sftp", "host": "127.0.0.1", "port": 2222,
                  "username": "site", "remotePath": "site"}
        saved = invoke(s, "deploy_targets_save", {"projectId": "default", "target": target, "password": password})
        assert "ok" in saved, saved
        assert keyring.lookup("deploy-target-default/summer") == password

        # The OpenAI-compatible setup pointed at a server on this machine, its key stored and tested.
        click_frame_button(s, "Settings")
        s.wait_for("return !!document.querySelector('[role=dialog][aria-label=Settings] .provider-setup')")
        choose_setup(s, "openai")
        type_text(s, "#pv-base-url", server.url)
        type_text(s, "#pv-key", key)
        click_button(s, "Store key")
        wait_panel_text(s, SETUP, "Stored in the OS keychain. This app never shows it again.")
        type_text(s, "#pv-model", "quote")
        click_button(s, "Use this provider")
        click_button(s, "Test connection")
        wait_panel_text(s, SETUP, "The model answered the test call: ok")
        close_settings(s)

        show_tab(s, "chat")
        s.wait_for("return !!document.querySelector('.chat-panel textarea')")
        first = chat_answer(s, "Use a summer colour palette. Key {key}, part {key-run}.", 1)
        assert "Use a summer colour palette. Key [redacted], part [redacted]." in first, first
        assert key not in first and key[2:14] not in first, first

        # Settings reopened and closed: the key is still the setup's own.
        click_frame_button(s, "Settings")
        s.wait_for("return !!document.querySelector('[role=dialog][aria-label=Settings] .provider-setup')")
        mark_fields(s)
        s.wait_for("return document.querySelector('#pv-key').placeholder === 'A key is stored (hidden)'")
        close_settings(s)
        assert keyring.lookup("openai_compatible", service="tolvane-llm") == key
        assert keyring.lookup("local", service="tolvane-llm") is None

        # Words that share far more than six characters with the deploy password are the model's own.
        second = chat_answer(s, "A summer2024 sunset, summer2024! style.", 2)
        assert "A summer2024 sunset, summer2024! style." in second, second
        shots = os.environ.get("MARLIX_E2E_SHOTS")
        if shots:
            s.screenshot(os.path.join(shots, "provider-key-kept-chat.png"))

        # Every call after the key was stored carried it, the later chat's included.
        calls = [r for r in server.requests if r.method == "POST"]
        assert len([r for r in calls if r.json().get("model") == "quote" and r.json().get("stream")]) >= 2, calls
        assert all(r.headers.get("authorization") == f"Bearer {key}" for r in calls), \
            [r.headers.get("authorization", "")[:12] for r in calls]


# ---- The provider door against each wire ---------------------------------------------------------------------

def use(s, preset, base_url, model, native_tools=None):
    config = {"baseUrl": base_url, "model": model}
    if native_tools is not None:
        config["nativeToolCalls"] = native_tools
    s.run(f"{HOOK}.updateSettings(st => ({{...st, selected: arguments[0], configs: {{...st.configs, [arguments[0]]: arguments[1]}}}}))",
          preset, config)


def ask(s, options_js="{}", messages=None):
    messages = messages or [{"role": "user", "content": "Say hello."}]
    return s.run_async(
        f"const o = Object.assign({{messages: arguments[0], projectId: 'default', feature: 'chat'}}, {options_js});"
        f"{HOOK}.complete(o).then(r => done({{ok: r}}), e => done({{err: String(e.message || e)}}));", messages,
        timeout=180)


def stream(s, options_js="{}", messages=None):
    messages = messages or [{"role": "user", "content": "Say hello."}]
    return s.run_async(
        "const chunks = [];"
        f"const o = Object.assign({{messages: arguments[0], projectId: 'default', feature: 'chat',"
        " onChunk: p => chunks.push(p), onDone: r => done({chunks, done: r}), onError: e => done({chunks, error: e})},"
        f" {options_js}); {HOOK}.streamComplete(o);", messages, timeout=180)


def spend(s):
    return s.run(f"return {HOOK}.readSettings().costs")


def tool_cases(s, server, preset, tool_model, expect_native):
    tools = "{tools: [" + json.dumps(LOOKUP_TOOL) + "]}"
    use(s, preset, server.url, tool_model)
    one = ask(s, tools)["ok"]
    streamed = stream(s, tools)
    assert "done" in streamed, streamed
    sent = [r for r in server.requests if r.method == "POST"][-2:]
    for result in (one, streamed["done"]):
        calls = result["toolCalls"]
        assert [(c["name"], json.loads(c["arguments"])) for c in calls] == [("lookup", {"q": "pricing"})], (preset, calls)
        assert calls[0]["id"] == ("fallback-call-1" if not expect_native else calls[0]["id"])
    for r in sent:
        body = r.json()
        if expect_native:
            assert body.get("tools"), (preset, body)
        else:
            # The tools travel as written instructions at the head of the messages.
            assert not body.get("tools"), (preset, body)
            assert "lookup" in body["messages"][0]["content"], body["messages"][0]


@test
def the_provider_door_speaks_each_wire_through_the_host(h):
    key = "sk-ant-e2e-" + secrets.token_hex(12)
    with provider_session(h) as (s, _, server, keyring, _):
        booted(s)
        s.wait_for("return !!window.__marlixAutomation")
        assert invoke(s, "llm_save_key", {"providerId": "anthropic", "key": key}) == {"ok": None}
        for preset, path in (("local", "/v1/chat/completions"), ("openai", "/v1/chat/completions"),
                             ("anthropic", "/v1/messages")):
            # One-shot and streamed answers, both booked.
            use(s, preset, server.url, "local-small")
            before = len(spend(s))
            one = ask(s)["ok"]
            assert one["text"] == "".join(HELLO) and one["inputTokens"] == 12 and one["outputTokens"] == 5, one
            streamed = stream(s)
            assert "".join(streamed["chunks"]) == "".join(HELLO) and streamed["done"]["text"] == "".join(HELLO), streamed
            assert server.requests[-1].path == path
            assert server.requests[-1].json()["stream"] is True
            if preset == "anthropic":
                assert server.requests[-1].headers["x-api-key"] == key
            rows = [c for c in spend(s) if c["providerId"] == ("anthropic" if preset == "anthropic" else "openai_compatible")]
            assert len(spend(s)) >= before and rows, spend(s)

            # A fast stream of many pieces: the host may join pieces the page has not yet taken, but every
            # piece arrives once, in order, before the done event.
            use(s, preset, server.url, "tokens-3000")
            r = stream(s)
            expected = "".join(f"tok{i} " for i in range(3000))
            assert "".join(r["chunks"]) == expected and r["done"]["text"] == expected, (len("".join(r["chunks"])), r.get("error"))

            # Tool calls: native where the setup takes them, written and read back where it does not.
            if preset == "local":
                tool_cases(s, server, preset, "fenced", expect_native=False)
            else:
                tool_cases(s, server, preset, "tools", expect_native=True)

            # An error event mid-stream ends in the error with the provider's sentence, never in a done.
            use(s, preset, server.url, "error-mid")
            r = stream(s)
            assert "".join(r["chunks"]) == "Partial " and ERROR_SENTENCE in r["error"], r

            # A JSON answer to a streamed request is a failure with a sentence, not an empty done.
            use(s, preset, server.url, "not-a-stream")
            r = stream(s)
            assert "done" not in r and "answer carried no event of a streamed answer." in r["error"], r

            # A stop ends the stream at once, the host hangs up on the provider, and the estimate is booked.
            use(s, preset, server.url, "hold")
            closed = server.closed_early
            costs_before = json.dumps(spend(s))
            r = s.run_async(
                "const chunks = []; let stop = null; let settled = null;"
                f"{HOOK}.streamComplete({{messages: [{{role: 'user', content: 'Wait.'}}], projectId: 'default',"
                " feature: 'chat', onChunk: p => { chunks.push(p); if (p && stop) { const t = performance.now(); stop();"
                " setTimeout(() => done({chunks, settled, stoppedIn: performance.now() - t}), 300); } },"
                " onDone: () => { settled = 'done'; }, onError: () => { settled = 'error'; }})"
                ".then(f => { stop = f; if (chunks.some(c => c)) { stop(); setTimeout(() => done({chunks, settled}), 300); } });",
                timeout=120)
            assert "".join(r["chunks"]) == "Partial " and r["settled"] is None, r
            deadline = time.time() + 30
            while server.closed_early == closed and time.time() < deadline:
                time.sleep(0.1)
            assert server.closed_early > closed, "the host kept reading a stopped stream"
            assert json.dumps(spend(s)) != costs_before, "the stopped stream booked nothing"


@test
def bad_addresses_and_answers_are_refused_with_sentences_and_no_key_is_logged(h):
    key = "sk-bad-e2e-" + secrets.token_hex(12)
    with provider_session(h, key=key) as (s, data, server, keyring, log_start):
        booted(s)
        s.wait_for("return !!window.__marlixAutomation")
        assert invoke(s, "llm_save_key", {"providerId": "openai_compatible", "key": key}) == {"ok": None}
        port = server.url.rsplit(":", 1)[1]
        long_path = server.url + "/" + "p" * 10_000
        cases = [
            (f"http://someone:hunter2-pw@127.0.0.1:{port}", USER_INFO_SENTENCE),
            ("file:///etc/passwd", "is not allowed for openai_compatible."),
            ("javascript:alert(1)", "is not allowed for openai_compatible."),
            (long_path, "found nothing at this address (status 404)."),
        ]
        for base, expected in cases:
            use(s, "openai", base, "local-small")
            for result in (ask(s), stream(s)):
                sentence = result.get("err") or result.get("error")
                assert sentence and expected in sentence, (base[:80], result)
                assert len(sentence) < 1000, len(sentence)
                assert "hunter2-pw" not in sentence and "p" * 300 not in sentence, sentence
                assert key not in sentence
        # The key left only for the loopback address it was bound to, never with the refused ones.
        assert all(r.path.startswith("/" + "p" * 100) or r.headers.get("authorization") == f"Bearer {key}"
                   for r in server.requests)
        # A 50 MB answer is refused with a sentence; bytes that are not UTF-8 are read as replacement
        # characters, in a whole answer and in a stream, for both wires.
        use(s, "openai", server.url, "huge")
        r = ask(s)
        assert "larger than the 16777216 byte limit" in r["err"], r
        assert invoke(s, "llm_save_key", {"providerId": "anthropic", "key": key}) == {"ok": None}
        for preset in ("openai", "anthropic"):
            use(s, preset, server.url, "bad-utf8")
            one = ask(s)
            assert one["ok"]["text"] == "caf\ufffd \ufffd\ufffd broken", one
            streamed = stream(s)
            assert streamed["done"]["text"] == "caf\ufffd \ufffd\ufffd broken", streamed
        assert s.run("return 1 + 1") == 2
    with open(h.log_path, "rb") as f:
        f.seek(log_start)
        logged = f.read().decode("utf-8", "replace")
    assert logged.strip(), "the refusals left no log line to check"
    for line in logged.splitlines():
        assert key not in line and "hunter2-pw" not in line, line
    assert files_holding(data, key) == []
