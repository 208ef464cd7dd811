#!/usr/bin/env python3
"""What a client reads of a store that stops taking writes: the disk filled
during a first build.

Usage: bench/store_failures.py --dir DIR [--binary PATH] [--tree TREE]

DIR must lie on a small file system of its own, e.g.
    mount -t tmpfs -o size=60m tmpfs DIR
TREE (poetry by default) is copied into DIR and `serve` builds its store
there. Once the build is under way, a file fills what is left of the file
system; index_status is read every 100 ms from then on. Prints each change
of what it says, with the time since the disk filled, until the status is
"error" (or 60 s pass). The filler and the copy are removed at the end.
"""
import argparse, json, os, shutil, subprocess, time

here = os.path.dirname(os.path.abspath(__file__))
parser = argparse.ArgumentParser()
parser.add_argument('--binary', default=os.path.join(here, '..', 'build', 'dunvo-quarno'))
parser.add_argument('--dir', required=True)
parser.add_argument('--tree', default='/work/trees/poetry')
args = parser.parse_args()

tree = os.path.join(args.dir, 'tree')
filler = os.path.join(args.dir, 'filler')
shutil.copytree(args.tree, tree, symlinks=True)
proc = subprocess.Popen([args.binary, 'serve', '--repo', tree, '--no-watch'], stdin=subprocess.PIPE,
                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
ident = 0


def status():
    global ident
    ident += 1
    message = dict(jsonrpc='2.0', id=ident, method='tools/call', params=dict(name='index_status', arguments={}))
    proc.stdin.write((json.dumps(message) + '\n').encode())
    proc.stdin.flush()
    return json.loads(json.loads(proc.stdout.readline())['result']['content'][0]['text'])


try:
    proc.stdin.write(b'{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{}}}\n')
    proc.stdin.flush()
    proc.stdout.readline()
    while True:
        s = status()
        if s['status'] != 'indexing' or s['progress'] > 5:
            break
        time.sleep(0.05)
    print('build under way: %s %d%%, %d files stored' % (s['status'], s['progress'], s['files_indexed']))
    with open(filler, 'wb') as f:
        try:
            while True:
                f.write(b'\0' * (1 << 20))
                f.flush()
        except OSError as e:
            print('disk full: %s' % e.strerror)
    full = time.monotonic()
    shown = None
    while time.monotonic() - full < 60:
        s = status()
        seen = (s['status'], s['progress'], s.get('hint'))
        if seen != shown:
            print('%5.1f s  status %s, progress %d, files %d, errors %d, hint %s' % (
                time.monotonic() - full, s['status'], s['progress'], s['files_indexed'], s['errors_count'],
                json.dumps(s.get('hint'))))
            shown = seen
        if s['status'] == 'error':
            break
        time.sleep(0.1)
finally:
    proc.kill()
    proc.wait()
    if os.path.exists(filler):
        os.remove(filler)
    shutil.rmtree(tree)
