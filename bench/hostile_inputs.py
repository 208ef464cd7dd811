#!/usr/bin/env python3
"""Figures of hostile inputs: a .gitignore line that makes a backtracking
matcher take exponential time, a very deep tree, 100,000 changed files, and
files nested deep.

Usage: bench/hostile_inputs.py [--binary PATH] [--parse-only PATH] [--levels N ...]
                                [--parts 1 2 3 4] [--nested NAME ...] [--scales 1 2 4]

1. .gitignore: `index --full` of a generated tree of 400 Python files seven
   folders deep, outside git (the directory walk applies the root .gitignore),
   inside git with the files untracked, and inside git with the files
   committed before the ignore file came; once without an ignore file and
   once with "**/" repeated 18 and 30 times before "*ab"; index_parse_only on
   the same tree, in the same run, as the baseline.
2. Deep tree: a git repository whose only file lies N folders deep; the time
   from starting `serve` to the answer of initialize, to a ping answered after
   it, and from SIGTERM to the process's end.
3. 100,000 changed files: get_recommended_tests over a served repository
   with 50,000 distinct names each given twice.
4. Nested files: `index --full` of a repository whose one file nests N deep
   (Markdown block quotes on one line and lists, YAML block mappings and
   flow maps, JSON objects, TOML inline tables, JavaScript objects and
   functions, XML elements, SQL parentheses), at each scale of N; peak
   resident memory and wall time of the run, its exit status, and the
   file's size. Time and memory should grow in proportion to the size.
   On a shared machine the processor time (user and system) is the figure
   to compare; the wall time also counts the waits for a processor.
"""
import argparse, json, os, select, signal, subprocess, tempfile, time

here = os.path.dirname(os.path.abspath(__file__))
parser = argparse.ArgumentParser()
parser.add_argument('--binary', default=os.path.join(here, '..', 'build', 'dunvo-quarno'))
parser.add_argument('--parse-only', default=os.path.join(here, '..', 'build', 'bench', 'index_parse_only'))
parser.add_argument('--levels', type=int, nargs='*', default=[1000, 3000])
parser.add_argument('--timeout', type=float, default=120.0, help='give up on one measurement after this')
parser.add_argument('--parts', type=int, nargs='*', default=[1, 2, 3, 4], help='which figures to take')
parser.add_argument('--nested', nargs='*', help='part 4: only these cases')
parser.add_argument('--scales', type=int, nargs='*', default=[1, 2, 4], help='part 4: multiples of each depth')
args = parser.parse_args()
work = tempfile.mkdtemp(prefix='quarno-hostile-bench-')


def timed(command, **kwargs):
    start = time.monotonic()
    # A session of its own: at the time-out the whole group goes, not only a
    # wrapper such as /usr/bin/time, whose child would run on.
    proc = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True, **kwargs)
    try:
        code = proc.wait(timeout=args.timeout)
        return time.monotonic() - start, code
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        return None, None


def shown(seconds):
    return 'over %.0f s (stopped)' % args.timeout if seconds is None else '%.2f s' % seconds


def make_tree(root, with_git, committed=False):
    for i in range(400):
        folder = os.path.join(root, 'a%d' % (i % 4), 'b%d' % (i % 7), 'c%d' % (i % 5), 'd', 'e', 'f', 'g')
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, 'mod%d.py' % i), 'w') as out:
            out.write('def fn_%d(x):\n    return x + 1\n' % i)
    if with_git:
        subprocess.run(['git', 'init', '-q'], cwd=root, check=True)
    if committed:
        subprocess.run(['git', 'add', '-A'], cwd=root, check=True)
        subprocess.run(['git', '-c', 'user.name=bench', '-c', 'user.email=bench@localhost', 'commit',
                        '-qm', 'tree'], cwd=root, check=True)


if 1 in args.parts:
    print('1. .gitignore')
    for mode in ('no git', 'untracked', 'committed'):
        for repeats in (0, 18, 30):
            root = os.path.join(work, 'ignore-%s-%d' % (mode.replace(' ', '-'), repeats))
            make_tree(root, mode != 'no git', mode == 'committed')
            if repeats:
                with open(os.path.join(root, '.gitignore'), 'w') as out:
                    out.write('**/' * repeats + '*ab\n')
            base, _ = timed([args.parse_only, root])
            seconds, code = timed([args.binary, 'index', '--repo', root, '--full'])
            print('   %-9s "**/" x %-2d  index %s (exit %s), parse-only %s' % (
                mode, repeats, shown(seconds), code, shown(base)))


class Server:
    def __init__(self, repo):
        self.proc = subprocess.Popen([args.binary, 'serve', '--repo', repo], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.next = 0
        self.buffer = b''

    def request(self, method, params=None):
        """The answer, or None when none came within the time-out."""
        self.next += 1
        self.proc.stdin.write((json.dumps({'jsonrpc': '2.0', 'id': self.next, 'method': method,
                                           'params': params or {}}) + '\n').encode())
        self.proc.stdin.flush()
        deadline = time.monotonic() + args.timeout
        while True:
            while b'\n' not in self.buffer:
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([self.proc.stdout], [], [], left)[0]:
                    return None
                chunk = os.read(self.proc.stdout.fileno(), 1 << 20)
                if not chunk:
                    return None
                self.buffer += chunk
            line, self.buffer = self.buffer.split(b'\n', 1)
            answer = json.loads(line)
            if answer.get('id') == self.next:
                return answer

    def call(self, name, arguments=None):
        answer = self.request('tools/call', {'name': name, 'arguments': arguments or {}})
        return json.loads(answer['result']['content'][0]['text'])

    def ready(self):
        while self.call('index_status')['status'] == 'indexing':
            time.sleep(0.05)


if 2 in args.parts:
    print('2. Deep tree')
    for levels in args.levels:
        root = os.path.join(work, 'deep-%d' % levels)
        os.makedirs(root)
        # Made level by level from an open directory: the whole path may be
        # longer than a path given to a system call can be.
        fd = os.open(root, os.O_RDONLY)
        for _ in range(levels):
            os.mkdir('d', dir_fd=fd)
            inner = os.open('d', os.O_RDONLY, dir_fd=fd)
            os.close(fd)
            fd = inner
        leaf = os.open('leaf.py', os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
        os.write(leaf, b'def leaf():\n    return 1\n')
        os.close(leaf)
        os.close(fd)
        subprocess.run(['git', 'init', '-q'], cwd=root, check=True)
        start = time.monotonic()
        server = Server(root)
        initialized = pinged = None
        if server.request('initialize', {'protocolVersion': '2025-06-18', 'capabilities': {}}):
            initialized = time.monotonic() - start
            if server.request('ping'):
                pinged = time.monotonic() - start
        stop = time.monotonic()
        server.proc.send_signal(signal.SIGTERM)
        try:
            server.proc.wait(timeout=args.timeout)
            ended = time.monotonic() - stop
        except subprocess.TimeoutExpired:
            server.proc.kill()
            ended = None
        print('   %d levels: initialize answered after %s, ping after %s; SIGTERM to exit %s' % (
            levels, shown(initialized), shown(pinged), shown(ended)))

if 3 in args.parts:
    print('3. 100,000 changed files')
    root = os.path.join(work, 'changed')
    make_tree(root, True)
    server = Server(root)
    server.request('initialize', {'protocolVersion': '2025-06-18', 'capabilities': {}})
    server.ready()
    names = ['gen/file_%d.py' % i for i in range(50000)]
    for include_transitive in (False, True):
        start = time.monotonic()
        answer = server.call('get_recommended_tests', {'changed_files': names + names,
                                                       'include_transitive': include_transitive})
        print('   include_transitive=%s: answered in %.2f s (%d changed files kept)' % (
            include_transitive, time.monotonic() - start, len(answer.get('changed_files', []))))
    server.proc.stdin.close()
    server.proc.wait(timeout=args.timeout)


def block_mappings(n):
    return ''.join('  ' * i + 'k%d:\n' % i for i in range(n)) + '  ' * n + 'v: 1\n'


# name -> (file name, depth at scale 1, source of that depth)
NESTED = {
    'markdown-quote': ('f.md', 258, lambda n: '>' * n + ' x\n'),
    'markdown-lists': ('f.md', 400, lambda n: ''.join('  ' * i + '- item\n' for i in range(n))),
    'yaml-block': ('f.yaml', 400, block_mappings),
    'json-objects': ('f.json', 16000, lambda n: '{"a":' * n + '1' + '}' * n + '\n'),
    'yaml-flow': ('f.yaml', 16000, lambda n: 'r: ' + '{a: ' * n + '1' + '}' * n + '\n'),
    'toml-inline': ('f.toml', 16000, lambda n: 'r = ' + '{a = ' * n + '1' + '}' * n + '\n'),
    'js-objects': ('f.js', 800, lambda n: 'const x = ' + '{a: ' * n + '1' + '}' * n + ';\n'),
    'js-functions': ('f.js', 800, lambda n: ''.join('function f%d() {\n' % i for i in range(n)) + '}\n' * n),
    # A tag a line: one line of a megabyte or more would be skipped as a minified bundle.
    'xml-elements': ('f.xml', 100000, lambda n: '<a>\n' * n + 'x' + '</a>\n' * n),
    'sql-parentheses': ('f.sql', 100000, lambda n: 'SELECT ' + '(' * n + '1' + ')' * n + ';\n'),
}

if 4 in args.parts:
    print('4. Nested files (index --full; peak RSS, processor time, wall time)')
    for name, (file_name, depth, make) in NESTED.items():
        if args.nested and name not in args.nested:
            continue
        for scale in args.scales:
            root = os.path.join(work, 'nested-%s-%d' % (name, scale))
            os.makedirs(root)
            with open(os.path.join(root, file_name), 'w') as out:
                out.write(make(depth * scale))
            size = os.path.getsize(os.path.join(root, file_name))
            figures = os.path.join(work, 'time.txt')
            seconds, code = timed(['/usr/bin/time', '-o', figures, '-f', '%M %U %S', args.binary, 'index',
                                   '--repo', root, '--full'])
            peak = processor = '-'
            if seconds is not None:
                with open(figures) as handle:
                    kilobytes, user, system = handle.read().split()[-3:]
                peak = '%.0f MB' % (int(kilobytes) / 1024)
                processor = '%.2f s' % (float(user) + float(system))
            print('   %-16s x%d  %9d bytes  peak %7s  processor %8s  wall %s (exit %s)' % (
                name, scale, size, peak, processor, shown(seconds), code))
subprocess.run(['rm', '-rf', work])  # deeper than shutil recurses
