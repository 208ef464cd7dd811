"""get_dead_code on a whole tree, judged by grep, under several seeds.

Usage: dead_code_sample.py TREE BINARY [--seeds 24,7,99] [--keep]

Copies TREE's code files (as links_truth.py does for a path) to a fresh
folder, indexes the copy with BINARY and, for each seed, draws 30 of the
reported symbols and judges each by a grep for its name over the copy (see
tool_checks.check_dead_code: `unused` is found nowhere outside its own
definition). No call truth is built, so a large tree costs only its index.
"""

import argparse
import os
import shutil
import sys
import tempfile

from index_store import IndexStore
from links_truth import WORK, copy_tree, index_copy, path_preset, select_files
from mcp_stdio import McpServer
from tool_checks import check_dead_code


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("tree")
    parser.add_argument("binary")
    parser.add_argument("--seeds", default="24,7,99", help="comma-separated seeds of the samples")
    parser.add_argument("--keep", action="store_true", help="keep the indexed copy and print where it is")
    args = parser.parse_args()
    preset = path_preset(os.path.abspath(args.tree))
    os.makedirs(WORK, exist_ok=True)
    run_dir = tempfile.mkdtemp(prefix="dead-", dir=WORK)
    copy = os.path.join(run_dir, os.path.basename(preset.tree))
    try:
        files = select_files(preset)
        copy_tree(preset.tree, files, copy)
        seconds = index_copy(os.path.abspath(args.binary), copy)
        print(f"== {preset.tree}: {len(files)} files, indexed in {seconds:.1f}s by {args.binary}", flush=True)
        store = IndexStore(os.path.join(copy, "memory", "codebase-index", "index.db"))
        server = McpServer(os.path.abspath(args.binary), copy)
        try:
            for seed in (int(s) for s in args.seeds.split(",")):
                print(f"-- seed {seed}", flush=True)
                check_dead_code(server, store, copy, seed, lambda line: print(line, flush=True))
        finally:
            server.close()
    finally:
        if args.keep:
            print(f"indexed copy kept in {copy}", file=sys.stderr)
        else:
            shutil.rmtree(run_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
