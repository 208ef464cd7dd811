#!/usr/bin/env python3
"""Builds a TypeScript (or, with --language go, a Go) tree with branches a
chosen number of files away, for timing branch switches.

The source tree is copied (COPIES times side by side under v1/, v2/, ... when
COPIES > 1, to reach a tree of the size wanted) and committed as the branch
"base". Each count N of --switch gets a branch "switch-N" from base that
changes N source files the way a stretch of real history does: a function
added to a file, a body rewritten (a statement inserted, so the lines below
move), an exported name renamed (its importers now miss it), a file deleted,
a file added beside another. The same seed builds the same branches.

usage: ts_switch_tree.py SOURCE OUT [--copies K] [--switch 300,500,900] [--seed N] [--language ts|go]
"""
import argparse
import os
import random
import re
import shutil
import subprocess

SKIP_DIRS = {".git", "node_modules", "memory"}
# What each language's files are called and how each kind of edit is written.
LANGUAGES = {
    "ts": {
        "ext": (".ts", ".tsx"), "not_ext": (".d.ts",),
        "exported": re.compile(r"^export (?:default )?(?:async )?(?:function|class|const|interface|type) (\w+)", re.M),
        "step": "const benchStep{i} = {i};\n",
        "added": "\nexport function benchAdded{i}(value: number): number {{\n  return value + {i};\n}}\n",
    },
    "go": {
        "ext": (".go",), "not_ext": (),
        "exported": re.compile(r"^func (?:\([^)]*\) )?([A-Z]\w*)\(", re.M),
        "step": "_ = {i}\n",
        "added": "\nfunc BenchAdded{i}(value int) int {{\n\treturn value + {i}\n}}\n",
    },
}
RETURN_LINE = re.compile(r"^([ \t]+)return\b", re.M)
# Weights of the kinds of edit.
KINDS = [("add", 40), ("body", 30), ("rename", 10), ("delete", 10), ("new", 10)]


def run(*args, cwd):
    return subprocess.run(args, cwd=cwd, check=True, capture_output=True, text=True).stdout


def copy_tree(source, dest):
    for root, dirs, files in os.walk(source):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS)
        rel = os.path.relpath(root, source)
        os.makedirs(os.path.join(dest, rel), exist_ok=True)
        for name in files:
            src = os.path.join(root, name)
            if os.path.islink(src) or not os.path.isfile(src):
                continue
            shutil.copyfile(src, os.path.join(dest, rel, name))


def sources(out, language):
    found = []
    for root, dirs, files in os.walk(out):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS)
        for name in sorted(files):
            if name.endswith(language["ext"]) and not name.endswith(language["not_ext"]):
                found.append(os.path.relpath(os.path.join(root, name), out))
    return found


def edit(out, path, kind, i, language):
    full = os.path.join(out, path)
    with open(full, encoding="utf-8", errors="replace") as f:
        text = f.read()
    if kind == "rename":
        m = language["exported"].search(text)
        if m:
            name = m.group(1)
            text = re.sub(rf"\b{name}\b", f"{name}Renamed{i}", text)
        else:
            kind = "add"
    if kind == "body":
        m = RETURN_LINE.search(text)
        if m:
            text = text[:m.start()] + m.group(1) + language["step"].format(i=i) + text[m.start():]
        else:
            kind = "add"
    if kind == "add":
        text += language["added"].format(i=i)
    if kind == "delete":
        os.remove(full)
        return
    if kind == "new":
        stem, ext = os.path.splitext(full)
        full = f"{stem}.bench{i}{ext}"
    with open(full, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source")
    parser.add_argument("out")
    parser.add_argument("--copies", type=int, default=1)
    parser.add_argument("--switch", default="300,500,900")
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--language", choices=sorted(LANGUAGES), default="ts")
    args = parser.parse_args()
    out = os.path.abspath(args.out)
    if os.path.exists(out):
        raise SystemExit(f"{out} exists")
    os.makedirs(out)
    if args.copies == 1:
        copy_tree(args.source, out)
    else:
        for k in range(1, args.copies + 1):
            copy_tree(args.source, os.path.join(out, f"v{k}"))
    with open(os.path.join(out, ".gitignore"), "a") as f:
        f.write("\nmemory/\n")
    run("git", "init", "-q", "-b", "base", cwd=out)
    run("git", "config", "user.name", "bench", cwd=out)
    run("git", "config", "user.email", "bench@example.com", cwd=out)
    run("git", "add", "-A", cwd=out)
    run("git", "commit", "-q", "-m", "base", cwd=out)
    language = LANGUAGES[args.language]
    files = sources(out, language)
    names = [k for k, _ in KINDS]
    weights = [w for _, w in KINDS]
    for count in (int(n) for n in args.switch.split(",")):
        rng = random.Random(args.seed * 1000 + count)
        run("git", "checkout", "-q", "-b", f"switch-{count}", "base", cwd=out)
        for i, path in enumerate(rng.sample(files, min(count, len(files)))):
            edit(out, path, rng.choices(names, weights)[0], i, language)
        run("git", "add", "-A", cwd=out)
        run("git", "commit", "-q", "-m", f"{count} files changed", cwd=out)
        changed = run("git", "diff", "--name-only", "base", f"switch-{count}", cwd=out).split()
        print(f"switch-{count}: {len(changed)} files differ from base", flush=True)
        run("git", "checkout", "-q", "base", cwd=out)
    print(f"{out}: {len(files)} source files on base")


main()
