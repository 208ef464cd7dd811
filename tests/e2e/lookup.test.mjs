// The lookup tools over MCP: the built binary serves a copy of the
// three-language lookup fixture, indexes it, and answers each tool.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { LOOKUP_REPO, connect, makeRepo, waitUntilReady } from './support.mjs';

describe('lookup tools over MCP', () => {
  let dir;
  let client;
  let call;

  const fqns = (items) => items.map((item) => item.fqn);

  before(async () => {
    dir = makeRepo({}, { withGit: false, fixture: LOOKUP_REPO });
    ({ client, call } = await connect(dir));
    const status = await waitUntilReady(call);
    // Every answer below depends on a finished index.
    assert.equal(status.status, 'ready', JSON.stringify(status));
    assert.equal(status.progress, 100);
  });

  after(async () => {
    await client?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('search_symbols pages hits and reads snippets', async () => {
    const page = await call('search_symbols', { query: 'user', limit: 2 });
    assert.deepEqual(page.symbols.map((s) => s.name), ['UserStore', 'UsersController']);
    assert.equal(page.total_count, 7);  // the module app/api/users.ts among them
    assert.equal(page.hint, 'Showing 2 of 7. Use offset/limit to paginate.');
    const hit = await call('search_symbols', { query: 'hash_text', include_snippets: true });
    assert.equal(hit.symbols[0].snippet, 'def hash_text(text):\n    return text[::-1]');
  });

  test('get_symbol and get_references', async () => {
    const symbol = await call('get_symbol', { fqn: 'app.services.auth.check_password' });
    assert.equal(symbol.found, true);
    assert.equal(symbol.file, 'app/services/auth.py');
    assert.equal(symbol.start_line, 16);
    assert.equal((await call('get_symbol', { fqn: 'nope' })).found, false);
    const refs = await call('get_references', { fqn: 'app.api.format.formatUser' });
    assert.equal(refs.total_count, 3);
    assert.ok(refs.references.every((r) => r.file === 'app/api/users.ts'));
    assert.deepEqual(refs.references.map((r) => [r.line, r.context]), [
      [1, 'import { formatUser } from "./format";'],
      [5, 'return formatUser(id);'],
      [10, 'return [formatUser("a")];'],
    ]);
  });

  test('get_components, get_dependencies and get_api_endpoints', async () => {
    const { components } = await call('get_components');
    assert.deepEqual(components.map((c) => c.name), ['api', 'services', 'tests']);
    const { dependencies } = await call('get_dependencies', { component: 'tests' });
    assert.deepEqual(dependencies.map((d) => [d.source, d.target]), [['tests', 'services']]);
    // Controller name hits come first, then symbols under a controller found
    // through their fqn; exported symbols follow in store order.
    // The module of a controller file is one too, as its namespace is.
    const { endpoints } = await call('get_api_endpoints');
    assert.deepEqual(fqns(endpoints).slice(0, 7), [
      'app.api.users.UsersController',
      'web.OrdersController.Shop.Web.OrdersController',
      'web.OrdersController',
      'web.OrdersController.Shop.Web.OrdersController.Get',
      'app.api.users.UsersController.getUser',
      'web.OrdersController.Shop.Web',
      'web.OrdersController.Shop.Web.OrdersController.Describe',
    ]);
    // The Java and C# methods are found by the route annotation and attribute
    // above their declarations; their neighbours without one are not.
    assert.deepEqual(fqns(endpoints).slice(7).sort(), [
      'app.api.format.formatUser',
      'app.api.users.listUsers',
      'web.AccountHandler.AccountHandler.listAccounts',
      'web.OrderHandlers.Shop.Web.Handlers.OrderHandlers.ListOrders',
    ]);
    assert.equal(endpoints[0].component, 'api');
    assert.equal((await call('get_api_endpoints', { limit: 1 })).endpoints.length, 1);
  });

  test('get_file_symbols, get_definition and get_callers', async () => {
    const outline = await call('get_file_symbols', { path: 'app/services/store.py' });
    assert.deepEqual(fqns(outline.symbols),
      ['app.services.store', 'app.services.store.UserStore', 'app.services.store.UserStore.find_user']);
    assert.equal((await call('get_file_symbols', { path: 'missing.py' })).error, 'File not found');

    const { definitions } = await call('get_definition',
      { name: 'find_user', context_file: 'app/services/auth.py' });
    assert.deepEqual(definitions,
      [{ fqn: 'app.services.store.UserStore.find_user', file: 'app/services/store.py', line: 4, confidence: 0.9 }]);

    const callers = await call('get_callers', { fqn: 'app.services.auth.hash_text', depth: 2, limit: 1 });
    assert.deepEqual(callers.callers,
      [{ fqn: 'app.services.auth.check_password', file: 'app/services/auth.py', line: 16, depth: 1 }]);
    assert.equal(callers.total_count, 2);
    assert.equal(callers.has_more, true);
  });

  test('list_files and build_context_pack', async () => {
    const listing = await call('list_files', { path: 'app/', pattern: '**/*.ts', include_stats: true });
    assert.deepEqual(listing.files.map((f) => [f.path, f.symbol_count]),
      [['app/api/format.ts', 2], ['app/api/users.ts', 4]]);  // each with its module's symbol
    assert.equal((await call('list_files', { component: 'nope' })).error, 'Component not found: nope');

    const pack = await call('build_context_pack', { task: 'check_password fails after login', token_budget: 300 });
    assert.equal(pack.symbols[0].fqn, 'app.services.auth.check_password');
    assert.ok(pack.tokens_used <= 300);
    assert.deepEqual(Object.keys(pack), ['symbols', 'files', 'recommendations', 'tokens_used', 'indexing_in_progress']);
  });
});
