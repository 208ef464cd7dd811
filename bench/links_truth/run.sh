#!/usr/bin/env bash
# Call-link truth for one tree, or for every preset tree.
#   bench/links_truth/run.sh TREE BINARY [--seed N] [--call-kinds K1,K2] [--keep]
# TREE: a preset (flask, sympy, rxjs, poetry, trpc, mocha, gostd, gomore, jdk, jutil), all, or a path
# to a Python, TypeScript, JavaScript, Go or Java tree.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tree="${1:?usage: run.sh TREE|all BINARY [options]}"
binary="${2:?usage: run.sh TREE|all BINARY [options]}"
shift 2
test -d "$here/node_modules/typescript" || (cd "$here" && npm ci --ignore-scripts --silent)
if [ "$tree" = all ]; then
  for t in flask sympy rxjs poetry trpc mocha gostd gomore jdk jutil; do /usr/bin/python3 "$here/links_truth.py" "$t" "$binary" "$@"; echo; done
else
  exec /usr/bin/python3 "$here/links_truth.py" "$tree" "$binary" "$@"
fi
