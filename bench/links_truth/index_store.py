"""The index's symbols and call links, read from its store's logical tables.

Symbols are keyed by (path, fqn); a symbol that stands for a file's module
(kind "module" or "file", or an fqn that is the file's module name) is keyed
(path, MODULE) instead, so module-level code matches however the store names
it. In Go, Java and C# one qualified name may stand for several definitions
in a file (overloads; methods of several types when the name carries no
receiver type): those are keyed apart, by the name and their first line. A
constructor stands for its class: links to `__init__`/`constructor`, or to a
Java or C# method named as its class, count as links to the class, and the
other way round.
"""

import collections
import os
import sqlite3

MODULE = "<module>"
CONSTRUCTOR_NAMES = ("__init__", "constructor")
OVERLOADING = (".go", ".java", ".cs")  # files where one qualified name may have several definitions
CLASS_KINDS = ("class", "struct", "enum", "record")
# Kinds that are no call: everything else the store holds counts as one, so a
# build that gives constructions a kind of their own is measured the same way.
NON_CALL_KINDS = {"import", "imports", "type", "inherit", "inherits", "extends", "implements",
                  "reference", "references", "read", "annotation", "contains", "defines"}

Symbol = collections.namedtuple("Symbol", "id path name kind fqn start end is_export key")


def module_names(path):
    stem = os.path.splitext(path)[0]
    dotted = stem.replace("/", ".")
    names = {path, stem, dotted}
    for entry in (".__init__", ".index"):
        if dotted.endswith(entry):
            names.add(dotted[: -len(entry)])
    return names


class IndexStore:
    def __init__(self, db_path, call_kinds=None):
        con = sqlite3.connect(f"file:{db_path}?mode=ro", uri=True)
        rows = con.execute(
            "SELECT s.id, f.path, s.name, s.kind, s.fqn, s.start_line, s.end_line, s.is_export"
            " FROM symbols s JOIN files f ON f.id = s.file_id").fetchall()
        self.symbols = {}
        self.by_name = collections.defaultdict(list)
        shared = collections.Counter((r[1], r[4]) for r in rows)
        for r in rows:
            is_module = r[3] in ("module", "file") or r[4] in module_names(r[1])
            if is_module:
                key = (r[1], MODULE)
            elif shared[(r[1], r[4])] > 1 and r[1].endswith(OVERLOADING):
                key = (r[1], f"{r[4]}@{r[5]}")
            else:
                key = (r[1], r[4])
            sym = Symbol(*r, key=key)
            self.symbols[sym.id] = sym
            self.by_name[(sym.path, sym.name)].append(sym)
        self.edge_kinds = dict(con.execute("SELECT kind, COUNT(*) FROM edges GROUP BY kind").fetchall())
        self.call_kinds = sorted(call_kinds or (k for k in self.edge_kinds if k not in NON_CALL_KINDS))
        columns = {r[1] for r in con.execute("PRAGMA table_info(edges)")}
        self.has_line = "line" in columns
        marks = ",".join("?" * len(self.call_kinds))
        line = "line" if self.has_line else "NULL"
        self.call_edges = con.execute(
            f"SELECT source_id, target_id, kind, {line} FROM edges WHERE kind IN ({marks})",
            self.call_kinds).fetchall()
        con.close()
        self.by_key = collections.defaultdict(list)
        self.by_fqn = collections.defaultdict(list)
        for s in self.symbols.values():
            self.by_key[s.key].append(s)
            self.by_fqn[(s.path, s.fqn)].append(s)
        self._canon = self._constructor_classes()

    def _constructor_classes(self):
        classes = {(s.path, s.fqn): s for s in self.symbols.values() if s.kind in CLASS_KINDS}
        canon = {}
        for s in self.symbols.values():
            owner = "." in s.fqn and classes.get((s.path, s.fqn.rsplit(".", 1)[0]))
            named_as_class = owner and s.name == owner.name and s.path.endswith(OVERLOADING)
            if owner and (s.name in CONSTRUCTOR_NAMES or named_as_class) and s.kind != "class":
                canon[s.key] = owner.key
        return canon

    def canon(self, key):
        """The key a callee counts as: a constructor counts as its class."""
        return self._canon.get(key, key)

    def find(self, path, name, line):
        """The innermost symbol named `name` in `path` whose lines hold `line`."""
        best = None
        for s in self.by_name.get((path, name), ()):
            if s.start <= line <= s.end and s.key[1] != MODULE:
                if best is None or s.end - s.start < best.end - best.start:
                    best = s
        return best

    def display(self, key):
        return f"{key[0]}:{key[1]}"
