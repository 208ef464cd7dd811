#!/usr/bin/env python3
"""How often get_recommended_tests puts a commit's own tests first.

For a git repository with its history, index its current tree once per build
and, for each of the latest N commits that changed source files and test
files together, ask get_recommended_tests with the commit's source files as
`changed_files`. The commit's own tests (its changed test files that still
exist) are the truth: the commit counts as first when one of them ranks
first, and as top 5 when one of them is among the first five.

What is a test here is decided by this script, not by the server: a file
named like a test (test_x.py, x_test.go, XTest.java, XTests.java,
XTestCase.java, x.spec.ts, x.test.js), or a source file under a test folder
(test, tests, __tests__, spec) outside its helper folders (helpers,
fixtures, utils, support, types, mocks, data) and not a helper by name
(conftest.py, __init__.py, helpers.*, utils.*, index.*, *.d.ts). Source
files are the other files of a source language, outside docs and examples.
Commits that are merges, or that have no source file or no test file left in
the current tree, are skipped.

The files mode (the default) asks on an index of the current tree, which
already holds the change and the history after it. The parent mode asks as
the author would have before committing: for each commit, a git work tree
is checked out at its parent and the index brought up to date (a delta
after the first), a server is started on it and asked with the commit's
source files; the truth is the commit's tests that exist at the parent
(commits without one are left out). Nothing after the parent is in the
tree, its index or its history. The diff mode is the parent mode with the
commit's source changes made in the work tree, not committed (its test
changes are not made): the question as asked before running the tests.

Printed per build: the share first and in the top 5, the mean time of a
call at the client (in the parent mode every call is a fresh server's
first), then for the last build the misses with the rank of the best own
test and the first answers.

usage: recommended_tests_history.py REPO BINARY [BINARY...] [--commits N]
           [--skip N] [--work DIR] [--misses N] [--picks FILE [--old DIR]]
           [--mode files|parent|diff] [--save FILE]
REPO is a git repository or bundle; it is cloned to WORK/NAME, and a copy
of its tree is indexed by each BINARY (REPO itself is never touched).
--skip leaves out the latest N picks (a second slice of history). For a
tree without history, --picks reads the change sets from FILE (as
bench/release_pairs.py writes them) and REPO is any folder; its parent mode
needs --old, the tree before (each parent is REPO with the pick's sources
as --old has them, committed on REPO's files). --save writes every answer
as JSON.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "links_truth"))
sys.path.insert(0, HERE)
from context_pack_history import wait_until_ready  # noqa: E402
from mcp_stdio import McpServer  # noqa: E402

SOURCE_EXTENSIONS = {".py", ".ts", ".tsx", ".mts", ".js", ".jsx", ".mjs", ".go", ".java", ".rb", ".rs", ".cs",
                     ".php"}
TEST_DIRS = {"test", "tests", "__tests__", "spec", "specs"}
HELPER_DIRS = {"helpers", "helper", "fixtures", "fixture", "utils", "support", "types", "mocks", "data",
               "testdata", "resources"}
DOC_DIRS = {"doc", "docs", "documentation", "examples", "example", "benchmark", "benchmarks"}
TEST_NAME = re.compile(r"^(test_.+|.+_test|.+_tests|.+Tests?|.+TestCase|.+\.(test|spec))\.\w+$")
HELPER_NAME = re.compile(r"^(conftest\.py|__init__\.py|helpers?\.\w+|utils\.\w+|index\.\w+|.+\.d\.ts)$")


def git(repo, *args):
    return subprocess.run(["git", "-C", repo, *args], check=True, capture_output=True, text=True,
                          errors="replace").stdout


def kind_of(path):
    """'test', 'source' or None."""
    parts = path.split("/")
    name, dirs = parts[-1], parts[:-1]
    if os.path.splitext(name)[1] not in SOURCE_EXTENSIONS or any(d in DOC_DIRS for d in dirs):
        return None
    if TEST_NAME.match(name):
        return "test"
    in_tests = [i for i, d in enumerate(dirs) if d in TEST_DIRS]
    if in_tests:
        below = dirs[in_tests[0] + 1:]
        if any(d in HELPER_DIRS for d in below) or HELPER_NAME.match(name):
            return None
        return "test"
    return "source"


def pick_commits(repo, count):
    present = set(git(repo, "ls-files").splitlines())
    log = git(repo, "log", "--no-merges", "--format=@%H %s", "--name-only", "--diff-filter=AMR")
    picks, sha, subject, files = [], None, None, []

    def close():
        sources = sorted(f for f in files if f in present and kind_of(f) == "source")
        tests = sorted(f for f in files if f in present and kind_of(f) == "test")
        if sha and sources and tests:
            picks.append({"sha": sha[:10], "subject": subject, "sources": sources, "tests": tests})

    for line in log.splitlines():
        if line.startswith("@"):
            close()
            sha, _, subject = line[1:].partition(" ")
            files = []
            if len(picks) >= count:
                break
        elif line.strip():
            files.append(line.strip())
    else:
        close()
    return picks[:count]


def index_copy(clone, binary, work, label):
    tree = os.path.join(work, label)
    if os.path.exists(tree):
        shutil.rmtree(tree)
    shutil.copytree(clone, tree, ignore=shutil.ignore_patterns(".git", "memory"), symlinks=True)
    subprocess.run([binary, "index", "--repo", tree], check=True, capture_output=True)
    return tree


def ask(server, pick):
    start = time.perf_counter()
    answer = server.call("get_recommended_tests", {"changed_files": pick["sources"], "limit": 200})
    took = time.perf_counter() - start
    paths = [t["path"] for t in answer.get("tests", [])]
    ranks = [paths.index(t) + 1 for t in pick["tests"] if t in paths]
    return {"pick": pick, "rank": min(ranks) if ranks else None, "answer": answer.get("tests", []), "seconds": took}


def measure(binary, tree, picks):
    server = McpServer(binary, tree)
    try:
        wait_until_ready(server)
        rows = [ask(server, pick) for pick in picks]
    finally:
        server.close()
    return rows


def commit_all(tree, message):
    git(tree, "add", "-A")
    git(tree, "-c", "user.name=bench", "-c", "user.email=bench@localhost", "commit", "-q", "--allow-empty",
        "-m", message)


def parent_tree(clone, work, label, history):
    """A git work tree for the parent mode: a clone of the history, or for a
    tree without one, its files committed once."""
    tree = os.path.join(work, label)
    if os.path.exists(tree):
        shutil.rmtree(tree)
    if history:
        subprocess.run(["git", "-c", "advice.detachedHead=false", "clone", "-q", clone, tree], check=True)
    else:
        shutil.copytree(clone, tree, ignore=shutil.ignore_patterns(".git", "memory"), symlinks=True)
        git(tree, "init", "-q")
        commit_all(tree, "new")
    with open(os.path.join(tree, ".git", "info", "exclude"), "a") as f:
        f.write("memory/\n")
    return tree, git(tree, "rev-parse", "HEAD").strip()


def check_out_parent(tree, tip, pick, old, edit):
    """Checks out the pick's parent, with its source changes made in the work
    tree when `edit`; returns the parent's commit."""
    if old is None:
        parent = git(tree, "rev-parse", pick["sha"] + "^").strip()
        git(tree, "checkout", "-q", "--force", "--detach", parent)
        git(tree, "clean", "-q", "-fd", "-e", "memory")
        if edit:
            for path in pick["sources"]:
                if exists_at(tree, pick["sha"], path):
                    git(tree, "checkout", "-q", pick["sha"], "--", path)
                else:
                    git(tree, "rm", "-q", "--ignore-unmatch", "--", path)
        return parent
    git(tree, "checkout", "-q", "--force", "--detach", tip)
    git(tree, "clean", "-q", "-fd", "-e", "memory")
    after = {path: open(os.path.join(tree, path), "rb").read() for path in pick["sources"]
             if os.path.exists(os.path.join(tree, path))}
    for path in pick["sources"]:
        before = os.path.join(old, path)
        if os.path.exists(before):
            shutil.copyfile(before, os.path.join(tree, path))
        else:
            os.remove(os.path.join(tree, path))
    commit_all(tree, "parent")
    if edit:
        for path in pick["sources"]:
            if path in after:
                with open(os.path.join(tree, path), "wb") as f:
                    f.write(after[path])
            elif os.path.exists(os.path.join(tree, path)):
                os.remove(os.path.join(tree, path))
    return git(tree, "rev-parse", "HEAD").strip()


def exists_at(tree, commit, path):
    return subprocess.run(["git", "-C", tree, "cat-file", "-e", f"{commit}:{path}"],
                          capture_output=True).returncode == 0


def measure_parent(binary, tree, tip, picks, old, edit):
    rows = []
    for pick in picks:
        parent = check_out_parent(tree, tip, pick, old, edit)
        tests = [t for t in pick["tests"] if exists_at(tree, parent, t)]
        if not tests:
            continue
        subprocess.run([binary, "index", "--repo", tree], check=True, capture_output=True)
        server = McpServer(binary, tree)
        try:
            wait_until_ready(server)
            rows.append(ask(server, dict(pick, tests=tests)))
        finally:
            server.close()
    return rows


def share(rows, top):
    return sum(1 for r in rows if r["rank"] is not None and r["rank"] <= top)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("repo")
    parser.add_argument("binaries", nargs="+")
    parser.add_argument("--commits", type=int, default=30)
    parser.add_argument("--work", default="/tmp/recommended-tests-history")
    parser.add_argument("--misses", type=int, default=30)
    parser.add_argument("--skip", type=int, default=0)
    parser.add_argument("--picks")
    parser.add_argument("--old")
    parser.add_argument("--mode", choices=["files", "parent", "diff"], default="files")
    parser.add_argument("--save")
    args = parser.parse_args()
    if args.picks and args.mode != "files" and not args.old:
        parser.error("the parent and diff modes of --picks need --old")

    name = os.path.basename(os.path.normpath(args.repo)).removesuffix(".bundle")
    os.makedirs(args.work, exist_ok=True)
    if args.picks:
        clone = args.repo
        with open(args.picks) as f:
            picks = json.load(f)[args.skip:]
        print(f"{name}: {len(picks)} change sets from {args.picks}")
    else:
        clone = os.path.join(args.work, name)
        if not os.path.exists(clone):
            subprocess.run(["git", "-c", "advice.detachedHead=false", "clone", "-q", args.repo, clone], check=True)
        picks = pick_commits(clone, args.skip + args.commits)[args.skip:]
        print(f"{name}: {len(picks)} commits, {len(git(clone, 'ls-files').splitlines())} files at "
              f"{git(clone, 'rev-parse', '--short', 'HEAD').strip()}")

    results = []
    for i, binary in enumerate(args.binaries):
        if args.mode == "files":
            rows = measure(binary, index_copy(clone, binary, args.work, f"{name}-{i}"), picks)
        else:
            tree, tip = parent_tree(clone, args.work, f"{name}-parent-{i}", not args.picks)
            rows = measure_parent(binary, tree, tip, picks, args.old, args.mode == "diff")
        results.append((binary, rows))
        n = len(rows)
        times = sorted(r["seconds"] for r in rows)
        left_out = f", {len(picks) - n} without a test at the parent" if n < len(picks) else ""
        print(f"  {args.mode} {binary}: first {share(rows, 1)}/{n} ({100 * share(rows, 1) / n:.0f}%), "
              f"top 5 {share(rows, 5)}/{n} ({100 * share(rows, 5) / n:.0f}%), "
              f"call {1000 * statistics.mean(times):.1f} ms mean, {1000 * times[-1]:.1f} ms max{left_out}",
              flush=True)
    if args.save:
        with open(args.save, "w") as f:
            json.dump([{"binary": b, "rows": rows} for b, rows in results], f)

    binary, rows = results[-1]
    misses = [r for r in rows if r["rank"] != 1][:args.misses]
    if misses:
        print(f"  not first with {binary}:")
    for r in misses:
        pick = r["pick"]
        print(f"    {pick['sha']} rank {r['rank']}: {pick['subject'][:70]}")
        print(f"      changed {' '.join(pick['sources'][:4])}{' ...' if len(pick['sources']) > 4 else ''}")
        print(f"      tests   {' '.join(pick['tests'][:4])}{' ...' if len(pick['tests']) > 4 else ''}")
        shown = r["answer"][:3]
        if r["rank"] is not None and r["rank"] > 3:
            shown = shown + [r["answer"][r["rank"] - 1]]
        for t in shown:
            print(f"      {t['score']:.2f} {t['path']}  ({'; '.join(t['reasons'])[:100]})")


if __name__ == "__main__":
    main()
