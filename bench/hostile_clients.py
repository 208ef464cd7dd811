#!/usr/bin/env python3
"""Memory of the server under clients that ask much: one that sends without
reading its answers, and duplicate searches one at a time and side by side.

Usage: bench/hostile_clients.py [--binary PATH] [--parts 1 2] [--repo DIR]
                                [--requests N] [--wait S]

1. A client that does not read: `serve` on a small generated repository; a
   stored note of about 1 MB, then N calls that each answer it (about 1 MB
   each) written at once and not read for S seconds; then every answer is
   read. Prints the server's peak RSS while it waited and at the end.
2. Duplicates: `serve --no-watch` on DIR (indexed before, e.g. by `index`),
   get_duplicate_code once, then four calls at once; for each, the RSS
   before, the peak (the kernel's high-water mark, reset before the call)
   and what stays after the answers, and whether the answer says it was cut
   short (bench/symbol_dense_tree.py makes a tree of millions of symbols).
"""
import argparse, json, os, select, subprocess, sys, tempfile, threading, time

here = os.path.dirname(os.path.abspath(__file__))
parser = argparse.ArgumentParser()
parser.add_argument('--binary', default=os.path.join(here, '..', 'build', 'dunvo-quarno'))
parser.add_argument('--parts', type=int, nargs='*', default=[1, 2])
parser.add_argument('--repo', help='an indexed repository for the duplicate figures')
parser.add_argument('--requests', type=int, default=400)
parser.add_argument('--wait', type=float, default=10.0, help='seconds the client does not read')
args = parser.parse_args()


def mb(pid, key):
    with open('/proc/%d/status' % pid) as status:
        for line in status:
            if line.startswith(key):
                return int(line.split()[1]) // 1024
    return 0


class Server:
    def __init__(self, repo, *extra):
        self.proc = subprocess.Popen([args.binary, 'serve', '--repo', repo, *extra], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.buffer = b''

    def send(self, message):
        self.proc.stdin.write((json.dumps(dict(jsonrpc='2.0', **message)) + '\n').encode())
        self.proc.stdin.flush()

    def receive(self):
        while b'\n' not in self.buffer:
            chunk = os.read(self.proc.stdout.fileno(), 1 << 20)
            if not chunk:
                raise EOFError('the server ended')
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b'\n', 1)
        return json.loads(line)

    def call(self, ident, name, arguments):
        self.send(dict(id=ident, method='tools/call', params=dict(name=name, arguments=arguments)))
        return self.receive()

    def start(self):
        self.send(dict(id='init', method='initialize', params=dict(protocolVersion='2025-06-18', capabilities={})))
        self.receive()
        while True:
            status = json.loads(self.call('status', 'index_status', {})['result']['content'][0]['text'])
            if status['status'] != 'indexing':
                return
            time.sleep(0.2)

    def reset_peak(self):
        with open('/proc/%d/clear_refs' % self.proc.pid, 'w') as refs:
            refs.write('5')

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait()


if 1 in args.parts:
    print('1. a client that does not read: %d answers of about 1 MB, not read for %.0f s' % (args.requests, args.wait))
    repo = tempfile.mkdtemp(prefix='quarno-clients-bench-')
    with open(os.path.join(repo, 'service.py'), 'w') as out:
        out.write('def serve():\n    return 1\n')
    server = Server(repo)
    server.start()
    server.call('store', 'store_understanding', dict(scope='file', target='service.py', purpose='p' * 1_000_000,
                                                      importance='high'))
    server.reset_peak()
    before = mb(server.proc.pid, 'VmRSS')
    # The requests are written by a thread of their own: the server may stop
    # reading them long before the last is sent.
    def write_all():
        for i in range(args.requests):
            server.send(dict(id=i, method='tools/call',
                             params=dict(name='recall_understanding', arguments=dict(target='service.py'))))
    writer = threading.Thread(target=write_all)
    writer.start()
    time.sleep(args.wait)
    waiting_peak = mb(server.proc.pid, 'VmHWM')
    answers = 0
    while answers < args.requests:
        answers += 1 if 'id' in server.receive() else 0
    writer.join()
    print('   RSS before %d MB; peak while unread %d MB; peak overall %d MB; %d answers read' % (
        before, waiting_peak, mb(server.proc.pid, 'VmHWM'), answers))
    server.stop()

if 2 in args.parts:
    if not args.repo:
        sys.exit('part 2 needs --repo: an indexed repository')
    print('2. duplicates on %s' % args.repo)
    server = Server(args.repo, '--no-watch')
    server.start()
    for calls in (1, 4, 1):
        server.reset_peak()
        before = mb(server.proc.pid, 'VmRSS')
        # The kernel keeps no peak of anonymous memory alone (the store's
        # mapped pages count in RSS): it is sampled.
        anon = [mb(server.proc.pid, 'RssAnon')]
        sampling = threading.Event()

        def sample_anon():
            while not sampling.wait(0.05):
                anon.append(mb(server.proc.pid, 'RssAnon'))
        sampler = threading.Thread(target=sample_anon)
        sampler.start()
        start = time.monotonic()
        for i in range(calls):
            server.send(dict(id=i, method='tools/call', params=dict(name='get_duplicate_code', arguments={})))
        totals = []
        for _ in range(calls):
            answer = json.loads(server.receive()['result']['content'][0]['text'])
            totals.append(answer.get('total_count'))
        sampling.set()
        sampler.join()
        print('   %d call(s) at once: RSS before %d MB, peak %d MB (anonymous %d MB before, %d MB at most), '
              'after %d MB; %.1f s; groups %s' % (
                  calls, before, mb(server.proc.pid, 'VmHWM'), anon[0], max(anon), mb(server.proc.pid, 'VmRSS'),
                  time.monotonic() - start, totals))
        # What a client is told of an answer cut short.
        print('   last answer: truncated %s, total_is_lower_bound %s, hint %s' % (
            answer.get('truncated'), answer.get('total_is_lower_bound'), json.dumps(answer.get('hint'))))
    server.stop()
