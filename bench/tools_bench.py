#!/usr/bin/env python3
"""Latency of every tool, the ones that were slow on large repositories first, over the MCP
stdio protocol, for one build of the server on one git repository.

The tree is indexed afresh by the binary under test (`index --full`), then
served with `serve --no-watch`; each call below runs --runs times in turn and
the round trip of each is timed at the client. Printed per call: the first
call (caches cold), the median and the maximum over all runs; before them,
the server's resident memory after the calls (now and at its peak). The arguments
that depend on the tree (the most-called function for analyze_impact, the
literals searched) are read from the store, so two builds on the same tree
get the same calls.

With --answers DIR, each call's first answer is written to DIR/<label>.json;
--compare DIR1 DIR2 then says, call by call, whether two builds answered the
same, the same apart from the order of lists, or differently (and where).

Give it a packed repository, as a clone from elsewhere is: `git clone
--no-local` of a tree built by ts_history_tree.py, or a py_history_tree.py
tree (which packs itself). Loose objects make every git call that reads many
of them several times slower.

The server reads the git history in the background from its start; --settle
SECONDS waits that long once the index is ready, as a client asking a while
after the start would, so the first history call shows what such a client
waits.

With --after-run PATH, once the rounds are done the server re-indexes PATH
(force_reindex, which moves the index to a new state), waits --settle
seconds once it is ready, and times each call once more: the first ask of
each answer after an indexing run, as a client editing the tree meets it.

usage: tools_bench.py REPO [--binary PATH] [--runs N] [--base REF]
                      [--answers DIR] [--only LABEL,...] [--no-index]
                      [--settle SECONDS] [--after-run PATH]
       tools_bench.py --compare DIR1 DIR2
"""
import argparse
import json
import os
import sqlite3
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "links_truth"))
from mcp_stdio import McpServer  # noqa: E402

# Keys of an answer that differ from call to call whatever the build.
VOLATILE = {"indexing_in_progress"}


def calls(base, picks):
    """(label, tool, arguments) of every timed call."""
    return [
        ("delta_pack_snippets", "build_delta_context_pack", {"base_branch": base, "include_snippets": True}),
        ("delta_pack_snippets_16k", "build_delta_context_pack",
         {"base_branch": base, "include_snippets": True, "token_budget": 16000}),
        ("delta_pack", "build_delta_context_pack", {"base_branch": base}),
        ("delta_pack_no_graph", "build_delta_context_pack", {"base_branch": base, "include_call_graph": False}),
        ("duplicates", "get_duplicate_code", {}),
        ("duplicates_strict_source", "get_duplicate_code",
         {"similarity_threshold": 0.9, "min_lines": 8, "source_only": True}),
        ("duplicates_loose_page2", "get_duplicate_code", {"similarity_threshold": 0.5, "offset": 50}),
        ("recommended_tests", "get_recommended_tests", {"base_branch": base}),
        ("recommended_tests_direct", "get_recommended_tests", {"base_branch": base, "include_transitive": False}),
        ("recommended_tests_hub", "get_recommended_tests", {"changed_files": [picks["hub"]]}),
        ("recommended_tests_hub_direct", "get_recommended_tests",
         {"changed_files": [picks["hub"]], "include_transitive": False}),
        ("tests_for_hub", "get_tests_for", {"path": picks["hub"]}),
        ("tests_for_hub_indirect", "get_tests_for", {"path": picks["hub"], "include_indirect": True}),
        ("branch_diff", "get_branch_diff", {"base_branch": base}),
        ("branch_diff_symbols", "get_branch_diff", {"base_branch": base, "include_symbols": True}),
        ("branch_diff_symbols_page2", "get_branch_diff",
         {"base_branch": base, "include_symbols": True, "offset": 50}),
        ("search_literal_common", "search_code", {"query": picks["common"]}),
        ("search_literal_rare", "search_code", {"query": picks["rare"]}),
        ("search_literal_absent", "search_code", {"query": "no such text in this tree"}),
        ("search_literal_nocase", "search_code", {"query": picks["common"].upper(), "case_sensitive": False}),
        ("search_literal_glob", "search_code", {"query": picks["common"], "file_pattern": picks["glob"]}),
        ("impact", "analyze_impact", {"fqn": picks["impact"]}),
        ("cycles_file", "find_circular_dependencies", {"level": "file"}),
        ("hotspots", "get_hotspots", {"since": "10y"}),
        ("recent_changes", "get_recent_changes", {"since": "10y"}),
        # The rest of the catalogue, so that a round calls every tool.
        ("dead_code", "get_dead_code", {}),
        ("dead_code_page3", "get_dead_code", {"offset": 100}),
        ("cycles_component", "find_circular_dependencies", {}),
        ("similar", "find_similar", {"fqn": picks["impact"]}),
        ("endpoints", "get_api_endpoints", {}),
        ("search_regex", "search_code", {"query": picks["common"] + r"\(", "is_regex": True}),
        ("status", "index_status", {}),
        ("performance_stats", "get_tool_performance_stats", {}),
        ("search_symbols", "search_symbols", {"query": picks["common"][:4]}),
        ("symbol", "get_symbol", {"fqn": picks["impact"]}),
        ("definition", "get_definition", {"name": picks["common"], "context_file": picks["file"]}),
        ("references", "get_references", {"fqn": picks["impact"]}),
        ("callers", "get_callers", {"fqn": picks["impact"], "depth": 3}),
        ("file_symbols", "get_file_symbols", {"path": picks["file"]}),
        ("file_imports", "get_file_imports", {"path": picks["file"]}),
        ("list_files", "list_files", {"include_stats": True}),
        ("components", "get_components", {}),
        ("type_hierarchy", "get_type_hierarchy", {"fqn": picks["class"]}),
        ("related_files", "get_related_files", {"path": picks["file"]}),
        ("dependencies", "get_dependencies", {}),
        ("tests_for", "get_tests_for", {"path": picks["file"]}),
        ("code_for_test", "get_code_for_test", {"path": picks["test"]}),
        ("context_pack", "build_context_pack", {"task": f"change how {picks['common']} handles errors"}),
        ("trace", "map_trace_to_symbols",
         {"trace": f'File "{picks["file"]}", line {picks["line"]}, in {picks["common"]}'}),
        ("doc_pack", "build_doc_pack", {}),
        ("store_understanding", "store_understanding",
         {"scope": "file", "target": picks["file"], "purpose": "bench", "importance": "low"}),
        ("recall_understanding", "recall_understanding", {"target": picks["file"]}),
        ("understanding_stats", "get_understanding_stats", {}),
        ("invalidate_understanding", "invalidate_understanding", {"target": "no/such/file"}),
    ]


def pick_arguments(store):
    """Tree-dependent arguments, chosen the same way on every build."""
    con = sqlite3.connect(f"file:{store}?mode=ro", uri=True)
    impact, name = con.execute(
        "SELECT s.fqn, s.name FROM edges e JOIN symbols s ON s.id = e.target_id "
        "WHERE e.kind = 'call' AND s.kind IN ('method', 'function') "
        "GROUP BY s.id ORDER BY COUNT(*) DESC, s.fqn LIMIT 1").fetchone()
    # A name that a handful of files hold: long, defined once, called a few times.
    rare = con.execute(
        "SELECT s.name FROM edges e JOIN symbols s ON s.id = e.target_id "
        "WHERE e.kind = 'call' AND length(s.name) >= 12 GROUP BY s.id "
        "HAVING COUNT(DISTINCT e.source_id) BETWEEN 2 AND 4 ORDER BY s.fqn LIMIT 1").fetchone()[0]
    # The file the most other files import: its change reaches the most tests.
    hub = con.execute(
        "SELECT f.path FROM edges e JOIN symbols s ON s.id = e.source_id JOIN symbols t ON t.id = e.target_id "
        "JOIN files f ON f.id = t.file_id WHERE e.kind = 'import' AND s.file_id != t.file_id "
        "GROUP BY t.file_id ORDER BY COUNT(DISTINCT s.file_id) DESC, f.path LIMIT 1").fetchone()[0]
    language = con.execute("SELECT language FROM files GROUP BY language ORDER BY COUNT(*) DESC").fetchone()[0]
    glob = {"python": "**/*.py", "typescript": "**/*.ts"}.get(language, "**/*")
    path, line = con.execute(
        "SELECT f.path, s.start_line FROM symbols s JOIN files f ON f.id = s.file_id WHERE s.fqn = ?",
        (impact,)).fetchone()
    # The class most used as a type, and the test file of the tree's main language holding the most symbols
    # (a data file under a test folder holds many keys but no test).
    klass = con.execute(
        "SELECT s.fqn FROM edges e JOIN symbols s ON s.id = e.target_id WHERE e.kind = 'type' AND s.kind IN ('class', 'interface') "
        "GROUP BY s.id ORDER BY COUNT(*) DESC, s.fqn LIMIT 1").fetchone()
    test = con.execute(
        "SELECT f.path FROM files f JOIN symbols s ON s.file_id = f.id WHERE f.path LIKE '%test%' AND f.language = ? "
        "GROUP BY f.id ORDER BY COUNT(*) DESC, f.path LIMIT 1", (language,)).fetchone()
    return {"impact": impact, "common": name, "rare": rare, "glob": glob, "file": path, "line": line,
            "class": klass[0] if klass else impact, "test": test[0] if test else path, "hub": hub}


def resident_memory(pid):
    """The server's resident memory now (of it, what the program holds and what
    maps the store's file) and at its peak, from /proc."""
    fields = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    # Each store connection maps the file on its own, and a page two of them
    # touched counts twice.
    store_kb, store_maps, mapping = 0, 0, ""
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            parts = line.split()
            if len(parts) >= 5 and "-" in parts[0] and ":" in parts[3]:
                mapping = parts[5] if len(parts) > 5 else ""
                store_maps += mapping.endswith("index.db")
            elif parts and parts[0] == "Rss:" and mapping.endswith("index.db"):
                store_kb += int(parts[1])
    return (f"VmRSS {fields.get('VmRSS')} (RssAnon {fields.get('RssAnon')}, RssFile {fields.get('RssFile')}, "
            f"of it the store {store_kb} kB in {store_maps} mappings), VmHWM {fields.get('VmHWM')}")


def without_volatile(value):
    if isinstance(value, dict):
        return {k: without_volatile(v) for k, v in value.items() if k not in VOLATILE}
    if isinstance(value, list):
        return [without_volatile(v) for v in value]
    return value


def sorted_lists(value):
    """The answer with every list in a canonical order."""
    if isinstance(value, dict):
        return {k: sorted_lists(v) for k, v in value.items()}
    if isinstance(value, list):
        return sorted((sorted_lists(v) for v in value), key=lambda v: json.dumps(v, sort_keys=True))
    return value


def first_difference(a, b, where="$"):
    if type(a) is not type(b):
        return f"{where}: {json.dumps(a)[:120]} vs {json.dumps(b)[:120]}"
    if isinstance(a, dict):
        for k in list(a) + [k for k in b if k not in a]:
            if k not in a or k not in b:
                return f"{where}.{k}: only in {'second' if k in b else 'first'}"
            found = first_difference(a[k], b[k], f"{where}.{k}")
            if found:
                return found
        return None
    if isinstance(a, list):
        for i, (x, y) in enumerate(zip(a, b)):
            found = first_difference(x, y, f"{where}[{i}]")
            if found:
                return found
        return None if len(a) == len(b) else f"{where}: {len(a)} vs {len(b)} items"
    return None if a == b else f"{where}: {json.dumps(a)[:120]} vs {json.dumps(b)[:120]}"


def compare(first_dir, second_dir):
    names = sorted(set(os.listdir(first_dir)) | set(os.listdir(second_dir)))
    for name in names:
        paths = [os.path.join(d, name) for d in (first_dir, second_dir)]
        if not all(os.path.exists(p) for p in paths):
            print(f"{name[:-5]:30} only in one")
            continue
        a, b = (without_volatile(json.load(open(p))) for p in paths)
        if a == b:
            verdict = "same"
        elif sorted_lists(a) == sorted_lists(b):
            verdict = "same apart from order"
        else:
            verdict = "DIFFERENT " + first_difference(a, b)
        print(f"{name[:-5]:30} {verdict}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("repo", nargs="?")
    parser.add_argument("--binary", default=os.path.join(here, "..", "build", "dunvo-quarno"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--base", default="HEAD~200")
    parser.add_argument("--answers")
    parser.add_argument("--only")
    parser.add_argument("--no-index", action="store_true")
    parser.add_argument("--settle", type=float, default=0)
    parser.add_argument("--compare", nargs=2, metavar="DIR")
    parser.add_argument("--after-run")
    args = parser.parse_args()
    if args.compare:
        compare(*args.compare)
        return
    if not args.repo:
        parser.error("REPO is needed")
    repo = os.path.abspath(args.repo)
    store = os.path.join(repo, "memory", "codebase-index", "index.db")
    if not args.no_index:
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(store + suffix):
                os.remove(store + suffix)
        start = time.monotonic()
        subprocess.run([args.binary, "index", "--repo", repo, "--full"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        print(f"full index: {time.monotonic() - start:.2f} s")
    picks = pick_arguments(store)
    print("arguments: " + ", ".join(f"{k}={v}" for k, v in picks.items()) + f", base={args.base}")
    chosen = calls(args.base, picks)
    if args.only:
        wanted = set(args.only.split(","))
        chosen = [c for c in chosen if c[0] in wanted]
    if args.answers:
        os.makedirs(args.answers, exist_ok=True)

    server = McpServer(args.binary, repo)

    def settle():
        while server.call("index_status", {}).get("status") != "ready":
            time.sleep(0.1)
        time.sleep(args.settle)

    after_run = {}
    try:
        settle()
        times = {label: [] for label, _, _ in chosen}
        # Calls alternate, so no call always runs just after the same other one.
        for run in range(args.runs):
            for label, tool, arguments in chosen:
                start = time.monotonic()
                answer = server.call(tool, arguments)
                times[label].append(1000 * (time.monotonic() - start))
                if run == 0 and args.answers:
                    with open(os.path.join(args.answers, label + ".json"), "w") as out:
                        json.dump(answer, out, indent=1)
                if run == 0 and answer.get("error"):
                    print(f"{label}: error {answer['error']}", file=sys.stderr)
        memory = resident_memory(server.proc.pid)
        if args.after_run:
            server.call("force_reindex", {"paths": [args.after_run]})
            settle()
            for label, tool, arguments in chosen:
                start = time.monotonic()
                server.call(tool, arguments)
                after_run[label] = 1000 * (time.monotonic() - start)
    finally:
        server.close()
    print(f"server memory after the calls: {memory}")
    print(f"{'call':30} {'first ms':>9} {'median ms':>10} {'max ms':>9}" + (" after run ms" if after_run else ""))
    for label, _, _ in chosen:
        t = times[label]
        after = f" {after_run[label]:12.1f}" if label in after_run else ""
        print(f"{label:30} {t[0]:9.1f} {statistics.median(t):10.1f} {max(t):9.1f}{after}")


main()
