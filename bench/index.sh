#!/usr/bin/env bash
# Whole-repository indexing figures for one repository:
#   1. full index (dunvo-quarno index --full) into a fresh store,
#   2. delta index right after it (nothing changed),
#   3. parse only: the same discovery, files and parser threads, no store,
#   4. delta after a one-file edit, after an edit of a package entry
#      (__init__.py, index.ts, package-info.java, mod.rs or doc.go), and after a
#      50-file edit (a line appended to the first code files of the tree's most
#      common language; the script takes the line out again at the end).
# For each: files, symbols, edges, wall s, CPU s, files/s, MB/s, peak RSS.
#
# Usage: bench/index.sh REPO
# QUARNO_BIN=PATH measures another build of the program (parse-only stays
# this tree's).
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
bin="${QUARNO_BIN:-$build/dunvo-quarno}"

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

measure full "$bin" index --repo "$repo" --full
measure delta "$bin" index --repo "$repo"
measure parse "$build/bench/index_parse_only" "$repo"

# Edits: a line appended to the first N code files of the tree that are no
# package entries, and to the first package entry (Python files and
# __init__.py; in a tree without Python, TypeScript files and index.ts,
# Java files and package-info.java, or Rust files and mod.rs). The line defines a name, so what other
# files read of the file changes; the package entry is also edited with a
# comment, which changes no link.
# The edits go to the tree's most common of these languages (Go's own tree holds a few
# Python files, a Python tree a few TypeScript ones).
count() { (cd "$repo" && find . -path ./memory -prune -o -name "*.$1" -type f -print | wc -l); }
ext=py most="$(count py)"
for candidate in ts java rs go; do
  n="$(count "$candidate")"
  if [ "$n" -gt "$most" ]; then ext="$candidate" most="$n"; fi
done
case "$ext" in
  py) entry_name=__init__.py comment="# bench edit" code="def bench_edit(): pass" ;;
  ts) entry_name=index.ts comment="// bench edit" code="export function benchEdit() {}" ;;
  # A second top-level class in a file is Java; package-info.java is the package's entry.
  java) entry_name=package-info.java comment="// bench edit" code="class BenchEdit {}" ;;
  # A Rust module's entry is its mod.rs.
  rs) entry_name=mod.rs comment="// bench edit" code="pub fn bench_edit() {}" ;;
  # A Go package's doc.go holds its comment and is read by every importer's lookups.
  go) entry_name=doc.go comment="// bench edit" code="func BenchEdit() {}" ;;
esac
# Declaration files (.d.ts) are left out: the index reads no code in them.
mapfile -t edited < <(cd "$repo" && find . -path ./memory -prune -o -name "*.$ext" ! -name "$entry_name" ! -name '*.d.ts' \
                       -type f -print | sort | head -50)
entry="$(cd "$repo" && find . -path ./memory -prune -o -name "$entry_name" -type f -print | sort | head -1)"
restore() { for f in "${edited[@]}"; do sed -i '$ d' "$repo/$f"; done; }
append() { for f in "${edited[@]:0:$1}"; do echo "$code" >>"$repo/$f"; done; }
# Each edit is undone and the undoing indexed before the next is measured.
settle() { "$bin" index --repo "$repo" >/dev/null 2>&1; }
append 1
measure edit1 "$bin" index --repo "$repo"
sed -i '$ d' "$repo/${edited[0]}"
settle
if [ -n "$entry" ]; then
  for kind in code comment; do
    echo "${!kind}" >>"$repo/$entry"
    measure "entry_$kind" "$bin" index --repo "$repo"
    sed -i '$ d' "$repo/$entry"
    settle
  done
fi
append 50
measure edit50 "$bin" index --repo "$repo"
restore
settle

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
    printf "%-13s files=%-6d symbols=%-8s edges=%-9s wall=%.2fs cpu=%.2fs files/s=%.0f MB/s=%.2f peak_rss=%.0fMB\n",
           n, f, sy, e, w, c, fps, mbs, r / 1024 }'
}

full_line="$(cat "$out/full.out")"
delta_line="$(cat "$out/delta.out")"
# What the index holds after a run: "... the index now holds F files, S symbols, E edges".
held() { sed -n "s/.*now holds \([0-9]*\) files, \([0-9]*\) symbols, \([0-9]*\) edges.*/\\$2/p" "$out/$1.out" | head -1; }
echo "repository: $repo ($(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1048576 }') MB indexed, $workers parse workers)"
echo "full:  $full_line"
echo "delta: $delta_line"
summary full "$(held full 1)" "$(held full 2)" "$(held full 3)"
summary delta "$(held full 1)" "$(held delta 2)" "$(held delta 3)"
summary edit1 1 "$(held edit1 2)" "$(held edit1 3)"
if [ -n "$entry" ]; then
  summary entry_code 1 "$(held entry_code 2)" "$(held entry_code 3)"
  summary entry_comment 1 "$(held entry_comment 2)" "$(held entry_comment 3)"
fi
summary edit50 50 "$(held edit50 2)" "$(held edit50 3)"
summary parse "$(sed -n 's/^files=\([0-9]*\).*/\1/p' "$out/parse.out")" \
  "$(sed -n 's/.*symbols=\([0-9]*\).*/\1/p' "$out/parse.out")" "-"
