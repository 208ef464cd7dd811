#!/usr/bin/env python3
"""What re-indexing a few paths costs while serving, and what `index --full`
costs on an unchanged tree, for one or more builds, alternated round by round.

For each round and binary: the store is built from empty (`index`), then
  full       `index --full` with nothing changed;
  reindex    a server (`serve --no-watch`) ready on the store is asked to
             `force_reindex` PATH (a file, by default the most imported one)
             and polled with `index_status` until it is ready again: the time
             from the request to ready;
  edit       PATH gets a line appended (a comment where the language has one)
             and `index` runs a delta; the line is taken out again and indexed;
  add        the same with a new function appended (where the script knows
             the language's form: a name no other file looks up).
Each figure is the median of the rounds, wall seconds and the CPU seconds of
the process (the server's CPU for reindex is its whole life, from its start
to its end, less that of a server that only starts and stops).

usage: reindex_cost.py REPO --bin PATH [--bin PATH] [--path REL] [--rounds 2]
Run it on a copy of a tree: the store goes to REPO/memory/codebase-index/.
"""
import argparse
import os
import sqlite3
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "links_truth"))
from mcp_stdio import McpServer  # noqa: E402
from run_costs import remove_store, children_cpu  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("repo")
parser.add_argument("--bin", action="append", required=True)
parser.add_argument("--path")
parser.add_argument("--rounds", type=int, default=2)
args = parser.parse_args()
repo = os.path.abspath(args.repo)
store = os.path.join(repo, "memory", "codebase-index", "index.db")
COMMENT = {".py": "#", ".rb": "#"}
FUNCTION = {".go": "\nfunc BenchEdit() int {\n\treturn 1\n}\n", ".py": "\n\ndef bench_edit():\n    return 1\n",
            ".ts": "\nexport function benchEdit() { return 1; }\n", ".js": "\nfunction benchEdit() { return 1; }\n",
            ".java": "\nclass BenchEdit {}\n"}


def timed(argv):
    cpu, start = children_cpu(), time.monotonic()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - start, children_cpu() - cpu


def most_imported():
    con = sqlite3.connect(f"file:{store}?mode=ro", uri=True)
    row = con.execute(
        "SELECT f.path FROM edges e JOIN symbols s ON s.id = e.target_id JOIN files f ON f.id = s.file_id "
        "WHERE e.kind = 'import' GROUP BY f.id ORDER BY COUNT(*) DESC, f.path LIMIT 1").fetchone()
    return row[0]


def edge_count():
    con = sqlite3.connect(f"file:{store}?mode=ro", uri=True)
    return con.execute("SELECT COUNT(*) FROM edges").fetchone()[0]


def serve_cpu(binary, reindex_path):
    """Seconds from the request to ready, and the server's CPU seconds."""
    cpu = children_cpu()
    server = McpServer(binary, repo)
    try:
        while server.call("index_status", {}).get("status") != "ready":
            time.sleep(0.05)
        took = 0.0
        if reindex_path:
            start = time.monotonic()
            answer = server.call("force_reindex", {"paths": [reindex_path]})
            if answer.get("status") != "accepted":
                raise RuntimeError(f"force_reindex: {answer}")
            time.sleep(0.02)
            while server.call("index_status", {}).get("status") != "ready":
                time.sleep(0.02)
            took = time.monotonic() - start
    finally:
        server.close()
    return took, children_cpu() - cpu


def edit(path, binary, text):
    full = os.path.join(repo, path)
    with open(full, "rb") as f:
        original = f.read()
    try:
        with open(full, "ab") as f:
            f.write(text.encode())
        return timed([binary, "index", "--repo", repo])
    finally:
        with open(full, "wb") as f:
            f.write(original)
        timed([binary, "index", "--repo", repo])


results = {b: {"build": [], "full": [], "reindex": [], "edit": [], "add": []} for b in args.bin}
path = args.path
for round_number in range(args.rounds):
    order = args.bin if round_number % 2 == 0 else list(reversed(args.bin))
    for binary in order:
        remove_store(store)
        results[binary]["build"].append(timed([binary, "index", "--repo", repo]))
        path = path or most_imported()
        results[binary]["full"].append(timed([binary, "index", "--repo", repo, "--full"]))
        idle = serve_cpu(binary, None)[1]
        took, cpu = serve_cpu(binary, path)
        results[binary]["reindex"].append((took, cpu - idle))
        # The first `index` after a server wrote the store reads every page of it once (the
        # server leaves no mark that its pages are whole): that is no cost of the edits below.
        timed([binary, "index", "--repo", repo])
        extension = os.path.splitext(path)[1]
        results[binary]["edit"].append(edit(path, binary, f"\n{COMMENT.get(extension, '//')} edited for the benchmark\n"))
        if extension in FUNCTION:
            results[binary]["add"].append(edit(path, binary, FUNCTION[extension]))
        print(f"round {round_number + 1} {binary}: edges {edge_count()}", file=sys.stderr)

print(f"tree {repo}, path {path}, {args.rounds} rounds, load {os.getloadavg()[0]:.1f}")
print(f"{'binary':50} {'figure':8} {'wall s':>8} {'cpu s':>8} {'/build cpu':>10}")
for binary in args.bin:
    build_cpu = statistics.median(c for _, c in results[binary]["build"])
    for figure, runs in results[binary].items():
        if not runs:
            continue
        wall = statistics.median(w for w, _ in runs)
        cpu = statistics.median(c for _, c in runs)
        print(f"{binary[-50:]:50} {figure:8} {wall:8.2f} {cpu:8.2f} {cpu / build_cpu:10.2f}")
