#!/usr/bin/env bash
# One-line JavaScript bundles of many small functions (as minifiers write
# them): full index and parse-only wall time and peak RSS per bundle size.
# Usage: bench/minified.sh [WORKDIR]   (default: a fresh folder under /tmp)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build-bench}"
work="${1:-$(mktemp -d)}"
test -f "$build/build.ninja" || cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target dunvo-quarno index_parse_only >/dev/null

# name functions
for spec in "250k 4150" "1m 16000" "10m 190000"; do
  set -- $spec
  repo="$work/bundle-$1"
  rm -rf "$repo" && mkdir -p "$repo"
  python3 -c "
import sys
n = int(sys.argv[1])
sys.stdout.write(';'.join('function fn%d(a,b){var c=a+b;return c*%d+a}' % (i, i) for i in range(n)) + '\n')
" "$2" >"$repo/bundle.min.js"
  bytes=$(stat -c %s "$repo/bundle.min.js")
  full=$( { /usr/bin/time -f "wall=%es peak_rss=%MKB" "$build/dunvo-quarno" index --repo "$repo" --full >/dev/null; } 2>&1 | tail -1)
  parse=$( { /usr/bin/time -f "wall=%es peak_rss=%MKB" "$build/bench/index_parse_only" "$repo" >/dev/null; } 2>&1 | tail -1)
  symbols=$("$build/bench/index_parse_only" "$repo" | sed -n 's/.*symbols=\([0-9]*\).*/\1/p')
  echo "bundle-$1 bytes=$bytes functions=$2 symbols=$symbols | full: $full | parse-only: $parse"
done
