// A store that was never built: tool calls made while the first build runs
// wait for it, and a client that leaves early still leaves a complete store.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { binary, connect, eventually, makeRepo, manyModules, oneShot, waitUntilReady } from './support.mjs';

const MODULES = 400;
// One parser thread keeps the build slower than the first call.
const slow = { QUARNO_PARSE_WORKERS: '1' };

test('a call made right after initialize answers as one made once ready', async () => {
  const dir = makeRepo(manyModules(MODULES));
  const { client, call } = await connect(dir, { env: slow });
  try {
    const queries = [
      ['search_symbols', { query: `fn_${MODULES - 1}_9` }],
      ['list_files', { limit: 5 }],
      ['get_file_symbols', { path: 'src/app/service.py' }],
    ];
    const early = await Promise.all(queries.map(([name, args]) => call(name, args)));
    // Meanwhile the status answers at once.
    const status = await call('index_status');
    const ready = await waitUntilReady(call);
    assert.equal(ready.status, 'ready');
    assert.equal(ready.files_indexed, MODULES + 4);
    const late = await Promise.all(queries.map(([name, args]) => call(name, args)));
    assert.deepEqual(early, late);
    assert.equal(early[0].total_count, 1);
    assert.ok(status.status === 'indexing' || status.files_indexed === MODULES + 4);
  } finally {
    await client.close();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('past its wait bound a call answers what is stored, with a hint', async () => {
  const dir = makeRepo(manyModules(MODULES));
  const { client, call } = await connect(dir, { env: { ...slow, QUARNO_FIRST_BUILD_WAIT_S: '0' } });
  try {
    const page = await call('search_symbols', { query: 'fn_' });
    assert.match(page.hint, /^The index is still being built \(.*\): this answer covers only what is stored so far/);
    const plain = await call('get_components');
    assert.match(plain.hint, /still being built/);
    await waitUntilReady(call);
    assert.equal((await call('get_components')).hint, undefined);
  } finally {
    await client.close();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a one-shot client gets its answer and leaves a complete store behind', async () => {
  const dir = makeRepo(manyModules(MODULES));
  try {
    const first = await oneShot(dir, [
      { id: 1, method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {} } },
      { id: 2, method: 'tools/call', params: { name: 'search_symbols', arguments: { query: 'UserService' } } },
    ], slow);
    assert.equal(first.code, 0);
    const answer = JSON.parse(first.answers.find((message) => message.id === 2).result.content[0].text);
    assert.equal(answer.symbols[0].fqn, 'src.app.service.UserService');

    const second = await oneShot(dir, [
      { id: 1, method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {} } },
      { id: 2, method: 'tools/call', params: { name: 'index_status', arguments: {} } },
    ]);
    const status = JSON.parse(second.answers.find((message) => message.id === 2).result.content[0].text);
    assert.equal(status.files_indexed, MODULES + 4);
    assert.ok(status.symbols_indexed >= MODULES * 10, JSON.stringify(status));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a build cut short is finished by the next start before queries answer', async () => {
  const dir = makeRepo(manyModules(MODULES));
  try {
    // The build stops after its first stored batch, where it is killed.
    const child = spawn(binary, ['serve', '--repo', dir], {
      stdio: ['pipe', 'ignore', 'pipe'],
      env: { ...process.env, ...slow, QUARNO_TEST_PAUSE_AT: 'written' },
    });
    await new Promise((resolve) => {
      let log = '';
      child.stderr.on('data', (chunk) => {
        log += chunk;
        if (log.includes('paused at written')) resolve();
      });
    });
    child.kill('SIGKILL');
    await new Promise((resolve) => child.on('exit', resolve));

    const { client, call } = await connect(dir, { env: slow });
    try {
      const early = await call('search_symbols', { query: `fn_${MODULES - 1}_9` });
      assert.equal(early.total_count, 1, JSON.stringify(early));
      assert.equal(early.hint, undefined);
    } finally {
      await client.close();
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('SIGTERM ends a server that waits for its build after the input ended', async () => {
  const dir = makeRepo(manyModules(MODULES));
  try {
    const child = spawn(binary, ['serve', '--repo', dir], { stdio: ['pipe', 'ignore', 'ignore'], env: { ...process.env, ...slow } });
    const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    child.stdin.end();
    // The server handles signals once it serves, which it does before it opens
    // its store; on a busy machine that can take longer than any fixed delay.
    const store = join(dir, 'memory', 'codebase-index', 'index.db');
    for (let waited = 0; !existsSync(store) && waited < 10000; waited += 20) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    await new Promise((resolve) => setTimeout(resolve, 200));
    const start = Date.now();
    child.kill('SIGTERM');
    assert.deepEqual(await exited, { code: 0, signal: null });
    assert.ok(Date.now() - start < 5000);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a call that waits for a store another process is writing says so', async () => {
  const dir = makeRepo();
  const store = join(dir, 'memory', 'codebase-index');
  mkdirSync(store, { recursive: true });
  const lock = join(store, 'index.db.lock');
  // Another writer: flock holds the store's writer lock until it is killed.
  const holder = spawn('flock', ['-o', lock, 'sleep', '60'], { stdio: 'ignore' });
  const ended = new Promise((resolve) => holder.on('exit', resolve));
  try {
    const held = () => spawnSync('flock', ['-n', lock, 'true']).status !== 0;
    await eventually(async () => held(), (yes) => yes);
    const { client, call } = await connect(dir, { env: { QUARNO_FIRST_BUILD_WAIT_S: '0' } });
    try {
      const { answer } = await eventually(() => call('search_symbols', { query: 'UserService' }),
        (a) => /another process/.test(a.hint ?? ''));
      assert.match(answer.hint, /^The index is still being built \(waiting for another process's indexing run to finish writing the store\)/);
      assert.equal((await call('index_status')).status, 'indexing');
      holder.kill();
      await ended;
      const ready = await waitUntilReady(call);
      assert.equal(ready.status, 'ready');
      assert.equal((await call('search_symbols', { query: 'UserService' })).hint, undefined);
    } finally {
      await client.close();
    }
  } finally {
    holder.kill();
    rmSync(dir, { recursive: true, force: true });
  }
});
