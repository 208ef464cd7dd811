#!/usr/bin/env python3
"""Every symbol's references and callers, and every file's links, compared between two builds.

    bench/link_answers.py OLD_BINARY NEW_BINARY TREE [--only-lost]

Each build indexes its own copy of TREE (a git repository of one commit, as
tool_answers.py makes it) and answers over stdio: get_references for every
symbol but modules, get_callers for every one that can be called, and for
every file get_file_imports, get_related_files, get_tests_for and
get_recommended_tests; get_dead_code once. Symbols are matched between the
builds by file, name and first line, so a build that names them otherwise
still lines up; an answer's item is known by where it points (file and line,
a related file, a test), not by the caller's qualified name.

Printed per symbol and per file: the items the new build lost (`-`) and
gained (`+`), and those it changed (`~`: lost at a place, a file and line or
a related file, where it gained one: a reference that is now of another
kind, say), then the totals per tool. Read each lost item at its place in
the code to judge whether it was right.
"""

import argparse
import collections
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "links_truth"))
from mcp_stdio import McpServer  # noqa: E402
from tool_answers import prepare_tree  # noqa: E402

CALLABLE_KINDS = {"function", "method", "class", "constructor"}
# tool -> (argument builder, list key in the answer, item fields that do not identify an item,
#          fields that name the item's place: an item lost at a place where one is gained has changed)
Tool = collections.namedtuple("Tool", "arguments list_key ignored place")
SYMBOL_TOOLS = {
    "get_references": Tool(lambda fqn: {"fqn": fqn, "limit": 200}, "references", set(), ("file", "line")),
    "get_callers": Tool(lambda fqn: {"fqn": fqn, "limit": 200}, "callers", {"fqn"}, ("file", "line")),
}
FILE_TOOLS = {
    "get_file_imports": Tool(lambda path: {"path": path}, "internal", set(), ("file", "name")),
    "get_related_files": Tool(lambda path: {"path": path}, "related_files", set(), ("path",)),
    "get_tests_for": Tool(lambda path: {"path": path}, "tests", set(), ("path",)),
    "get_recommended_tests": Tool(lambda path: {"changed_files": [path], "limit": 200}, "tests", set(), ("path",)),
}
TOOLS = {**SYMBOL_TOOLS, **FILE_TOOLS}
Symbol = collections.namedtuple("Symbol", "path name kind fqn line")


def item_key(item, ignored):
    """What identifies an item: its text fields and line, not scores or counts."""
    if not isinstance(item, dict):
        return json.dumps(item)
    fields = {k: v for k, v in item.items() if k not in ignored
              and (isinstance(v, (str, bool)) or (k == "line" and isinstance(v, int)))}
    return json.dumps(fields, sort_keys=True)


def describe(tool, item):
    if tool == "get_references":
        caller = (item.get("caller_symbol") or {}).get("fqn", "?")
        return (f"{item.get('file')}:{item.get('line')} {item.get('usage_type')} in {caller}: "
                f"{(item.get('context') or '').strip()[:100]}")
    if tool == "get_callers":
        return f"{item.get('file')}:{item.get('line')} {item.get('fqn')}"
    return json.dumps(item, sort_keys=True)[:200]


class Build:
    """One build's index of its own copy of the tree, and its server."""

    def __init__(self, binary, tree, work):
        self.root = prepare_tree({"tree": tree, "git": True}, work)
        subprocess.run([binary, "index", "--repo", self.root], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        con = sqlite3.connect(f"file:{os.path.join(self.root, 'memory', 'codebase-index', 'index.db')}?mode=ro",
                              uri=True)
        self.symbols = {}
        for path, name, kind, fqn, line in con.execute(
                "SELECT f.path, s.name, s.kind, s.fqn, s.start_line FROM symbols s JOIN files f ON f.id = s.file_id"):
            self.symbols.setdefault((path, name, line), Symbol(path, name, kind, fqn, line))
        self.fqn_count = collections.Counter(s.fqn for s in self.symbols.values())
        self.files = [r[0] for r in con.execute("SELECT path FROM files ORDER BY path")]
        con.close()
        self.server = McpServer(os.path.abspath(binary), self.root)
        self._answers = {}

    def items(self, tool, argument):
        """The answer's items for (tool, argument), each once, by identity."""
        if (tool, argument) not in self._answers:
            spec = TOOLS[tool]
            try:
                found = self.server.pages(tool, spec.arguments(argument), spec.list_key)
            except RuntimeError as error:
                found = [{"<error>": str(error)}]
            self._answers[(tool, argument)] = {item_key(i, spec.ignored): i for i in found}
        return self._answers[(tool, argument)]

    def close(self):
        self.server.close()


def compare(old, new, tool, old_arg, new_arg, totals, out_lines, only_lost):
    before = old.items(tool, old_arg) if old_arg is not None else {}
    after = new.items(tool, new_arg) if new_arg is not None else {}
    lost = sorted(set(before) - set(after))
    gained = sorted(set(after) - set(before))
    def place(item):
        return tuple(item.get(f) for f in TOOLS[tool].place) if isinstance(item, dict) else item

    gained_at = {place(after[k]): k for k in gained}
    changed = [(k, gained_at[place(before[k])]) for k in lost if place(before[k]) in gained_at]
    lost = [k for k in lost if place(before[k]) not in gained_at]
    gained = sorted(set(gained) - {g for _, g in changed})
    counts = totals[tool]
    for i, n in enumerate((len(lost), len(gained), len(changed), len(before))):
        counts[i] += n
    for k in lost:
        out_lines.append(f"  - {tool:22s} {describe(tool, before[k])}")
    for k, g in changed:
        out_lines.append(f"  ~ {tool:22s} {describe(tool, before[k])}\n"
                         f"    {'':22s} now {describe(tool, after[g])}")
    for k in gained if not only_lost else ():
        out_lines.append(f"  + {tool:22s} {describe(tool, after[k])}")


def dead_code(build):
    return {(d["file"], d["name"], d.get("line")): d for d in build.server.pages("get_dead_code", {"limit": 500},
                                                                                 "dead_symbols")}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old_binary")
    parser.add_argument("new_binary")
    parser.add_argument("tree")
    parser.add_argument("--only-lost", action="store_true", help="print only what the new build lost")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="link-answers-")
    out = print
    try:
        old = Build(args.old_binary, os.path.abspath(args.tree), os.path.join(work, "old"))
        new = Build(args.new_binary, os.path.abspath(args.tree), os.path.join(work, "new"))
        totals = collections.defaultdict(lambda: [0, 0, 0, 0])  # tool -> [lost, gained, changed, items before]
        try:
            out(f"== {args.tree}: {args.old_binary} ({len(old.symbols)} symbols) -> "
                f"{args.new_binary} ({len(new.symbols)} symbols)")
            only_old = sorted(set(old.symbols) - set(new.symbols))
            only_new = sorted(set(new.symbols) - set(old.symbols))
            for label, keys, build in (("only in the old build", only_old, old),
                                       ("only in the new build", only_new, new)):
                if keys:
                    out(f"symbols {label}: {len(keys)}: " + ", ".join(
                        f"{k[0]}:{k[2]} {build.symbols[k].fqn} [{build.symbols[k].kind}]" for k in keys[:20]))
            for key in sorted(set(old.symbols) | set(new.symbols), key=lambda k: (k[0], k[2], k[1])):
                before, after = old.symbols.get(key), new.symbols.get(key)
                sym = after or before
                if sym.kind == "module":
                    continue
                lines = []
                for tool in SYMBOL_TOOLS:
                    if tool == "get_callers" and sym.kind not in CALLABLE_KINDS:
                        continue
                    compare(old, new, tool, before and before.fqn, after and after.fqn, totals, lines,
                            args.only_lost)
                if lines:
                    renamed = f" (was {before.fqn})" if before and after and before.fqn != after.fqn else ""
                    shared = max(old.fqn_count[before.fqn] if before else 0, new.fqn_count[after.fqn] if after else 0)
                    # The tools take an fqn: symbols sharing one (overloads) get the same answers.
                    note = f" (fqn shared by {shared} symbols)" if shared > 1 else ""
                    out(f"{sym.path}:{sym.line} {sym.fqn} [{sym.kind}]{renamed}{note}")
                    out("\n".join(lines))
            for path in sorted(set(old.files) | set(new.files)):
                lines = []
                for tool in FILE_TOOLS:
                    compare(old, new, tool, path if path in old.files else None,
                            path if path in new.files else None, totals, lines, args.only_lost)
                if lines:
                    out(f"{path} (file)")
                    out("\n".join(lines))
            dead_before, dead_after = dead_code(old), dead_code(new)
            newly = sorted(set(dead_after) - set(dead_before))
            no_longer = sorted(set(dead_before) - set(dead_after))
            totals["get_dead_code reports"] = [len(no_longer), len(newly), 0, len(dead_before)]
            for k in newly:
                out(f"get_dead_code now reports {k[0]}:{k[2]} {dead_after[k].get('fqn')}")
            for k in no_longer if not args.only_lost else ():
                out(f"get_dead_code no longer reports {k[0]}:{k[2]} {dead_before[k].get('fqn')}")
            out("totals (lost / gained / changed at the same place, of the items in the old build):")
            for tool, (lost, gained, changed, before) in totals.items():
                out(f"  {tool:22s} -{lost:<6d} +{gained:<6d} ~{changed:<6d} of {before}")
        finally:
            old.close()
            new.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
