"""A local model provider for the chat tests: an HTTP server on 127.0.0.1 speaking the OpenAI-compatible wire (model
list and streamed chat completions with native tool calls). It records every request and answers a chat turn the way
a model that looks before it writes would: a first call asks for the dependency manifest as a tool call; the call
that carries the tool's result streams an answer with a fenced script, piece by piece with a pause between pieces, so
a test can watch it arrive. Tool messages are checked against the declared tools as a strict server does
(`tool_problem` of provider_server)."""
import json
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from provider_server import tool_problem

SCRIPT = "document.body.dataset.chatted = 'yes';\n"
ANSWER_PIECES = ["Here is a script ", "that marks the page ", "as chatted.\n\n", "```js\n", SCRIPT, "```\n",
                 "Accept it to replace your script."]
PIECE_PAUSE_S = 0.35


def sse(payload):
    return ("data: " + json.dumps(payload) + "\n\n").encode()


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _send(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path == "/v1/models":
            return self._send(200, {"object": "list", "data": [{"id": "chat-model", "object": "model"}]})
        self._send(404, {"error": {"message": "No such route."}})

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        request = json.loads(body)
        with self.server.lock:
            self.server.requests.append(request)
        if self.path != "/v1/chat/completions" or not request.get("stream"):
            return self._send(404, {"error": {"message": "Only streamed chat completions are served here."}})
        problem = tool_problem(request, anthropic=False)
        if problem is not None:
            return self._send(400, {"error": {"message": problem, "type": "invalid_request_error"}})
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        answered_tool = any(m.get("role") == "tool" for m in request.get("messages", []))
        try:
            for event in (self._answer() if answered_tool else self._tool_call()):
                self.wfile.write(event)
                self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            pass

    @staticmethod
    def _chunk(delta, finish=None):
        return sse({"id": "chatcmpl-1", "object": "chat.completion.chunk", "model": "chat-model",
                    "choices": [{"index": 0, "delta": delta, "finish_reason": finish}]})

    def _usage(self, output):
        return sse({"id": "chatcmpl-1", "object": "chat.completion.chunk", "model": "chat-model", "choices": [],
                    "usage": {"prompt_tokens": 300, "completion_tokens": output, "total_tokens": 300 + output}})

    def _tool_call(self):
        yield self._chunk({"role": "assistant", "content": ""})
        yield self._chunk({"content": "Let me look at the page first."})
        yield self._chunk({"tool_calls": [{"index": 0, "id": "call_manifest", "type": "function",
                                           "function": {"name": "get_dependency_manifest", "arguments": "{}"}}]})
        yield self._chunk({}, "tool_calls")
        yield self._usage(9)
        yield b"data: [DONE]\n\n"

    def _answer(self):
        yield self._chunk({"role": "assistant", "content": ""})
        for piece in ANSWER_PIECES:
            time.sleep(PIECE_PAUSE_S)
            yield self._chunk({"content": piece})
        yield self._chunk({}, "stop")
        yield self._usage(len(ANSWER_PIECES))
        yield b"data: [DONE]\n\n"


class ChatProvider:
    def __init__(self):
        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        self.httpd.daemon_threads = True
        self.httpd.requests = []
        self.httpd.lock = threading.Lock()
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    @property
    def url(self):
        return f"http://127.0.0.1:{self.httpd.server_address[1]}"

    @property
    def requests(self):
        with self.httpd.lock:
            return list(self.httpd.requests)

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()
