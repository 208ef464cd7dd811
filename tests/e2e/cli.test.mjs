// The command line as a user meets it: exit codes, help and version anywhere,
// settings from the environment, and the progress `index` shows.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import path from 'node:path';
import { binary, makeRepo, manyModules } from './support.mjs';

// Runs the binary to its end with its input given and closed, so `serve`
// ends once it has answered it.
function run(args, env = {}, input = '') {
  const result = spawnSync(binary, args, {
    input,
    encoding: 'utf8',
    env: { ...process.env, ...env },
    timeout: 60_000,
  });
  return { code: result.status, out: result.stdout, err: result.stderr };
}

test('exit codes, help and version', () => {
  const dir = makeRepo();
  try {
    const missing = path.join(dir, 'missing');
    const cases = [
      // [arguments, exit code, stdout, stderr]
      [['--help'], 0, /serve \[--repo DIR\] \[--db PATH\] \[--no-watch\]/, /^$/],
      [['bogus', '--help'], 0, /^usage: dunvo-quarno <command>/, /^$/],
      [['serve', '--repo', dir, '--help'], 0, /^usage: dunvo-quarno serve/, /^$/],
      [['serve', '--bogus', '-h'], 0, /^usage: dunvo-quarno serve/, /^$/],
      [['index', '--repo', '--help'], 0, /^usage: dunvo-quarno index/, /^$/],
      [['--version'], 0, /^dunvo-quarno \d+\.\d+\.\d+\n$/, /^$/],
      [['serve', '--version'], 0, /^dunvo-quarno \d+\.\d+\.\d+\n$/, /^$/],
      [['index', '--repo', dir, '--version'], 0, /^dunvo-quarno \d+\.\d+\.\d+\n$/, /^$/],
      [[], 2, /^$/, /^usage:/],
      [['bogus'], 2, /^$/, /unknown command 'bogus'/],
      [['serve', '--bogus'], 2, /^$/, /unknown argument '--bogus'/],
      [['serve', '--repo'], 2, /^$/, /--repo needs a value/],
      [['serve', '--no-watch=1'], 2, /^$/, /--no-watch takes no value/],
      [['serve', `--repo=${missing}`], 2, /^$/, /not a directory/],
      [['serve', `--repo=${dir}`, '--no-watch'], 0, /^$/, /./],
      [['index', `--repo=${dir}`], 0, /^delta index in /, /^$/],
      [['index', '--repo', missing], 1, /^$/, /not a directory/],
    ];
    for (const [args, code, out, err] of cases) {
      const result = run(args);
      const shown = `${args.join(' ')} -> ${JSON.stringify(result)}`;
      assert.equal(result.code, code, shown);
      assert.match(result.out, out, shown);
      assert.match(result.err, err, shown);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('settings from the environment: a log level that is none is said, watching takes the usual words', () => {
  const dir = makeRepo();
  try {
    const bogus = run(['index', '--repo', dir], { QUARNO_LOG_LEVEL: 'bogus' });
    assert.equal(bogus.code, 0);
    assert.match(bogus.err, /QUARNO_LOG_LEVEL=bogus is not a log level .*the default level is kept/);
    // The default of `index` (warn) is kept: no info lines.
    assert.doesNotMatch(bogus.err, / info /);
    assert.doesNotMatch(run(['index', '--repo', dir], { QUARNO_LOG_LEVEL: 'DEBUG' }).err, /not a log level/);

    const session = [
      { id: 1, method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {} } },
      { id: 2, method: 'tools/call', params: { name: 'index_status', arguments: {} } },
    ].map((message) => `${JSON.stringify({ jsonrpc: '2.0', ...message })}\n`).join('');
    const watching = (word) => / Watching /.test(
      run(['serve', '--repo', dir], { QUARNO_WATCH: word, QUARNO_LOG_LEVEL: 'info' }, session).err);
    for (const word of ['0', 'false', 'off', 'no', 'OFF', ' No ']) assert.equal(watching(word), false, word);
    for (const word of ['1', 'true', 'on', 'yes', '', 'maybe']) assert.equal(watching(word), true, word);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('index shows its progress to 100% and tells this run from the totals', () => {
  const dir = makeRepo(manyModules(120));
  try {
    const full = run(['index', '--repo', dir, '--full'], { QUARNO_PROGRESS_INTERVAL: '10' });
    assert.equal(full.code, 0, full.err);
    const lines = full.err.trim().split('\n');
    const percents = lines.map((line) => Number(/^indexing: (\d+)% \(\d+\/124 files(, linking)?\)$/.exec(line)?.[1]));
    assert.ok(percents.every((p) => Number.isInteger(p)), full.err);
    assert.ok(lines.at(-2).endsWith('99% (124/124 files, linking)'), full.err);
    assert.equal(lines.at(-1), 'indexing: 100% (124/124 files)');
    const [, stored, held] = /^full index in \d+\.\d\ds: this run read 124 files \(124 added, 0 updated, 0 removed, 0 errors\) and stored (\d+) symbols; the index now holds 124 files, (\d+) symbols, \d+ edges\n$/.exec(full.out) ?? [];
    assert.ok(stored && stored === held, full.out);

    // A delta that reads one file still names the store's totals as such.
    run(['index', '--repo', dir]);
    spawnSync('touch', ['-d', '2001-01-01', path.join(dir, 'gen/mod_0.py')]);
    const delta = run(['index', '--repo', dir]);
    assert.ok(delta.out.startsWith('delta index in '), delta.out);
    assert.ok(delta.out.includes(`: this run read 1 files (0 added, 0 updated, 0 removed, 0 errors) and stored 0 symbols; the index now holds 124 files, ${held} symbols, `), delta.out);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

// Ctrl-C typed on the terminal that shows the bar: the bar's line is ended,
// the run is said to be interrupted, and the next run finishes the index.
test('Ctrl-C ends the bar and says the next run finishes the index', { skip: spawnSync('script', ['--version']).status !== 0 }, async () => {
  const dir = makeRepo(manyModules(400));
  try {
    const command = `QUARNO_PARSE_WORKERS=1 QUARNO_PROGRESS_INTERVAL=5 '${binary}' index --repo '${dir}'`;
    const child = spawn('script', ['-qfec', command, '/dev/null'], { stdio: ['pipe', 'pipe', 'pipe'] });
    let screen = '';
    child.stdout.setEncoding('utf8');
    const barDrawn = new Promise((resolve) => child.stdout.on('data', (chunk) => {
      screen += chunk;
      if (/\] +\d+% \d+\/404 files/.test(screen)) resolve();
    }));
    // 'close', not 'exit': the terminal's last lines may still be in the pipe when the process ends.
    const exited = new Promise((resolve) => child.on('close', (code) => resolve(code)));
    await barDrawn;
    child.stdin.write('\x03');
    assert.equal(await exited, 130, screen);
    const [bar, message] = screen.split(/\r?\n/).filter(Boolean).slice(-2);
    assert.match(bar, /\] +\d+% \d+\/404 files/, screen);
    assert.equal(message, 'dunvo-quarno index: interrupted; the index is left unfinished, and the next run (index or serve) finishes it');

    const next = run(['index', '--repo', dir]);
    assert.equal(next.code, 0, next.err);
    assert.match(next.out, /the index now holds 404 files, \d+ symbols/);
    const again = run(['index', '--repo', dir, '--full']);
    assert.match(again.out, /this run read 404 files \(0 added, 0 updated, 0 removed, 0 errors\)/, again.out);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
