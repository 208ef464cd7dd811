// Serving follows the working tree: edits made while the server runs reach
// the answers within a bounded wait, and the store then equals a fresh index.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { appendFileSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { binary, connect, eventually, git, makeRepo, oneShot, waitUntilReady, writeFile } from './support.mjs';

describe('a watched repository', () => {
  let dir;
  let session;
  const call = (name, args = {}) => session.call(name, args);
  const symbolsOf = (file) => call('get_file_symbols', { path: file });
  const found = (query) => call('search_symbols', { query });

  before(async () => {
    dir = makeRepo({ '.gitignore': 'ignored.py\n', 'ignored.py': 'def ignored_one():\n    pass\n' });
    session = await connect(dir);
    assert.equal((await waitUntilReady(call)).status, 'ready');
  });

  after(async () => {
    await session?.client.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('edits, new files, deletions, renames and new directories are seen', async () => {
    const cases = [
      ['append a function',
        () => appendFileSync(path.join(dir, 'src/app/service.py'), '\n\ndef appended_later():\n    return default_service()\n'),
        () => found('appended_later'), (a) => a.total_count === 1],
      ['create a file',
        () => writeFile(dir, 'src/app/extra.py', 'def extra_helper():\n    pass\n'),
        () => symbolsOf('src/app/extra.py'), (a) => (a.symbols ?? []).some((s) => s.name === 'extra_helper')],
      ['delete a file',
        () => rmSync(path.join(dir, 'web/api.ts')),
        () => symbolsOf('web/api.ts'), (a) => a.error === 'File not found'],
      ['rename a file',
        () => renameSync(path.join(dir, 'src/app/models.py'), path.join(dir, 'src/app/records.py')),
        () => Promise.all([symbolsOf('src/app/records.py'), symbolsOf('src/app/models.py')]),
        ([now, before]) => now.symbols?.some((s) => s.name === 'User') && before.error === 'File not found'],
      ['create a directory with a file',
        () => writeFile(dir, 'src/fresh/pkg/deep.py', 'def deep_inside():\n    pass\n'),
        () => found('deep_inside'), (a) => a.total_count === 1],
    ];
    for (const [what, change, probe, accept] of cases) {
      change();
      const { answer, ms } = await eventually(probe, accept);
      assert.ok(accept(answer), `${what}: ${JSON.stringify(answer)}`);
      assert.ok(ms < 10_000, what);
    }
    // The importer of the renamed file, once it names the new module, links to it again.
    const service = path.join(dir, 'src/app/service.py');
    writeFileSync(service, readFileSync(service, 'utf8').replace('from app.models import', 'from app.records import'));
    const { answer: callers } = await eventually(
      () => call('get_references', { fqn: 'src.app.records.User' }),
      (a) => (a.references ?? []).length > 0);
    assert.ok((callers.references ?? []).length > 0, JSON.stringify(callers));
  });

  test('a change to an ignored file stays out of the index', async () => {
    writeFileSync(path.join(dir, 'ignored.py'), 'def ignored_two():\n    pass\n');
    // A change seen after it shows that its batch has been applied.
    writeFile(dir, 'src/app/marker.py', 'def marker_after_ignored():\n    pass\n');
    const { answer } = await eventually(() => found('marker_after_ignored'), (a) => a.total_count === 1);
    assert.equal(answer.total_count, 1);
    assert.equal((await found('ignored_two')).total_count, 0);
    assert.equal((await found('ignored_one')).total_count, 0);
  });

  test('once changes settle the store equals a fresh index', async () => {
    for (let i = 0; i < 50; i++) writeFile(dir, `burst/file_${i}.py`, `def burst_${i}():\n    return burst_${(i + 1) % 50}()\n`);
    await eventually(() => found('burst_49'), (a) => a.total_count === 1);
    const watched = await waitUntilReady(call);
    const freshDir = mkdtempSync(path.join(tmpdir(), 'quarno-fresh-'));
    const freshArgs = ['--db', path.join(freshDir, 'index.db'), '--no-watch'];
    const init = { id: 1, method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {} } };
    const ask = (name, args = {}) => ({ id: 2, method: 'tools/call', params: { name, arguments: args } });
    const answerOf = (run) => JSON.parse(run.answers.find((m) => m.id === 2).result.content[0].text);
    // The first run waits for its build; the second finds the store complete.
    const freshFiles = answerOf(await oneShot(dir, [init, ask('list_files', { limit: 500 })], {}, freshArgs));
    const freshStatus = answerOf(await oneShot(dir, [init, ask('index_status')], {}, freshArgs));
    rmSync(freshDir, { recursive: true, force: true });
    const paths = (answer) => answer.files.map((f) => f.path).sort();
    assert.deepEqual(paths(await call('list_files', { limit: 500 })), paths(freshFiles));
    assert.equal(watched.symbols_indexed, freshStatus.symbols_indexed);
    assert.equal(watched.errors_count, 0);
  });
});

test('index_status counts the files that failed and names the branch as git does', async () => {
  const plain = makeRepo({ 'huge.py': '#'.repeat(10485761) }, { withGit: false });
  const detached = makeRepo();
  git(detached, 'add', '-A');
  git(detached, 'commit', '-q', '-m', 'start');
  git(detached, 'checkout', '-q', '--detach');
  const hash = git(detached, 'rev-parse', '--short', 'HEAD');
  const sessions = [];
  try {
    sessions.push(await connect(plain));
    const failed = await waitUntilReady(sessions[0].call);
    assert.equal(failed.errors_count, 1);
    assert.notEqual(failed.health, 'healthy');
    assert.equal(failed.branch, null);

    sessions.push(await connect(detached));
    const call = sessions[1].call;
    assert.equal((await waitUntilReady(call)).branch, `HEAD detached at ${hash}`);
    assert.equal((await call('index_status')).errors_count, 0);
    // A branch switch while serving shows at once.
    git(detached, 'checkout', '-q', '-b', 'topic');
    const { answer } = await eventually(() => call('index_status'), (a) => a.branch === 'topic');
    assert.equal(answer.branch, 'topic');
  } finally {
    for (const session of sessions) await session.client.close();
    for (const dir of [plain, detached]) rmSync(dir, { recursive: true, force: true });
  }
});

// Unwatched, a store that another process's killed run left unfinished is
// still finished: the status is "error" while that run goes on, not after.
test('watching is off with --no-watch and with QUARNO_WATCH=0', async () => {
  for (const options of [{ args: ['--no-watch'] }, { env: { QUARNO_WATCH: '0' } }]) {
    const dir = makeRepo();
    const session = await connect(dir, options);
    try {
      await waitUntilReady(session.call);
      writeFile(dir, 'src/app/unseen.py', 'def unseen_function():\n    pass\n');
      await new Promise((resolve) => setTimeout(resolve, 1500));
      const answer = await session.call('search_symbols', { query: 'unseen_function' });
      assert.equal(answer.total_count, 0, JSON.stringify(options));

      const writer = spawn(binary, ['index', '--repo', dir, '--full'], {
        stdio: ['ignore', 'ignore', 'pipe'],
        env: { ...process.env, QUARNO_TEST_PAUSE_AT: 'written' },
      });
      const exited = new Promise((resolve) => writer.on('exit', resolve));
      await new Promise((resolve) => {
        let log = '';
        writer.stderr.on('data', (chunk) => {
          log += chunk;
          if (log.includes('paused at written')) resolve();
        });
      });
      assert.equal((await session.call('index_status')).status, 'error');
      writer.kill('SIGKILL');
      await exited;
      const finished = await eventually(() => session.call('index_status'), (s) => s.status === 'ready');
      assert.equal(finished.answer.status, 'ready', JSON.stringify(options));
    } finally {
      await session.client.close();
      rmSync(dir, { recursive: true, force: true });
    }
  }
});
