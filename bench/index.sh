#!/usr/bin/env bash
# Whole-repository indexing figures for one repository:
#   1. full index (dunvo-quarno index --full) into a fresh store,
#   2. delta index right after it (nothing changed),
#   3. parse only: the same discovery, files and parser threads, no store,
#   4. delta after a one-file edit, after an edit of a package entry
#      (__init__.py), and after a 50-file edit (a line appended to the first
#      Python files; the script takes the line out again at the end).
# For each: files, symbols, edges, wall s, CPU s, files/s, MB/s, peak RSS.
#
# Usage: bench/index.sh REPO
# The store goes where the command keeps it, REPO/memory/codebase-index/; the
# script removes only its own index files there before the full run. Run it on
# a copy (e.g. under /tmp) of the tree you measure.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build-bench}"
repo="${1:?usage: bench/index.sh REPO}"
repo="$(cd "$repo" && pwd)"

test -f "$build/build.ninja" || cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target dunvo-quarno index_parse_only >/dev/null

store="$repo/memory/codebase-index"
rm -f "$store/index.db" "$store/index.db-wal" "$store/index.db-shm" "$store/errors.jsonl"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

# Runs a command under /usr/bin/time -v; its stdout goes to $out/$1.out.
measure() {
  local name="$1"
  shift
  /usr/bin/time -v -o "$out/$name.time" "$@" >"$out/$name.out" 2>"$out/$name.err"
}
field() { grep -F "$2" "$out/$1.time" | sed 's/.*: //'; }
wall_seconds() {  # "h:mm:ss" or "m:ss.cc"
  field "$1" "Elapsed (wall clock)" | awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }'
}

measure full "$build/dunvo-quarno" index --repo "$repo" --full
measure delta "$build/dunvo-quarno" index --repo "$repo"
measure parse "$build/bench/index_parse_only" "$repo"

# Edits: a comment line appended to the first N Python files of the tree
# that are no package entries, and to the first package entry.
mapfile -t edited < <(cd "$repo" && find . -path ./memory -prune -o -name '*.py' ! -name '__init__.py' -type f -print |
                       sort | head -50)
entry="$(cd "$repo" && find . -path ./memory -prune -o -name '__init__.py' -type f -print | sort | head -1)"
restore() { for f in "${edited[@]}"; do sed -i '$ d' "$repo/$f"; done; }
append() { for f in "${edited[@]:0:$1}"; do echo "# bench edit" >>"$repo/$f"; done; }
append 1
measure edit1 "$build/dunvo-quarno" index --repo "$repo"
sed -i '$ d' "$repo/${edited[0]}"
if [ -n "$entry" ]; then
  echo "# bench edit" >>"$repo/$entry"
  measure entry1 "$build/dunvo-quarno" index --repo "$repo"
  sed -i '$ d' "$repo/$entry"
fi
append 50
measure edit50 "$build/dunvo-quarno" index --repo "$repo"
restore
measure settle "$build/dunvo-quarno" index --repo "$repo"

bytes="$(sed -n 's/.*bytes=\([0-9]*\).*/\1/p' "$out/parse.out")"
workers="$(sed -n 's/.*workers=\([0-9]*\).*/\1/p' "$out/parse.out")"
summary() {  # name files symbols edges
  local name="$1" files="$2" symbols="$3" edges="$4"
  local wall cpu rss
  wall="$(wall_seconds "$name")"
  cpu="$(awk -v u="$(field "$name" "User time")" -v s="$(field "$name" "System time")" 'BEGIN { print u + s }')"
  rss="$(field "$name" "Maximum resident set size")"
  awk -v n="$name" -v f="$files" -v sy="$symbols" -v e="$edges" -v w="$wall" -v c="$cpu" \
      -v r="$rss" -v b="$bytes" 'BEGIN {
    fps = (w > 0) ? f / w : 0; mbs = (w > 0) ? b / 1048576 / w : 0
    printf "%-6s files=%-6d symbols=%-8s edges=%-9s wall=%.2fs cpu=%.2fs files/s=%.0f MB/s=%.2f peak_rss=%.0fMB\n",
           n, f, sy, e, w, c, fps, mbs, r / 1024 }'
}

full_line="$(cat "$out/full.out")"
delta_line="$(cat "$out/delta.out")"
num() { sed -n "s/.* \([0-9]*\) $2.*/\1/p" <<<"$1" | head -1; }
echo "repository: $repo ($(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1048576 }') MB indexed, $workers parse workers)"
echo "full:  $full_line"
echo "delta: $delta_line"
summary full "$(sed -n 's/^full index: \([0-9]*\) files.*/\1/p' <<<"$full_line")" \
  "$(num "$full_line" symbols)" "$(num "$full_line" edges)"
summary delta "$(sed -n 's/^full index: \([0-9]*\) files.*/\1/p' <<<"$full_line")" \
  "$(num "$delta_line" symbols)" "$(num "$delta_line" edges)"
summary edit1 1 "$(num "$(cat "$out/edit1.out")" symbols)" "$(num "$(cat "$out/edit1.out")" edges)"
if [ -n "$entry" ]; then
  summary entry1 1 "$(num "$(cat "$out/entry1.out")" symbols)" "$(num "$(cat "$out/entry1.out")" edges)"
fi
summary edit50 50 "$(num "$(cat "$out/edit50.out")" symbols)" "$(num "$(cat "$out/edit50.out")" edges)"
summary parse "$(sed -n 's/^files=\([0-9]*\).*/\1/p' "$out/parse.out")" \
  "$(sed -n 's/.*symbols=\([0-9]*\).*/\1/p' "$out/parse.out")" "-"
