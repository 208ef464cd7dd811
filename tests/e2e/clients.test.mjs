// Clients as they come: one that sends without reading its answers, a
// session that hangs up, and file names that only their bytes tell apart.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { connect, eventually, git, makeRepo, session, waitUntilReady } from './support.mjs';
import { binary } from './support.mjs';

const textOf = (answer) => JSON.parse(answer.result.content[0].text);

test('a client that does not read stops the server reading, and then gets every answer', async () => {
  const dir = makeRepo();
  const server = session(dir);
  const requests = 40;
  try {
    await server.request('init', 'initialize', { protocolVersion: '2025-06-18', capabilities: {} });
    const stored = await server.call('store', 'store_understanding', {
      scope: 'file', target: 'src/app/service.py', purpose: 'p'.repeat(200_000), importance: 'high',
    });
    assert.equal(stored.result.isError, false);
    // From here the client writes and does not read: each answer is larger
    // than a pipe holds, and each request carries a padding the tool passes
    // over.
    server.child.stdout.pause();
    const pad = 'x'.repeat(16_000);
    for (let i = 0; i < requests; i++) {
      server.send({ id: i, method: 'tools/call',
        params: { name: 'recall_understanding', arguments: { target: 'src/app/service.py', pad } } });
    }
    // The server takes a few requests and then no more: the rest wait in
    // the client's own pipe, never in the server's memory.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.ok(server.child.stdin.writableLength > 0, 'the server read every request');
    server.child.stdout.resume();
    const answered = await eventually(() => server.lines.length, (n) => n >= requests + 2, 60_000);
    assert.equal(answered.answer, requests + 2);
    const ids = server.lines.slice(2).map((line) => JSON.parse(line).id).sort((a, b) => a - b);
    assert.deepEqual(ids, Array.from({ length: requests }, (_, i) => i));
  } finally {
    server.child.kill('SIGKILL');
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a hang-up stops the server cleanly, and the process keeps its name', async () => {
  const dir = makeRepo();
  const server = session(dir);
  try {
    await server.request('init', 'initialize', { protocolVersion: '2025-06-18', capabilities: {} });
    const comm = readFileSync(`/proc/${server.child.pid}/comm`, 'utf8').trim();
    assert.equal(comm, path.basename(binary).slice(0, 15));
    server.child.kill('SIGHUP');
    const { code, signal } = await server.exited;
    assert.deepEqual({ code, signal }, { code: 0, signal: null });
    assert.match(server.log(), /Signal 1 received, shutting down/);
    assert.match(server.log(), /Server stopped/);
  } finally {
    server.child.kill('SIGKILL');
    rmSync(dir, { recursive: true, force: true });
  }
});

test('names that are not UTF-8 are answered so that they can be asked for again', async () => {
  const dir = makeRepo();
  // café.py in Latin-1 and in another byte: two files that no text tells apart
  // once the bytes are replaced.
  for (const byte of [0xe9, 0xe8]) {
    const name = Buffer.concat([Buffer.from(`${dir}/caf`), Buffer.from([byte]), Buffer.from('.py')]);
    writeFileSync(name, `def fn_${byte}():\n    return ${byte}\n`);
  }
  git(dir, 'add', '-A');
  git(dir, 'commit', '-q', '-m', 'names');
  const { client, call } = await connect(dir);
  try {
    await waitUntilReady(call);
    const listed = (await call('list_files', { limit: 200 })).files.map((f) => f.path).filter((p) => p.startsWith('caf'));
    assert.deepEqual(listed, ['caf\udce8.py', 'caf\udce9.py']);
    for (const [name, byte] of [[listed[0], 0xe8], [listed[1], 0xe9]]) {
      const symbols = await call('get_file_symbols', { path: name });
      assert.deepEqual(symbols.symbols.map((s) => s.name).filter((n) => n.startsWith('fn_')), [`fn_${byte}`]);
    }
    const recent = await call('get_recent_changes', { since: '1d' });
    assert.deepEqual(recent.files.map((f) => f.path).filter((p) => p.startsWith('caf')), listed);
  } finally {
    await client.close();
    rmSync(dir, { recursive: true, force: true });
  }
});
