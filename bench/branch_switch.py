#!/usr/bin/env python3
"""Cost of following a branch switch, against a build from empty of the same
tree in the same round.

TREE is a git repository with a branch "base" and branches "switch-N" (see
bench/ts_switch_tree.py). For each N and round, and each binary given (their
order alternates from round to round):

  empty   the store removed, `index` of switch-N: a build from empty;
  index   the store built on base, then switch-N checked out and `index` run;
  watch   the store built on base and a server following the tree (`serve`)
          ready, then switch-N checked out: the time until the store holds
          what the build from empty holds (files, symbols, edges, pending
          references) and its run record says complete.

Prints each figure with its ratio to `empty` of the same binary and round,
on the clock and in CPU seconds (which the machine's other work disturbs
less), and the load average before and after.

usage: branch_switch.py TREE --bin PATH [--bin PATH] [--switch 300,500,900]
                        [--rounds 2] [--modes index,watch]
"""
import argparse
import json
import os
import sqlite3
import subprocess
import time
from run_costs import remove_store, children_cpu  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("tree")
parser.add_argument("--bin", action="append", required=True)
parser.add_argument("--switch", default="300,500,900")
parser.add_argument("--rounds", type=int, default=2)
parser.add_argument("--modes", default="index,watch")
parser.add_argument("--timeout", type=float, default=300.0)
args = parser.parse_args()
tree = os.path.abspath(args.tree)
store = os.path.join(tree, "memory", "codebase-index", "index.db")
modes = args.modes.split(",")


def git(*words):
    subprocess.run(["git", *words], cwd=tree, check=True, capture_output=True)


def process_cpu(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def timed_index(binary):
    """Wall and CPU seconds of one `index` run."""
    start, cpu = time.monotonic(), children_cpu()
    subprocess.run([binary, "index", "--repo", tree], check=True, capture_output=True)
    return time.monotonic() - start, children_cpu() - cpu


def contents():
    """What the store holds, or None while its last run is not complete."""
    try:
        db = sqlite3.connect(f"file:{store}?mode=ro", uri=True, timeout=1)
        try:
            state = db.execute("SELECT state FROM run_state WHERE id = 1").fetchone()
            if not state or state[0] != "complete":
                return None
            return tuple(db.execute(f"SELECT count(*) FROM {t}").fetchone()[0]
                         for t in ("files", "symbols", "edges", "pending_references"))
        finally:
            db.close()
    except sqlite3.Error:
        return None


def on_base(binary):
    git("checkout", "-q", "-f", "base")
    remove_store(store)
    timed_index(binary)


def watched_switch(binary, branch, expected):
    on_base(binary)
    server = subprocess.Popen([binary, "serve", "--repo", tree], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        def call(message):
            server.stdin.write(json.dumps(message) + "\n")
            server.stdin.flush()
            return json.loads(server.stdout.readline())
        call({"jsonrpc": "2.0", "id": 0, "method": "initialize",
              "params": {"protocolVersion": "2025-06-18", "capabilities": {}}})
        for i in range(1, 100000):
            answer = call({"jsonrpc": "2.0", "id": i, "method": "tools/call",
                           "params": {"name": "index_status", "arguments": {}}})
            if json.loads(answer["result"]["content"][0]["text"])["status"] == "ready":
                break
            time.sleep(0.05)
        time.sleep(0.5)  # the watches are set
        start, cpu = time.monotonic(), process_cpu(server.pid)
        git("checkout", "-q", branch)
        while time.monotonic() - start < args.timeout:
            if contents() == expected:
                return time.monotonic() - start, process_cpu(server.pid) - cpu
            time.sleep(0.02)
        return float("nan"), float("nan")
    finally:
        server.stdin.close()
        server.wait()


def load():
    return "/".join(open("/proc/loadavg").read().split()[:3])


print(f"tree {tree}; load {load()}")
for count in (int(n) for n in args.switch.split(",")):
    branch = f"switch-{count}"
    for round_number in range(args.rounds):
        binaries = args.bin if round_number % 2 == 0 else list(reversed(args.bin))
        for binary in binaries:
            git("checkout", "-q", "-f", branch)
            remove_store(store)
            empty, empty_cpu = timed_index(binary)
            expected = contents()
            line = f"{branch} round {round_number + 1} {binary}: empty {empty:.2f}s {empty_cpu:.1f} CPU-s"
            if "index" in modes:
                on_base(binary)
                git("checkout", "-q", branch)
                switched, cpu = timed_index(binary)
                same = "" if contents() == expected else " (store differs from the build from empty!)"
                line += f"; index {switched:.2f}s = {switched / empty:.2f}x, CPU {cpu / empty_cpu:.2f}x{same}"
            if "watch" in modes:
                watched, cpu = watched_switch(binary, branch, expected)
                line += f"; watch {watched:.2f}s = {watched / empty:.2f}x, CPU {cpu / empty_cpu:.2f}x"
            print(line + f" [load {load()}]", flush=True)
git("checkout", "-q", "-f", "base")
