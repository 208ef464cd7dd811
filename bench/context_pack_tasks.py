#!/usr/bin/env python3
"""Context packs for hand-written tasks on a tree, and how long a pack takes.

A tasks file (see bench/context_tasks/) names a tree and, per task, the
qualified names of the symbols a developer would go to. The tree is copied
(once) to WORK/NAME and indexed there with BINARY (`index`); the server is
started on the copy, and each task is asked at each budget, RUNS times.

Printed per task and budget: whether an expected symbol is in the pack and
the first one's place; then per budget the share of tasks with a hit, and the
call times at the client: the first call of the server (its in-memory word
index is built then), and the median of the calls after it.

With --tokens, the answer's text (as the client receives it) is also counted
by two real tokenizers, o200k and cl100k (bench/tokens, `npm ci` there once):
per task and budget its tokens and tokens_used; per budget the largest and
the mean share of the budget the answers take by each, and the symbols a
pack holds per 1000 real (o200k) tokens.

usage: context_pack_tasks.py TASKS.json BINARY [--budgets 800,4000] [--runs 5]
                             [--work DIR] [--tokens] [--snippets]
"""

import argparse
import json
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "links_truth"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "tokens"))
from mcp_stdio import McpServer  # noqa: E402
from tokens import Tokenizers  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("tasks")
    ap.add_argument("binary")
    ap.add_argument("--budgets", default="800,4000")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--work", default="/tmp/context_pack_tasks")
    ap.add_argument("--tokens", action="store_true")
    ap.add_argument("--snippets", action="store_true")
    args = ap.parse_args()
    with open(args.tasks) as f:
        spec = json.load(f)
    budgets = [int(b) for b in args.budgets.split(",")]
    binary = os.path.abspath(args.binary)
    copy = os.path.join(args.work, os.path.basename(spec["tree"].rstrip("/")))
    if not os.path.isdir(copy):
        shutil.copytree(spec["tree"], copy, symlinks=True, ignore=shutil.ignore_patterns("memory"))
    subprocess.run([binary, "index", "--repo", copy], check=True, capture_output=True)
    store = os.path.join(copy, "memory", "codebase-index", "index.db")
    with sqlite3.connect(f"file:{store}?mode=ro", uri=True) as con:
        known = {row[0] for row in con.execute("SELECT fqn FROM symbols")}
    for item in spec["tasks"]:
        for fqn in item["expect"]:
            if fqn not in known:
                print(f"not in the index: {fqn}")

    server = McpServer(binary, copy)
    tokenizers = Tokenizers() if args.tokens else None
    shares = {b: [] for b in budgets}  # (o200k / budget, cl100k / budget, symbols, o200k)
    try:
        while server.call("index_status", {})["status"] != "ready":
            time.sleep(0.05)
        first_ms = None
        later_ms = []
        hits = {b: 0 for b in budgets}
        for item in spec["tasks"]:
            expected = item["expect"]
            for budget in budgets:
                for run in range(args.runs):
                    started = time.perf_counter()
                    answer = server.request("tools/call", {"name": "build_context_pack", "arguments": {
                        "task": item["task"], "token_budget": budget, "include_snippets": args.snippets}})
                    elapsed = (time.perf_counter() - started) * 1000
                    text = answer["content"][0]["text"]
                    pack = json.loads(text)
                    if first_ms is None:
                        first_ms = elapsed
                    else:
                        later_ms.append(elapsed)
                fqns = [s["fqn"] for s in pack["symbols"]]
                places = [i for i, fqn in enumerate(fqns) if fqn in expected]
                hits[budget] += bool(places)
                counted = ""
                if tokenizers:
                    o200k, cl100k = tokenizers.count(text)
                    shares[budget].append((o200k / budget, cl100k / budget, len(fqns), o200k))
                    counted = f" o200k {o200k:5} cl100k {cl100k:5} tokens_used {pack['tokens_used']:5}"
                print(f"{budget:5} {'hit  @' + str(places[0]) if places else 'miss   '}{counted} {item['task'][:70]}")
                if not places:
                    print("        pack: " + ", ".join(fqns[:6]))
        n = len(spec["tasks"])
        for budget in budgets:
            print(f"budget {budget}: an expected symbol in the pack for {hits[budget]}/{n} tasks")
            if tokenizers:
                got = shares[budget]
                print(f"  answer / budget: o200k max {max(g[0] for g in got):.3f} mean "
                      f"{statistics.mean(g[0] for g in got):.3f}, cl100k max {max(g[1] for g in got):.3f} mean "
                      f"{statistics.mean(g[1] for g in got):.3f}; symbols per 1000 o200k tokens "
                      f"{1000 * sum(g[2] for g in got) / sum(g[3] for g in got):.1f}")
        print(f"call ms: first {first_ms:.1f}, then median {statistics.median(later_ms):.1f} "
              f"max {max(later_ms):.1f} over {len(later_ms)} calls")
    finally:
        server.close()
        if tokenizers:
            tokenizers.close()


if __name__ == "__main__":
    main()
