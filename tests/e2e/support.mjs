// Helpers shared by the end-to-end tests of serving a changing repository.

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

// A fresh copy of the sample fixture plus `files` (path -> text); a git
// repository on branch "main" unless `git` is false.
export function makeRepo(files = {}, { withGit = true } = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), 'quarno-e2e-'));
  cpSync(path.join(here, 'fixtures', 'sample-repo'), dir, { recursive: true });
  for (const [relative, text] of Object.entries(files)) writeFile(dir, relative, text);
  if (withGit) git(dir, 'init', '-q', '-b', 'main');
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
