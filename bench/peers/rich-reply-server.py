#!/usr/bin/env python3
"""A model server for measuring what a streaming reply costs the app: lmstudio | ollama | openai.
Usage: rich-reply-server.py MODE PORT LOGFILE [CHUNKS_PER_SECOND]. Logs every request as JSONL.
PORT 0 takes a free port; the first line printed names the one taken.

Reply control words in the last user message:
  short     -> one short line, fast
  long      -> very long rich reply (~25 s at 30 chunks/s)
  think     -> starts with a <think>...</think> block split over chunks
  (default) -> medium rich reply (~8 s)
"""
import json, sys, time, threading, uuid, re
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler

MODE = sys.argv[1]
PORT = int(sys.argv[2])
LOG = sys.argv[3]
RATE = float(sys.argv[4]) if len(sys.argv) > 4 else 30.0
lock = threading.Lock()
responses = {}  # lmstudio response_id -> list of (role, text)
counter = [0]

RICH = """# Heading for {tag}

Here is a **rich** reply with *emphasis*, `inline code`, and a [link](https://example.com).

## A list

1. First item with some words to wrap around the line nicely and long enough.
2. Second item
   - nested bullet one
   - nested bullet two
3. Third item

## Code

```python
def fib(n):
    a, b = 0, 1
    for _ in range(n):
        a, b = b, a + b
    return a

print([fib(i) for i in range(10)])
```

## A table

| Name | Value | Note |
|------|------:|------|
| alpha | 1 | first |
| beta | 22 | second |
| gamma | 333 | third |

## Math

Inline $E = mc^2$ and display:

$$\\int_0^1 x^2\\,dx = \\frac{{1}}{{3}}$$

> A block quote to finish the section.

"""

PARA = ("Paragraph {i} of the long reply for {tag}. Lorem ipsum dolor sit amet, consectetur adipiscing elit, "
        "sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis "
        "nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat.\n\n")


def log(entry):
    with lock:
        with open(LOG, "a") as f:
            f.write(json.dumps(entry) + "\n")


def background_reply(system_text, last_user):
    st = (system_text or "").lower()
    if "memory extraction" in st or "extract story details" in st:
        return "[]"
    if "chat titles" in st or "title" in st[:200]:
        words = re.sub(r"[^A-Za-z0-9 ]", "", last_user.split("\n")[-1]).split()[:4]
        return "Title " + " ".join(words)
    return None


def reply_text(last_user, nmsgs, first_user):
    lu = last_user.lower()
    tag = f"msgs={nmsgs} first='{first_user[:40]}' last='{last_user[:40]}'"
    if "short" in lu:
        return f"Short reply #{counter[0]} ({tag}).", False
    think = "think" in lu
    body = RICH.format(tag=tag)
    if "long" in lu:
        for i in range(1, 25):
            body += PARA.format(i=i, tag=tag)
            if i % 6 == 0:
                body += "```cpp\nint main() {\n    return " + str(i) + ";\n}\n```\n\n"
                body += "- point a\n- point b\n- point c\n\n"
    return body, think


def chunks_of(text, think):
    out = []
    if think:
        t = "<think>I am reasoning secretly about this question. This must stay hidden. Step one, step two, step three.</think>\n\n"
        # split think block awkwardly across chunks
        out += ["<th", "ink>"] + [t[7 + i:7 + i + 9] for i in range(0, len(t) - 7, 9)]
    i = 0
    while i < len(text):
        n = 6 + (i % 5)
        out.append(text[i:i + n])
        i += n
    return out


def text_of(content):
    if isinstance(content, str):
        return content
    if isinstance(content, list):
        parts = []
        for p in content:
            if isinstance(p, dict):
                if p.get("type") in ("text", "input_text"):
                    parts.append(p.get("text") or p.get("content") or "")
                else:
                    parts.append(f"[{p.get('type')}]")
        return " ".join(parts)
    return str(content)


class H(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def _body(self):
        n = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(n) if n else b""
        try:
            return json.loads(raw) if raw else None
        except Exception:
            return raw.decode("utf-8", "replace")

    def _json(self, code, obj):
        b = json.dumps(obj).encode()
        self.send_response(code)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(b)))
        self.end_headers()
        self.wfile.write(b)

    def do_GET(self):
        log({"t": time.time(), "m": "GET", "p": self.path, "auth": self.headers.get("Authorization")})
        p = self.path.split("?")[0]
        if MODE == "lmstudio" and p == "/api/v1/models":
            return self._json(200, {"models": [
                {"type": "llm", "publisher": "lmstudio-community", "key": "qwen3-8b", "display_name": "Qwen3 8B",
                 "architecture": "qwen3", "quantization": {"name": "Q4_K_M", "bits_per_weight": 4.5},
                 "size_bytes": 5000000000, "params_string": "8B", "format": "gguf", "max_context_length": 32768,
                 "loaded_instances": [{"id": "qwen3-8b", "config": {"context_length": 8192}}],
                 "capabilities": {"vision": True, "trained_for_tool_use": True}},
                {"type": "llm", "publisher": "lmstudio-community", "key": "gemma-3-4b", "display_name": "Gemma 3 4B",
                 "architecture": "gemma3", "quantization": {"name": "Q4_K_M", "bits_per_weight": 4.5},
                 "size_bytes": 3000000000, "params_string": "4B", "format": "gguf", "max_context_length": 32768,
                 "loaded_instances": [], "capabilities": {"vision": True, "trained_for_tool_use": False}},
            ]})
        if p == "/v1/models":
            ids = {"lmstudio": ["qwen3-8b", "gemma-3-4b"], "openai": ["plain-model-7b", "plain-model-13b"],
                   "ollama": ["llama3.2:3b", "llava:7b"]}[MODE]
            return self._json(200, {"object": "list", "data": [{"id": i, "object": "model", "owned_by": "me"} for i in ids]})
        if MODE == "ollama" and p == "/api/tags":
            return self._json(200, {"models": [
                {"name": "llama3.2:3b", "model": "llama3.2:3b", "size": 2000000000,
                 "details": {"family": "llama", "parameter_size": "3B", "quantization_level": "Q4_K_M"}},
                {"name": "llava:7b", "model": "llava:7b", "size": 4000000000,
                 "details": {"family": "llama", "families": ["llama", "clip"], "parameter_size": "7B"}},
            ]})
        if MODE == "ollama" and p == "/api/version":
            return self._json(200, {"version": "0.5.0"})
        if MODE == "ollama" and p == "/api/ps":
            return self._json(200, {"models": []})
        return self._json(404, {"error": "not found " + p})

    def do_POST(self):
        body = self._body()
        p = self.path.split("?")[0]
        with lock:
            counter[0] += 1
            n = counter[0]
        entry = {"t": time.time(), "m": "POST", "p": p, "n": n, "body": body,
                 "auth": self.headers.get("Authorization")}
        log(entry)
        if MODE == "ollama" and p == "/api/show":
            return self._json(200, {"capabilities": ["completion", "vision"] if "llava" in json.dumps(body) else ["completion"],
                                    "model_info": {"llama.context_length": 8192}, "details": {}})
        if MODE == "ollama" and p == "/api/chat":
            return self.ollama_chat(body, n)
        if p == "/v1/chat/completions":
            return self.openai_chat(body, n)
        if MODE == "lmstudio" and p == "/api/v1/chat":
            return self.lms_chat(body, n)
        if MODE == "lmstudio" and p in ("/api/v1/models/load", "/api/v1/models/unload"):
            return self._json(200, {"status": "ok", "instance_id": "qwen3-8b"})
        return self._json(404, {"error": "not found " + p})

    # ------------------------------------------------------------- helpers
    def history(self, messages):
        users = [text_of(m.get("content")) for m in messages if m.get("role") == "user"]
        last = users[-1] if users else ""
        first = users[0] if users else ""
        return len(messages), first, last

    def stream_start(self, ctype):
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()

    def wchunk(self, data: bytes):
        self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
        self.wfile.flush()

    def wend(self):
        self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()

    def paced(self, pieces, emit):
        sent = 0
        try:
            for piece in pieces:
                emit(piece)
                sent += 1
                time.sleep(1.0 / RATE)
        except (BrokenPipeError, ConnectionResetError):
            log({"t": time.time(), "event": "client_closed", "after_chunks": sent})
            return False
        return True

    # ------------------------------------------------------------- openai
    def openai_chat(self, body, n):
        msgs = body.get("messages", []) if isinstance(body, dict) else []
        nm, first, last = self.history(msgs)
        sysmsg = " ".join(text_of(m.get("content")) for m in msgs if m.get("role") == "system")
        bg = background_reply(sysmsg, last)
        text, think = (bg, False) if bg is not None else reply_text(last, nm, first)
        log({"t": time.time(), "event": "kind", "n": n, "background": bg is not None})
        if not body.get("stream"):
            return self._json(200, {"id": f"c{n}", "object": "chat.completion", "model": body.get("model"),
                                    "choices": [{"index": 0, "message": {"role": "assistant", "content": text if bg is not None else "[]"},
                                                 "finish_reason": "stop"}],
                                    "usage": {"prompt_tokens": 10, "completion_tokens": 1, "total_tokens": 11}})
        self.stream_start("text/event-stream")
        cid = f"chatcmpl-{n}"

        def emit(piece):
            d = {"id": cid, "object": "chat.completion.chunk", "model": body.get("model"),
                 "choices": [{"index": 0, "delta": {"content": piece}, "finish_reason": None}]}
            self.wchunk(b"data: " + json.dumps(d).encode() + b"\n\n")
        if self.paced(chunks_of(text, think), emit):
            try:
                d = {"id": cid, "object": "chat.completion.chunk", "choices": [{"index": 0, "delta": {}, "finish_reason": "stop"}],
                     "usage": {"prompt_tokens": 100, "completion_tokens": 200, "total_tokens": 300}}
                self.wchunk(b"data: " + json.dumps(d).encode() + b"\n\n")
                self.wchunk(b"data: [DONE]\n\n")
                self.wend()
            except Exception:
                pass
            log({"t": time.time(), "event": "done", "n": n})

    # ------------------------------------------------------------- ollama
    def ollama_chat(self, body, n):
        msgs = body.get("messages", []) if isinstance(body, dict) else []
        nm, first, last = self.history(msgs)
        sysmsg = " ".join(text_of(m.get("content")) for m in msgs if m.get("role") == "system")
        bg = background_reply(sysmsg, last)
        text, think = (bg, False) if bg is not None else reply_text(last, nm, first)
        log({"t": time.time(), "event": "kind", "n": n, "background": bg is not None})
        if body.get("stream") is False:
            return self._json(200, {"model": body.get("model"), "message": {"role": "assistant", "content": text if bg is not None else "[]"},
                                    "done": True, "prompt_eval_count": 10, "eval_count": 1})
        self.stream_start("application/x-ndjson")

        def emit(piece):
            d = {"model": body.get("model"), "created_at": "2025-01-01T00:00:00Z",
                 "message": {"role": "assistant", "content": piece}, "done": False}
            self.wchunk(json.dumps(d).encode() + b"\n")
        if self.paced(chunks_of(text, think), emit):
            try:
                d = {"model": body.get("model"), "message": {"role": "assistant", "content": ""}, "done": True,
                     "done_reason": "stop", "prompt_eval_count": 100, "eval_count": 200}
                self.wchunk(json.dumps(d).encode() + b"\n")
                self.wend()
            except Exception:
                pass
            log({"t": time.time(), "event": "done", "n": n})

    # ------------------------------------------------------------- lm studio
    def lms_chat(self, body, n):
        prev = body.get("previous_response_id")
        inp = body.get("input")
        new_text = text_of(inp)
        hist = list(responses.get(prev, [])) if prev else []
        hist.append(("user", new_text))
        users = [t for r, t in hist if r == "user"]
        # the folded-context case: first user appears inside the folded text
        first = users[0]
        m = re.search(r"User: (.*)", first)
        if m and not prev:
            first = m.group(1)
        lm = re.findall(r"User: (.*)", new_text)
        last = lm[-1] if lm else new_text
        bg = background_reply(body.get("system_prompt"), last)
        text, think = (bg, False) if bg is not None else reply_text(last, len(hist), first)
        rid = f"resp_{uuid.uuid4().hex[:8]}"
        log({"t": time.time(), "event": "lms_history", "n": n, "prev": prev, "rid": rid,
             "known_prev": (prev in responses) if prev else None, "hist_users": [u[:60] for u in users], "background": bg is not None})
        if not body.get("stream"):
            responses[rid] = hist + [("assistant", text)]
            return self._json(200, {"response_id": rid, "output": [{"type": "message", "content": text}]})
        self.stream_start("text/event-stream")

        def ev(name, obj):
            obj = dict(obj, type=name)
            self.wchunk(f"event: {name}\ndata: {json.dumps(obj)}\n\n".encode())
        try:
            ev("chat.start", {"model_instance_id": body.get("model"), "response_id": rid})
            ev("prompt_processing.start", {})
            ev("prompt_processing.end", {})
            ev("message.start", {})
        except Exception:
            return

        def emit(piece):
            ev("message.delta", {"content": piece})
        if self.paced(chunks_of(text, think), emit):
            try:
                ev("message.end", {})
                responses[rid] = hist + [("assistant", text)]
                ev("chat.end", {"result": {"model_instance_id": body.get("model"), "response_id": rid,
                                           "output": [{"type": "message", "content": text}],
                                           "stats": {"input_tokens": 100, "total_output_tokens": 200,
                                                     "tokens_per_second": 30.0, "time_to_first_token_seconds": 0.1}}})
                self.wend()
            except Exception:
                pass
            log({"t": time.time(), "event": "done", "n": n})


ThreadingHTTPServer.daemon_threads = True
srv = ThreadingHTTPServer(("127.0.0.1", PORT), H)
print(f"{MODE} mock on {srv.server_address[1]}", flush=True)
srv.serve_forever()
