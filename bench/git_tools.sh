#!/usr/bin/env bash
# Git-reading tool latencies on a generated repository of about 4,000 Python
# files (3,400 modules importing each other, 600 tests) with 20 commits on
# top of the first one, indexed in full, then timed by git_tools_bench
# against HEAD~20.
#
# Usage: bench/git_tools.sh [WORKDIR]   (default: a fresh temporary directory)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
work="${1:-$(mktemp -d)}"
repo="$work/repo"
cmake --build "$build" --target dunvo-quarno git_tools_bench >/dev/null

rm -rf "$repo"
mkdir -p "$repo"
python3 - "$repo" <<'PY'
import os, random, sys
root = sys.argv[1]
random.seed(7)
modules = [(p, m) for p in range(34) for m in range(100)]
def write(path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as f:
        f.write(text)
for p in range(34):
    write(f"app/pkg{p}/__init__.py", "")
for i, (p, m) in enumerate(modules):
    lines = []
    # Earlier modules only, with a bias towards a few core ones.
    for _ in range(3 if i else 0):
        q, n = modules[random.choice([random.randrange(i), random.randrange(min(i, 50))])]
        lines.append(f"from app.pkg{q}.mod{n} import func_{q}_{n}")
    lines.append("")
    for k in range(4):
        lines.append(f"def {'func' if k == 0 else 'helper' + str(k)}_{p}_{m}(x):")
        lines.append(f"    return x + {k}")
        lines.append("")
    write(f"app/pkg{p}/mod{m}.py", "\n".join(lines) + "\n")
for t in range(600):
    p, m = random.choice(modules)
    write(f"tests/pkg{p}/test_{t}_mod{m}.py",
          f"from app.pkg{p}.mod{m} import func_{p}_{m}\n\n\ndef test_it():\n    assert func_{p}_{m}(1)\n")
PY
cd "$repo"
git init -q -b main
git add -A
git -c user.name=bench -c user.email=b@x commit -qm base
for c in $(seq 1 20); do
  for f in $(git ls-files 'app/*mod*.py' | shuf -n 3 --random-source=<(yes $c)); do
    echo "# change $c" >>"$f"
  done
  git -c user.name=bench -c user.email=b@x commit -qam "change $c"
done
echo "memory/" >.git/info/exclude
"$build/dunvo-quarno" index --repo "$repo" --full >/dev/null 2>&1
echo "files: $(git ls-files | wc -l), commits: $(git rev-list --count HEAD)"
"$build/bench/git_tools_bench" "$repo/memory/codebase-index/index.db" "$repo" HEAD~20
