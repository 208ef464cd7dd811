#!/usr/bin/env python3
"""What an update costs next to a build from empty and to parsing alone, for
one or more builds of the program, alternated round by round.

For each round and binary: a build from empty (`index` into no store, and
`index --full` over the built store), a delta with nothing changed, a delta
after a one-file edit, and deltas after 50-file edits (a function appended
to each file: the first 50 code files, and fifty spread evenly over the
tree from the first and from the fourth); each edit is undone and the undoing indexed
before the next is timed. Parse-only (bench/index_parse_only: the same
discovery, files and parser threads, no store) is timed once per round.
Each figure is the median of the rounds, wall seconds and CPU seconds, with
the ratio of the build from empty to parse-only.

usage: update_cost.py REPO --bin PATH [--bin PATH] [--parse-only PATH] [--rounds 3]
Run it on a copy of a tree: the store goes to REPO/memory/codebase-index/.
"""
import argparse
import os
import resource
import statistics
import subprocess
import time
from run_costs import remove_store  # noqa: E402

here = os.path.dirname(os.path.abspath(__file__))
parser = argparse.ArgumentParser()
parser.add_argument("repo")
parser.add_argument("--bin", action="append", required=True)
parser.add_argument("--parse-only", default=os.path.join(here, "..", "build", "bench", "index_parse_only"))
parser.add_argument("--rounds", type=int, default=3)
args = parser.parse_args()
repo = os.path.abspath(args.repo)
store = os.path.join(repo, "memory", "codebase-index", "index.db")


LINES = {"py": "\n\ndef bench_edit_{}():\n    return 1\n", "ts": "\nexport function benchEdit{}() {{ return 1; }}\n",
         "go": "\nfunc BenchEdit_{}() int {{\n\treturn 1\n}}\n"}


def code_files():
    """The tree's files of its most common language among LINES'."""
    found = {}
    for ext in LINES:
        found[ext] = []
        for root, dirs, files in os.walk(repo):
            dirs[:] = sorted(d for d in dirs if d not in (".git", "memory", "node_modules", "__pycache__", "vendor"))
            for name in sorted(files):
                path = os.path.join(root, name)
                if (name.endswith("." + ext) and not name.endswith(".d.ts") and name not in ("__init__.py", "index.ts")
                        and not os.path.islink(path)):
                    found[ext].append(path)
    ext = max(LINES, key=lambda e: len(found[e]))
    return ext, found[ext]


ext, files = code_files()
line = LINES[ext]
# Fifty files spread over the tree: every n-th file, from the first and from the fourth.
stride = max(1, len(files) // 50)
edits = {
    "edit 1 file": files[:1],
    "edit 50: first 50": files[:50],
    f"edit 50: every {stride}th from 1st": files[0::stride][:50],
    f"edit 50: every {stride}th from 4th": files[3::stride][:50],
}


def timed(*command):
    """Wall and CPU seconds of a command (its children's CPU, read around it)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def append(paths, tag):
    saved = {}
    for i, path in enumerate(paths):
        with open(path, "rb") as f:
            saved[path] = f.read()
        with open(path, "a") as f:
            f.write(line.format(f"{tag}_{i}"))
    return saved


def restore(saved):
    for path, content in saved.items():
        with open(path, "wb") as f:
            f.write(content)


figures = {}  # (binary, name) -> [(wall, cpu)]


def record(binary, name, value):
    figures.setdefault((binary, name), []).append(value)


def load():
    return "/".join(open("/proc/loadavg").read().split()[:3])


print(f"repository {repo}: {len(files)} .{ext} files edited from; load {load()}", flush=True)
for round_number in range(args.rounds):
    record("parse-only", "parse only", timed(args.parse_only, repo))
    binaries = args.bin if round_number % 2 == 0 else list(reversed(args.bin))
    for binary in binaries:
        index = (binary, "index", "--repo", repo)
        remove_store(store)
        record(binary, "build from empty", timed(*index))
        record(binary, "index --full", timed(*index, "--full"))
        record(binary, "no change", timed(*index))
        for name, paths in edits.items():
            saved = append(paths, f"r{round_number}")
            record(binary, name, timed(*index))
            restore(saved)
            timed(*index)
    print(f"round {round_number + 1} done; load {load()}", flush=True)


def median(binary, name, at):
    return statistics.median(v[at] for v in figures[(binary, name)])


parse_wall = median("parse-only", "parse only", 0)
print(f"parse only: wall {parse_wall:.2f}s cpu {median('parse-only', 'parse only', 1):.2f}s")
names = ["build from empty", "index --full", "no change", *edits]
for binary in args.bin:
    print(binary)
    for name in names:
        wall, cpu = median(binary, name, 0), median(binary, name, 1)
        ratio = f" = {wall / parse_wall:.2f}x parse only" if name in ("build from empty", "index --full") else ""
        print(f"  {name:30s} wall {wall:6.2f}s cpu {cpu:6.2f}s{ratio}")
print(f"load {load()}")
