// What a client is told while runs go on: index_status's progress and
// last_updated over real runs, and counts that match what a search returns
// while the first build is still going.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { connect, eventually, makeRepo, manyModules, session, waitUntilReady, writeFile } from './support.mjs';

const MODULES = 400;
// One parser thread and frequent reports keep the build long and visible.
const slow = { QUARNO_PARSE_WORKERS: '1', QUARNO_PROGRESS_INTERVAL: '5' };
const ISO_TIME = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?$/;

test('progress moves during a run, and last_updated follows every completed run', async () => {
  const dir = makeRepo(manyModules(MODULES));
  const { client, call } = await connect(dir, { env: slow });
  try {
    const during = [];
    let status;
    for (;;) {
      status = await call('index_status');
      if (status.status !== 'indexing') break;
      during.push(status);
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    const progress = during.map((s) => s.progress);
    assert.ok(progress.some((p) => p > 0 && p < 100), JSON.stringify(progress));
    assert.deepEqual(progress, [...progress].sort((a, b) => a - b));
    // No run has completed on this store before the first build has made its
    // links (its status turns "ready" a moment after).
    const beforeLinks = during.filter((s) => s.progress < 99);
    assert.ok(beforeLinks.length > 0 && beforeLinks.every((s) => s.last_updated === null),
      JSON.stringify(beforeLinks.at(-1)));
    assert.equal(status.status, 'ready');
    assert.equal(status.progress, 100);
    assert.match(status.last_updated, ISO_TIME);

    // A watched change, then a forced re-index, each move it on.
    let previous = status.last_updated;
    writeFile(dir, 'src/app/late.py', 'def late_one():\n    pass\n');
    // The run's time is stored a moment before the server calls it done.
    const watched = await eventually(() => call('index_status'),
      (s) => s.status === 'ready' && s.last_updated > previous);
    assert.ok(watched.answer.last_updated > previous, JSON.stringify(watched.answer));
    previous = watched.answer.last_updated;

    assert.equal((await call('force_reindex', {})).status, 'accepted');
    const forced = await eventually(() => call('index_status'),
      (s) => s.status === 'ready' && s.last_updated > previous, 30_000);
    assert.ok(forced.answer.last_updated > previous, JSON.stringify(forced.answer));
    assert.equal(forced.answer.last_index.type, 'full');
  } finally {
    await client.close();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('while the first build runs, a search counts what it returns', async () => {
  const dir = makeRepo(manyModules(MODULES));
  // Calls answer at once, from what is stored so far.
  const { client, call } = await connect(dir, { env: { ...slow, QUARNO_FIRST_BUILD_WAIT_S: '0' } });
  try {
    let seen = 0;
    for (;;) {
      const building = (await call('index_status')).status === 'indexing';
      for (const [query, limit] of [['fn_', 5], ['fn_1_1', 20], ['helper', 5]]) {
        const page = await call('search_symbols', { query, limit });
        const shown = `${query}: ${JSON.stringify({ ...page, symbols: page.symbols.length })}`;
        assert.ok(page.total_count >= page.symbols.length, shown);
        assert.equal(page.has_more, page.symbols.length < page.total_count, shown);
        if (building && page.symbols.length > 0) seen += 1;
      }
      if (!building) break;
    }
    assert.ok(seen > 0, 'no search answered with hits while the build ran');
    const done = await waitUntilReady(call);
    assert.equal(done.status, 'ready');
    assert.equal((await call('search_symbols', { query: 'fn_1_1' })).total_count, 1);
  } finally {
    await client.close();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a store that takes no more writes is told as it happens, with its cause', async () => {
  const dir = makeRepo(manyModules(MODULES));
  // The store may not grow past 256 KB: a full disk for this process alone
  // (a write past the limit fails instead of ending the process).
  const server = session(dir, {}, "trap '' XFSZ; ulimit -f 512");
  try {
    await server.request('init', 'initialize', { protocolVersion: '2025-06-18', capabilities: {} });
    let id = 0;
    const status = async () => JSON.parse((await server.call(`s${id++}`, 'index_status')).result.content[0].text);
    const failed = await eventually(status, (s) => s.status === 'error', 60_000);
    assert.equal(failed.answer.status, 'error', JSON.stringify(failed.answer));
    // The write past the limit fails with EFBIG: SQLite names it a disk I/O
    // error where the system's errno is gone by the COMMIT that reports it.
    assert.match(failed.answer.hint, /^The last indexing run failed: (.*\(File too large\)|disk I\/O error)\./);
    // The run stopped at the first write refused, not a file at a time.
    assert.ok(failed.answer.files_indexed < MODULES, JSON.stringify(failed.answer));
    assert.equal(failed.answer.errors_count, 1);

    // A re-index whose lock cannot even be made says why.
    const lock = path.join(dir, 'memory', 'codebase-index', 'index.db.lock');
    rmSync(lock, { force: true });
    mkdirSync(lock);
    const reindex = JSON.parse((await server.call('r', 'force_reindex', {})).result.content[0].text);
    assert.equal(reindex.status, 'failed', JSON.stringify(reindex));
    assert.match(reindex.error, /^cannot open the writer lock .*index\.db\.lock: Is a directory$/);
  } finally {
    server.child.kill('SIGKILL');
    rmSync(dir, { recursive: true, force: true });
  }
});
