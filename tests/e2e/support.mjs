// Helpers shared by the end-to-end tests.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const here = path.dirname(fileURLToPath(import.meta.url));
export const binary = process.env.QUARNO_BINARY ?? path.resolve(here, '../../build/dunvo-quarno');

export function git(dir, ...args) {
  const result = spawnSync('git', ['-c', 'user.name=t', '-c', 'user.email=t@example.com', ...args],
    { cwd: dir, encoding: 'utf8' });
  assert.equal(result.status, 0, result.stderr);
  return result.stdout.trim();
}

export const SAMPLE_REPO = path.join(here, 'fixtures', 'sample-repo');
// The three-language repository the lookup unit tests index too.
export const LOOKUP_REPO = path.join(here, '..', 'fixtures', 'lookup-repo');

// A fresh copy of a fixture repository plus `files` (path -> text); a git
// repository on `branch` unless `withGit` is false.
export function makeRepo(files = {}, { withGit = true, branch = 'main', fixture = SAMPLE_REPO } = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), 'quarno-e2e-'));
  cpSync(fixture, dir, { recursive: true });
  for (const [relative, text] of Object.entries(files)) writeFile(dir, relative, text);
  if (withGit) git(dir, 'init', '-q', '-b', branch);
  return dir;
}

export function writeFile(dir, relative, text) {
  const full = path.join(dir, relative);
  mkdirSync(path.dirname(full), { recursive: true });
  writeFileSync(full, text);
}

// Many small Python modules, so that a first build takes a while.
export function manyModules(count) {
  const files = {};
  for (let i = 0; i < count; i++) {
    let text = '';
    for (let j = 0; j < 10; j++) text += `def fn_${i}_${j}(x):\n    return helper_${j}(x)\n\n`;
    files[`gen/mod_${i}.py`] = text;
  }
  return files;
}

export function parseAnswer(result) {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return JSON.parse(result.content[0].text);
}

export async function connect(dir, { env = {}, args = [] } = {}) {
  const transport = new StdioClientTransport({
    command: binary,
    args: ['serve', '--repo', dir, ...args],
    env: { ...process.env, ...env },
    stderr: 'ignore',
  });
  const client = new Client({ name: 'quarno-e2e', version: '1.0.0' });
  await client.connect(transport);
  const call = async (name, args = {}) => parseAnswer(await client.callTool({ name, arguments: args }));
  return { client, call };
}

export async function waitUntilReady(call) {
  const deadline = Date.now() + 60_000;
  for (;;) {
    const status = await call('index_status');
    if (status.status !== 'indexing' || Date.now() > deadline) return status;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Asks `probe` until `accept` takes its answer or `ms` pass; returns the last
// answer and the time it took.
export async function eventually(probe, accept, ms = 10_000) {
  const start = Date.now();
  for (;;) {
    const answer = await probe();
    if (accept(answer) || Date.now() - start > ms) return { answer, ms: Date.now() - start };
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

// A server spoken to line by line: answers are matched by id, stderr kept.
// `limits`, shell commands such as "ulimit -f 64", run before the server.
export function session(dir, env = {}, limits = '') {
  const command = limits ? ['sh', ['-c', `${limits}; exec "$0" serve --repo "$1"`, binary, dir]]
    : [binary, ['serve', '--repo', dir]];
  const child = spawn(...command, {
    stdio: ['pipe', 'pipe', 'pipe'],
    env: { ...process.env, QUARNO_LOG_LEVEL: 'info', ...env },
  });
  const lines = [];
  const waiting = new Map();
  let buffer = '';
  let log = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    buffer += chunk;
    for (let at = buffer.indexOf('\n'); at >= 0; at = buffer.indexOf('\n')) {
      const line = buffer.slice(0, at);
      buffer = buffer.slice(at + 1);
      lines.push(line);
      const message = JSON.parse(line);
      waiting.get(message.id)?.(message);
    }
  });
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => { log += chunk; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const send = (message) => child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', ...message })}\n`);
  const request = (id, method, params = {}) => {
    const answered = new Promise((resolve) => waiting.set(id, resolve));
    send({ id, method, params });
    return answered;
  };
  const call = (id, name, args = {}) => request(id, 'tools/call', { name, arguments: args });
  return { child, lines, send, request, call, exited, log: () => log };
}

// A client that writes its messages at once, closes the server's input and
// collects every answer until the server exits.
export function oneShot(dir, messages, env = {}, args = []) {
  const child = spawn(binary, ['serve', '--repo', dir, ...args], {
    stdio: ['pipe', 'pipe', 'ignore'],
    env: { ...process.env, ...env },
  });
  let output = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => { output += chunk; });
  for (const message of messages) child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', ...message })}\n`);
  child.stdin.end();
  return new Promise((resolve) => child.on('exit', (code) => {
    const answers = output.split('\n').filter(Boolean).map((line) => JSON.parse(line));
    resolve({ code, answers });
  }));
}
