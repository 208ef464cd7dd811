#!/usr/bin/env python3
"""Figures of a watched server: time from a write to the answer that shows it,
and the CPU an idle watched server uses.

Usage: bench/watch_latency.py [--binary PATH] [--files N] [--rounds N] [--idle S] [REPO]

Without REPO a tree of N Python modules (default 2000) is generated under a
temporary directory. The server is started on it with its default store, left
to finish its start-up index, then each round appends a function to one file
and asks search_symbols until the function is found; a deletion, a rename and
a burst rewriting half the tree are timed the same way. Finally the server is left alone for --idle seconds
and its CPU time over that span is read from /proc.
"""
import argparse, json, os, random, shutil, statistics, subprocess, tempfile, time

here = os.path.dirname(os.path.abspath(__file__))
parser = argparse.ArgumentParser()
parser.add_argument('repo', nargs='?')
parser.add_argument('--binary', default=os.path.join(here, '..', 'build', 'dunvo-quarno'))
parser.add_argument('--files', type=int, default=2000)
parser.add_argument('--rounds', type=int, default=20)
parser.add_argument('--idle', type=float, default=30.0)
args = parser.parse_args()

made = None
repo = args.repo
if repo is None:
    made = repo = tempfile.mkdtemp(prefix='quarno-watch-bench-')
    for i in range(args.files):
        package = os.path.join(repo, f'pkg{i // 100}')
        os.makedirs(package, exist_ok=True)
        with open(os.path.join(package, f'mod{i}.py'), 'w') as out:
            for j in range(10):
                out.write(f'def fn_{i}_{j}(x):\n    return fn_{i}_{(j + 1) % 10}(x)\n\n')
    subprocess.run(['git', 'init', '-q'], cwd=repo, check=True)

server = subprocess.Popen([args.binary, 'serve', '--repo', repo], stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
next_id = 0

def call(name, arguments=None):
    global next_id
    next_id += 1
    server.stdin.write(json.dumps({'jsonrpc': '2.0', 'id': next_id, 'method': 'tools/call',
                                   'params': {'name': name, 'arguments': arguments or {}}}) + '\n')
    server.stdin.flush()
    while True:
        message = json.loads(server.stdout.readline())
        if message.get('id') == next_id:
            return json.loads(message['result']['content'][0]['text'])

def until(probe, accept, limit=30.0):
    start = time.monotonic()
    while time.monotonic() - start < limit:
        if accept(probe()):
            return time.monotonic() - start
        time.sleep(0.01)
    return float('nan')

def cpu_seconds():
    with open(f'/proc/{server.pid}/stat') as stat:
        fields = stat.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')

try:
    server.stdin.write(json.dumps({'jsonrpc': '2.0', 'id': 0, 'method': 'initialize',
                                   'params': {'protocolVersion': '2025-06-18', 'capabilities': {}}}) + '\n')
    server.stdin.flush()
    server.stdout.readline()
    start = time.monotonic()
    until(lambda: call('index_status'), lambda a: a['status'] == 'ready', 600)
    status = call('index_status')
    print(f"start-up index: {status['files_indexed']} files, {status['symbols_indexed']} symbols "
          f"in {time.monotonic() - start:.2f} s")

    sources = []
    for root, dirs, files in os.walk(repo):
        dirs[:] = [d for d in dirs if d not in ('.git', 'memory', 'node_modules')]
        sources += [os.path.join(root, f) for f in files if f.endswith('.py')]
    random.seed(7)
    latencies = []
    for round_number in range(args.rounds):
        name = f'bench_added_{round_number}_{int(time.time())}'
        with open(random.choice(sources), 'a') as out:
            out.write(f'\n\ndef {name}():\n    return 1\n')
        latencies.append(until(lambda: call('search_symbols', {'query': name}),
                               lambda a: a['total_count'] == 1))
        time.sleep(0.3)
    print(f"append -> found, {len(latencies)} rounds: median {statistics.median(latencies):.3f} s, "
          f"max {max(latencies):.3f} s")

    victim, renamed = random.sample(sources, 2)
    rel = lambda p: os.path.relpath(p, repo)
    os.remove(victim)
    gone = until(lambda: call('get_file_symbols', {'path': rel(victim)}), lambda a: 'error' in a)
    os.rename(renamed, renamed + '.moved.py')
    moved = until(lambda: call('get_file_symbols', {'path': rel(renamed) + '.moved.py'}),
                  lambda a: len(a.get('symbols', [])) > 0)
    print(f"delete -> gone {gone:.3f} s; rename -> new path answers {moved:.3f} s")

    # A checkout-sized burst: half the tree rewritten at once.
    burst = [p for p in sources if os.path.exists(p)][: len(sources) // 2]
    tag = f'burst_{int(time.time())}'
    for path in burst:
        with open(path, 'a') as out:
            out.write(f'\n\ndef {tag}_{sources.index(path)}():\n    return 1\n')
    last = f'{tag}_{sources.index(burst[-1])}'
    took = until(lambda: call('search_symbols', {'query': last}), lambda a: a['total_count'] == 1, 120)
    print(f"burst of {len(burst)} rewritten files -> last one found {took:.3f} s")

    time.sleep(2)
    before, wall = cpu_seconds(), time.monotonic()
    time.sleep(args.idle)
    used, span = cpu_seconds() - before, time.monotonic() - wall
    print(f"idle watched server: {used:.2f} s CPU over {span:.0f} s ({100 * used / span:.3f} %)")
finally:
    server.stdin.close()
    server.wait()
    if made:
        shutil.rmtree(made, ignore_errors=True)
