#!/usr/bin/env bash
# Parse-only throughput of the syntax engine. Usage: bench/parse_bench.sh [dir] [threads...]
# Default dir: this machine's Python standard library.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build-bench}"
dir="${1:-$(python3 -c 'import sysconfig; print(sysconfig.get_paths()["stdlib"])')}"
shift || true
test -f "$build/build.ninja" || cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target parse_bench >/dev/null
"$build/bench/parse_bench" "$dir" "$@"
