// Drives the built dunvo-quarno binary with the MCP TypeScript client over
// stdio, on a copy of a small fixture repository.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { closeSync, existsSync, openSync, readFileSync, rmSync, writeSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import Ajv2020 from 'ajv/dist/2020.js';
import { connect, makeRepo, parseAnswer, session, waitUntilReady } from './support.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

// The tool list clients must see, held once for these tests and the unit tests.
const { tools: TOOL_NAMES, without_arguments: WITHOUT_ARGUMENTS } = JSON.parse(
  readFileSync(path.join(here, '..', 'fixtures', 'tool_names.json'), 'utf8'));

// The fixture on a branch of its own, which the status reports.
const BRANCH = 'feature-e2e';

describe('dunvo-quarno serve', () => {
  let dir;
  let client;
  let call;

  before(async () => {
    dir = makeRepo({}, { branch: BRANCH });
    ({ client, call } = await connect(dir));
  });

  after(async () => {
    await client?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('introduces itself', () => {
    assert.equal(client.getServerVersion().name, 'dunvo-quarno');
    assert.ok(client.getServerCapabilities().tools);
  });

  test('lists the tools in order with schemas that compile', async () => {
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((tool) => tool.name), TOOL_NAMES);
    const ajv = new Ajv2020({ strict: true });
    for (const tool of tools) {
      assert.ok(tool.description.length > 20, tool.name);
      assert.equal(tool.inputSchema.type, 'object', tool.name);
      assert.equal(Object.keys(tool.inputSchema.properties).length === 0,
        WITHOUT_ARGUMENTS.includes(tool.name), tool.name);
      assert.doesNotThrow(() => ajv.compile(tool.inputSchema), tool.name);
      assert.equal(typeof tool.annotations.readOnlyHint, 'boolean', tool.name);
    }
  });

  test('indexes the repository in the background until ready', async () => {
    const status = await waitUntilReady(call);
    assert.equal(status.status, 'ready', JSON.stringify(status));
    assert.equal(status.progress, 100);
    assert.ok(status.files_indexed >= 3, JSON.stringify(status));
    assert.ok(status.symbols_indexed > 0, JSON.stringify(status));
    assert.equal(status.branch, BRANCH);
  });

  test('answers bad arguments with an error answer', async () => {
    const result = await client.callTool({ name: 'search_symbols', arguments: { query: 5 } });
    const answer = parseAnswer(result);
    assert.deepEqual(Object.keys(answer), ['error', 'tool']);
    assert.equal(answer.tool, 'search_symbols');
    assert.notEqual(answer.error, 'An internal error occurred');

    const unknown = parseAnswer(await client.callTool({ name: 'no_such_tool', arguments: {} }));
    assert.deepEqual(unknown, { error: 'Unknown tool: no_such_tool', tool: 'no_such_tool' });
  });
});

test('closing stdin ends the server cleanly and keeps the index', async () => {
  const dir = makeRepo({}, { branch: BRANCH });
  try {
    const first = await connect(dir);
    const indexed = await waitUntilReady(first.call);
    assert.equal(indexed.status, 'ready');
    await first.client.close();

    const raw = session(dir);
    const init = await raw.request(1, 'initialize', {
      protocolVersion: '2025-06-18',
      capabilities: {},
      clientInfo: { name: 'raw', version: '1' },
    });
    assert.equal(init.result.protocolVersion, '2025-06-18');
    const malformed = new Promise((resolve) => {
      raw.child.stdout.once('data', (chunk) => resolve(JSON.parse(chunk.split('\n')[0])));
    });
    raw.child.stdin.write('{this is not json\n');
    assert.equal((await malformed).error.code, -32700);
    const call = await raw.request(2, 'tools/call', { name: 'index_status', arguments: {} });
    const status = JSON.parse(call.result.content[0].text);
    // The store kept what the first session indexed.
    assert.equal(status.files_indexed, indexed.files_indexed);
    assert.equal(status.symbols_indexed, indexed.symbols_indexed);

    raw.child.stdin.end();
    assert.deepEqual(await raw.exited, { code: 0, signal: null });
    assert.ok(existsSync(path.join(dir, 'memory', 'codebase-index', 'index.db')));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('SIGTERM shuts the server down cleanly', async () => {
  const dir = makeRepo({}, { branch: BRANCH });
  try {
    const raw = session(dir);
    const init = await raw.request(1, 'initialize', { protocolVersion: '2025-03-26', capabilities: {} });
    assert.equal(init.result.serverInfo.name, 'dunvo-quarno');
    raw.child.kill('SIGTERM');
    assert.deepEqual(await raw.exited, { code: 0, signal: null });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a store found damaged as serving starts is made anew, and what it could not keep is said', async () => {
  const dir = makeRepo();
  try {
    const first = await connect(dir);
    await waitUntilReady(first.call);
    const stored = await first.call('store_understanding',
      { scope: 'file', target: 'src/app/service.py', purpose: 'users', importance: 'high' });
    assert.equal(stored.stored, true);
    await first.client.close();
    // The server copied its log into the store as it ended. Garbage over
    // the first page past the file header: the schema cannot be read, and
    // with it where the understandings were.
    const db = path.join(dir, 'memory', 'codebase-index', 'index.db');
    const file = openSync(db, 'r+');
    writeSync(file, Buffer.alloc(3996, 0x5a), 0, 3996, 100);
    closeSync(file);

    const again = await connect(dir);
    const status = await waitUntilReady(again.call);
    assert.equal(status.status, 'ready', JSON.stringify(status));
    assert.match(status.hint, /^The index store was damaged \(.+\)\. It was set aside as .+index\.db\.damaged\./);
    assert.match(status.hint, /The cached understandings it held could not be read \(.+\): they are lost\./);
    assert.ok(existsSync(`${db}.damaged`));
    const found = await again.call('search_symbols', { query: 'UserService' });
    assert.equal(found.symbols[0].fqn, 'src.app.service.UserService');
    assert.equal((await again.call('recall_understanding', { target: 'src/app/service.py' })).found, false);
    await again.client.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
