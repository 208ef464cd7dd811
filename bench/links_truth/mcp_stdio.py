"""A minimal MCP client: the server under test as a child, JSON-RPC lines over stdio."""

import json
import subprocess


class McpServer:
    def __init__(self, binary, repo):
        self.proc = subprocess.Popen([binary, "serve", "--repo", repo, "--no-watch"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        self.next_id = 0
        self.request("initialize", {"protocolVersion": "2024-11-05", "capabilities": {},
                                    "clientInfo": {"name": "links-truth", "version": "1"}})
        self._send({"jsonrpc": "2.0", "method": "notifications/initialized"})
        self.tools = {t["name"]: t for t in self.request("tools/list", {})["tools"]}

    def _send(self, message):
        self.proc.stdin.write(json.dumps(message) + "\n")
        self.proc.stdin.flush()

    def request(self, method, params):
        self.next_id += 1
        self._send({"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params})
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError(f"server closed its output during {method}")
            message = json.loads(line)
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message["result"]

    def call(self, tool, arguments):
        """The tool's answer as parsed JSON."""
        result = self.request("tools/call", {"name": tool, "arguments": arguments})
        return json.loads(result["content"][0]["text"])

    def pages(self, tool, arguments, key):
        """Every item of a paged answer's list `key`, following offset and has_more."""
        offset, items = 0, []
        while True:
            answer = self.call(tool, {**arguments, "offset": offset})
            items += answer.get(key, [])
            if not answer.get("has_more") or not answer.get(key):
                return items
            offset = len(items)

    def argument(self, tool, *choices):
        """The first of `choices` that the tool's input schema names."""
        props = self.tools[tool]["inputSchema"].get("properties", {})
        return next(c for c in choices if c in props)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)
