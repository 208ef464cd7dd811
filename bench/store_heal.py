#!/usr/bin/env python3
"""Time from damage to a whole store, for each kind of damage, on one tree.

Usage: bench/store_heal.py [--binary PATH] [--rounds N] REPO

REPO is a copy of the tree (e.g. /tmp/bench/sympy: the script writes its
store into REPO/memory). The script builds the store once with `index
--full` and keeps a copy of it; each case starts from that copy, damages it
and measures:
  index   the `index` command run on the damaged store, from its start to its
          exit (it sets the store aside and makes it anew);
  serve   a server: from its start on the damaged store (or, for damage done
          while it serves, from the damage) until index_status says "ready"
          with the counts of the whole store; a page of garbage is met by
          the searches the script makes.
Damage kinds: the file cut to half its size; a page of garbage in an index of
the symbols table; the edges table dropped; a column of symbols dropped; the
store removed while served; its -wal and -shm files removed while served.
"""
import argparse, os, shutil, sqlite3, subprocess, sys, time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, 'links_truth'))
from mcp_stdio import McpServer  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument('repo')
parser.add_argument('--binary', default=os.path.join(here, '..', 'build', 'dunvo-quarno'))
parser.add_argument('--rounds', type=int, default=1)
args = parser.parse_args()
repo = os.path.abspath(args.repo)
store_dir = os.path.join(repo, 'memory', 'codebase-index')
db = os.path.join(store_dir, 'index.db')
good = os.path.join(os.path.dirname(repo), os.path.basename(repo) + '-good-index.db')


def sql(statement):
    connection = sqlite3.connect(db)
    connection.execute(statement)
    connection.commit()
    connection.close()


def garbage_page():
    connection = sqlite3.connect(db)
    connection.execute('PRAGMA wal_checkpoint(TRUNCATE)')
    pages = [row[0] for row in connection.execute(
        "SELECT pageno FROM dbstat WHERE name = 'idx_symbols_name_rank' AND pagetype = 'leaf' ORDER BY pageno")]
    size = connection.execute('PRAGMA page_size').fetchone()[0]
    connection.close()
    with open(db, 'r+b') as out:
        out.seek((pages[len(pages) // 2] - 1) * size)
        out.write(bytes((i * 37 + 11) % 256 for i in range(size)))


def truncate():
    sqlite3.connect(db).execute('PRAGMA wal_checkpoint(TRUNCATE)').close()
    os.truncate(db, os.path.getsize(db) // 2)


def remove_store():
    shutil.rmtree(os.path.join(repo, 'memory'))


def remove_side_files():
    for suffix in ('-wal', '-shm'):
        if os.path.exists(db + suffix):
            os.remove(db + suffix)


# (name, damage, done while served: else done before the command or server starts)
CASES = [
    ('cut to half', truncate, False),
    ('garbage index page', garbage_page, False),
    ('edges table dropped', lambda: sql('DROP TABLE edges'), False),
    ('column dropped', lambda: sql('ALTER TABLE symbols DROP COLUMN docstring'), False),
    ('store removed', remove_store, True),
    ('-wal/-shm removed', remove_side_files, True),
]


def fresh_copy():
    shutil.rmtree(os.path.join(repo, 'memory'), ignore_errors=True)
    os.makedirs(store_dir)
    shutil.copy(good, db)


def time_index(damage):
    fresh_copy()
    damage()
    start = time.monotonic()
    run = subprocess.run([args.binary, 'index', '--repo', repo], capture_output=True, text=True)
    seconds = time.monotonic() - start
    if run.returncode != 0:
        raise SystemExit(f'index failed: {run.stderr}')
    return seconds


def time_serve(damage, whole, while_served):
    """Seconds from the damage (or from the start of a server on a store
    damaged before) until index_status says "ready" with the whole store."""
    fresh_copy()
    if not while_served:
        damage()
    start = time.monotonic()
    server = McpServer(args.binary, repo)
    try:
        if while_served:
            while server.call('index_status', {})['status'] != 'ready':
                time.sleep(0.05)
            start = time.monotonic()
            damage()
        # A page of garbage is met by a query: searches over the names.
        for query in ('a', 'e', 's', 'x', 'get'):
            server.call('search_symbols', {'query': query, 'limit': 50})
        # Damage done while served is noticed by the server's look at the
        # files; the store is whole again once its files are back.
        back = {'store removed': db, '-wal/-shm removed': db + '-wal'}
        while True:
            status = server.call('index_status', {})
            counts = (status['files_indexed'], status['symbols_indexed'])
            if status['status'] == 'ready' and counts == whole and all(
                    os.path.exists(path) for path in back.values()):
                break
            if time.monotonic() - start > 600:
                raise SystemExit(f'no whole store after 600 s: {status}')
            time.sleep(0.05)
        return time.monotonic() - start
    finally:
        server.close()


def main():
    shutil.rmtree(os.path.join(repo, 'memory'), ignore_errors=True)
    start = time.monotonic()
    subprocess.run([args.binary, 'index', '--repo', repo, '--full'], check=True, capture_output=True)
    full = time.monotonic() - start
    shutil.copy(db, good)
    server = McpServer(args.binary, repo)
    status = server.call('index_status', {})
    server.close()
    whole = (status['files_indexed'], status['symbols_indexed'])
    print(f'{repo}: {whole[0]} files, {whole[1]} symbols; full index {full:.1f} s')
    print(f'{"damage":22} {"index (s)":>10} {"serve (s)":>10}')
    for name, damage, served_only in CASES:
        index_times = [] if served_only else [time_index(damage) for _ in range(args.rounds)]
        serve_times = [time_serve(damage, whole, served_only) for _ in range(args.rounds)]
        index_text = f'{min(index_times):10.2f}' if index_times else f'{"-":>10}'
        print(f'{name:22} {index_text} {min(serve_times):10.2f}', flush=True)
    os.remove(good)


main()
