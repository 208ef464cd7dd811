#!/usr/bin/env python3
"""Change sets of source and test files from two releases of a tree without history.

For a project whose git history cannot be had, the closest thing to its
commits that changed source and tests together: every source file changed
(or added) between release OLD and release NEW, with the test files changed
between them that name its class or module as a word. Each becomes one pick
of bench/recommended_tests_history.py (--picks), asked on NEW's tree.

A test file is one named like a test (XTest, XTests, XTestCase, test_x,
x_test, x.spec, x.test); a source file is any other file of the extension
under neither a test folder nor docs. The picks are taken evenly spread over
the pairs ordered by path, so the same two trees give the same picks.

usage: release_pairs.py OLD NEW OUT.json [--ext .java] [--count 30]

For example, Java: the sources of Debian's commons-io 2.8.0 (bullseye) and
2.11.0 (bookworm), each unpacked from `apt-get source` with a deb-src line
for its release.
"""

import argparse
import json
import os
import re

TEST_NAME = re.compile(r"^(test_.+|.+_test|.+_tests|.+Tests?|.+TestCase|.+\.(test|spec))\.\w+$")
TEST_DIRS = {"test", "tests", "__tests__", "spec"}
DOC_DIRS = {"doc", "docs", "site", "examples", "example", "jmh", "benchmark", "benchmarks"}


def tree_files(root, ext):
    out = {}
    for folder, dirs, names in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(".") and d != "memory"]
        for name in names:
            if name.endswith(ext):
                path = os.path.join(folder, name)
                out[os.path.relpath(path, root)] = path
    return out


def kind_of(path):
    parts = path.split("/")
    if any(p in DOC_DIRS for p in parts[:-1]):
        return None
    if TEST_NAME.match(parts[-1]):
        return "test"
    return None if any(p in TEST_DIRS for p in parts[:-1]) else "source"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("out")
    parser.add_argument("--ext", default=".java")
    parser.add_argument("--count", type=int, default=30)
    args = parser.parse_args()

    old = tree_files(args.old, args.ext)
    new = tree_files(args.new, args.ext)
    changed = sorted(p for p in new if p not in old or read(old[p]) != read(new[p]))
    tests = [p for p in changed if kind_of(p) == "test"]
    texts = {t: read(new[t]).decode("utf-8", "replace") for t in tests}
    pairs = []
    for source in (p for p in changed if kind_of(p) == "source"):
        name = os.path.splitext(os.path.basename(source))[0]
        word = re.compile(r"\b" + re.escape(name) + r"\b")
        own = [t for t in tests if word.search(texts[t])]
        if own:
            pairs.append({"sha": name, "subject": f"{source} with {len(own)} tests", "sources": [source],
                          "tests": own})
    step = max(1, len(pairs) / args.count)
    picks = [pairs[int(i * step)] for i in range(min(args.count, len(pairs)))]
    with open(args.out, "w") as f:
        json.dump(picks, f, indent=1)
    print(f"{len(changed)} changed files, {len(pairs)} source files with tests, {len(picks)} picks")


if __name__ == "__main__":
    main()
