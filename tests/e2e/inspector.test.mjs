// Arguments typed into a form, as the MCP Inspector sends them: every value
// starts as text and is converted by the top-level "type" of its property's
// schema alone. Each schema must give that conversion what the tool takes.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { connect, makeRepo, parseAnswer, waitUntilReady } from './support.mjs';

// The Inspector's rule: an empty text stays as it is; "number" and "integer"
// become a number, "boolean" true only for the text true (any case), "object"
// and "array" the parsed JSON (the text itself when it does not parse);
// anything else, a schema without a top-level type included, stays text.
function typedIn(schema, text) {
  if (!text) return text;
  switch (schema?.type) {
    case 'number':
    case 'integer':
      return Number(text);
    case 'boolean':
      return text.toLowerCase() === 'true';
    case 'object':
    case 'array':
      try {
        return JSON.parse(text);
      } catch {
        return text;
      }
    default:
      return text;
  }
}

function formArguments(tool, texts) {
  const properties = tool.inputSchema.properties ?? {};
  return Object.fromEntries(Object.entries(texts).map(([key, text]) => [key, typedIn(properties[key], text)]));
}

describe('arguments typed as text', () => {
  let dir;
  let session;
  let tools;

  before(async () => {
    dir = makeRepo();
    session = await connect(dir);
    await waitUntilReady(session.call);
    tools = new Map((await session.client.listTools()).tools.map((tool) => [tool.name, tool]));
  });

  after(async () => {
    await session?.client.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('every property is either typed at its top level or takes text', () => {
    for (const tool of tools.values()) {
      for (const [name, property] of Object.entries(tool.inputSchema.properties)) {
        const textOnly = (property.anyOf ?? []).every((branch) => ['string', 'null'].includes(branch.type));
        assert.ok(typeof property.type === 'string' || (property.anyOf && textOnly), `${tool.name}.${name}`);
      }
    }
    // The statistics tool publishes the arguments it reads.
    assert.deepEqual(Object.keys(tools.get('get_understanding_stats').inputSchema.properties),
      ['limit', 'offset', 'filter', 'scope', 'sort_by', 'include_fresh', 'case_insensitive']);
  });

  test('reach the tools as values of the right types', async () => {
    const calls = [
      ['get_recommended_tests', { changed_files: '["src/app/service.py"]', limit: '5' }],
      ['get_file_symbols', { path: 'src/app/service.py', kinds: '["class", "function"]', include_private: 'false' }],
      ['build_context_pack', { task: 'user service', prefer_kinds: '["class"]', token_budget: '400' }],
      ['get_duplicate_code', { kinds: '["function"]', min_lines: '2', similarity_threshold: '0.9' }],
      ['get_related_files', { path: 'src/app/service.py', relationship_types: '["imports"]' }],
      ['build_doc_pack', { include: '["readme"]', token_budget: '500' }],
      ['store_understanding', {
        scope: 'file', target: 'src/app/service.py', purpose: 'serves users', importance: 'high',
        key_points: '["one", "two"]', gotchas: '["none"]',
      }],
      ['get_understanding_stats', { limit: '5', offset: '0', include_fresh: 'true', sort_by: 'recent', scope: 'file' }],
      ['search_symbols', { query: 'User', limit: '3', include_snippets: 'TRUE' }],
      ['force_reindex', { paths: '["src/app"]', clear_existing: 'false' }],
    ];
    for (const [name, texts] of calls) {
      const result = await session.client.callTool({ name, arguments: formArguments(tools.get(name), texts) });
      const answer = parseAnswer(result);
      assert.ok(!result.isError && answer.error == null, `${name}: ${JSON.stringify(answer)}`);
    }
    const stats = parseAnswer(await session.client.callTool({
      name: 'get_understanding_stats',
      arguments: formArguments(tools.get('get_understanding_stats'), { limit: '5' }),
    }));
    assert.equal(stats.total, 1, JSON.stringify(stats));
  });
});
