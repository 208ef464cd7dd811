#!/usr/bin/env python3
"""The trace, doc and delta packs' answers by real tokenizers, against their budgets.

The tree is copied (once) to WORK/NAME, made a git repository if it is not
one, and given one branch per delta task: the task's functions each get a
changed last line. The copy is indexed with BINARY as it was copied, and
served. Tasks are drawn from the index with a fixed seed, so two builds get
the same ones:
  map_trace_to_symbols  a trace of 2 to 29 frames through indexed functions
                        (a Python traceback or a JavaScript stack, by the
                        tree's language), with callers
  build_doc_pack        ten choices of `include`
  build_delta_context_pack  the branch against the commit it starts from, 1 to 40
                        changed functions, with snippets
Each answer's text (as the client receives it) is counted by o200k and
cl100k (bench/tokens, `npm ci` there once). Printed per tool and budget: the
largest and the mean share of the budget the answers take by each, the
largest tokens_used / budget, and the items a pack holds (frames, documents'
text in characters / 100, symbols) per 1000 o200k tokens.

usage: pack_budgets.py TREE BINARY [--tasks 10] [--work DIR] [--tools trace,doc,delta]
"""

import argparse
import json
import os
import random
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

BUDGETS = {"trace": [200, 800, 2000, 8000], "doc": [200, 800, 2000, 8000], "delta": [500, 1000, 4000, 16000]}
INCLUDES = [None, ["readme"], ["api"], ["config"], ["changelog"], ["readme", "config"],
            ["architecture", "contributing"], ["readme", "api", "changelog"], ["config", "api"],
            ["changelog", "contributing", "architecture", "api", "config", "readme"]]


def git(repo, *args):
    return subprocess.run(["git", "-C", repo, *args], check=True, capture_output=True, text=True).stdout


def functions(copy):
    """(file, name, start_line, end_line) of the indexed functions and methods, in a fixed order."""
    store = os.path.join(copy, "memory", "codebase-index", "index.db")
    with sqlite3.connect(f"file:{store}?mode=ro", uri=True) as con:
        rows = con.execute("SELECT f.path, s.name, s.start_line, s.end_line FROM symbols s "
                           "JOIN files f ON f.id = s.file_id WHERE s.kind IN ('function', 'method') "
                           "AND s.end_line > s.start_line + 1 ORDER BY f.path, s.start_line").fetchall()
    return [r for r in rows if "test" not in r[0]]


def prepare(tree, binary, work, tasks):
    """The copy, with the delta tasks' branches, and the commit they branch from."""
    copy = os.path.join(work, os.path.basename(tree.rstrip("/")))
    if not os.path.isdir(copy):
        shutil.copytree(tree, copy, symlinks=True, ignore=shutil.ignore_patterns("memory"))
        if not os.path.isdir(os.path.join(copy, ".git")):
            git(copy, "init", "-q")
            git(copy, "add", "-A")
            git(copy, "-c", "user.name=b", "-c", "user.email=b@b", "commit", "-q", "-m", "base")
        subprocess.run([binary, "index", "--repo", copy], check=True, capture_output=True)
        base = git(copy, "rev-parse", "HEAD").strip()
        picks = random.Random(7)
        found = functions(copy)
        for k in range(tasks):
            git(copy, "checkout", "-q", "-b", f"delta{k}", base)
            chosen = sorted(picks.sample(found, min(len(found), 1 + k * 4)), key=lambda f: (f[0], -f[3]))
            for path, _, _, end in chosen:
                full = os.path.join(copy, path)
                with open(full, encoding="utf-8", errors="surrogateescape") as f:
                    lines = f.read().split("\n")
                mark = "  # changed" if path.endswith(".py") else " // changed"
                if end - 1 < len(lines) and mark not in lines[end - 1]:
                    lines[end - 1] += mark
                with open(full, "w", encoding="utf-8", errors="surrogateescape") as f:
                    f.write("\n".join(lines))
            git(copy, "-c", "user.name=b", "-c", "user.email=b@b", "commit", "-q", "-am", f"delta {k}")
            git(copy, "checkout", "-q", base)
    return copy, git(copy, "rev-parse", "delta0~1").strip()


def traces(copy, tasks):
    picks = random.Random(11)
    found = functions(copy)
    out = []
    for k in range(tasks):
        frames = picks.sample(found, min(len(found), 2 + 3 * k))
        if frames[0][0].endswith(".py"):
            text = "Traceback (most recent call last):\n"
            for path, name, start, _ in frames:
                text += f'  File "{os.path.join(copy, path)}", line {start + 1}, in {name}\n    call()\n'
            text += "ValueError: boom\n"
        else:
            text = "Error: boom\n" + "".join(f"    at {name} ({os.path.join(copy, path)}:{start + 1}:5)\n"
                                             for path, name, start, _ in frames)
        out.append(text)
    return out


def items(tool, pack):
    if tool == "trace":
        return len(pack.get("frames", []))
    if tool == "doc":
        return sum(len(d["content"]) for d in pack.get("docs", [])) / 100
    return len(pack.get("symbols", []))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("tree")
    ap.add_argument("binary")
    ap.add_argument("--tasks", type=int, default=10)
    ap.add_argument("--work", default="/tmp/pack_budgets")
    ap.add_argument("--tools", default="trace,doc,delta")
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)
    copy, base = prepare(args.tree, binary, args.work, args.tasks)
    calls = {
        "trace": [("map_trace_to_symbols", {"trace": t, "include_callers": True}) for t in traces(copy, args.tasks)],
        "doc": [("build_doc_pack", {} if inc is None else {"include": inc}) for inc in INCLUDES[:args.tasks]],
        "delta": [("build_delta_context_pack", {"base_branch": base, "target_branch": f"delta{k}",
                                                "include_snippets": True}) for k in range(args.tasks)],
    }
    server = McpServer(binary, copy)
    tokenizers = Tokenizers()
    try:
        while server.call("index_status", {})["status"] != "ready":
            time.sleep(0.05)
        for tool in args.tools.split(","):
            for budget in BUDGETS[tool]:
                got = []  # (o200k / budget, cl100k / budget, tokens_used / budget, items, o200k)
                for name, arguments in calls[tool]:
                    answer = server.request("tools/call", {"name": name,
                                                           "arguments": {**arguments, "token_budget": budget}})
                    text = answer["content"][0]["text"]
                    pack = json.loads(text)
                    if "error" in pack:
                        print(f"  {tool} {budget}: {pack['error']}")
                        continue
                    o200k, cl100k = tokenizers.count(text)
                    got.append((o200k / budget, cl100k / budget, pack["tokens_used"] / budget, items(tool, pack), o200k))
                print(f"{tool:5} {budget:5}: o200k max {max(g[0] for g in got):.3f} mean "
                      f"{statistics.mean(g[0] for g in got):.3f}, cl100k max {max(g[1] for g in got):.3f} mean "
                      f"{statistics.mean(g[1] for g in got):.3f}, tokens_used max {max(g[2] for g in got):.3f}; "
                      f"items per 1000 o200k {1000 * sum(g[3] for g in got) / sum(g[4] for g in got):.1f} "
                      f"({len(got)} answers)")
    finally:
        server.close()
        tokenizers.close()


if __name__ == "__main__":
    main()
