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

usage: context_pack_tasks.py TASKS.json BINARY [--budgets 800,4000] [--runs 5]
                             [--work DIR]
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
from mcp_stdio import McpServer  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("tasks")
    ap.add_argument("binary")
    ap.add_argument("--budgets", default="800,4000")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--work", default="/tmp/context_pack_tasks")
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
                    pack = server.call("build_context_pack", {"task": item["task"], "token_budget": budget})
                    elapsed = (time.perf_counter() - started) * 1000
                    if first_ms is None:
                        first_ms = elapsed
                    else:
                        later_ms.append(elapsed)
                fqns = [s["fqn"] for s in pack["symbols"]]
                places = [i for i, fqn in enumerate(fqns) if fqn in expected]
                hits[budget] += bool(places)
                print(f"{budget:5} {'hit  @' + str(places[0]) if places else 'miss   '} {item['task'][:70]}")
                if not places:
                    print("        pack: " + ", ".join(fqns[:6]))
        n = len(spec["tasks"])
        for budget in budgets:
            print(f"budget {budget}: an expected symbol in the pack for {hits[budget]}/{n} tasks")
        print(f"call ms: first {first_ms:.1f}, then median {statistics.median(later_ms):.1f} "
              f"max {max(later_ms):.1f} over {len(later_ms)} calls")
    finally:
        server.close()


if __name__ == "__main__":
    main()
