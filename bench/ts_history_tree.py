#!/usr/bin/env python3
"""Builds a TypeScript tree with a real git history for benchmarks.

Each published version of an npm package that ships source maps with their
sources is unpacked, its TypeScript sources are rebuilt from the maps, and the
change from the previous version is committed one top-level folder at a time,
dated by the version's publication, so the history has hundreds of commits of
real edits.

usage: ts_history_tree.py OUT_DIR [PACKAGE] [FIRST_VERSION]
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

out = os.path.abspath(sys.argv[1])
package = sys.argv[2] if len(sys.argv) > 2 else "typeorm"
first = sys.argv[3] if len(sys.argv) > 3 else "0.3.0"
AUTHORS = ["Ada Byron <ada@example.com>", "Alan Turing <alan@example.com>",
           "Grace Hopper <grace@example.com>", "Edsger Dijkstra <edsger@example.com>"]


def run(*args, cwd=None, env=None):
    return subprocess.run(args, cwd=cwd, env=env, check=True, capture_output=True, text=True).stdout


def key(v):
    return tuple(int(p) for p in v.split("."))


def versions():
    allv = json.loads(run("npm", "view", package, "versions", "--json"))
    times = json.loads(run("npm", "view", package, "time", "--json"))
    keep = [v for v in allv if re.fullmatch(r"\d+\.\d+\.\d+", v) and key(v) >= key(first)]
    return [(v, times[v]) for v in sorted(keep, key=key)]


def sources_of(version, work):
    tgz = run("npm", "pack", f"{package}@{version}", "--silent", cwd=work).strip().splitlines()[-1]
    dest = os.path.join(work, version)
    with tarfile.open(os.path.join(work, tgz)) as tar:
        tar.extractall(dest, filter="data")
    files = {}
    for root, _, names in os.walk(os.path.join(dest, "package")):
        if "/browser" in root:
            continue
        for name in names:
            if not name.endswith(".js.map"):
                continue
            path = os.path.join(root, name)
            try:
                m = json.load(open(path))
            except ValueError:
                continue
            for src, text in zip(m.get("sources", []), m.get("sourcesContent") or []):
                if text is None or not src.endswith(".ts"):
                    continue
                full = os.path.normpath(os.path.join(os.path.dirname(path), m.get("sourceRoot") or "", src))
                i = full.find("/src/")
                if i >= 0:
                    files[full[i + 1:]] = text
    shutil.rmtree(dest)
    os.remove(os.path.join(work, tgz))
    return files


def commit(message, date, author):
    env = dict(os.environ, GIT_AUTHOR_DATE=date, GIT_COMMITTER_DATE=date)
    run("git", "add", "-A", cwd=out)
    if run("git", "status", "--porcelain", cwd=out).strip():
        run("git", "commit", "-q", "-m", message, f"--author={author}", cwd=out, env=env)


def main():
    os.makedirs(out, exist_ok=True)
    run("git", "init", "-q", "-b", "master", cwd=out)
    run("git", "config", "user.name", "bench", cwd=out)
    run("git", "config", "user.email", "bench@example.com", cwd=out)
    with open(os.path.join(out, ".gitignore"), "w") as f:
        f.write("memory/\n")
    n = 0
    with tempfile.TemporaryDirectory() as work:
        for version, date in versions():
            files = sources_of(version, work)
            if not files:
                continue
            old = set()
            for root, _, names in os.walk(os.path.join(out, "src")):
                old.update(os.path.relpath(os.path.join(root, x), out) for x in names)
            groups = sorted({p.split("/")[1] if p.count("/") > 1 else "" for p in set(files) | old})
            for g in groups:
                for p in sorted(old - set(files)):
                    if (p.split("/")[1] if p.count("/") > 1 else "") == g:
                        os.remove(os.path.join(out, p))
                for p, text in files.items():
                    if (p.split("/")[1] if p.count("/") > 1 else "") == g:
                        os.makedirs(os.path.dirname(os.path.join(out, p)), exist_ok=True)
                        with open(os.path.join(out, p), "w") as f:
                            f.write(text)
                commit(f"{version}: {g or 'src'}", date, AUTHORS[n % len(AUTHORS)])
                n += 1
            run("git", "tag", "-f", f"v{version}", cwd=out)
            print(version, len(files), "files", file=sys.stderr)


main()
