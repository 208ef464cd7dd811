"""Measures the index's call links against a ground truth, for one tree.

Usage: links_truth.py TREE BINARY [--seed N] [--call-kinds K1,K2] [--keep]
TREE is a preset name (see PRESETS) or a path; a path is taken whole, its
language found from its files, with a tsconfig.json at its top for TypeScript.

Steps: copy the tree's code to /tmp; build the truth (cached under
/tmp/links_truth/cache by the content of the copied files and of the truth
scripts); index the copy with BINARY; print precision, recall and fan-out of
the stored call links, then the get_callers and get_dead_code checks through
the server over stdio. With --against OLD_BINARY, also every link OLD_BINARY
made that the truth accepts and BINARY does not make.
"""

import argparse
import collections
import functools
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from index_store import IndexStore
from link_scores import LinkScores, report_lost
from mcp_stdio import McpServer
from tool_checks import check_callers, check_dead_code
from truth_graph import TruthGraph

HERE = os.path.dirname(os.path.abspath(__file__))
WORK = "/tmp/links_truth"
SYSTEM_PYTHON = "/usr/bin/python3"  # the interpreter Debian's python3-jedi belongs to

MANIFESTS = ("package.json", "pnpm-workspace.yaml", "go.mod", "pyproject.toml", "setup.cfg")
CODE_SUFFIXES = {"python": (".py",), "typescript": (".ts", ".tsx"), "javascript": (".js", ".cjs"),
                 "go": (".go",), "java": (".java",)}
TRUTH_SCRIPTS = {"python": "py_truth.py", "typescript": "ts_truth.js", "javascript": "ts_truth.js",
                 "go": "go_truth.go", "java": "JavaTruth.java"}

# config: Python: folders (relative to the copy) put first on jedi's path; TypeScript and
# JavaScript: the tsconfig (relative to the copy, or absolute); Java: the module the sources
# belong to; Go: nothing.
Preset = collections.namedtuple("Preset", "tree language parts skip config")
PRESETS = {
    "flask": Preset("/work/trees/flask", "python", ["."], [], [".."]),
    "sympy": Preset("/work/trees/sympy", "python", ["__init__.py", "core", "sets", "logic", "polys"],
                    ["tests"], [".."]),
    "rxjs": Preset("/work/trees/rxjs-pkg/package", "typescript", ["tsconfig.json", "src"], [],
                   "src/tsconfig.base.json"),
    "poetry": Preset("/work/trees/poetry", "python", ["pyproject.toml", "src", "tests"], ["fixtures"],
                     ["src", "."]),
    "trpc": Preset("/work/trees/trpc", "typescript",
                   ["package.json", "pnpm-workspace.yaml", "tsconfig.json", "tsconfig.build.json",
                    "packages/client", "packages/server", "packages/react-query", "packages/tests"],
                   ["node_modules", "dist"], "tsconfig.json"),
    "mocha": Preset("/work/trees/mocha-pkg/package", "javascript", ["package.json", "lib"], [],
                    os.path.join(HERE, "commonjs.tsconfig.json")),
    "gostd": Preset("/work/trees/gostd", "go",
                    ["net/http", "encoding/json", "text/template", "text/template/parse", "go/parser",
                     "go/scanner", "go/ast", "go/token", "go/types", "go/constant"], [], None),
    "gomore": Preset("/work/trees/gostd", "go",
                     ["cmd/compile/internal/syntax", "cmd/compile/internal/types2", "html/template", "text/template",
                      "text/template/parse", "math/big", "regexp", "regexp/syntax", "database/sql",
                      "database/sql/driver", "archive/tar", "compress/flate"], [], None),
    "jdk": Preset("/work/trees/jdk/java.base", "java", ["java/util/concurrent", "java/time"], [], "java.base"),
    "jutil": Preset("/work/trees/jdk/java.base", "java",
                    ["java/util/Arrays.java", "java/util/Collections.java", "java/util/stream"], [], "java.base"),
}


def keep_file(language, name):
    if name in MANIFESTS or (name.startswith("tsconfig") and name.endswith(".json")):
        return True
    return name.endswith(CODE_SUFFIXES[language]) and not name.endswith(".d.ts")


def select_files(preset):
    """The tree's files to copy: the code of the parts and the manifests beside it."""
    if preset.language == "go":
        # The files of each package that build here, as the go tool picks them.
        listed = subprocess.run(["go", "run", os.path.join(HERE, "go_truth.go"), "list", preset.tree,
                                 *preset.parts], check=True, capture_output=True, text=True).stdout.split()
        return sorted(listed + [m for m in MANIFESTS if os.path.isfile(os.path.join(preset.tree, m))])
    selected = []
    for part in preset.parts:
        src = os.path.join(preset.tree, part)
        walk = [(os.path.dirname(src), [], [os.path.basename(src)])] if os.path.isfile(src) else os.walk(src)
        for dirpath, dirnames, filenames in walk:
            dirnames[:] = sorted(d for d in dirnames if d not in preset.skip and not d.startswith("."))
            selected += [os.path.relpath(os.path.join(dirpath, f), preset.tree)
                         for f in sorted(filenames) if keep_file(preset.language, f)]
    return sorted(selected)


def copy_tree(tree, files, dest):
    for rel in files:
        os.makedirs(os.path.dirname(os.path.join(dest, rel)), exist_ok=True)
        shutil.copy2(os.path.join(tree, rel), os.path.join(dest, rel))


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


def truth_command(language, copy, config, out):
    script = os.path.join(HERE, TRUTH_SCRIPTS[language])
    if language == "python":
        roots = os.pathsep.join(os.path.normpath(os.path.join(copy, r)) for r in config)
        return [SYSTEM_PYTHON, script, roots, copy, out]
    if language == "go":
        return ["go", "run", script, "truth", copy, out]
    if language == "java":
        return ["java", script, copy, out] + ([config] if config else [])
    return ["node", script, copy, os.path.join(copy, config), out]


def build_truth(name, language, copy, files, config):
    script = TRUTH_SCRIPTS[language]
    extra = [config] if isinstance(config, str) and os.path.isabs(config) else []
    key = content_key(copy, files, [script] + extra)
    cached = os.path.join(WORK, "cache", f"{name}-{language}-{key}.json")
    if not os.path.exists(cached):
        os.makedirs(os.path.dirname(cached), exist_ok=True)
        tmp = f"{cached}.{os.getpid()}.part"
        started = time.time()
        print(f"building the truth for {name} (cached afterwards as {cached})", file=sys.stderr)
        subprocess.run(truth_command(language, copy, config, tmp), check=True)
        os.replace(tmp, cached)
        print(f"truth built in {time.time() - started:.0f}s", file=sys.stderr)
    with open(cached) as f:
        return json.load(f)


def detect_language(tree):
    """The language most of the tree's code files are in."""
    counts = collections.Counter()
    for _dirpath, dirnames, filenames in os.walk(tree):
        dirnames[:] = [d for d in dirnames if d != "node_modules" and not d.startswith(".")]
        for f in filenames:
            counts.update(lang for lang, suffixes in CODE_SUFFIXES.items()
                          if f.endswith(suffixes) and not f.endswith(".d.ts"))
    if not counts:
        raise SystemExit(f"no code files of a known language in {tree}")
    return counts.most_common(1)[0][0]


def java_module(tree):
    """The module a module-info.java at the tree's top declares, or None."""
    info = os.path.join(tree, "module-info.java")
    if not os.path.isfile(info):
        return None
    with open(info, encoding="utf-8", errors="replace") as f:
        found = re.search(r"^\s*(?:open\s+)?module\s+([\w.]+)", f.read(), re.M)
    return found.group(1) if found else None


def python_roots(tree):
    """The folders an editable install of each project in the tree would put on the path: a folder
    holding pyproject.toml, setup.py or setup.cfg, or its src/ when the project keeps its code there."""
    roots = []
    for dirpath, dirnames, filenames in os.walk(tree):
        dirnames[:] = sorted(d for d in dirnames if not d.startswith(".") and d not in ("node_modules", "memory"))
        if not {"pyproject.toml", "setup.py", "setup.cfg"} & set(filenames):
            continue
        src = os.path.join(dirpath, "src")
        roots.append(os.path.relpath(src if os.path.isdir(src) else dirpath, tree))
    return roots


def path_preset(tree):
    """A path taken whole; TypeScript reads the tsconfig.json at its top, JavaScript a CommonJS one, Java
    the module its module-info.java declares (compiled as that module's own sources)."""
    language = detect_language(tree)
    config = {"python": python_roots(tree) + [".."], "typescript": "tsconfig.json",
              "javascript": os.path.join(HERE, "commonjs.tsconfig.json")}.get(language)
    if language == "java":
        config = java_module(tree)
    return Preset(tree, language, ["."], ["node_modules"], config)


def index_copy(binary, copy):
    """Indexes the copy with the binary; returns the seconds it took."""
    started = time.time()
    done = subprocess.run([binary, "index", "--repo", copy], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    if done.returncode:
        raise SystemExit(f"index failed ({done.returncode}):\n{done.stderr[-4000:]}")
    return time.time() - started


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("tree", help="a preset (" + ", ".join(PRESETS) + ") or a path")
    parser.add_argument("binary")
    parser.add_argument("--seed", type=int, default=24, help="seed of the samples (default 24)")
    parser.add_argument("--call-kinds", help="comma-separated edge kinds that are calls "
                        "(default: every kind but imports, types, inheritance and plain references)")
    parser.add_argument("--keep", action="store_true", help="keep the indexed copy and print where it is")
    parser.add_argument("--python-path", metavar="DIRS",
                        help="a Python path tree: comma-separated folders of the copy put first on jedi's path "
                        "(default: the tree's parent), e.g. src,. for a src layout")
    parser.add_argument("--against", metavar="OLD_BINARY",
                        help="also index a copy with OLD_BINARY and list the right links it had that BINARY lacks")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    if args.tree in PRESETS:
        name, preset = args.tree, PRESETS[args.tree]
    else:
        preset = path_preset(os.path.abspath(args.tree))
        if args.python_path and preset.language == "python":
            preset = preset._replace(config=args.python_path.split(","))
        name = os.path.basename(preset.tree)
    tree, language = preset.tree, preset.language

    os.makedirs(WORK, exist_ok=True)
    run_dir = tempfile.mkdtemp(prefix=f"run-{name}-", dir=WORK)
    # A Python package keeps its folder name, so its absolute imports resolve inside the copy.
    copy = os.path.join(run_dir, os.path.basename(tree) if language == "python" else name)
    try:
        files = select_files(preset)
        copy_tree(tree, files, copy)
        truth = build_truth(name, language, copy, files, preset.config)
        index_seconds = index_copy(binary, copy)
        out = functools.partial(print, flush=True)
        out(f"== {name}: {len(files)} files ({language}), indexed in {index_seconds:.1f}s by {binary}")
        kinds = args.call_kinds.split(",") if args.call_kinds else None
        store = IndexStore(os.path.join(copy, "memory", "codebase-index", "index.db"), kinds)
        scores = LinkScores(store, TruthGraph(truth, store), args.seed)
        scores.report(out)
        if args.against:
            old_copy = os.path.join(run_dir, "old", os.path.basename(copy))
            copy_tree(copy, files, old_copy)
            index_copy(os.path.abspath(args.against), old_copy)
            old_store = IndexStore(os.path.join(old_copy, "memory", "codebase-index", "index.db"), kinds)
            report_lost(LinkScores(old_store, TruthGraph(truth, old_store), args.seed), scores, args.against, out)
        graph = scores.graph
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
