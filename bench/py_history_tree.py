#!/usr/bin/env python3
"""Builds a Python tree with a long git history for benchmarks.

The source tree is copied to OUT_DIR/PACKAGE and committed as it is, dated
years back; then each commit makes a few edits of the kinds a project's
history is made of, spread over the years that follow: a function's body
rewritten (a local renamed, a guard added, its docstring extended), a method
or function removed, a function added beside an existing one, a module added
from pieces of others, a module moved or deleted, and now and then a sweep
over many files of one subpackage. Every edited file still parses. The same
seed builds the same history.

usage: py_history_tree.py SOURCE OUT_DIR [--package NAME] [--commits N]
                          [--seed N] [--since YYYY-MM-DD] [--years N]
"""
import argparse
import ast
import datetime
import os
import random
import re
import shutil
import subprocess

AUTHORS = ["Ada Byron <ada@example.com>", "Alan Turing <alan@example.com>",
           "Grace Hopper <grace@example.com>", "Edsger Dijkstra <edsger@example.com>",
           "Barbara Liskov <barbara@example.com>", "Donald Knuth <don@example.com>"]
NEW_NAMES = ["result", "value", "expr", "terms", "args_list", "out", "acc", "coeffs", "parts", "item"]
VERBS = ["Simplify", "Fix", "Refactor", "Clean up", "Speed up", "Tidy", "Rework", "Handle edge case in"]


def run(*args, cwd, env=None, check=True):
    return subprocess.run(args, cwd=cwd, env=env, check=check, capture_output=True, text=True).stdout


class Tree:
    def __init__(self, root, package, rng):
        self.root = root
        self.package = package
        self.rng = rng
        self.modules = []
        for top, dirs, names in os.walk(os.path.join(root, package)):
            dirs.sort()
            for name in sorted(names):
                if name.endswith(".py"):
                    self.modules.append(os.path.relpath(os.path.join(top, name), root))
        self.added = 0

    def read(self, path):
        try:
            with open(os.path.join(self.root, path), encoding="utf-8") as f:
                return f.read()
        except (OSError, UnicodeDecodeError):
            return None

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)

    def parsed(self, path):
        text = self.read(path)
        if text is None:
            return None, None
        try:
            return text, ast.parse(text)
        except (SyntaxError, ValueError):
            return None, None

    def pick_module(self, folder=None):
        pool = [m for m in self.modules if folder is None or m.startswith(folder + "/")]
        return self.rng.choice(pool) if pool else None

    def functions(self, tree):
        return [n for n in ast.walk(tree) if isinstance(n, (ast.FunctionDef, ast.AsyncFunctionDef))
                and n.end_lineno - n.lineno >= 3]

    def save_if_parses(self, path, text):
        try:
            ast.parse(text)
        except (SyntaxError, ValueError):
            return False
        self.write(path, text)
        return True

    def replace_lines(self, path, text, first, last, new_lines):
        """Lines first..last (1-based, inclusive) replaced; kept only when the file still parses."""
        lines = text.split("\n")
        lines[first - 1:last] = new_lines
        return self.save_if_parses(path, "\n".join(lines))

    # Edits: each returns a short description, or None when it found nothing to do.

    def rewrite_function(self, path):
        text, tree = self.parsed(path)
        if tree is None:
            return None
        candidates = self.functions(tree)
        if not candidates:
            return None
        fn = self.rng.choice(candidates)
        lines = text.split("\n")
        body = lines[fn.lineno - 1:fn.end_lineno]
        kind = self.rng.choice(["rename", "guard", "doc"])
        if kind == "rename":
            names = sorted({t.id for n in ast.walk(fn) if isinstance(n, ast.Assign)
                            for t in n.targets if isinstance(t, ast.Name)})
            if not names:
                kind = "guard"
            else:
                old = self.rng.choice(names)
                new = self.rng.choice([n for n in NEW_NAMES if n != old]) + "_" + str(self.rng.randrange(10))
                body = [re.sub(r"\b%s\b" % re.escape(old), new, line) for line in body]
        if kind in ("guard", "doc"):
            first_stmt = fn.body[0]
            has_doc = isinstance(first_stmt, ast.Expr) and isinstance(getattr(first_stmt, "value", None),
                                                                      ast.Constant) \
                and isinstance(first_stmt.value.value, str)
            indent = re.match(r"\s*", lines[first_stmt.lineno - 1]).group(0)
            params = [a.arg for a in fn.args.args if a.arg not in ("self", "cls")]
            if kind == "doc" and has_doc:
                at = first_stmt.end_lineno - fn.lineno
                body[at:at] = ["", indent + "See also the module documentation."]
            elif params:
                at = (first_stmt.end_lineno if has_doc else first_stmt.lineno - 1) - fn.lineno + 1
                p = self.rng.choice(params)
                body[at:at] = [f"{indent}if {p} is None:",
                               f"{indent}    raise ValueError(\"{fn.name}: {p} is required\")"]
            else:
                return None
        if not self.replace_lines(path, text, fn.lineno, fn.end_lineno, body):
            return None
        return f"{fn.name}"

    def remove_function(self, path):
        text, tree = self.parsed(path)
        if tree is None:
            return None
        owners = [n for n in ast.walk(tree) if isinstance(n, (ast.Module, ast.ClassDef)) and len(n.body) >= 3]
        choices = [(o, s) for o in owners for s in o.body
                   if isinstance(s, (ast.FunctionDef, ast.AsyncFunctionDef)) and not s.name.startswith("__")]
        if not choices:
            return None
        _, fn = self.rng.choice(choices)
        first = min([fn.lineno] + [d.lineno for d in fn.decorator_list])
        if not self.replace_lines(path, text, first, fn.end_lineno, []):
            return None
        return f"remove {fn.name}"

    def add_function(self, path, source):
        """A function of `source`, renamed, appended to `path`."""
        text, tree = self.parsed(path)
        src_text, src_tree = self.parsed(source)
        if tree is None or src_tree is None:
            return None
        tops = [s for s in src_tree.body if isinstance(s, ast.FunctionDef) and s.end_lineno - s.lineno >= 3]
        if not tops:
            return None
        fn = self.rng.choice(tops)
        new_name = f"{fn.name.lstrip('_')}_{self.rng.choice(['fast', 'generic', 'cached', 'strict'])}"
        code = src_text.split("\n")[fn.lineno - 1:fn.end_lineno]
        code[0] = code[0].replace(f"def {fn.name}(", f"def {new_name}(", 1)
        lines = text.rstrip("\n").split("\n") + ["", ""] + code + [""]
        if not self.save_if_parses(path, "\n".join(lines)):
            return None
        return f"add {new_name}"

    def add_module(self, folder):
        self.added += 1
        path = f"{folder}/_helpers_{self.added}.py"
        self.write(path, f'"""Helpers shared by the {os.path.basename(folder)} modules."""\n')
        for _ in range(self.rng.randrange(2, 5)):
            source = self.pick_module(folder) or self.pick_module()
            self.add_function(path, source)
        self.modules.append(path)
        return f"add {os.path.basename(path)}"

    def move_module(self, path):
        if path.endswith("__init__.py"):
            return None
        folder, name = os.path.split(path)
        new = os.path.join(folder, "_" + name if not name.startswith("_") else name.lstrip("_"))
        if os.path.exists(os.path.join(self.root, new)):
            return None
        os.rename(os.path.join(self.root, path), os.path.join(self.root, new))
        self.modules[self.modules.index(path)] = new
        return f"move {name}"

    def delete_module(self, path):
        if path.endswith("__init__.py"):
            return None
        os.remove(os.path.join(self.root, path))
        self.modules.remove(path)
        return f"remove {os.path.basename(path)}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source")
    parser.add_argument("out")
    parser.add_argument("--package", default="sympy")
    parser.add_argument("--commits", type=int, default=600)
    parser.add_argument("--seed", type=int, default=11)
    parser.add_argument("--since", default="2019-01-07")
    parser.add_argument("--years", type=float, default=6.5)
    args = parser.parse_args()

    out = os.path.abspath(args.out)
    if os.path.exists(out):
        raise SystemExit(f"{out} exists; give a new directory")
    shutil.copytree(args.source, os.path.join(out, args.package), symlinks=True,
                    ignore=shutil.ignore_patterns("__pycache__", "*.pyc", "memory"))
    rng = random.Random(args.seed)
    run("git", "init", "-q", "-b", "main", cwd=out)
    run("git", "config", "user.name", "bench", cwd=out)
    run("git", "config", "user.email", "bench@example.com", cwd=out)
    with open(os.path.join(out, ".gitignore"), "w") as f:
        f.write("memory/\n__pycache__/\n")

    start = datetime.datetime.fromisoformat(args.since)
    step = datetime.timedelta(days=365.25 * args.years / max(1, args.commits))

    def commit(message, when, author):
        env = dict(os.environ, GIT_AUTHOR_DATE=when.isoformat(), GIT_COMMITTER_DATE=when.isoformat())
        run("git", "add", "-A", cwd=out)
        if run("git", "status", "--porcelain", cwd=out).strip():
            run("git", "commit", "-q", "-m", message, f"--author={author}", cwd=out, env=env)
            return True
        return False

    commit(f"Import {args.package}", start, AUTHORS[0])
    tree = Tree(out, args.package, rng)
    folders = sorted({os.path.dirname(m) for m in tree.modules})
    made = 0
    n = 0
    while made < args.commits:
        n += 1
        when = start + step * (made + 1) + datetime.timedelta(minutes=rng.randrange(0, 600))
        folder = rng.choice(folders)
        sweep = rng.random() < 0.04
        edits = rng.randrange(15, 40) if sweep else rng.randrange(1, 6)
        done = []
        for _ in range(edits):
            path = tree.pick_module(folder) or tree.pick_module()
            roll = rng.random()
            if sweep or roll < 0.55:
                what = tree.rewrite_function(path)
            elif roll < 0.70:
                what = tree.remove_function(path)
            elif roll < 0.85:
                what = tree.add_function(path, tree.pick_module())
            elif roll < 0.92:
                what = tree.add_module(folder)
            elif roll < 0.96:
                what = tree.move_module(path)
            else:
                what = tree.delete_module(path)
            if what:
                done.append(what)
        if not done:
            continue
        subject = f"{rng.choice(VERBS)} {folder.split('/', 1)[-1]}: " + ", ".join(done[:3])
        if len(done) > 3:
            subject += f" and {len(done) - 3} more"
        if commit(subject, when, AUTHORS[n % len(AUTHORS)]):
            made += 1
    # Packed, as a repository cloned from elsewhere or kept by git's own
    # housekeeping is.
    run("git", "gc", "-q", cwd=out)
    print(f"{out}: {made + 1} commits, {len(tree.modules)} modules")


main()
