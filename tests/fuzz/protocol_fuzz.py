#!/usr/bin/env python3
"""Protocol fuzzer for the built server binary.

Starts `serve` over a small scratch repository and sends random and mutated
JSON-RPC lines and tool arguments, each request with an id of its own. After
each line it sends a ping with a fresh id: what the server answers on its loop
(protocol errors, ping, initialize) comes before the ping's answer, while tool
calls answered off the loop may come later, and are matched by their ids. It
checks that each answer is one well-formed JSON-RPC response, that a request
with a usable id gets exactly one answer with that id, that no line gets two
answers, that nothing else reaches stdout, that no answer line exceeds 1 MB,
and that the process survives.

  protocol_fuzz.py --binary build/dunvo-quarno [--messages N] [--seed S]
"""
import argparse
import json
import os
import random
import select
import shutil
import subprocess
import sys
import tempfile
import time

MAX_ANSWER = 1024 * 1024
ANSWER_TIMEOUT = 60.0
ID_STRIDE = 1000003
ID_OFFSET = 17


def request_id(number):
    return number * ID_STRIDE + ID_OFFSET


def make_repo(root):
    files = {
        "src/app.py": "import util\n\nclass App:\n    def run(self):\n        return util.helper(1)\n",
        "src/util.py": "import app\n\ndef helper(x):\n    \"\"\"Help.\"\"\"\n    return x + 1\n",
        "web/main.js": "import { f } from './lib.js';\nexport function main() { return f(); }\n",
        "web/lib.js": "import { main } from './main.js';\nexport const f = () => main();\n",
        "tests/test_app.py": "from src.app import App\n\ndef test_run():\n    assert App().run()\n",
        "README.md": "# Demo\n\nSome text.\n",
    }
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as handle:
            handle.write(text)


class Server:
    def __init__(self, binary, repo, log):
        self.proc = subprocess.Popen(
            [binary, "serve", "--repo", repo], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=log)
        self.buffer = b""

    def send(self, line):
        self.proc.stdin.write(line + b"\n")
        self.proc.stdin.flush()

    def read_line(self):
        deadline = time.monotonic() + ANSWER_TIMEOUT
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no answer within %.0f s" % ANSWER_TIMEOUT)
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if not ready:
                continue
            chunk = os.read(self.proc.stdout.fileno(), 1 << 20)
            if not chunk:
                raise AssertionError("server closed its output (exit %s)" % self.proc.poll())
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line


def random_scalar(rng):
    choice = rng.randrange(10)
    if choice == 0:
        return None
    if choice == 1:
        return rng.choice([True, False])
    if choice == 2:
        return rng.choice([0, -1, 1, 2**31, -2**63, 2**64, 10**30])
    if choice == 3:
        return rng.random() * rng.choice([1, 1e300, -1e-300])
    if choice == 4:
        # Lone surrogates are not text: a server may refuse them as a parse error.
        return "".join(chr(c) for c in (rng.randrange(1, 0x2FFFF) for _ in range(rng.randrange(20)))
                       if not 0xD800 <= c < 0xE000)
    if choice == 5:
        return rng.choice(["", ".", "..", "/", "../../etc/passwd", "src/app.py", "App.run", "*", "%",
                           "_", "\\", "--all", "-n", "HEAD~1", "src.app.App.run", "(a+)+$", "\u0000"])
    if choice == 6:
        return "x" * rng.choice([256, 5000, 70000])
    return rng.choice(["file", "component", "high", "low", "module", "function", "python", "main"])


def random_value(rng, depth=0):
    kind = rng.randrange(8 if depth < 4 else 5)
    if kind < 5:
        return random_scalar(rng)
    if kind == 5:
        return [random_value(rng, depth + 1) for _ in range(rng.randrange(4))]
    return {random_key(rng): random_value(rng, depth + 1) for _ in range(rng.randrange(4))}


def random_key(rng):
    return rng.choice(["query", "fqn", "path", "paths", "limit", "offset", "depth", "level", "scope",
                       "target", "is_regex", "file_pattern", "component", "x", "", "name"])


def value_for(rng, schema):
    """A value that often fits the property's schema and sometimes does not."""
    if rng.random() < 0.3 or not isinstance(schema, dict):
        return random_value(rng)
    types = schema.get("type")
    if "enum" in schema and rng.random() < 0.7:
        return rng.choice(schema["enum"])
    if isinstance(types, list):
        types = rng.choice(types)
    if "anyOf" in schema:
        return value_for(rng, rng.choice(schema["anyOf"]))
    if types == "integer":
        return rng.choice([0, 1, 3, 5, 50, -1, 1000000, schema.get("maximum", 10), schema.get("minimum", 0)])
    if types == "number":
        return rng.choice([0.0, 0.5, 1.0, -0.1, 2.0])
    if types == "boolean":
        return rng.choice([True, False])
    if types == "array":
        return [value_for(rng, schema.get("items", {})) for _ in range(rng.randrange(4))]
    if types == "object":
        return random_value(rng)
    return random_scalar(rng) if rng.random() < 0.3 else rng.choice(
        ["App", "helper", "src/app.py", "src.app.App.run", "web/main.js", "main", "def", "import",
         "src", "tests/test_app.py", "x" * 300])


def tool_call(rng, tools, request_id):
    tool = rng.choice(tools)
    props = tool.get("inputSchema", {}).get("properties", {})
    arguments = {}
    for key, schema in props.items():
        if rng.random() < 0.6:
            arguments[key] = value_for(rng, schema)
    if rng.random() < 0.1:
        arguments[random_key(rng)] = random_value(rng)
    name = tool["name"] if rng.random() < 0.95 else rng.choice(["", "nope", tool["name"].upper()])
    return {"jsonrpc": "2.0", "id": request_id, "method": "tools/call",
            "params": {"name": name, "arguments": arguments}}


def mutate(rng, data):
    data = bytearray(data)
    for _ in range(rng.randrange(1, 6)):
        op = rng.randrange(5)
        if not data:
            break
        at = rng.randrange(len(data))
        if op == 0:
            data[at] = rng.randrange(256)
        elif op == 1:
            del data[at:at + rng.randrange(1, 8)]
        elif op == 2:
            data[at:at] = bytes(rng.choice([b"[", b"{", b"\"", b"\\", b",", b"}", b"]", b"\xff", b"\x00"]))
        elif op == 3:
            data = data[:at]
        else:
            data[at:at] = data[at:at + rng.randrange(1, 30)]
    return bytes(data).replace(b"\n", b" ")


def deep(rng):
    levels = rng.choice([63, 64, 65, 1000, 30000])
    opener, closer = rng.choice([("[", "]"), ('{"a":', "}")])
    inner = opener * levels + "1" + closer * levels
    return ('{"jsonrpc":"2.0","id":%d,"method":"tools/call","params":{"name":"search_code",'
            '"arguments":{"query":%s}}}' % (rng.randrange(10**6), inner)).encode()


def make_line(rng, tools, request_id):
    """A fuzzed line and the id an answer must carry (None: no answer expected or any id)."""
    kind = rng.randrange(20)
    if kind < 9:
        message = tool_call(rng, tools, request_id)
        return json.dumps(message).encode(), request_id
    if kind < 13:
        message = tool_call(rng, tools, request_id)
        return mutate(rng, json.dumps(message).encode()), None
    if kind == 13:
        return deep(rng), None
    if kind == 14:
        return bytes(rng.randrange(256) for _ in range(rng.randrange(1, 200))).replace(b"\n", b" "), None
    if kind == 15:
        method = rng.choice(["ping", "tools/list", "initialize", "resources/list", "notifications/x", ""])
        return json.dumps({"jsonrpc": "2.0", "method": method, "params": random_value(rng)}).encode(), None
    if kind == 16:
        return json.dumps([tool_call(rng, tools, request_id)]).encode(), None
    if kind == 17:
        message = {"jsonrpc": rng.choice(["2.0", "1.0", None]), "id": random_value(rng),
                   "method": random_value(rng), "params": random_value(rng)}
        return json.dumps(message).encode(), None
    if kind == 18:
        message = tool_call(rng, tools, request_id)
        message["params"]["arguments"] = {random_key(rng): "y" * rng.choice([100000, 2000000])}
        return json.dumps(message).encode(), request_id
    return json.dumps(random_value(rng)).encode(), None


def check_answer(raw):
    if len(raw) > MAX_ANSWER:
        raise AssertionError("answer of %d bytes" % len(raw))
    answer = json.loads(raw)
    if not isinstance(answer, dict) or answer.get("jsonrpc") != "2.0" or "id" not in answer:
        raise AssertionError("malformed answer: %r" % raw[:300])
    if ("result" in answer) == ("error" in answer):
        raise AssertionError("answer without exactly one of result and error: %r" % raw[:300])
    result = answer.get("result")
    if isinstance(result, dict) and "content" in result:
        if not isinstance(result.get("isError"), bool):
            raise AssertionError("tool answer without isError: %r" % raw[:300])
        for item in result["content"]:
            if len(item.get("text", "").encode()) > MAX_ANSWER:
                raise AssertionError("tool text over 1 MB")
    return answer


def wait_until_ready(server, timeout=120):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        server.send(json.dumps({"jsonrpc": "2.0", "id": "status", "method": "tools/call",
                                "params": {"name": "index_status", "arguments": {}}}).encode())
        answer = check_answer(server.read_line())
        status = json.loads(answer["result"]["content"][0]["text"])["status"]
        if status == "ready":
            return
        time.sleep(0.05)
    raise AssertionError("the first build did not finish in %d s" % timeout)


def run(binary, messages, seed, log):
    rng = random.Random(seed)
    repo = tempfile.mkdtemp(prefix="quarno-fuzz-")
    make_repo(repo)
    server = Server(binary, repo, log)
    try:
        server.send(json.dumps({"jsonrpc": "2.0", "id": "init", "method": "initialize",
                                "params": {"protocolVersion": "2025-06-18"}}).encode())
        check_answer(server.read_line())
        server.send(b'{"jsonrpc":"2.0","method":"notifications/initialized"}')
        server.send(b'{"jsonrpc":"2.0","id":"list","method":"tools/list"}')
        tools = check_answer(server.read_line())["result"]["tools"]
        # Calls made during the first build are held until it ends; fuzz the
        # built index so that every line is answered before its ping.
        wait_until_ready(server)
        # Answers by request id, and answers without an id (refused lines,
        # answered on the loop before the ping) by the line they followed;
        # together at most one per line. An id counts when a whole line
        # carried it, or when it is the id of the line just sent (a mutated
        # line may keep its id intact): a mutation can turn one line's id
        # into another's (173000536 losing digits is 17), so other ids are
        # only checked for their form.
        answered = {}
        anonymous = {}
        issued = set()   # ids sent on lines that were not mutated
        pending = set()  # ids that must still be answered

        def take(answer, number):
            key = answer["id"]
            if key is None:
                anonymous[number] = anonymous.get(number, 0) + 1
                return
            if not isinstance(key, int) or (key not in issued and key != request_id(number)):
                return
            answered[key] = answered.get(key, 0) + 1
            if answered[key] > 1:
                raise AssertionError("two answers with id %r" % (key,))
            pending.discard(key)

        def ping_through(number):
            sentinel = "s%d" % number
            server.send(json.dumps({"jsonrpc": "2.0", "id": sentinel, "method": "ping"}).encode())
            while True:
                answer = check_answer(server.read_line())
                if answer["id"] == sentinel:
                    return
                take(answer, number)

        for number in range(messages):
            line, expected_id = make_line(rng, tools, request_id(number))
            server.send(line)
            if expected_id is not None:
                pending.add(expected_id)
                issued.add(expected_id)
            ping_through(number)
            # Calls answered off the loop may lag a little, never much.
            deadline = time.monotonic() + ANSWER_TIMEOUT
            while len(pending) > 8:
                if time.monotonic() > deadline:
                    raise AssertionError("requests not answered: %r" % sorted(pending)[:10])
                take(check_answer(server.read_line()), number)
            if answered.get(request_id(number), 0) + anonymous.get(number, 0) > 1:
                raise AssertionError("two answers to one line: %r" % line[:300])
            if (number + 1) % 1000 == 0:
                print("%d messages" % (number + 1), flush=True)
        deadline = time.monotonic() + ANSWER_TIMEOUT
        while pending:
            if time.monotonic() > deadline:
                raise AssertionError("requests not answered: %r" % sorted(pending)[:10])
            take(check_answer(server.read_line()), messages)
        for number in range(messages):
            if answered.get(request_id(number), 0) + anonymous.get(number, 0) > 1:
                raise AssertionError("two answers to line %d" % number)
        if server.proc.poll() is not None:
            raise AssertionError("server exited with %s" % server.proc.returncode)
    except AssertionError as failure:
        print("FAILED (seed %d, message %s): %s" % (seed, locals().get("number"), failure))
        print("line: %r" % (locals().get("line", b"")[:500],))
        return 1
    finally:
        server.proc.stdin.close()
        try:
            server.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            server.proc.kill()
        shutil.rmtree(repo, ignore_errors=True)
    print("ok: %d messages, seed %d" % (messages, seed))
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--messages", type=int, default=3000)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--server-log", help="file for the server's stderr (sanitizer reports)")
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(2**31)
    log = open(args.server_log, "wb") if args.server_log else subprocess.DEVNULL
    return run(args.binary, args.messages, seed, log)


if __name__ == "__main__":
    sys.exit(main())
