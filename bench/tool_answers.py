#!/usr/bin/env python3
"""Every tool's answer on a fixture tree, for comparing two builds.

    bench/tool_answers.py run BINARY FIXTURE OUT.json
    bench/tool_answers.py diff OLD.json NEW.json

FIXTURE is a file under bench/tool_answers/ (or its name there: lookup-repo,
flask): the tree to copy and the tool calls, each a tool name and fixed
arguments. `run` copies the tree to a fresh folder under /tmp (a git
repository of one commit when the fixture says so), indexes it with BINARY,
serves it over stdio, makes the calls in order and writes the answers with
the values that change from run to run (times, dates, commit ids, the copy's
own path) blanked. `diff` prints, call by call, the answers that differ.
"""

import difflib
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "links_truth"))
from mcp_stdio import McpServer  # noqa: E402

# Keys whose values differ between any two runs.
VOLATILE_KEYS = {
    "timestamp", "last_updated", "indexed_at", "created_at", "accessed_at", "updated_at", "date", "commit",
    "sha", "duration_seconds", "avg_ms", "p95_ms", "min_ms", "max_ms", "count", "last_commit", "first_commit",
    "author_date", "committed_at", "last_index", "age_days", "cached_at",
}


def fixture_path(name):
    if os.path.isfile(name):
        return name
    return os.path.join(HERE, "tool_answers", name + ".json")


def blank(value, root):
    if isinstance(value, dict):
        return {k: ("<volatile>" if k in VOLATILE_KEYS else blank(v, root)) for k, v in value.items()}
    if isinstance(value, list):
        return [blank(v, root) for v in value]
    if isinstance(value, str):
        return value.replace(root, "<tree>")
    return value


def prepare_tree(fixture, work):
    source = fixture["tree"]
    if not os.path.isabs(source):
        source = os.path.join(os.path.dirname(HERE), source)
    tree = os.path.join(work, "tree")
    shutil.copytree(source, tree, ignore=shutil.ignore_patterns("memory", ".git"))
    if fixture.get("git"):
        env = dict(os.environ, GIT_AUTHOR_DATE="2024-01-01T00:00:00", GIT_COMMITTER_DATE="2024-01-01T00:00:00")
        for args in (["init", "-q", "-b", "main"], ["add", "-A"],
                     ["-c", "user.email=b@example.com", "-c", "user.name=bench", "commit", "-q", "-m", "tree"]):
            subprocess.run(["git", *args], cwd=tree, check=True, env=env, stdout=subprocess.DEVNULL)
    return tree


def run(binary, fixture_name, out_path):
    with open(fixture_path(fixture_name)) as f:
        fixture = json.load(f)
    binary = os.path.abspath(binary)
    work = tempfile.mkdtemp(prefix="tool-answers-")
    try:
        tree = prepare_tree(fixture, work)
        subprocess.run([binary, "index", "--repo", tree], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        server = McpServer(binary, tree)
        answers = []
        try:
            for name, arguments in fixture["calls"]:
                try:
                    answer = server.call(name, arguments)
                except RuntimeError as error:
                    answer = {"<protocol error>": str(error)}
                answers.append({"tool": name, "arguments": arguments, "answer": blank(answer, tree)})
        finally:
            server.close()
        with open(out_path, "w") as f:
            json.dump({"binary": binary, "fixture": fixture_name, "answers": answers}, f, indent=1)
        print(f"{len(answers)} answers written to {out_path}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def diff(old_path, new_path):
    with open(old_path) as f:
        old = json.load(f)["answers"]
    with open(new_path) as f:
        new = json.load(f)["answers"]
    same = 0
    for before, after in zip(old, new):
        if before["answer"] == after["answer"]:
            same += 1
            continue
        print(f"== {after['tool']} {json.dumps(after['arguments'])}")
        a = json.dumps(before["answer"], indent=1, sort_keys=False).splitlines()
        b = json.dumps(after["answer"], indent=1, sort_keys=False).splitlines()
        for line in difflib.unified_diff(a, b, "old", "new", n=1, lineterm=""):
            if not line.startswith(("---", "+++")):
                print("  " + line)
    print(f"{same} of {len(new)} answers unchanged")


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "run":
        run(sys.argv[2], sys.argv[3], sys.argv[4])
    elif len(sys.argv) == 4 and sys.argv[1] == "diff":
        diff(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
