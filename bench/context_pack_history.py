#!/usr/bin/env python3
"""How often build_context_pack finds the code that real commits changed.

For a git repository with its history: pick N past commits by a fixed rule,
and for each check out its parent, bring the index up to date (`index`), ask
build_context_pack over MCP stdio with the commit's message (subject and body)
as the task, once per budget, and score the pack against the truth: the
functions, methods and classes whose lines at the parent overlap a hunk of
the commit.

The rule (the same for every repository): no merges, reverts or version
bumps; a message of at least 40 characters; 1 to 4 changed source files of
the repository's main language (the extension most files at HEAD have)
outside tests and docs, at most 150 lines changed in them; the candidates are
taken evenly spread over the history, and a pick whose truth is empty (only
module-level lines changed) gives way to the next candidate.

Printed per budget: the share of commits with a changed symbol in the pack,
the share with a changed file in its files, the mean recall of the changed
symbols, tokens used, the call's time at the client, for all picks and for
the picks of even and of odd place apart (tune on one, check on the other);
then the misses. The
picks are kept in WORK/NAME.picks.json and reused (so two builds are measured
on the same commits); --out writes every pack with its scores. With --tokens
the answers' texts are also counted by two real tokenizers (o200k, cl100k;
bench/tokens), to compare builds at equal real tokens.

usage: context_pack_history.py REPO BINARY [--commits N] [--budgets 800,4000]
                               [--work DIR] [--out FILE] [--misses N] [--keep-stores]
                               [--tokens]
REPO is a git repository or bundle; it is cloned to WORK/NAME once and the
copy checked out commit by commit (REPO itself is never touched).
"""

import argparse
import collections
import json
import os
import re
import sqlite3
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "links_truth"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "tokens"))
from mcp_stdio import McpServer  # noqa: E402
from tokens import Tokenizers  # noqa: E402

SOURCE_EXTENSIONS = {".py": ".py", ".ts": ".ts", ".tsx": ".ts", ".js": ".js", ".go": ".go",
                     ".java": ".java", ".rb": ".rb", ".rs": ".rs"}
TEST_DIRS = {"test", "tests", "__tests__", "spec", "specs", "testing", "fixtures", "e2e"}
DOC_DIRS = {"doc", "docs", "documentation", "examples", "example", "benchmark", "benchmarks"}
TEST_FILE = re.compile(r"(^test_.*|.*_test\.\w+$|.*\.(test|spec)\.\w+$|^conftest\.py$)")
VERSION_BUMP = re.compile(r"^\s*(v?\d+\.\d+(\.\d+)?\S*\s*$|bump\b|release\b|version\b|"
                          r"(update|set|prepare|chore\(release\)).{0,20}\bversion\b)", re.I)
TRUTH_KINDS = {"function", "method", "class"}
HUNK = re.compile(r"^@@ -(\d+)(?:,(\d+))? \+\d+(?:,\d+)? @@")
MAX_FILES, MAX_LINES, MIN_MESSAGE = 4, 150, 40


def git(repo, *args):
    return subprocess.run(["git", "-C", repo, *args], check=True, capture_output=True,
                          text=True, errors="replace").stdout


def is_source(path, main_ext):
    parts = path.split("/")
    if any(p in TEST_DIRS or p in DOC_DIRS for p in parts[:-1]) or TEST_FILE.match(parts[-1]):
        return False
    if path.endswith(".d.ts"):
        return False
    return SOURCE_EXTENSIONS.get(os.path.splitext(path)[1]) == main_ext


def main_language(repo):
    counts = collections.Counter(SOURCE_EXTENSIONS.get(os.path.splitext(p)[1])
                                 for p in git(repo, "ls-files").splitlines())
    counts.pop(None, None)
    return counts.most_common(1)[0][0]


def candidates(repo, main_ext):
    """Commits that pass the rule's text and size tests, oldest first."""
    log = git(repo, "log", "--no-merges", "--reverse", "--no-renames", "--numstat",
              "--format=%x00%H %P%x01%B%x01")
    out = []
    for record in log.split("\0")[1:]:
        head, message, stats = record.split("\x01")
        sha, *parents = head.split()
        message = message.strip()
        subject = message.splitlines()[0] if message else ""
        if len(parents) != 1 or len(message) < MIN_MESSAGE:
            continue
        if subject.lower().startswith("revert") or "This reverts commit" in message:
            continue
        if VERSION_BUMP.match(subject):
            continue
        files, lines = [], 0
        for row in stats.strip().splitlines():
            added, deleted, path = row.split("\t", 2)
            if is_source(path, main_ext):
                files.append(path)
                lines += (int(added) if added != "-" else 0) + (int(deleted) if deleted != "-" else 0)
        if 1 <= len(files) <= MAX_FILES and lines <= MAX_LINES:
            out.append({"sha": sha, "parent": parents[0], "message": message, "files": files})
    return out


def changed_old_lines(repo, parent, sha, path):
    """Per hunk: (first, last) old lines replaced, or (line, None, indent) for
    lines inserted after `line`, with the indent of the first inserted line."""
    diff = git(repo, "diff", "-U0", "--no-renames", parent, sha, "--", path)
    hunks, pending = [], None
    for line in diff.splitlines():
        m = HUNK.match(line)
        if m:
            start, count = int(m.group(1)), int(m.group(2) or "1")
            if count == 0:
                pending = start
            else:
                hunks.append((start, start + count - 1, None))
                pending = None
        elif pending is not None and line.startswith("+") and not line.startswith("+++"):
            text = line[1:]
            hunks.append((pending, None, len(text) - len(text.lstrip())))
            pending = None
    return hunks


def indent_at(lines, number):
    if 1 <= number <= len(lines):
        text = lines[number - 1]
        return len(text) - len(text.lstrip())
    return 0


def truth_symbols(repo, db, pick):
    """(path, fqn) of the functions, methods and classes a hunk overlaps."""
    con = sqlite3.connect(f"file:{db}?mode=ro", uri=True)
    truth = set()
    for path in pick["files"]:
        rows = con.execute("SELECT s.fqn, s.kind, s.start_line, s.end_line FROM symbols s "
                           "JOIN files f ON f.id = s.file_id WHERE f.path = ?", (path,)).fetchall()
        rows = [r for r in rows if r[1] in TRUTH_KINDS]
        if not rows:
            continue
        text = git(repo, "show", f"{pick['parent']}:{path}").splitlines()
        for first, last, indent in changed_old_lines(repo, pick["parent"], pick["sha"], path):
            for fqn, _, start, end in rows:
                if last is not None:
                    hit = start <= last and end >= first
                else:
                    # Lines inserted after `first`: inside the symbol, or at its
                    # end when indented as its body is.
                    hit = start <= first < end or (first == end and indent > indent_at(text, start))
                if hit:
                    truth.add((path, fqn))
    con.close()
    return sorted(truth)


def store_path(repo):
    return os.path.join(repo, "memory", "codebase-index", "index.db")


def bring_up_to_date(repo, binary, commit):
    git(repo, "checkout", "-q", "--force", "--detach", commit)
    subprocess.run([binary, "index", "--repo", repo], check=True, capture_output=True)


def pick_commits(repo, binary, count, main_ext):
    pool = candidates(repo, main_ext)
    picks, taken = [], set()
    for i in range(count):
        j = max((i * len(pool)) // count, (max(taken) + 1) if taken else 0)
        while j < len(pool):
            pick = pool[j]
            taken.add(j)
            j += 1
            bring_up_to_date(repo, binary, pick["parent"])
            pick["truth"] = truth_symbols(repo, store_path(repo), pick)
            if pick["truth"]:
                picks.append(pick)
                break
    return picks, len(pool)


def score(pack, pick):
    truth = {tuple(t) for t in pick["truth"]}
    in_pack = {(s["file"], s["fqn"]) for s in pack["symbols"]}
    changed_files = {p for p, _ in truth} | set(pick["files"])
    found = truth & in_pack
    return {"symbol": bool(found), "file": bool(changed_files & set(pack["files"])),
            "recall": len(found) / len(truth), "tokens": pack["tokens_used"],
            "found": sorted(found)}


def wait_until_ready(server):
    """Packs are asked once the server's start-up check of the tree has ended."""
    for _ in range(600):
        if server.call("index_status", {})["status"] == "ready":
            return
        time.sleep(0.05)
    raise RuntimeError("the server's start-up check did not end")


def run(repo, binary, picks, budgets, stores, tokenizers):
    results = []
    for pick in sorted(picks, key=lambda p: p["order"]):
        kept = os.path.join(stores, pick["parent"] + ".db") if stores else None
        if kept and os.path.exists(kept):
            # The server's start-up check compares the tree with the store:
            # the tree must be the parent's.
            git(repo, "checkout", "-q", "--force", "--detach", pick["parent"])
            server = McpServer(binary, repo, ["--db", kept])
        else:
            bring_up_to_date(repo, binary, pick["parent"])
            if kept:
                with sqlite3.connect(store_path(repo)) as src, sqlite3.connect(kept) as dst:
                    src.backup(dst)
            server = McpServer(binary, repo)
        wait_until_ready(server)
        try:
            for budget in budgets:
                started = time.perf_counter()
                answer = server.request("tools/call", {"name": "build_context_pack", "arguments": {
                    "task": pick["message"], "token_budget": budget}})
                elapsed = (time.perf_counter() - started) * 1000
                text = answer["content"][0]["text"]
                pack = json.loads(text)
                real = dict(zip(("o200k", "cl100k"), tokenizers.count(text))) if tokenizers else {}
                results.append({"sha": pick["sha"], "budget": budget, "ms": elapsed,
                                "pack": pack, **real, **score(pack, pick)})
        finally:
            server.close()
    return results


def summary(rows):
    n = len(rows)
    times = sorted(r["ms"] for r in rows)
    return (f"{n} commits: changed symbol in pack "
            f"{100 * sum(r['symbol'] for r in rows) / n:.0f}%, changed file "
            f"{100 * sum(r['file'] for r in rows) / n:.0f}%, recall "
            f"{100 * statistics.mean(r['recall'] for r in rows):.0f}%, tokens mean "
            f"{statistics.mean(r['tokens'] for r in rows):.0f}" +
            (f" (o200k {statistics.mean(r['o200k'] for r in rows):.0f}, cl100k "
             f"{statistics.mean(r['cl100k'] for r in rows):.0f})" if "o200k" in rows[0] else "") +
            f", call ms median {statistics.median(times):.1f} max {times[-1]:.1f}")


def report(results, picks, budgets, misses):
    by_sha = {p["sha"]: p for p in picks}
    for budget in budgets:
        rows = [r for r in results if r["budget"] == budget]
        print(f"budget {budget}: {summary(rows)}")
        # Two halves, the picks of even and of odd place in the history: rules
        # tuned while looking at one half are checked on the other.
        for name, parity in (("even", 0), ("odd", 1)):
            half = [r for r in rows if by_sha[r["sha"]]["order"] % 2 == parity]
            if half:
                print(f"  {name} half: {summary(half)}")
    for budget in budgets:
        missed = [r for r in results if r["budget"] == budget and not r["symbol"]]
        for r in missed[:misses]:
            pick = by_sha[r["sha"]]
            print(f"\nmiss at {budget}: {r['sha'][:10]} {pick['message'].splitlines()[0][:90]}")
            print("  changed: " + ", ".join(f"{p}:{f}" for p, f in pick["truth"][:6]))
            print("  pack:    " + ", ".join(f"{s['file']}:{s['fqn']}" for s in r["pack"]["symbols"][:6]))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("repo")
    ap.add_argument("binary")
    ap.add_argument("--commits", type=int, default=30)
    ap.add_argument("--budgets", default="800,4000")
    ap.add_argument("--work", default="/tmp/context_pack_history")
    ap.add_argument("--out")
    ap.add_argument("--misses", type=int, default=5)
    ap.add_argument("--tokens", action="store_true")
    ap.add_argument("--keep-stores", action="store_true",
                    help="keep each parent's store in WORK/NAME.stores and serve a later run "
                         "from it (for builds that index alike: only the packs are measured again)")
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)
    budgets = [int(b) for b in args.budgets.split(",")]
    name = os.path.splitext(os.path.basename(os.path.abspath(args.repo).rstrip("/")))[0]
    os.makedirs(args.work, exist_ok=True)
    copy = os.path.join(args.work, name)
    if not os.path.isdir(copy):
        subprocess.run(["git", "-c", "advice.detachedHead=false", "clone", "-q", "--no-local", args.repo, copy], check=True)
        git(copy, "config", "advice.detachedHead", "false")
    picks_file = os.path.join(args.work, f"{name}.picks.json")
    if os.path.exists(picks_file):
        with open(picks_file) as f:
            picks = json.load(f)
        print(f"{name}: {len(picks)} commits from {picks_file}")
    else:
        head = git(copy, "rev-parse", "HEAD").strip()
        main_ext = main_language(copy)
        picks, pool = pick_commits(copy, binary, args.commits, main_ext)
        for order, pick in enumerate(picks):
            pick["order"] = order
        git(copy, "checkout", "-q", "--force", "--detach", head)
        with open(picks_file, "w") as f:
            json.dump(picks, f, indent=1)
        print(f"{name}: main language {main_ext}, {pool} candidates, {len(picks)} picked")
    stores = None
    if args.keep_stores:
        stores = os.path.join(args.work, f"{name}.stores")
        os.makedirs(stores, exist_ok=True)
    tokenizers = Tokenizers() if args.tokens else None
    try:
        results = run(copy, binary, picks, budgets, stores, tokenizers)
    finally:
        if tokenizers:
            tokenizers.close()
    report(results, picks, budgets, args.misses)
    if args.out:
        with open(args.out, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
