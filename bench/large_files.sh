#!/usr/bin/env bash
# Peak memory of a full index of large ordinary source files against the
# parse memory budget: 12 generated Python files of 6 MB and 24 of 5 MB
# (short lines of classes, methods and functions, not minified), each indexed
# with QUARNO_PARSE_MEMORY_BUDGET_MB at 1, 256 and 2048. Prints per case and
# budget the wall time, the peak RSS and the goal it should stay within
# (the budget plus 300 MB).
#
# Usage: bench/large_files.sh [WORKDIR]   (default: a fresh folder under /tmp)
# The runs are capped at 12 GB of address space, so a regression fails here
# instead of starving the machine.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build-bench}"
work="${1:-$(mktemp -d)}"
budgets="${BUDGETS:-1 256 2048}"
test -f "$build/build.ninja" || cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target dunvo-quarno >/dev/null

# name files megabytes
for spec in "12x6mb 12 6" "24x5mb 24 5"; do
  set -- $spec
  repo="$work/$1"
  if [ ! -d "$repo" ]; then
    python3 - "$repo" "$2" "$3" <<'EOF'
import os, sys
out, count, megabytes = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
os.makedirs(out)
target = int(megabytes * 1024 * 1024)
for f in range(count):
    parts, size, i = [], 0, 0
    while size < target:
        block = (f"class Item{f}_{i}:\n"
                 f"    def get_{f}_{i}(self, x):\n"
                 f"        y = x + {i}\n"
                 f"        return step_{f}_{i}(y)\n\n\n"
                 f"def step_{f}_{i}(a, b=1):\n"
                 f"    c = a * b\n"
                 f"    return step_{f}_{max(i - 1, 0)}(c)\n\n\n")
        parts.append(block)
        size += len(block)
        i += 1
    with open(os.path.join(out, f"big_{f:02d}.py"), "w") as fh:
        fh.write("".join(parts))
EOF
  fi
  for budget in $budgets; do
    rm -rf "$repo/memory"
    line=$( { ulimit -v 12000000
              QUARNO_PARSE_MEMORY_BUDGET_MB=$budget /usr/bin/time -f "%e %M" \
                "$build/dunvo-quarno" index --repo "$repo" --full >/dev/null; } 2>&1 | tail -1)
    read -r wall rss_kb <<<"$line"
    awk -v n="$1" -v b="$budget" -v w="$wall" -v r="$rss_kb" 'BEGIN {
      peak = r / 1024; goal = b + 300
      printf "%-7s budget=%5d MB  wall=%6.1fs  peak_rss=%5.0f MB  goal<=%5d MB  %s\n",
             n, b, w, peak, goal, (peak <= goal ? "within" : "OVER")
    }'
  done
done
