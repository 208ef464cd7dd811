"""Measures the index's call links against a ground truth, for one tree.

Usage: links_truth.py TREE BINARY [--seed N] [--call-kinds K1,K2] [--keep]
TREE is a preset name (see PRESETS) or a path; a path is taken whole, its
language found from its files, with a tsconfig.json at its top for TypeScript.

Steps: copy the tree's code to /tmp; build the truth (cached under
/tmp/links_truth/cache by the content of the copied files and of the truth
scripts); index the copy with BINARY; print precision, recall and fan-out of
the stored call links, then the get_callers and get_dead_code checks through
the server over stdio.
"""

import argparse
import functools
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from index_store import IndexStore
from link_scores import LinkScores
from mcp_stdio import McpServer
from tool_checks import check_callers, check_dead_code
from truth_graph import TruthGraph

HERE = os.path.dirname(os.path.abspath(__file__))
WORK = "/tmp/links_truth"
SYSTEM_PYTHON = "/usr/bin/python3"  # the interpreter Debian's python3-jedi belongs to

# name: (tree, language, parts of the tree to copy, folder names left out, tsconfig)
PRESETS = {
    "flask": ("/work/trees/flask", "python", ["."], [], None),
    "sympy": ("/work/trees/sympy", "python", ["__init__.py", "core", "sets", "logic", "polys"],
              ["tests"], None),
    "rxjs": ("/work/trees/rxjs-pkg/package", "typescript", ["tsconfig.json", "src"], [],
             "src/tsconfig.base.json"),
}


def keep_file(language, name):
    if language == "python":
        return name.endswith(".py")
    return (name.endswith(".ts") and not name.endswith(".d.ts")) or \
        (name.startswith("tsconfig") and name.endswith(".json"))


def copy_tree(tree, language, parts, skip, dest):
    """Copies the tree's code files to dest; returns their relative paths."""
    copied = []
    for part in parts:
        src = os.path.join(tree, part)
        walk = [(os.path.dirname(src), [], [os.path.basename(src)])] if os.path.isfile(src) else os.walk(src)
        for dirpath, dirnames, filenames in walk:
            dirnames[:] = sorted(d for d in dirnames if d not in skip and not d.startswith("."))
            for f in sorted(filenames):
                if keep_file(language, f):
                    rel = os.path.relpath(os.path.join(dirpath, f), tree)
                    os.makedirs(os.path.dirname(os.path.join(dest, rel)), exist_ok=True)
                    shutil.copy2(os.path.join(tree, rel), os.path.join(dest, rel))
                    copied.append(rel)
    return sorted(copied)


def content_key(root, files, scripts):
    h = hashlib.sha256()
    for rel in files:
        h.update(rel.encode() + b"\0")
        with open(os.path.join(root, rel), "rb") as f:
            h.update(hashlib.sha256(f.read()).digest())
    for s in scripts:
        with open(os.path.join(HERE, s), "rb") as f:
            h.update(f.read())
    return h.hexdigest()[:16]


def build_truth(name, language, copy, files, tsconfig):
    script = "py_truth.py" if language == "python" else "ts_truth.js"
    key = content_key(copy, files, [script])
    cached = os.path.join(WORK, "cache", f"{name}-{language}-{key}.json")
    if not os.path.exists(cached):
        os.makedirs(os.path.dirname(cached), exist_ok=True)
        tmp = f"{cached}.{os.getpid()}.part"
        started = time.time()
        print(f"building the truth for {name} (cached afterwards as {cached})", file=sys.stderr)
        if language == "python":
            cmd = [SYSTEM_PYTHON, os.path.join(HERE, script), os.path.dirname(copy), copy, tmp]
        else:
            cmd = ["node", os.path.join(HERE, script), copy, os.path.join(copy, tsconfig), tmp]
        subprocess.run(cmd, check=True)
        os.replace(tmp, cached)
        print(f"truth built in {time.time() - started:.0f}s", file=sys.stderr)
    with open(cached) as f:
        return json.load(f)


def detect_language(tree):
    for _dirpath, _dirnames, filenames in os.walk(tree):
        if any(f.endswith(".ts") for f in filenames):
            return "typescript"
        if any(f.endswith(".py") for f in filenames):
            return "python"
    raise SystemExit(f"no Python or TypeScript files in {tree}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("tree", help="a preset (" + ", ".join(PRESETS) + ") or a path")
    parser.add_argument("binary")
    parser.add_argument("--seed", type=int, default=24, help="seed of the samples (default 24)")
    parser.add_argument("--call-kinds", help="comma-separated edge kinds that are calls "
                        "(default: every kind but imports, types, inheritance and plain references)")
    parser.add_argument("--keep", action="store_true", help="keep the indexed copy and print where it is")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    if args.tree in PRESETS:
        name = args.tree
        tree, language, parts, skip, tsconfig = PRESETS[name]
    else:
        tree = os.path.abspath(args.tree)
        name = os.path.basename(tree)
        language = detect_language(tree)
        parts, skip, tsconfig = ["."], ["node_modules"], "tsconfig.json"

    os.makedirs(WORK, exist_ok=True)
    run_dir = tempfile.mkdtemp(prefix=f"run-{name}-", dir=WORK)
    # A Python package keeps its folder name, so its absolute imports resolve inside the copy.
    copy = os.path.join(run_dir, os.path.basename(tree) if language == "python" else name)
    try:
        files = copy_tree(tree, language, parts, skip, copy)
        truth = build_truth(name, language, copy, files, tsconfig)
        started = time.time()
        done = subprocess.run([binary, "index", "--repo", copy], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
        if done.returncode:
            raise SystemExit(f"index failed ({done.returncode}):\n{done.stderr[-4000:]}")
        index_seconds = time.time() - started
        out = functools.partial(print, flush=True)
        out(f"== {name}: {len(files)} files ({language}), indexed in {index_seconds:.1f}s by {binary}")
        kinds = args.call_kinds.split(",") if args.call_kinds else None
        store = IndexStore(os.path.join(copy, "memory", "codebase-index", "index.db"), kinds)
        graph = TruthGraph(truth, store)
        LinkScores(store, graph, args.seed).report(out)
        server = McpServer(binary, copy)
        try:
            check_callers(server, store, graph, out)
            check_dead_code(server, store, copy, args.seed, out)
        finally:
            server.close()
    finally:
        if args.keep:
            print(f"indexed copy kept in {copy}")
        else:
            shutil.rmtree(run_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
