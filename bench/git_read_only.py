#!/usr/bin/env python3
"""Whether the git-reading tools leave a repository as it was, and answer
about it alone, whatever the server's environment says.

Usage: bench/git_read_only.py [--binary PATH] [--repo DIR]

DIR (a git work tree, poetry by default) is copied; in the copy a few
tracked files are touched (their content unchanged) and one is edited. Then
`serve` runs twice: once as it is, once with GIT_DIR, GIT_WORK_TREE,
GIT_INDEX_FILE and GIT_TRACE2 pointing at a second copy. For each
git-reading tool, a checksum of every file under both copies' .git before
and after the call, and the files the delta pack calls changed.
"""
import argparse, hashlib, json, os, shutil, subprocess, sys, tempfile, time

here = os.path.dirname(os.path.abspath(__file__))
parser = argparse.ArgumentParser()
parser.add_argument('--binary', default=os.path.join(here, '..', 'build', 'dunvo-quarno'))
parser.add_argument('--repo', default='/work/trees/poetry')
args = parser.parse_args()

TOOLS = [
    ('index_status', {}),
    ('get_recent_changes', {'since': '10y', 'limit': 5}),
    ('get_hotspots', {'since': '10y', 'limit': 5}),
    ('get_branch_diff', {'base_branch': 'HEAD~3'}),
    ('build_delta_context_pack', {}),
    ('get_recommended_tests', {}),
    ('build_context_pack', {'task': 'fix the lock file'}),
]


def checksum(git_dir):
    digest = hashlib.sha256()
    for folder, _, names in sorted(os.walk(git_dir)):
        for name in sorted(names):
            path = os.path.join(folder, name)
            digest.update(path.encode())
            with open(path, 'rb') as f:
                digest.update(f.read())
    return digest.hexdigest()[:12]


def call(proc, ident, name, arguments):
    proc.stdin.write((json.dumps(dict(jsonrpc='2.0', id=ident, method='tools/call',
                                      params=dict(name=name, arguments=arguments))) + '\n').encode())
    proc.stdin.flush()
    return json.loads(json.loads(proc.stdout.readline())['result']['content'][0]['text'])


work = tempfile.mkdtemp(prefix='quarno-git-read-')
repo = os.path.join(work, 'repo')
other = os.path.join(work, 'other')
shutil.copytree(args.repo, repo, symlinks=True)
shutil.copytree(args.repo, other, symlinks=True)
tracked = subprocess.run(['git', 'ls-files', '*.py'], cwd=repo, capture_output=True, text=True).stdout.split()
later = time.time() + 60
for path in tracked[:5]:
    os.utime(os.path.join(repo, path), (later, later))
with open(os.path.join(repo, tracked[5]), 'a') as f:
    f.write('\n# edited\n')
subprocess.run([args.binary, 'index', '--repo', repo], capture_output=True)
trace = os.path.join(work, 'trace')
for label, extra in (('plain environment', {}),
                     ('GIT_DIR, GIT_WORK_TREE, GIT_INDEX_FILE, GIT_TRACE2 set to another copy',
                      dict(GIT_DIR=os.path.join(other, '.git'), GIT_WORK_TREE=other,
                           GIT_INDEX_FILE=os.path.join(other, '.git', 'index'), GIT_TRACE2=trace))):
    print('%s (touched: %s; edited: %s)' % (label, ', '.join(tracked[:5]), tracked[5]))
    proc = subprocess.Popen([args.binary, 'serve', '--repo', repo, '--no-watch'], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=dict(os.environ, **extra))
    proc.stdin.write(b'{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{}}}\n')
    proc.stdin.flush()
    proc.stdout.readline()
    for n, (name, arguments) in enumerate(TOOLS):
        before = checksum(os.path.join(repo, '.git')), checksum(os.path.join(other, '.git'))
        answer = call(proc, n + 1, name, arguments)
        after = checksum(os.path.join(repo, '.git')), checksum(os.path.join(other, '.git'))
        note = answer.get('error', '')
        if name == 'build_delta_context_pack' and not note:
            note = 'changed: ' + ', '.join(sorted(f['path'] for f in answer.get('affected_files', [])))
        if name == 'index_status':
            note = 'branch %s' % answer.get('branch')
        print('  %-26s .git %s -> %s %s; other .git %s -> %s %s; %s' % (
            name, before[0], after[0], 'same' if before[0] == after[0] else 'CHANGED',
            before[1], after[1], 'same' if before[1] == after[1] else 'CHANGED', note[:160]))
    proc.stdin.close()
    proc.wait()
    print('  trace file written: %s' % os.path.exists(trace))
shutil.rmtree(work)
