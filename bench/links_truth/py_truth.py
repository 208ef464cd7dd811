"""Call truth for a Python tree, from jedi.

Usage: /usr/bin/python3 py_truth.py ROOTS PKG_DIR OUT.json [--jobs N]

ROOTS (folders separated by ':') come first on jedi's search path, so the
tree's packages (PKG_DIR itself under its parent, or the packages of a src/
folder) shadow any installed copy of the same package. Every .py file under
PKG_DIR is read with ast for its definitions and call sites; jedi resolves
each call site's callee (goto with imports followed; through a plain alias
`f = g` and a classmethod's `cls`, inference). Paths in the output are
relative to PKG_DIR.

A call site is a Call node whose callee is a name or an attribute, or a
decorator without arguments (applying it calls it). Its caller is the
innermost def or class whose body holds it; decorators, defaults, bases and
annotations run in the enclosing scope. Lambdas and comprehensions are not
scopes of their own: their calls are charged to the def around them.
"""

import ast
import json
import multiprocessing
import os
import re
import sys

import jedi
from jedi.inference.gradual import typeshed

try:
    # jedi's pytest plugin types a test's parameter by the fixture of its name
    # only where it can resolve `pytest.fixture`.
    import _pytest.fixtures  # noqa: F401
except ImportError:
    sys.exit("py_truth.py: pytest is not importable by this interpreter (apt-get install python3-pytest)")

PKG = ""
_project = None


def char_col(line_bytes, byte_col):
    return len(line_bytes[:byte_col].decode("utf-8", errors="replace"))


class FileWalker(ast.NodeVisitor):
    """Collects a file's definitions, call sites and class bases."""

    def __init__(self, lines):
        self.lines = lines
        self.defs = []  # [name, line, end_line, kind, parent index or None]
        self.sites = []  # [line, char col, name, caller index or None, self receiver]
        self.base_refs = []  # [class index, line, char col]
        self.receivers = {}  # method index -> name of its instance or class parameter
        self.scope = None

    def _add_def(self, node, kind):
        self.defs.append([node.name, node.lineno, node.end_lineno, kind, self.scope])
        return len(self.defs) - 1

    def _position(self, expr):
        if isinstance(expr, ast.Name):
            return expr.lineno, expr.col_offset, expr.id
        if isinstance(expr, ast.Attribute):
            # The attribute name is the last token of the expression.
            line = expr.end_lineno
            start = expr.end_col_offset - len(expr.attr.encode("utf-8"))
            return line, start, expr.attr
        return None

    def _add_site(self, expr):
        pos = self._position(expr)
        if pos is None:
            return
        line, byte_col, name = pos
        col = char_col(self.lines[line - 1], byte_col)
        self_recv = (isinstance(expr, ast.Attribute) and isinstance(expr.value, ast.Name)
                     and expr.value.id == self._receiver())
        self.sites.append([line, col, name, self.scope, self_recv])

    def _receiver(self):
        """The name the enclosing method calls its own object or class by."""
        scope = self.scope
        while scope is not None and self.defs[scope][3] == "function":
            scope = self.defs[scope][4]
        return self.receivers.get(scope)

    def _visit_all(self, nodes):
        for n in nodes:
            if n is not None:
                self.visit(n)

    def _decorators(self, node):
        for d in node.decorator_list:
            if not isinstance(d, ast.Call):
                self._add_site(d)
            self.visit(d)

    def _in_scope(self, index, body):
        outer, self.scope = self.scope, index
        self._visit_all(body)
        self.scope = outer

    def visit_FunctionDef(self, node):
        self._decorators(node)
        a = node.args
        self._visit_all(a.defaults + a.kw_defaults)
        self._visit_all([x.annotation for x in a.posonlyargs + a.args + a.kwonlyargs])
        self._visit_all([x.annotation for x in (a.vararg, a.kwarg) if x is not None])
        self._visit_all([node.returns])
        kind = "method" if self.scope is not None and self.defs[self.scope][3] == "class" else "function"
        index = self._add_def(node, kind)
        params = a.posonlyargs + a.args
        static = any(isinstance(d, ast.Name) and d.id == "staticmethod" for d in node.decorator_list)
        if kind == "method" and params and not static:
            self.receivers[index] = params[0].arg
        self._in_scope(index, node.body)

    visit_AsyncFunctionDef = visit_FunctionDef

    def visit_ClassDef(self, node):
        self._decorators(node)
        self._visit_all(node.bases + [k.value for k in node.keywords])
        index = self._add_def(node, "class")
        for b in node.bases:
            pos = self._position(b)
            if pos:
                self.base_refs.append([index, pos[0], char_col(self.lines[pos[0] - 1], pos[1])])
        self._in_scope(index, node.body)

    def visit_Call(self, node):
        self._add_site(node.func)
        self.generic_visit(node)


def _tree_over_shipped_stubs(roots):
    """jedi ships stubs of old releases of some packages (flask 1.x among
    them) and reads them before the code: where the tree is such a package,
    the stub hides the tree's own definitions. The tree's code is the truth."""
    own = set()
    for root in roots:
        for name in os.listdir(root) if os.path.isdir(root) else []:
            if name.endswith(".py") or os.path.isfile(os.path.join(root, name, "__init__.py")):
                own.add(name.removesuffix(".py"))
    stubs = typeshed._cache_stub_file_map(sys.version_info)
    for name in own:
        if name in stubs and stubs[name].is_third_party:
            del stubs[name]


def _init(roots, pkg):
    global PKG, _project
    PKG = pkg
    _tree_over_shipped_stubs(roots)
    # The tree's roots first: its packages win over installed ones of the same names.
    _project = jedi.Project(roots[0], sys_path=roots + [p for p in sys.path if p],
                            smart_sys_path=False)


# `name = other.name` binds another name to the same callable. A name that is
# also bound to a value built by a call (a decorator factory's product, say) is
# left unresolved.
ALIAS = re.compile(r"^\s*([\w.]+\s*(:[^=]+)?=\s*)+(?P<value>[\w.]+)\s*(#.*)?$")


def _followed(script, line, col, name, names):
    """What a call reaches through a plain alias or a class's `cls`."""
    if name == "cls" and any(n.type == "param" for n in names):
        return [n for n in script.infer(line, col) if n.type == "class"]
    aliases = [ALIAS.match(n.get_line_code()) for n in names if n.type == "statement"]
    if not aliases or not all(aliases):
        return []
    # Inference may also see through the alias to a wrapper; keep the callable it names.
    values = {m.group("value").rsplit(".", 1)[-1] for m in aliases}
    return [n for n in script.infer(line, col) if n.name in values]


def _callees(script, line, col, name):
    """Definitions in the tree that a call at (line, col) reaches."""
    found = []
    try:
        names = script.goto(line, col, follow_imports=True)
        if not any(n.type in ("function", "class") for n in names):
            names = _followed(script, line, col, name, names)
    except Exception:  # jedi fails on a few odd constructs; the site stays unresolved
        return found
    for n in names:
        if n.type not in ("function", "class") or n.module_path is None or n.line is None:
            continue
        path = os.path.realpath(str(n.module_path))
        if not path.startswith(PKG + os.sep):
            continue
        entry = [os.path.relpath(path, PKG), n.name, n.line]
        if entry not in found:
            found.append(entry)
    return found


def analyse(rel):
    path = os.path.join(PKG, rel)
    with open(path, "rb") as f:
        raw = f.read()
    try:
        tree = ast.parse(raw, filename=path)
    except (SyntaxError, ValueError):
        return {"path": rel, "defs": [], "sites": [], "bases": [], "error": "syntax"}
    walker = FileWalker(raw.split(b"\n"))
    walker.visit(tree)
    script = jedi.Script(code=raw.decode("utf-8", errors="replace"), path=path, project=_project)
    for site in walker.sites:
        # jedi caps the functions one inference state runs (200); each site is
        # a question of its own, as jedi's own analysis treats each node.
        script._inference_state.reset_recursion_limitations()
        site.append(_callees(script, site[0], site[1], site[2]))
    bases = [[c, _callees(script, line, col, None)] for c, line, col in walker.base_refs]
    return {"path": rel, "defs": walker.defs, "sites": walker.sites, "bases": bases}


def main():
    roots = [os.path.realpath(r) for r in sys.argv[1].split(os.pathsep)]
    pkg, out = (os.path.realpath(a) for a in sys.argv[2:4])
    jobs = int(sys.argv[5]) if len(sys.argv) > 5 and sys.argv[4] == "--jobs" else os.cpu_count()
    files = []
    for dirpath, dirnames, filenames in os.walk(pkg):
        dirnames[:] = sorted(d for d in dirnames if not d.startswith("."))
        files += [os.path.relpath(os.path.join(dirpath, f), pkg) for f in filenames if f.endswith(".py")]
    # Big files first, so no worker is left with a large one at the end.
    files.sort(key=lambda r: -os.path.getsize(os.path.join(pkg, r)))
    with multiprocessing.Pool(jobs, initializer=_init, initargs=(roots, pkg)) as pool:
        results = []
        for i, r in enumerate(pool.imap_unordered(analyse, files), 1):
            results.append(r)
            if i % 20 == 0 or i == len(files):
                print(f"  jedi: {i}/{len(files)} files", file=sys.stderr, flush=True)
    results.sort(key=lambda r: r["path"])
    with open(out, "w") as f:
        json.dump({"language": "python", "files": results}, f)


if __name__ == "__main__":
    main()
