"""What the server answers, checked against the truth and against grep.

get_callers: for ten much-called functions and methods (a few of them in an
override family), the tool's callers against the truth's (direct callers plus
self/this calls that dispatch to the method).

get_dead_code: a seeded sample of the reported symbols, each judged by a grep
for its name over the tree: a name found nowhere outside its own definition is
really unused (special methods and constructors are called implicitly, so they
never are), and a name the code builds from a string prefix ('_eval_is_%s')
is used by that. Then every private function that grep finds only at its
definition must be among the reported.
"""

import collections
import os
import random
import re

from index_store import CONSTRUCTOR_NAMES

WORD = re.compile(r"[A-Za-z_$#][\w$]*")
# A line that defines the name: def/class/function/func, or a method header in a
# class body (a header ends in "{", where a call at the start of a line ends in ";").
DEFINITION = (r"(\b(def|class|function|interface|const|let|var|enum|record)\s+{0}\b)|"
              r"(\bfunc\s+(\([^)]*\)\s*)?{0}\b)|"
              r"^\s*((public|private|protected|static|async|abstract|override|readonly|get|set)\s+)*"
              r"\*?{0}\s*[<(].*\)\s*(:[^=;]+)?\{{\s*$")
# In Java also a header that starts with types: modifiers, a result type, the name, its parameters.
JAVA_DEFINITION = DEFINITION + (r"|^\s*(@\w+\s+)*(?!(return|new|throw|else|case)\b)"
                                r"([\w$.<>\[\],?]+\s+)+{0}\s*\((?!.*;\s*$)")
# A string that a name is built from: '_eval_is_%s' % fact, "_eval_" + hint, f"visit_{kind}".
BUILT_NAME = re.compile(r"""['"`]([A-Za-z_$][\w$]{2,}_)(%s|%\(\w+\)s|\{|\$\{|['"`]\s*\+)""")
PICKS, OVERRIDE_PICKS, DEAD_SAMPLE = 10, 3, 30


class NameHits:
    """Where each identifier occurs in the tree: name -> [(path, line)]."""

    def __init__(self, root):
        self.hits = collections.defaultdict(list)
        self.built_from = set()  # prefixes of names the code builds at run time
        self.lines = {}
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames[:] = [d for d in dirnames if d != "memory"]
            for f in filenames:
                path = os.path.join(dirpath, f)
                rel = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as fh:
                    self.lines[rel] = fh.read().split("\n")
                for n, text in enumerate(self.lines[rel], 1):
                    self.built_from.update(m.group(1) for m in BUILT_NAME.finditer(text))
                    for m in WORD.finditer(text):
                        self.hits[m.group()].append((rel, n))

    def built(self, name):
        return any(name.startswith(p) and name != p for p in self.built_from)

    def outside(self, name, ranges):
        """Hits of `name` on no line of `ranges` [(path, start, end)] and at no
        definition of that name (another def of the name does not use it)."""
        defines = re.compile(DEFINITION.format(re.escape(name)))
        java_defines = re.compile(JAVA_DEFINITION.format(re.escape(name)))
        return [h for h in self.hits.get(name, ())
                if not any(h[0] == p and s <= h[1] <= e for p, s, e in ranges)
                and not (java_defines if h[0].endswith(".java") else defines).search(self.lines[h[0]][h[1] - 1])]


def _implicit(name):
    return name in CONSTRUCTOR_NAMES or (name.startswith("__") and name.endswith("__"))


def truth_callers(graph):
    callers = collections.defaultdict(set)
    for pairs in (graph.direct, graph.dispatch):
        for caller, targets in pairs.items():
            for target in targets:
                callers[target].add(caller)
    return callers


def check_callers(server, store, graph, out):
    callers = truth_callers(graph)
    fqn_count = collections.Counter(s.fqn for s in store.symbols.values())
    ranked = []
    for key, who in sorted(callers.items(), key=lambda kv: (-len(kv[1]), kv[0])):
        sym = store.by_key[key][0]
        if sym.kind in ("function", "method") and fqn_count[sym.fqn] == 1 and sym.name not in CONSTRUCTOR_NAMES:
            ranked.append(key)
    family = [k for k in ranked[:200] if graph.in_override_family(k)][:OVERRIDE_PICKS]
    picks = family + [k for k in ranked if k not in family][: PICKS - len(family)]
    arg = server.argument("get_callers", "fqn", "symbol_name")
    out("get_callers (truth = direct callers + self/this dispatch; right = tool callers the truth has):")
    out(f"  {'symbol (* = in an override family)':66s} {'truth':>5s} {'tool':>5s} {'right':>5s}  within 10%")
    within = 0
    for key in sorted(picks, key=lambda k: -len(callers[k])):
        sym = store.by_key[key][0]
        answer = server.pages("get_callers", {arg: sym.fqn, "limit": 200}, "callers")
        got = set()
        for c in answer:
            found = store.by_fqn.get((c["file"], c["fqn"]))
            # Overloads share a qualified name: the caller is the one whose lines hold the row's line.
            held = [s for s in found or () if s.start <= c.get("line", 0) <= s.end]
            got.add((held or found)[0].key if found else (c["file"], c["fqn"]))
        want = callers[key]
        ok = abs(len(got) - len(want)) <= 0.1 * len(want)
        within += ok
        tag = " *" if key in family else ""
        out(f"  {sym.path + ':' + sym.fqn + tag:66s} {len(want):5d} {len(got):5d} "
            f"{len(got & want):5d}  {'yes' if ok else 'no'}")
    out(f"  {within} of {len(picks)} within 10% of the truth's count")


def check_dead_code(server, store, root, seed, out):
    dead = server.pages("get_dead_code", {"limit": 500}, "dead_symbols")
    hits = NameHits(root)

    def ranges(path, fqn):
        return [(s.path, s.start, s.end) for s in store.by_fqn.get((path, fqn), [])]

    out(f"get_dead_code: {len(dead)} symbols reported; a seeded sample of {DEAD_SAMPLE} checked by grep:")
    unused = 0
    for d in random.Random(seed).sample(dead, min(DEAD_SAMPLE, len(dead))):
        total = len(hits.hits.get(d["name"], ()))
        outside = hits.outside(d["name"], ranges(d["file"], d["fqn"]))
        verdict = "USED" if outside else "implicit" if _implicit(d["name"]) else \
            "built" if hits.built(d["name"]) else "unused"
        unused += verdict == "unused"
        where = f" e.g. {outside[0][0]}:{outside[0][1]}" if outside else ""
        out(f"  {verdict:8s} grep {total:4d} outside def {len(outside):4d}  "
            f"{d['file']}:{d['line']} {d['fqn']} [{d['kind']}]{where}")
    out(f"  {unused} of {min(DEAD_SAMPLE, len(dead))} really unused")
    reported = {(d["file"], d["fqn"]) for d in dead}
    lonely = [s for s in store.symbols.values()
              if _private(s, hits) and not _implicit(s.name) and not hits.built(s.name)
              and not hits.outside(s.name, ranges(s.path, s.fqn))]
    missing = sorted({(s.path, s.fqn, s.start) for s in lonely if (s.path, s.fqn) not in reported})
    out(f"private functions grep finds only at their definition: {len(lonely)}; "
        f"reported dead: {len(lonely) - len(missing)}")
    for path, fqn, line in missing:
        out(f"  not reported: {path}:{line} {fqn}")


def _private(sym, hits):
    if sym.kind not in ("function", "method"):
        return False
    if sym.path.endswith(".py"):
        return sym.name.startswith("_")
    if sym.kind == "function":
        return not sym.is_export
    text = hits.lines.get(sym.path, [""] * sym.start)[sym.start - 1]
    return sym.name.startswith("#") or re.search(r"\bprivate\b", text) is not None
