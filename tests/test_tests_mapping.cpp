// get_tests_for and get_code_for_test: import links and test-file naming on
// rows written straight into a store, and on a repository indexed for real.

#include <gtest/gtest.h>

#include "analysis_rows.h"
#include "index_fixture.h"
#include "quarno/common/errors.h"
#include "quarno/server/tool_server.h"
#include "quarno/storage/repository.h"
#include "support/test_support.h"
#include "support/tool_calls.h"

namespace quarno::testing {
namespace {

// models <- service <- api, each with its own tests; one test file is linked
// by its name alone, one test imports a test helper.
class TestsMapping : public ::testing::Test, public CallsTools {
 protected:
  // The store's rows are written directly, with no indexer. The chain models <- service <- api is
  // held as import edges from each importer's symbol to the one it imports, with a test per source
  // file and a lib/models.py that shares only a file name with src/models.py.
  TestsMapping() {
    for (const char* path : {"src/models.py", "src/service.py", "src/api.py", "tests/test_models.py",
                             "tests/models_test.py", "tests/test_service.py", "tests/test_api.py",
                             "tests/helpers.py", "lib/models.py"}) {
      db.file(path, "python", std::nullopt);
    }
    // The number after the fqn becomes the import_line of edges that leave that symbol. test_user
    // at 4 gives import_line 4 for User and Order, and create_user at 3 gives 3 when service's
    // imports are listed.
    db.symbol("src/models.py", "User", "src.models.User", 1, true, "class");
    db.symbol("src/models.py", "Order", "src.models.Order", 20, true, "class");
    db.symbol("src/service.py", "create_user", "src.service.create_user", 3, true);
    db.symbol("src/api.py", "endpoint", "src.api.endpoint", 5, true);
    db.symbol("tests/test_models.py", "test_user", "tests.test_models.test_user", 4, true);
    db.symbol("tests/test_models.py", "make_user", "tests.test_models.make_user", 10, true);
    // models_test.py gets no edge. Only its name ties it to a models file, which lists it with
    // empty imported_symbols.
    db.symbol("tests/models_test.py", "test_it", "tests.models_test.test_it", 1, true);
    db.symbol("tests/test_service.py", "test_create", "tests.test_service.test_create", 6, true);
    db.symbol("tests/test_api.py", "test_endpoint", "tests.test_api.test_endpoint", 2, true);
    // helpers.py holds a symbol, but its name is not a test's, so it appears neither as a test of
    // models nor as a source of test_models.
    db.symbol("tests/helpers.py", "fake_user", "tests.helpers.fake_user", 1, true);
    // This has the same base name as src/models.py, so name matching also pairs the models tests
    // with this file, with empty imported_symbols.
    db.symbol("lib/models.py", "Unrelated", "lib.models.Unrelated", 1, true);

    db.edge("src.service.create_user", "src.models.User", "import");
    db.edge("src.api.endpoint", "src.service.create_user", "import");
    db.edge("tests.test_models.test_user", "src.models.User", "import");
    db.edge("tests.test_models.test_user", "src.models.Order", "import");
    db.edge("tests.test_models.make_user", "src.models.User", "import");
    db.edge("tests.test_models.test_user", "tests.helpers.fake_user", "import");
    db.edge("tests.test_service.test_create", "src.service.create_user", "import");
    db.edge("tests.test_api.test_endpoint", "src.api.endpoint", "import");
    // A call links a test as an import does.
    db.edge("tests.test_api.test_endpoint", "src.models.Order", "call");
    // Unlike the indexed fixtures below, this server gets the store alone, with no repository
    // root.
    server = std::make_unique<server::ToolServer>(db.repo);
  }
  // The server goes before the store it reads.
  ~TestsMapping() override { server.reset(); }

  // Members are destroyed before base classes, so this store would go before the server held by
  // the CallsTools base. The destructor therefore resets the server first.
  Rows db;
};

TEST_F(TestsMapping, TestsOfAFileAndOfItsImportersOnRequest) {
  // Named for the file and linked to it first, then linked only, then named
  // only; the helper holds no test.
  const Json models_tests = Json::parse(R"([
      {"path": "tests/test_models.py", "imported_symbols": [
        {"fqn": "src.models.Order", "name": "Order", "import_line": 4},
        {"fqn": "src.models.User", "name": "User", "import_line": 4}]},
      {"path": "tests/test_api.py", "imported_symbols": [
        {"fqn": "src.models.Order", "name": "Order", "import_line": 2}]},
      {"path": "tests/models_test.py", "imported_symbols": []}])");
  // Within a file the symbols come as Order then User. helpers.py, which test_user imports, is
  // absent because it holds no test.
  EXPECT_EQ(call("get_tests_for", {{"path", "src/models.py"}}),
            (Json{{"tests", models_tests}, {"total_count", 3}}));

  // The indirect answer is the direct one with test_service appended, since it imports
  // create_user, which imports User. test_api reaches models both ways and keeps its direct place.
  Json with_indirect = models_tests;
  with_indirect.push_back(Json::parse(R"({"path": "tests/test_service.py", "imported_symbols": [
      {"fqn": "src.service.create_user", "name": "create_user", "import_line": 6}]})"));
  // A leading ./ resolves to the same file.
  EXPECT_EQ(call("get_tests_for", {{"path", "./src/models.py"}, {"include_indirect", true}}),
            (Json{{"tests", with_indirect}, {"total_count", 4}}));
}

// Worked: tests/models_test.py has no edges, so both models files come by name alone, lib before
// src. tests/test_models.py imports only from src/models.py, so lib/models.py follows with nothing
// imported.
TEST_F(TestsMapping, SourcesOfATestByImportsThenByName) {
  struct Case {
    const char* path;
    const char* expected;
  };
  // Sources follow edges outward only: src/service.py lists models, which it imports, and never
  // test_service, which imports it.
  const std::vector<Case> cases = {
      // The helper it imports is a test file, not a source.
      {"tests/test_models.py", R"([{"path": "src/models.py", "imported_symbols": [
          {"fqn": "src.models.Order", "name": "Order", "import_line": 4},
          {"fqn": "src.models.User", "name": "User", "import_line": 4}]},
          {"path": "lib/models.py", "imported_symbols": []}])"},
      {"tests/models_test.py", R"([{"path": "lib/models.py", "imported_symbols": []},
                                   {"path": "src/models.py", "imported_symbols": []}])"},
      {"./tests/test_api.py", R"([{"path": "src/api.py", "imported_symbols": [
          {"fqn": "src.api.endpoint", "name": "endpoint", "import_line": 2}]}])"},
      // Not a test: its imports only, never files of the same name.
      {"src/service.py", R"([{"path": "src/models.py", "imported_symbols": [
          {"fqn": "src.models.User", "name": "User", "import_line": 3}]}])"},
  };
  for (const auto& c : cases) {
    const Json answer = call("get_code_for_test", {{"path", c.path}});
    const Json files = Json::parse(c.expected);
    // A found file still carries error as null, so the answer always has the same three keys.
    // total_count is the length of the list.
    EXPECT_EQ(answer, (Json{{"source_files", files}, {"total_count", files.size()}, {"error", nullptr}}))
        << c.path;
  }
}

TEST_F(TestsMapping, UnknownFilesAndBadArguments) {
  // An unknown path and an empty one both give an empty list, with a File not found error that
  // names the path as given.
  EXPECT_EQ(call("get_code_for_test", {{"path", "missing.py"}}),
            (Json{{"source_files", Json::array()}, {"total_count", 0}, {"error", "File not found: missing.py"}}));
  EXPECT_EQ(call("get_code_for_test", {{"path", ""}}),
            (Json{{"source_files", Json::array()}, {"total_count", 0}, {"error", "File not found: "}}));
  // The store tells a file it does not hold, but this tool's answer has no
  // "error" key.
  EXPECT_FALSE(db.repo.get_tests_for("missing.py", false));
  // get_tests_for answers an unknown file as it would one with no tests; the store's refusal above
  // is not passed on.
  EXPECT_EQ(call("get_tests_for", {{"path", "missing.py"}}), (Json{{"tests", Json::array()}, {"total_count", 0}}));

  // A missing, null or numeric path is refused by throwing ValueError from both tools, not by an
  // error in the answer.
  for (const Json& bad : {Json::object(), Json{{"path", nullptr}}, Json{{"path", 3}}}) {
    EXPECT_THROW(call("get_tests_for", bad), ValueError) << bad;
    EXPECT_THROW(call("get_code_for_test", bad), ValueError) << bad;
  }
  // include_indirect must be a boolean; the string yes is refused, not taken as true.
  EXPECT_THROW(call("get_tests_for", {{"path", "src/models.py"}, {"include_indirect", "yes"}}), ValueError);
}

// Real source trees are indexed with the fixture's indexer, so edges come from parsed imports and
// calls instead of written rows.
class IndexedTestsMapping : public IndexFixture {
 protected:
  using Files = std::vector<std::pair<const char*, const char*>>;

  // A table's case: a fresh tree of `files`, with a store of its own.
  void start_case(const std::string& store_name, const Files& files) {
    // The tree left by the previous case is cleared, and each case names its own store file, so no
    // rows or files carry over between cases.
    fs::remove_all(root);
    fs::create_directories(root);
    open_store(store_name);
    for (const auto& [path, text] : files) write(path, text);
  }
};

// test_store imports Store from app.store. test_cli imports run from app.cli, which imports
// open_store from app.store, so test_cli reaches store.py only through cli.
TEST_F(IndexedTestsMapping, MapsParsedImportsBothWays) {
  write("app/store.py", "class Store:\n    pass\n\n\ndef open_store():\n    return Store()\n");
  write("app/cli.py", "from app.store import open_store\n\n\ndef run():\n    return open_store()\n");
  write("tests/test_store.py",
        "from app.store import Store\n\n\ndef test_store():\n    assert Store() is not None\n");
  write("tests/test_cli.py", "from app.cli import run\n\n\ndef test_run():\n    run()\n");
  indexer->full_index();
  server::ToolServer server(*store, root);

  auto paths = [](const Json& files) {
    std::vector<std::string> out;
    for (const auto& file : files) out.push_back(file.at("path").get<std::string>());
    return out;
  };
  const Json direct = server.dispatch_tool("get_tests_for", {{"path", "app/store.py"}});
  EXPECT_EQ(paths(direct.at("tests")), std::vector<std::string>{"tests/test_store.py"});
  // The imported symbol recorded is the class Store named in the import line, not open_store.
  EXPECT_EQ(direct.at("tests")[0].at("imported_symbols")[0].at("fqn"), "app.store.Store");

  const Json indirect =
      server.dispatch_tool("get_tests_for", {{"path", "app/store.py"}, {"include_indirect", true}});
  // With include_indirect, test_cli joins after test_store through the chain cli -> store.
  EXPECT_EQ(paths(indirect.at("tests")), (std::vector<std::string>{"tests/test_store.py", "tests/test_cli.py"}));

  const Json sources = server.dispatch_tool("get_code_for_test", {{"path", "tests/test_cli.py"}});
  // get_code_for_test lists only the file a test imports from; app/store.py, reached through cli,
  // is not a source of test_cli.
  EXPECT_EQ(paths(sources.at("source_files")), std::vector<std::string>{"app/cli.py"});
  EXPECT_EQ(sources.at("source_files")[0].at("imported_symbols")[0].at("name"), "run");
}

// The evidence rules on small trees of three languages, through the three
// tools that read them: what a change to one file recommends (every test,
// best first), and the tests of that file, then those reached through other
// files, nearest first. Helpers, fixture apps and package entries under a
// tests folder hold no test and never show.
TEST_F(IndexedTestsMapping, EvidenceRulesByLanguage) {
  // changed is the one edited file, and recommended is every test in the expected rank order.
  // tests_for is what get_tests_for answers without indirect, and indirect is what
  // include_indirect appends after tests_for, in order.
  struct Case {
    const char* language;
    std::vector<std::pair<const char*, const char*>> files;
    const char* changed;
    std::vector<std::string> recommended;
    std::vector<std::string> tests_for;
    std::vector<std::string> indirect;
  };
  // Python: tests import Blueprint and App through the package root's re-exports. test_blueprints
  // and test_views use Blueprint, so they are direct. test_core imports App, whose module imports
  // Blueprint, and test_cli reaches App through cli, so both are indirect. conftest.py, the
  // blueprintapp fixture and tests/__init__.py hold no test function and appear in no list.
  const std::vector<Case> cases = {
      {"python: a root package re-exports, a fixture app and conftest.py hold no test",
       {{"src/app/__init__.py", "from app.blueprints import Blueprint\nfrom app.core import App\n"},
        {"src/app/blueprints.py",
         "class Blueprint:\n    def __init__(self, name):\n        self.name = name\n\n"
         "    def register_on(self, app):\n        app.blueprints.append(self)\n"},
        {"src/app/core.py",
         "from app.blueprints import Blueprint\n\n\nclass App:\n    def __init__(self):\n"
         "        self.blueprints = []\n\n    def register_blueprint(self, blueprint: Blueprint):\n"
         "        blueprint.register_on(self)\n"},
        {"src/app/cli.py", "from app.core import App\n\n\ndef main():\n    return App()\n"},
        {"tests/__init__.py", ""},
        {"tests/conftest.py", "import pytest\nfrom app import App\n\n\n@pytest.fixture\ndef app():\n    return App()\n"},
        {"tests/test_apps/blueprintapp/__init__.py", "from app import Blueprint\n\nbp = Blueprint('frontend')\n"},
        {"tests/test_blueprints.py",
         "from app import Blueprint\n\n\ndef test_register(app):\n    Blueprint('x').register_on(app)\n"},
        {"tests/test_views.py",
         "from app import Blueprint\n\n\ndef test_view():\n    assert Blueprint('v').name == 'v'\n"},
        {"tests/test_core.py", "from app import App\n\n\ndef test_app():\n    assert App().blueprints == []\n"},
        {"tests/test_cli.py", "from app.cli import main\n\n\ndef test_main():\n    assert main()\n"}},
       "src/app/blueprints.py",
       {"tests/test_blueprints.py", "tests/test_views.py", "tests/test_core.py", "tests/test_cli.py"},
       {"tests/test_blueprints.py", "tests/test_views.py"},
       {"tests/test_core.py", "tests/test_cli.py"}},
      {"typescript: specs reach a module through barrels, of its package and of another",
       {{"packages/core/src/reactive.ts",
         "export function reactive<T>(target: T): T {\n  return target;\n}\n\n"
         "export function isReactive(value: unknown): boolean {\n  return value !== null;\n}\n"},
        {"packages/core/src/index.ts", "export * from './reactive';\n"},
        {"packages/core/__tests__/reactive.spec.ts",
         "import { reactive, isReactive } from '../src';\n\ndescribe('reactive', () => {\n"
         "  it('wraps', () => {\n    expect(isReactive(reactive({}))).toBe(true);\n  });\n});\n"},
        {"packages/core/__tests__/readonly.spec.ts",
         "import { isReactive } from '../src/index';\n\ntest('readonly', () => {\n"
         "  expect(isReactive(1)).toBe(true);\n});\n"},
        {"packages/runtime/src/index.ts", "export * from '../../core/src/index';\nexport { watch } from './watch';\n"},
        {"packages/runtime/src/watch.ts",
         "import { isReactive } from '../../core/src';\n\nexport function watch(source: unknown): boolean {\n"
         "  return isReactive(source);\n}\n"},
        {"packages/runtime/__tests__/apiWatch.spec.ts",
         "import { reactive, watch } from '../src';\n\ntest('watch', () => {\n  watch(reactive({}));\n});\n"},
        {"packages/runtime/__tests__/scheduler.spec.ts",
         "import { watch } from '../src';\n\ntest('scheduler', () => {\n  watch(1);\n});\n"},
        {"packages/runtime/__tests__/utils.ts",
         "import { reactive } from '../src';\n\nexport function fresh() {\n  return reactive({});\n}\n"}},
       "packages/core/src/reactive.ts",
       {"packages/core/__tests__/reactive.spec.ts", "packages/core/__tests__/readonly.spec.ts",
        "packages/runtime/__tests__/apiWatch.spec.ts", "packages/runtime/__tests__/scheduler.spec.ts"},
       {"packages/core/__tests__/reactive.spec.ts", "packages/core/__tests__/readonly.spec.ts",
        "packages/runtime/__tests__/apiWatch.spec.ts"},
       {"packages/runtime/__tests__/scheduler.spec.ts"}},
      {"typescript: tests read a changed class's fields off what the package's root function returns",
       {{"source/core/request.ts",
         "export default class Request {\n  redirectUrls: string[] = [];\n  requestUrl = '';\n}\n\n"
         "export function makeRequest(): Request {\n  return new Request();\n}\n"},
        {"source/core/response.ts", "export interface Response {\n  requestUrl: string;\n}\n"},
        {"source/index.ts",
         "import {makeRequest} from './core/request.js';\n\nconst got = () => makeRequest();\nexport default got;\n"},
        {"test/agent.test.ts", "import got from '../source/index.js';\n\ntest('agent', () => {\n  expect(got()).toBeTruthy();\n});\n"},
        {"test/cache.test.ts",
         "import got from '../source/index.js';\n\ntest('cache', () => {\n  expect(got().requestUrl).toBe('');\n});\n"},
        {"test/redirects.test.ts", "import got from '../source/index.js';\n\ntest('redirects', () => {\n"
                              "  expect(got().redirectUrls).toEqual([]);\n});\n"}},
       "source/core/request.ts",
       {"test/redirects.test.ts", "test/cache.test.ts", "test/agent.test.ts"},
       {"test/redirects.test.ts", "test/cache.test.ts"},
       {"test/agent.test.ts"}},
      {"typescript: a method every test calls tells little, though one test's call of it was followed",
       {{"source/core/request.ts",
         "export default class Request {\n  reusedSocket = false;\n  isReadonly = false;\n"
         "  on(event: string): void {}\n}\n\nexport function makeRequest(): Request {\n  return new Request();\n}\n"},
        {"source/index.ts",
         "import {makeRequest} from './core/request.js';\n\nconst got = () => makeRequest();\nexport default got;\n"},
        {"test/abort.test.ts", "import Request from '../source/core/request.js';\n\ntest('abort', () => {\n"
                               "  new Request().on('abort');\n});\n"},
        {"test/progress.test.ts",
         "import got from '../source/index.js';\n\ntest('progress', () => {\n  got().on('progress');\n});\n"},
        {"test/retry.test.ts",
         "import got from '../source/index.js';\n\ntest('retry', () => {\n  got().on('retry');\n});\n"},
        {"test/stream.test.ts", "import got from '../source/index.js';\n\ntest('stream', () => {\n"
                                "  const stream = got();\n  stream.on('end');\n"
                                "  expect(stream.reusedSocket || stream.isReadonly).toBe(false);\n});\n"}},
       "source/core/request.ts",
       {"test/stream.test.ts", "test/abort.test.ts", "test/progress.test.ts", "test/retry.test.ts"},
       {"test/stream.test.ts", "test/abort.test.ts"},
       {"test/progress.test.ts", "test/retry.test.ts"}},
      {"java: a same-package test named with TestCase; a helper and an abstract test hold no test",
       {{"src/main/java/org/x/io/FileUtils.java",
         "package org.x.io;\n\npublic class FileUtils {\n  public static void copy() {}\n\n"
         "  public static void delete() {}\n}\n"},
        {"src/main/java/org/x/io/IOUtils.java",
         "package org.x.io;\n\npublic class IOUtils {\n  public static void close() {\n    FileUtils.delete();\n  }\n}\n"},
        {"src/test/java/org/x/io/FileUtilsTestCase.java",
         "package org.x.io;\n\nimport org.junit.jupiter.api.Test;\n\nclass FileUtilsTestCase {\n"
         "  @Test\n  void copies() {\n    FileUtils.copy();\n    FileUtils.delete();\n  }\n}\n"},
        {"src/test/java/org/x/io/FileCleanerTest.java",
         "package org.x.io;\n\nimport org.junit.jupiter.api.Test;\n\nclass FileCleanerTest {\n"
         "  @Test\n  void cleans() {\n    FileUtils.delete();\n  }\n}\n"},
        {"src/test/java/org/x/io/IOUtilsTest.java",
         "package org.x.io;\n\nimport org.junit.jupiter.api.Test;\n\nclass IOUtilsTest {\n"
         "  @Test\n  void closes() {\n    IOUtils.close();\n  }\n}\n"},
        {"src/test/java/org/x/io/TestResources.java",
         "package org.x.io;\n\nclass TestResources {\n  static void prepare() {\n    FileUtils.copy();\n  }\n}\n"},
        {"src/test/java/org/x/io/StreamsAbstractTestCase.java",
         "package org.x.io;\n\nimport org.junit.jupiter.api.Test;\n\npublic abstract class StreamsAbstractTestCase {\n"
         "  @Test\n  void copies() {\n    FileUtils.copy();\n  }\n}\n"}},
       "src/main/java/org/x/io/FileUtils.java",
       {"src/test/java/org/x/io/FileUtilsTestCase.java", "src/test/java/org/x/io/FileCleanerTest.java",
        "src/test/java/org/x/io/IOUtilsTest.java"},
       {"src/test/java/org/x/io/FileUtilsTestCase.java", "src/test/java/org/x/io/FileCleanerTest.java"},
       {"src/test/java/org/x/io/IOUtilsTest.java"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    // Each case gets its own store file, case0.db, case1.db and so on, since start_case opens a
    // new store for each name.
    start_case("case" + std::to_string(n++) + ".db", c.files);
    indexer->full_index();
    server::ToolServer server(*store, root);

    const Json recommended =
        server.dispatch_tool("get_recommended_tests", {{"changed_files", Json::array({c.changed})}});
    // Ranking examples: in the got case that reads fields, redirects and cache read fields of the
    // Request that got() returns, so they come before agent, which only calls got(). Where every
    // test calls on(), stream, which also reads fields, leads, and abort, which imports Request
    // itself, comes before progress and retry.
    EXPECT_EQ(column(recommended.at("tests"), "path"), c.recommended) << recommended.dump(2);
    // Scores tell the tests apart and fall with the order.
    const Json& tests = recommended.at("tests");
    // Scores never rise down the list, and the first test must strictly beat the second, so the
    // top pick is not a tie broken by order. Every case has at least three tests, so tests[1]
    // exists.
    for (std::size_t i = 1; i < tests.size(); ++i) EXPECT_GE(tests[i - 1]["score"], tests[i]["score"]);
    EXPECT_GT(tests[0]["score"], tests[1]["score"]);

    const Json direct = server.dispatch_tool("get_tests_for", {{"path", c.changed}});
    // Direct ties, by example: in the first TypeScript case both core specs count as direct, and
    // so does apiWatch, whose runtime barrel re-exports core's. In Java, FileUtilsTestCase is
    // named for FileUtils with a TestCase suffix and FileCleanerTest calls FileUtils.delete, while
    // TestResources and the abstract StreamsAbstractTestCase hold no test.
    EXPECT_EQ(column(direct.at("tests"), "path"), c.tests_for);
    std::vector<std::string> all = c.tests_for;
    all.insert(all.end(), c.indirect.begin(), c.indirect.end());
    const Json indirect = server.dispatch_tool("get_tests_for", {{"path", c.changed}, {"include_indirect", true}});
    // With include_indirect the answer is the direct list unchanged, followed by tests reached
    // through another file: scheduler.spec through watch, and IOUtilsTest through IOUtils.close,
    // which calls FileUtils.delete.
    EXPECT_EQ(column(indirect.at("tests"), "path"), all);
  }
}

// A context manager that a method enters: the tests call that method on a
// context whose type nothing tells, and a change to the manager affects
// them all the same, after the tests that use it directly.
TEST_F(IndexedTestsMapping, ImpactReachesTestsCallingACallerByName) {
  // Context.invoke enters augment_usage_errors, and the symbol asked about is the manager, not
  // invoke.
  write("app/core.py",
        "from contextlib import contextmanager\n\n\n@contextmanager\ndef augment_usage_errors(ctx):\n    yield\n\n\n"
        "class Context:\n    def invoke(self, callback):\n        with augment_usage_errors(self):\n"
        "            return callback()\n");
  // This test imports the manager and uses it directly, so it is expected first.
  write("tests/test_errors.py",
        "from app.core import augment_usage_errors\n\n\ndef test_errors():\n    with augment_usage_errors(None):\n"
        "        pass\n");
  // This calls invoke on a fixture value whose type nothing declares; only the method name ties it
  // to Context.invoke, the manager's caller.
  write("tests/test_commands.py",
        "def test_invoke(make_context):\n    ctx = make_context()\n    assert ctx.invoke(lambda: 1) == 1\n");
  // This file uses the manager, but as a fixture file with no test it is absent from
  // affected_tests.
  write("tests/conftest.py",
        "import pytest\nfrom app.core import augment_usage_errors\n\n\n@pytest.fixture\ndef guarded():\n"
        "    with augment_usage_errors(None):\n        yield\n");
  indexer->full_index();
  server::ToolServer server(*store, root);
  const Json impact = server.dispatch_tool(
      "analyze_impact", {{"fqn", "app.core.augment_usage_errors"}, {"include_tests", true}});
  EXPECT_EQ(impact.at("affected_tests"), Json::array({"tests/test_errors.py", "tests/test_commands.py"}));
  // Test files and conftest.py are not among affected_files; only core.py, which defines and uses
  // the manager, is.
  EXPECT_EQ(impact.at("affected_files"), Json::array({"app/core.py"}));
}

// Tests named for a feature, not a file: two tests tied alike to the changed
// file, and a change whose code line names what one of them is named for
// puts that one first, with a higher score. A comment naming it is prose.
TEST_F(IndexedTestsMapping, AChangedLineNamingATestsFeaturePutsThatTestFirst) {
  // edit replaces the first occurrence of its first text with its second. clean_first is the top
  // test before the edit, while both tie, and edited_first is the top test after it.
  struct Case {
    const char* language;
    std::vector<std::pair<const char*, const char*>> files;
    const char* changed;
    std::pair<const char*, const char*> edit;  // text replaced in the changed file
    std::string clean_first;
    std::string edited_first;
  };
  // The first two cases share these files. Session has both a retries and a timeout attribute,
  // plus a comment line that the second case edits.
  const std::vector<std::pair<const char*, const char*>> python = {
      {"src/client/session.py",
       "class Session:\n    def __init__(self):\n        self.retries = 3\n        # seconds\n"
       "        self.timeout = 10\n\n    def send(self, request):\n        return request\n"},
      {"tests/test_retry.py", "from client.session import Session\n\n\ndef test_retries():\n"
                              "    assert Session().send(1) == 1\n"},
      {"tests/test_timeout.py", "from client.session import Session\n\n\ndef test_times_out():\n"
                                "    assert Session().send(2) == 2\n"}};
  // In every clean case the tie falls in path order. An edit of the timeout line, the
  // followRedirect key or the timeoutMillis field lifts the test named for it, while rewriting
  // only the comment to mention timeout changes nothing.
  const std::vector<Case> cases = {
      {"python: an attribute the line assigns", python, "src/client/session.py",
       {"self.timeout = 10", "self.timeout = 30"}, "tests/test_retry.py", "tests/test_timeout.py"},
      {"python: a comment line is prose", python, "src/client/session.py",
       {"# seconds", "# the timeout, in seconds"}, "tests/test_retry.py", "tests/test_retry.py"},
      {"typescript: an option's key, the tests importing through the package barrel",
       {{"source/core/options.ts",
         "export class Options {\n  agent = undefined;\n  followRedirect = true;\n}\n"},
        {"source/index.ts", "export * from './core/options.js';\n"},
        {"test/agent.test.ts", "import {Options} from '../source/index.js';\n\ntest('agent', () => {\n"
                          "  expect(new Options()).toBeTruthy();\n});\n"},
        {"test/redirects.test.ts", "import {Options} from '../source/index.js';\n\ntest('redirects', () => {\n"
                              "  expect(new Options()).toBeTruthy();\n});\n"}},
       "source/core/options.ts",
       {"followRedirect = true", "followRedirect = false"}, "test/agent.test.ts", "test/redirects.test.ts"},
      {"java: a field, tests named for what they try",
       {{"src/main/java/org/x/http/Client.java",
         "package org.x.http;\n\npublic class Client {\n  int maxRetries = 3;\n  int timeoutMillis = 100;\n\n"
         "  public int send() {\n    return maxRetries;\n  }\n}\n"},
        {"src/test/java/org/x/http/RetryTest.java",
         "package org.x.http;\n\nimport org.junit.jupiter.api.Test;\n\nclass RetryTest {\n"
         "  @Test\n  void retries() {\n    new Client().send();\n  }\n}\n"},
        {"src/test/java/org/x/http/TimeoutTest.java",
         "package org.x.http;\n\nimport org.junit.jupiter.api.Test;\n\nclass TimeoutTest {\n"
         "  @Test\n  void timesOut() {\n    new Client().send();\n  }\n}\n"}},
       "src/main/java/org/x/http/Client.java",
       {"int timeoutMillis = 100;", "int timeoutMillis = 250;"}, "src/test/java/org/x/http/RetryTest.java",
       "src/test/java/org/x/http/TimeoutTest.java"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    start_case("named" + std::to_string(n++) + ".db", c.files);
    // The file's original text is kept so the edit can be applied to it after the first index.
    std::string changed_text;
    for (const auto& [path, text] : c.files) {
      if (std::string(path) == c.changed) changed_text = text;
    }
    // The tree is committed before indexing, so the later edit differs from HEAD. The request
    // without changed_files below still ranks the edited file's tests.
    git(root, {"init", "-q", "-b", "main"});
    git(root, {"add", "-A"});
    git(root, {"commit", "-q", "-m", "initial"});
    indexer->full_index();
    server::ToolServer server(*store, root);
    const Json ask = {{"changed_files", Json::array({c.changed})}};

    // Clean: the two tests are tied alike.
    const Json clean = server.dispatch_tool("get_recommended_tests", ask);
    ASSERT_EQ(clean.at("tests").size(), 2u) << clean.dump(2);
    EXPECT_EQ(clean.at("tests")[0].at("path"), c.clean_first);
    EXPECT_EQ(clean.at("tests")[0].at("score"), clean.at("tests")[1].at("score"));

    // The ASSERT stops the case before replace could be handed npos.
    const auto at = changed_text.find(c.edit.first);
    ASSERT_NE(at, std::string::npos);
    // replace edits changed_text in place and returns it, so the file is written with the edited
    // text.
    write(c.changed, changed_text.replace(at, std::string(c.edit.first).size(), c.edit.second));
    // The tree is reindexed so the store holds the edited line, and the same server keeps
    // answering from that store.
    indexer->full_index();
    // The ranking is asked once with the changed file named and once with an empty request, and
    // both must rank the two tests the same way.
    for (const Json& request : {ask, Json::object()}) {
      const Json edited = server.dispatch_tool("get_recommended_tests", request);
      const Json& tests = edited.at("tests");
      ASSERT_EQ(tests.size(), 2u) << edited.dump(2);
      EXPECT_EQ(tests[0].at("path"), c.edited_first) << edited.dump(2);
      // When the edit names nothing, as with the comment line, the tie and its order stay.
      if (c.edited_first != c.clean_first) EXPECT_GT(tests[0].at("score"), tests[1].at("score"));
      else EXPECT_EQ(tests[0].at("score"), tests[1].at("score"));
    }
  }
}

}  // namespace
}  // namespace quarno::testing
