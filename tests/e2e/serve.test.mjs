// Drives the built dunvo-quarno binary with the MCP TypeScript client over
// stdio, on a copy of a small fixture repository.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import Ajv2020 from 'ajv/dist/2020.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const binary = process.env.QUARNO_BINARY ?? path.resolve(here, '../../build/dunvo-quarno');

// The tool list clients must see, held once for these tests and the unit tests.
const { tools: TOOL_NAMES, without_arguments: WITHOUT_ARGUMENTS } = JSON.parse(
  readFileSync(path.join(here, '..', 'fixtures', 'tool_names.json'), 'utf8'));

// A fresh copy of the fixture, made a git repository on a branch of its own
// when git is at hand.
function makeRepo() {
  const dir = mkdtempSync(path.join(tmpdir(), 'quarno-e2e-'));
  cpSync(path.join(here, 'fixtures', 'sample-repo'), dir, { recursive: true });
  const git = spawnSync('git', ['init', '-q', '-b', 'feature-e2e'], { cwd: dir });
  return { dir, git: git.status === 0 };
}

function parseAnswer(result) {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return JSON.parse(result.content[0].text);
}

async function connect(repoDir) {
  const transport = new StdioClientTransport({
    command: binary,
    args: ['serve', '--repo', repoDir],
    stderr: 'ignore',
  });
  const client = new Client({ name: 'quarno-e2e', version: '1.0.0' });
  await client.connect(transport);
  return client;
}

async function waitUntilReady(client) {
  const deadline = Date.now() + 60_000;
  for (;;) {
    const status = parseAnswer(await client.callTool({ name: 'index_status', arguments: {} }));
    if (status.status !== 'indexing' || Date.now() > deadline) return status;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

describe('dunvo-quarno serve', () => {
  let repo;
  let client;

  before(async () => {
    repo = makeRepo();
    client = await connect(repo.dir);
  });

  after(async () => {
    await client?.close();
    if (repo) rmSync(repo.dir, { recursive: true, force: true });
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
    const status = await waitUntilReady(client);
    assert.equal(status.status, 'ready', JSON.stringify(status));
    assert.equal(status.progress, 100);
    assert.ok(status.files_indexed >= 3, JSON.stringify(status));
    assert.ok(status.symbols_indexed > 0, JSON.stringify(status));
    if (repo.git) assert.equal(status.branch, 'feature-e2e');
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

// Sends one JSON-RPC message per line and collects the answers by id.
function startRaw(repoDir) {
  const child = spawn(binary, ['serve', '--repo', repoDir], { stdio: ['pipe', 'pipe', 'ignore'] });
  const answers = new Map();
  const waiters = new Map();
  let buffered = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    buffered += chunk;
    let newline;
    while ((newline = buffered.indexOf('\n')) >= 0) {
      const message = JSON.parse(buffered.slice(0, newline));
      buffered = buffered.slice(newline + 1);
      answers.set(message.id, message);
      waiters.get(message.id)?.(message);
    }
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const request = (id, method, params) =>
    new Promise((resolve) => {
      waiters.set(id, resolve);
      child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', id, method, params })}\n`);
    });
  return { child, request, exited, output: () => buffered };
}

test('closing stdin ends the server cleanly and keeps the index', async () => {
  const repo = makeRepo();
  try {
    const first = await connect(repo.dir);
    const indexed = await waitUntilReady(first);
    assert.equal(indexed.status, 'ready');
    await first.close();

    const raw = startRaw(repo.dir);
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
    assert.ok(existsSync(path.join(repo.dir, 'memory', 'codebase-index', 'index.db')));
  } finally {
    rmSync(repo.dir, { recursive: true, force: true });
  }
});

test('SIGTERM shuts the server down cleanly', async () => {
  const repo = makeRepo();
  try {
    const raw = startRaw(repo.dir);
    const init = await raw.request(1, 'initialize', { protocolVersion: '2025-03-26', capabilities: {} });
    assert.equal(init.result.serverInfo.name, 'dunvo-quarno');
    raw.child.kill('SIGTERM');
    assert.deepEqual(await raw.exited, { code: 0, signal: null });
  } finally {
    rmSync(repo.dir, { recursive: true, force: true });
  }
});
