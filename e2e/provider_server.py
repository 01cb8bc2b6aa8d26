"""A local stand-in for a model provider: an HTTP server on 127.0.0.1 that speaks the OpenAI-compatible and the
Anthropic wire (model list, one-shot answers, event streams), records every request, and behaves as the model name
asks, so one server serves every case of a test:

- "tools": a native tool call; "fenced": a tool call written as fenced JSON in the text;
- "hold": one piece of text, then nothing but keep-alive comments until the caller goes away;
- "error-mid": some text, then the provider's error event; "not-a-stream": a JSON answer to a streamed request;
- "huge": a 50 MB answer; "bad-utf8": an answer holding bytes that are not UTF-8;
- "echo-key": a 401 whose sentence repeats the key it was sent, as real providers do;
- "quote": the last user message said back word by word, with "{key}" standing for the key the request carried and
  "{key-run}" for twelve bytes from inside it, as a model repeats what it was shown;
- "tokens-N": N text events of one token each ("tok0 ", "tok1 ", ...), as fast as the socket takes them;
- "tool-turn": a two-round tool turn: first a call of read_design_tokens (native when the request declares tools,
  written as a fenced block when it does not), then, once the request carries the result, an answer that repeats
  the token values it read;
- anything else: "ok" for a one-token call, otherwise "Hello from the local provider." in pieces.

Like a strict server, every request is checked for tool messages against the tools it declares (`tool_problem`): a
tool call, a tool result or a "tool" message in a request that declares no tools, a call of an undeclared tool, or a
result that answers no call of the message before it is refused with status 400."""
import json
import re
import socket
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MODELS = ["local-large", "local-small"]
HELLO = ["Hello ", "from ", "the ", "local ", "provider."]
ERROR_SENTENCE = "The model is overloaded right now."
BAD_UTF8 = b"caf\xc3 \xff\xfe broken"


def tool_problem(request, anthropic):
    """What a strict server refuses in the request's tool messages, as its sentence, or None."""
    declared = set()
    for tool in request.get("tools") or []:
        declared.add(tool.get("name") if anthropic else (tool.get("function") or {}).get("name"))
    if anthropic:
        previous_uses = set()
        for n, message in enumerate(request.get("messages") or []):
            blocks = message.get("content") if isinstance(message.get("content"), list) else []
            uses = {b.get("id") for b in blocks if isinstance(b, dict) and b.get("type") == "tool_use"}
            results = [b for b in blocks if isinstance(b, dict) and b.get("type") == "tool_result"]
            if (uses or results) and not declared:
                return "Requests which include `tool_use` or `tool_result` blocks must define tools."
            for b in blocks:
                if isinstance(b, dict) and b.get("type") == "tool_use" and b.get("name") not in declared:
                    return f"messages.{n}: the tool_use block names {b.get('name')!r}, which is not a declared tool."
            for b in results:
                if b.get("tool_use_id") not in previous_uses:
                    return (f"messages.{n}: unexpected `tool_use_id` found in `tool_result` blocks: {b.get('tool_use_id')}."
                            " Each `tool_result` block must have a corresponding `tool_use` block in the previous message.")
            previous_uses = uses
        return None
    pending = set()
    for n, message in enumerate(request.get("messages") or []):
        role = message.get("role")
        if role == "tool":
            if not declared:
                return f"Invalid 'messages[{n}]': a message with role 'tool' was given, but the request declares no tools."
            if message.get("tool_call_id") not in pending:
                return ("Invalid parameter: messages with role 'tool' must be a response to a preceding message with "
                        "'tool_calls'.")
            pending.discard(message.get("tool_call_id"))
            continue
        if pending:
            return ("An assistant message with 'tool_calls' must be followed by tool messages responding to each "
                    f"'tool_call_id'. The following tool_call_ids did not have response messages: {sorted(pending)}")
        calls = message.get("tool_calls") or []
        if calls and not declared:
            return f"Invalid 'messages[{n}]': tool_calls were given, but the request declares no tools."
        for call in calls:
            name = (call.get("function") or {}).get("name")
            if name not in declared:
                return f"Invalid 'messages[{n}]': the tool call {call.get('id')} names {name!r}, which is not a declared tool."
        pending = {call.get("id") for call in calls}
    return None


def tool_result_text(request, anthropic):
    """The text of the tool results the request carries, natively or written as plain messages; None without any."""
    found = []
    for message in request.get("messages") or []:
        content = message.get("content")
        if anthropic and isinstance(content, list):
            found += [str(b.get("content")) for b in content if isinstance(b, dict) and b.get("type") == "tool_result"]
        elif message.get("role") == "tool":
            found.append(str(content))
        elif message.get("role") == "user" and isinstance(content, str) and content.startswith("Result of the tool call"):
            found.append(content)
    return "\n".join(found) if found else None


def tokens_answer(result):
    """What the "tool-turn" model says once it has read the design tokens: each site token's value, then what each
    theme overrides, from the tool's outcome (JSON, after a heading line when it came as a plain message)."""
    text = result.split("\n", 1)[1] if result.startswith("Result of the tool call") else result
    try:
        value = json.loads(text)["value"]
    except (ValueError, KeyError, TypeError):
        return "The tool answered nothing I can read."
    parts = [f"Token {t['id']} is {t['value']}." for t in value.get("tokens", [])]
    for theme in value.get("themes", []):
        changed = ", ".join(f"{o['id']} with {o['value']}" for o in theme.get("overrides", [])) or "nothing"
        parts.append(f"Theme {theme['id']}{' (default)' if theme.get('default') else ''} overrides {changed}.")
    return " ".join(parts)


def sse(payload, event=None):
    head = f"event: {event}\n" if event else ""
    return (head + "data: " + json.dumps(payload) + "\n\n").encode()


class Recorded:
    def __init__(self, method, path, headers, body):
        self.method = method
        self.path = path
        self.headers = headers
        self.body = body

    def json(self):
        return json.loads(self.body)


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _record(self, body):
        r = Recorded(self.command, self.path, {k.lower(): v for k, v in self.headers.items()}, body)
        with self.server.lock:
            self.server.requests.append(r)
        return r

    def _authorised(self, r):
        key = self.server.key
        if key is None:
            return True
        return r.headers.get("authorization") == f"Bearer {key}" or r.headers.get("x-api-key") == key

    def _send(self, status, body, content_type="application/json"):
        data = body if isinstance(body, bytes) else json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        r = self._record(b"")
        if not self._authorised(r):
            return self._send(401, {"error": {"message": "Missing or wrong key."}})
        if self.path == "/v1/models":
            names = list(MODELS)
            if self.server.echo_models and self.server.key:
                # A provider that puts the key it was sent into a successful list, whole and in two pieces.
                half = len(self.server.key) // 2
                names += [f"model-for-{self.server.key}", f"a-{self.server.key[:half]}", f"b-{self.server.key[half:]}"]
            return self._send(200, {"object": "list", "data": [{"id": m, "object": "model"} for m in names]})
        self._send(404, {"error": {"message": "No such route."}})

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        r = self._record(body)
        request = json.loads(body)
        model = request.get("model", "")
        self.sent_key = r.headers.get("x-api-key") or r.headers.get("authorization", "").removeprefix("Bearer ")
        anthropic = self.path == "/v1/messages"
        if self.path not in ("/v1/messages", "/v1/chat/completions"):
            return self._send(404, {"error": {"message": "No such route."}})
        if model == "echo-key":
            sent = r.headers.get("x-api-key") or r.headers.get("authorization", "").removeprefix("Bearer ")
            return self._send(401, {"error": {"message": f"Incorrect API key provided: {sent}. Check your key."}})
        if model == "echo-split":
            sent = r.headers.get("x-api-key") or r.headers.get("authorization", "").removeprefix("Bearer ")
            half = len(sent) // 2
            return self._send(401, {"error": {"message": f"Key starts {sent[:half]} and ends {sent[half:]}."}})
        if not self._authorised(r):
            return self._send(401, {"error": {"message": "Missing or wrong key."}})
        problem = tool_problem(request, anthropic)
        if problem is not None:
            with self.server.lock:
                self.server.refused.append(problem)
            if anthropic:
                return self._send(400, {"type": "error", "error": {"type": "invalid_request_error", "message": problem}})
            return self._send(400, {"error": {"message": problem, "type": "invalid_request_error"}})
        if model == "huge":
            return self._huge(anthropic)
        if model == "bad-utf8" and not request.get("stream"):
            text = BAD_UTF8
            if anthropic:
                body = b'{"content":[{"type":"text","text":"' + text + b'"}],"usage":{"input_tokens":1,"output_tokens":1}}'
            else:
                body = b'{"choices":[{"message":{"content":"' + text + b'"},"finish_reason":"stop"}]}'
            return self._send(200, body)
        if request.get("stream") and model != "not-a-stream":
            return self._stream(anthropic, model, request)
        return self._send(200, self._whole(anthropic, model, request))

    # ---- One-shot answers ----------------------------------------------------------------------------------

    def _text_for(self, model, request):
        if request.get("max_tokens") == 1:
            return "ok"
        if model == "quote":
            said = next((m.get("content") for m in reversed(request.get("messages", [])) if m.get("role") == "user"), "")
            said = said if isinstance(said, str) else json.dumps(said)
            return said.replace("{key-run}", self.sent_key[2:14]).replace("{key}", self.sent_key)
        if model == "fenced":
            return 'I will look.\n```json\n{"name": "lookup", "arguments": {"q": "pricing"}}\n```\n'
        return "".join(HELLO)

    def _whole(self, anthropic, model, request):
        text = "" if model == "tools" else self._text_for(model, request)
        if anthropic:
            content = [{"type": "text", "text": text}] if text else []
            if model == "tools":
                content.append({"type": "tool_use", "id": "toolu_1", "name": "lookup", "input": {"q": "pricing"}})
            return {"id": "msg_1", "type": "message", "role": "assistant", "model": model, "content": content,
                    "stop_reason": "tool_use" if model == "tools" else "end_turn",
                    "usage": {"input_tokens": 12, "output_tokens": 5}}
        message = {"role": "assistant", "content": text or None}
        if model == "tools":
            message["tool_calls"] = [{"id": "call_1", "type": "function",
                                      "function": {"name": "lookup", "arguments": "{\"q\":\"pricing\"}"}}]
        return {"id": "chatcmpl-1", "object": "chat.completion", "model": model,
                "choices": [{"index": 0, "message": message,
                             "finish_reason": "tool_calls" if model == "tools" else "stop"}],
                "usage": {"prompt_tokens": 12, "completion_tokens": 5, "total_tokens": 17}}

    def _huge(self, anthropic):
        size = 50 * 1024 * 1024
        head = b'{"content":[{"type":"text","text":"' if anthropic else b'{"choices":[{"message":{"content":"'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        block = b"a" * 65536
        try:
            self.wfile.write(head)
            left = size - len(head)
            while left > 0:
                piece = block[:min(left, len(block))]
                self.wfile.write(piece)
                left -= len(piece)
        except (BrokenPipeError, ConnectionResetError):
            with self.server.lock:
                self.server.closed_early += 1

    # ---- Event streams -------------------------------------------------------------------------------------

    def _stream(self, anthropic, model, request):
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        first = True
        try:
            for piece in self._events(anthropic, model, request):
                if piece is None:
                    self._hold()
                    return
                self.wfile.write(piece)
                self.wfile.flush()
                if first:
                    first = False
                    with self.server.lock:
                        self.server.first_bytes.append(time.time())
        except (BrokenPipeError, ConnectionResetError):
            with self.server.lock:
                self.server.closed_early += 1

    def _hold(self):
        # Keep-alive comments until the caller closes the connection, for at most two minutes.
        deadline = time.time() + 120
        while time.time() < deadline:
            time.sleep(0.05)
            self.wfile.write(b": still thinking\n\n")
            self.wfile.flush()
        raise BrokenPipeError("held to the end")

    def _pieces(self, model, request):
        if model.startswith("tokens-"):
            return (f"tok{i} " for i in range(int(model.split("-", 1)[1])))
        if model in ("hold", "error-mid"):
            return iter(["Partial "])
        text = self._text_for(model, request)
        if model == "quote":
            return iter(re.findall(r"\S+\s*|\s+", text))
        return iter(HELLO) if text == "".join(HELLO) else iter([text[i:i + 7] for i in range(0, len(text), 7)])

    def _events(self, anthropic, model, request):
        if model == "bad-utf8":
            if anthropic:
                yield (b'event: content_block_delta\ndata: {"type":"content_block_delta","index":0,'
                       b'"delta":{"type":"text_delta","text":"' + BAD_UTF8 + b'"}}\n\n')
                yield sse({"type": "message_stop"}, "message_stop")
            else:
                yield b'data: {"choices":[{"index":0,"delta":{"content":"' + BAD_UTF8 + b'"}}]}\n\n'
                yield b"data: [DONE]\n\n"
            return
        calls = []
        if model == "tools":
            pieces = []
            calls = [("toolu_1" if anthropic else "call_1", "lookup", ['{"q": ', '"pricing"}'])]
        elif model == "tool-turn":
            result = tool_result_text(request, anthropic)
            if result is not None:
                pieces = iter(["Read them. ", tokens_answer(result)])
            elif request.get("tools"):
                pieces = iter(["Let me read the tokens."])
                calls = [("toolu_tokens" if anthropic else "call_tokens", "read_design_tokens", ["{", "}"])]
            else:
                pieces = iter(["Let me read the tokens.\n", '```json\n{"name": "read_design_tokens", "arguments": {}}\n```\n'])
        else:
            pieces = self._pieces(model, request)
        count = 0
        if anthropic:
            yield sse({"type": "message_start", "message": {"id": "msg_1", "type": "message", "role": "assistant",
                                                            "content": [], "model": model,
                                                            "usage": {"input_tokens": 12, "output_tokens": 1}}},
                      "message_start")
            yield sse({"type": "content_block_start", "index": 0, "content_block": {"type": "text", "text": ""}},
                      "content_block_start")
            for piece in pieces:
                count += 1
                yield sse({"type": "content_block_delta", "index": 0, "delta": {"type": "text_delta", "text": piece}},
                          "content_block_delta")
            if model == "hold":
                yield None
            if model == "error-mid":
                yield sse({"type": "error", "error": {"type": "overloaded_error", "message": ERROR_SENTENCE}}, "error")
                return
            yield sse({"type": "content_block_stop", "index": 0}, "content_block_stop")
            for n, (call_id, name, fragments) in enumerate(calls, start=1):
                yield sse({"type": "content_block_start", "index": n,
                           "content_block": {"type": "tool_use", "id": call_id, "name": name, "input": {}}},
                          "content_block_start")
                for fragment in fragments:
                    yield sse({"type": "content_block_delta", "index": n,
                               "delta": {"type": "input_json_delta", "partial_json": fragment}}, "content_block_delta")
                yield sse({"type": "content_block_stop", "index": n}, "content_block_stop")
            yield sse({"type": "message_delta", "delta": {"stop_reason": "tool_use" if calls else "end_turn"},
                       "usage": {"output_tokens": max(count, 1)}}, "message_delta")
            yield sse({"type": "message_stop"}, "message_stop")
            return

        def chunk(delta, finish=None):
            return sse({"id": "chatcmpl-1", "object": "chat.completion.chunk", "model": model,
                        "choices": [{"index": 0, "delta": delta, "finish_reason": finish}]})

        yield chunk({"role": "assistant", "content": ""})
        for piece in pieces:
            count += 1
            yield chunk({"content": piece})
        if model == "hold":
            yield None
        if model == "error-mid":
            yield sse({"error": {"message": ERROR_SENTENCE, "type": "server_error"}})
            return
        for n, (call_id, name, fragments) in enumerate(calls):
            yield chunk({"tool_calls": [{"index": n, "id": call_id, "type": "function",
                                         "function": {"name": name, "arguments": ""}}]})
            for fragment in fragments:
                yield chunk({"tool_calls": [{"index": n, "function": {"arguments": fragment}}]})
        yield chunk({}, "tool_calls" if calls else "stop")
        yield sse({"id": "chatcmpl-1", "object": "chat.completion.chunk", "model": model, "choices": [],
                   "usage": {"prompt_tokens": 12, "completion_tokens": max(count, 1), "total_tokens": 12 + max(count, 1)}})
        yield b"data: [DONE]\n\n"


class ProviderServer:
    """Started on a free loopback port; `key` (when set) is the key every call must carry."""

    def __init__(self, key=None, echo_models=False):
        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        self.httpd.daemon_threads = True
        self.httpd.lock = threading.Lock()
        self.httpd.requests = []
        self.httpd.closed_early = 0
        self.httpd.refused = []  # the sentences of the requests refused for their tool messages
        self.httpd.first_bytes = []  # the wall-clock time each stream's first event was written
        self.httpd.key = key
        self.httpd.echo_models = echo_models
        self.thread = threading.Thread(target=self.httpd.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
        self.thread.start()

    @property
    def url(self):
        return f"http://127.0.0.1:{self.httpd.server_address[1]}"

    @property
    def requests(self):
        with self.httpd.lock:
            return list(self.httpd.requests)

    @property
    def first_bytes(self):
        with self.httpd.lock:
            return list(self.httpd.first_bytes)

    @property
    def refused(self):
        with self.httpd.lock:
            return list(self.httpd.refused)

    @property
    def closed_early(self):
        with self.httpd.lock:
            return self.httpd.closed_early

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def _selftest():
    import urllib.request
    server = ProviderServer(key="k-123456")
    try:
        req = urllib.request.Request(server.url + "/v1/models", headers={"Authorization": "Bearer k-123456"})
        assert json.load(urllib.request.urlopen(req))["data"][0]["id"] == "local-large"
        body = json.dumps({"model": "m", "stream": True, "messages": []}).encode()
        req = urllib.request.Request(server.url + "/v1/messages", data=body, headers={"x-api-key": "k-123456"})
        text = urllib.request.urlopen(req).read().decode()
        assert "message_stop" in text, text
    finally:
        server.stop()
    socket.setdefaulttimeout(None)


if __name__ == "__main__":
    _selftest()
    print("ok")
