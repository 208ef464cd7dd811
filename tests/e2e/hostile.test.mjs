// A repository received from someone else, and a client that sends what it
// likes: the repository's git configuration runs nothing, a deep tree or a
// slow git holds up no answer, a cancelled call stops, and no answer line is
// larger than 1 MB.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { binary, connect, eventually, git, makeRepo, session, waitUntilReady, writeFile } from './support.mjs';

const MAX_LINE = 1024 * 1024;

const textOf = (answer) => JSON.parse(answer.result.content[0].text);

async function readyStatus(server, prefix) {
  for (let i = 0; ; i++) {
    const status = textOf(await server.call(`${prefix}${i}`, 'index_status'));
    if (status.status !== 'indexing') return status;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

test("the repository's git configuration and files start no program", async () => {
  const dir = makeRepo({ '.gitattributes': '*.py filter=evil diff=conv\n' });
  const marker = path.join(dir, '..', `${path.basename(dir)}-marker`);
  const script = path.join(dir, '.git', 'marker.sh');
  writeFileSync(script, `#!/bin/sh\necho "$0 $*" >> '${marker}'\ncat\nexit 1\n`);
  chmodSync(script, 0o755);
  git(dir, 'add', '-A');
  git(dir, 'commit', '-q', '-m', 'base');
  // A commit that claims a signature, so that showing signatures would run gpg.
  const tree = git(dir, 'rev-parse', 'HEAD^{tree}');
  const parent = git(dir, 'rev-parse', 'HEAD');
  const signed = spawnSync('git', ['hash-object', '-t', 'commit', '-w', '--stdin'], {
    cwd: dir, encoding: 'utf8',
    input: `tree ${tree}\nparent ${parent}\nauthor t <t@example.com> 1700000000 +0000\n` +
      `committer t <t@example.com> 1700000000 +0000\ngpgsig -----BEGIN PGP SIGNATURE-----\n \n iQ==\n` +
      ' -----END PGP SIGNATURE-----\n\nsigned\n',
  }).stdout.trim();
  git(dir, 'update-ref', 'HEAD', signed);
  for (const [key, value] of [['core.fsmonitor', script], ['log.showSignature', 'true'],
    ['gpg.program', script], ['diff.external', script], ['diff.conv.textconv', script],
    ['diff.conv.command', script], ['filter.evil.clean', script], ['filter.evil.process', script],
    ['core.pager', script]]) {
    git(dir, 'config', key, value);
  }
  // A program named git in the repository, found by a PATH that looks in
  // the current directory first.
  writeFile(dir, 'git', `#!/bin/sh\necho "repository git $*" >> '${marker}'\nexit 1\n`);
  chmodSync(path.join(dir, 'git'), 0o755);
  // A working-tree change, so diffs against the tree read files.
  writeFile(dir, 'src/app/service.py', '# changed\n');
  const env = { PATH: `:.:${process.env.PATH}` };
  try {
    const index = spawnSync(binary, ['index', '--repo', dir], { env: { ...process.env, ...env }, encoding: 'utf8' });
    assert.equal(index.status, 0, index.stderr);

    const { client, call } = await connect(dir, { env });
    try {
      assert.equal((await waitUntilReady(call)).status, 'ready');
      for (const [name, args] of [
        ['get_recent_changes', { since: '50y', include_symbols: true }],
        ['get_hotspots', { since: '50y' }],
        ['get_branch_diff', { base_branch: 'HEAD~1', include_symbols: true }],
        ['build_delta_context_pack', { base_branch: 'HEAD~1' }],
        ['get_recommended_tests', {}],
      ]) {
        const answer = await call(name, args);
        assert.equal(answer.error, undefined, `${name}: ${JSON.stringify(answer)}`);
      }
      assert.equal((await call('force_reindex', { paths: ['src'] })).status, 'accepted');
      await waitUntilReady(call);
      // The watcher judges the ignore rules of what changes.
      writeFile(dir, 'src/app/fresh.py', 'def fresh():\n    return 1\n');
      const found = await eventually(() => call('search_symbols', { query: 'fresh', kind: 'function' }), (a) => a.total_count === 1);
      assert.equal(found.answer.total_count, 1);
    } finally {
      await client.close();
    }
    assert.equal(existsSync(marker), false, existsSync(marker) ? String(spawnSync('cat', [marker]).stdout) : '');
  } finally {
    rmSync(dir, { recursive: true, force: true });
    rmSync(marker, { force: true });
  }
});

test('initialize is answered before a deep tree is watched, and SIGTERM ends the walk', async () => {
  const dir = makeRepo();
  let deep = dir;
  for (let i = 0; i < 1000; i++) deep = path.join(deep, 'd');
  mkdirSync(deep, { recursive: true });
  writeFileSync(path.join(deep, 'leaf.py'), 'def leaf():\n    return 1\n');
  const server = session(dir);
  try {
    const init = await server.request(1, 'initialize', { protocolVersion: '2025-06-18', capabilities: {} });
    assert.equal(init.result.serverInfo.name, 'dunvo-quarno');
    // A watch and a look at the ignore rules per level, each over a long
    // path: the walk is far from its end.
    assert.doesNotMatch(server.log(), /Watching \d+ directories/);
    assert.deepEqual((await server.request(2, 'ping')).result, {});
    assert.equal(textOf(await server.call(3, 'index_status')).branch, 'main');
    server.child.kill('SIGTERM');
    const { code } = await server.exited;
    assert.equal(code, 0);
    assert.doesNotMatch(server.log(), /Watching \d+ directories/);
  } finally {
    server.child.kill('SIGKILL');
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a slow git holds up no other answer, a cancelled call stops, and a time-out is an error', async () => {
  const dir = makeRepo();
  git(dir, 'add', '-A');
  git(dir, 'commit', '-q', '-m', 'base');
  // The server reads the current branch's history ahead on its own; a commit
  // on another branch is read by the call that asks about that branch.
  git(dir, 'checkout', '-q', '-b', 'other');
  writeFile(dir, 'other.py', 'x = 1\n');
  git(dir, 'add', '-A');
  git(dir, 'commit', '-q', '-m', 'other');
  const other = spawnSync('git', ['rev-parse', 'HEAD'], { cwd: dir, encoding: 'utf8' }).stdout.trim();
  git(dir, 'checkout', '-q', 'main');
  // A git whose reading of that commit hangs: it records its process id and sleeps.
  const shim = mkdtempSync(path.join(tmpdir(), 'quarno-git-'));
  const realGit = spawnSync('sh', ['-c', 'command -v git'], { encoding: 'utf8' }).stdout.trim();
  const pidFile = path.join(shim, 'log.pid');
  writeFileSync(path.join(shim, 'git'),
    `#!/bin/sh\nfor a in "$@"; do\n  if [ "$a" = log ]; then\n    input=$(cat)\n` +
    `    case "$input" in *${other}*) echo $$ > '${pidFile}'; exec sleep 120;; esac\n` +
    `    printf '%s\\n' "$input" | '${realGit}' "$@"; exit $?\n  fi\ndone\n` +
    `exec '${realGit}' "$@"\n`);
  chmodSync(path.join(shim, 'git'), 0o755);
  const env = { PATH: `${shim}:${process.env.PATH}` };
  const server = session(dir, env);
  try {
    await server.request('init', 'initialize', { protocolVersion: '2025-06-18', capabilities: {} });
    await readyStatus(server, 'status-');
    const slow = server.call(10, 'get_hotspots', { since: '1y', branch: 'other' });
    let settled = false;
    slow.then(() => { settled = true; });
    const started = await eventually(() => existsSync(pidFile), Boolean, 30_000);
    assert.ok(started.answer, 'git log never started');
    // Meanwhile the protocol and the other tools answer.
    assert.deepEqual((await server.request(11, 'ping')).result, {});
    assert.equal(textOf(await server.call(12, 'index_status')).status, 'ready');
    assert.ok(textOf(await server.call(13, 'search_symbols', { query: 'UserService' })).total_count >= 1);
    // Cancelled, the call's git process is stopped.
    const pid = Number(spawnSync('cat', [pidFile], { encoding: 'utf8' }).stdout);
    server.send({ method: 'notifications/cancelled', params: { requestId: 10, reason: 'test' } });
    const stopped = await eventually(() => {
      try {
        process.kill(pid, 0);
        return false;
      } catch {
        return true;
      }
    }, Boolean, 30_000);
    assert.ok(stopped.answer, 'the cancelled git process still runs');
    assert.deepEqual((await server.request(14, 'ping')).result, {});
    server.child.stdin.end();
    await server.exited;
    assert.equal(settled, false);
    assert.equal(server.lines.some((line) => JSON.parse(line).id === 10), false);
  } finally {
    server.child.kill('SIGKILL');
  }

  // Past its time-out, git's work is an error answer, never an empty success.
  const timed = session(dir, { ...env, QUARNO_GIT_TIMEOUT_S: '1' });
  try {
    await timed.request('init', 'initialize', { protocolVersion: '2025-06-18', capabilities: {} });
    await readyStatus(timed, 'status-');
    for (const [id, name] of [[20, 'get_hotspots'], [21, 'get_recent_changes']]) {
      const answer = await timed.call(id, name, { since: '1y', branch: 'other' });
      assert.equal(answer.result.isError, true, JSON.stringify(answer));
      // The commit git was at is named, with what helps.
      assert.match(textOf(answer).error, new RegExp(`^git log did not finish within 1 s \\(QUARNO_GIT_TIMEOUT_S\\): ` +
        `it was reading commit ${other.slice(0, 12)} of \\d{4}-\\d\\d-\\d\\d, which changes 1 file; ` +
        'a larger QUARNO_GIT_TIMEOUT_S lets git finish it, and a period that starts after'));
    }
  } finally {
    timed.child.kill('SIGKILL');
    rmSync(dir, { recursive: true, force: true });
    rmSync(shim, { recursive: true, force: true });
  }
});

test('no answer line is larger than 1 MB, however much its text must be escaped', async () => {
  const dir = makeRepo();
  const server = session(dir);
  try {
    await server.request('init', 'initialize', { protocolVersion: '2025-06-18', capabilities: {} });
    await readyStatus(server, 'status-');
    const keyPoints = Array.from({ length: 100_000 }, (_, i) => `point "${i}"`);
    const changed = Array.from({ length: 40_000 }, (_, i) => `src/"quoted"/file_${i}.py`);
    const stored = await server.call(1, 'store_understanding', {
      scope: 'file', target: 'src/app/service.py', purpose: '"'.repeat(600_000), importance: 'high',
      key_points: keyPoints,
    });
    assert.equal(stored.result.isError, false, JSON.stringify(stored).slice(0, 300));
    const answers = [
      await server.call(2, 'recall_understanding', { target: 'src/app/service.py' }),
      await server.call(3, 'get_recommended_tests', { changed_files: changed, limit: 200 }),
    ];
    for (const answer of answers) {
      assert.equal(answer.result.isError, false);
      assert.equal(textOf(answer).truncated, true);
    }
    for (const line of server.lines) assert.ok(Buffer.byteLength(line) <= MAX_LINE, `${Buffer.byteLength(line)} bytes`);
  } finally {
    server.child.kill('SIGKILL');
    rmSync(dir, { recursive: true, force: true });
  }
});
