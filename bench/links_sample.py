#!/usr/bin/env python3
"""Random call links and unlinked call sites of an indexed tree, to read by hand.

    bench/links_sample.py TREE [--seed 35] [-n 30] [--ext .rs]

For languages without a truth harness (Rust, Ruby, PHP): TREE must already be
indexed (`dunvo-quarno index --repo TREE`). Prints N call links drawn at random
(the call's line, then what it links to) and N call sites that link to nothing
(pending call references), each with its source line, so that precision
(links right) and recall (sites whose callee the tree defines, how many
linked) can be counted by reading the code. The same seed on the same store
draws the same samples; on another build's store, the same seed draws from
that store's own links.
"""

import argparse
import os
import random
import sqlite3


def source_line(tree, path, line, cache={}):
    if path not in cache:
        try:
            with open(os.path.join(tree, path), encoding="utf-8", errors="replace") as f:
                cache[path] = f.read().splitlines()
        except OSError:
            cache[path] = []
    lines = cache[path]
    return lines[line - 1].strip() if 0 < line <= len(lines) else "?"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("tree")
    ap.add_argument("--seed", type=int, default=35)
    ap.add_argument("-n", type=int, default=30)
    ap.add_argument("--ext", default="", help="only sources whose path ends so (e.g. .rs)")
    args = ap.parse_args()
    con = sqlite3.connect(f"file:{os.path.join(args.tree, 'memory/codebase-index/index.db')}?mode=ro",
                          uri=True)
    links = con.execute(
        "SELECT sf.path, e.line, s.fqn, t.fqn, tf.path, t.start_line"
        " FROM edges e JOIN symbols s ON s.id = e.source_id JOIN files sf ON sf.id = s.file_id"
        " JOIN symbols t ON t.id = e.target_id JOIN files tf ON tf.id = t.file_id"
        " WHERE e.kind = 'call' AND sf.path LIKE ? ORDER BY sf.path, e.line, t.fqn",
        (f"%{args.ext}",)).fetchall()
    misses = con.execute(
        "SELECT f.path, p.line, s.fqn, p.target_name FROM pending_references p"
        " JOIN files f ON f.id = p.file_id JOIN symbols s ON s.id = p.source_id"
        " WHERE p.kind = 'call' AND f.path LIKE ? ORDER BY f.path, p.line, p.target_name",
        (f"%{args.ext}",)).fetchall()
    rng = random.Random(args.seed)
    print(f"{len(links)} call links, {len(misses)} unlinked call sites")
    print(f"\n== {args.n} links (site: caller -> callee at its place)")
    for i, (path, line, src, dst, dpath, dline) in enumerate(
            rng.sample(links, min(args.n, len(links))), 1):
        print(f"L{i:02d} {path}:{line} {src} -> {dst} ({dpath}:{dline})")
        print(f"      {source_line(args.tree, path, line or 0)}")
    print(f"\n== {args.n} unlinked call sites (site: caller calls name)")
    for i, (path, line, src, name) in enumerate(rng.sample(misses, min(args.n, len(misses))), 1):
        print(f"M{i:02d} {path}:{line} {src} calls {name}")
        print(f"      {source_line(args.tree, path, line)}")


if __name__ == "__main__":
    main()
