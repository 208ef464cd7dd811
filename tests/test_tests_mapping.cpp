// get_tests_for and get_code_for_test: import links and test-file naming on
// rows written straight into a store, and on a repository indexed for real.

#include <gtest/gtest.h>

#include "analysis_rows.h"
#include "index_fixture.h"
#include "quarno/common/errors.h"
#include "quarno/server/tool_server.h"
#include "quarno/storage/repository.h"
#include "support/tool_calls.h"

namespace quarno::testing {
namespace {

// models <- service <- api, each with its own tests; one test file is linked
// by its name alone, one test imports a test helper.
class TestsMapping : public ::testing::Test, public CallsTools {
 protected:
  TestsMapping() {
    for (const char* path : {"src/models.py", "src/service.py", "src/api.py", "tests/test_models.py",
                             "tests/models_test.py", "tests/test_service.py", "tests/test_api.py",
                             "tests/helpers.py", "lib/models.py"}) {
      db.file(path, "python", std::nullopt);
    }
    db.symbol("src/models.py", "User", "src.models.User", 1, true, "class");
    db.symbol("src/models.py", "Order", "src.models.Order", 20, true, "class");
    db.symbol("src/service.py", "create_user", "src.service.create_user", 3, true);
    db.symbol("src/api.py", "endpoint", "src.api.endpoint", 5, true);
    db.symbol("tests/test_models.py", "test_user", "tests.test_models.test_user", 4, true);
    db.symbol("tests/test_models.py", "make_user", "tests.test_models.make_user", 10, true);
    db.symbol("tests/models_test.py", "test_it", "tests.models_test.test_it", 1, true);
    db.symbol("tests/test_service.py", "test_create", "tests.test_service.test_create", 6, true);
    db.symbol("tests/test_api.py", "test_endpoint", "tests.test_api.test_endpoint", 2, true);
    db.symbol("tests/helpers.py", "fake_user", "tests.helpers.fake_user", 1, true);
    db.symbol("lib/models.py", "Unrelated", "lib.models.Unrelated", 1, true);

    db.edge("src.service.create_user", "src.models.User", "import");
    db.edge("src.api.endpoint", "src.service.create_user", "import");
    db.edge("tests.test_models.test_user", "src.models.User", "import");
    db.edge("tests.test_models.test_user", "src.models.Order", "import");
    db.edge("tests.test_models.make_user", "src.models.User", "import");
    db.edge("tests.test_models.test_user", "tests.helpers.fake_user", "import");
    db.edge("tests.test_service.test_create", "src.service.create_user", "import");
    db.edge("tests.test_api.test_endpoint", "src.api.endpoint", "import");
    // A call is no import: it links no test.
    db.edge("tests.test_api.test_endpoint", "src.models.Order", "call");
    server = std::make_unique<server::ToolServer>(db.repo);
  }
  // The server goes before the store it reads.
  ~TestsMapping() override { server.reset(); }

  Rows db;
};

TEST_F(TestsMapping, TestsOfAFileAndOfItsImportersOnRequest) {
  const Json models_tests = Json::parse(R"([
      {"path": "tests/models_test.py", "imported_symbols": []},
      {"path": "tests/test_models.py", "imported_symbols": [
        {"fqn": "src.models.Order", "name": "Order", "import_line": 4},
        {"fqn": "src.models.User", "name": "User", "import_line": 4}]}])");
  EXPECT_EQ(call("get_tests_for", {{"path", "src/models.py"}}),
            (Json{{"tests", models_tests}, {"total_count", 2}}));

  Json with_indirect = models_tests;
  with_indirect.push_back(Json::parse(R"({"path": "tests/test_api.py", "imported_symbols": [
      {"fqn": "src.api.endpoint", "name": "endpoint", "import_line": 2}]})"));
  with_indirect.push_back(Json::parse(R"({"path": "tests/test_service.py", "imported_symbols": [
      {"fqn": "src.service.create_user", "name": "create_user", "import_line": 6}]})"));
  EXPECT_EQ(call("get_tests_for", {{"path", "./src/models.py"}, {"include_indirect", true}}),
            (Json{{"tests", with_indirect}, {"total_count", 4}}));
}

TEST_F(TestsMapping, SourcesOfATestByImportsThenByName) {
  struct Case {
    const char* path;
    const char* expected;
  };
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
    EXPECT_EQ(answer, (Json{{"source_files", files}, {"total_count", files.size()}, {"error", nullptr}}))
        << c.path;
  }
}

TEST_F(TestsMapping, UnknownFilesAndBadArguments) {
  EXPECT_EQ(call("get_code_for_test", {{"path", "missing.py"}}),
            (Json{{"source_files", Json::array()}, {"total_count", 0}, {"error", "File not found: missing.py"}}));
  EXPECT_EQ(call("get_code_for_test", {{"path", ""}}),
            (Json{{"source_files", Json::array()}, {"total_count", 0}, {"error", "File not found: "}}));
  // The store tells a file it does not hold, but this tool's answer has no
  // "error" key.
  EXPECT_FALSE(db.repo.get_tests_for("missing.py", false));
  EXPECT_EQ(call("get_tests_for", {{"path", "missing.py"}}), (Json{{"tests", Json::array()}, {"total_count", 0}}));

  for (const Json& bad : {Json::object(), Json{{"path", nullptr}}, Json{{"path", 3}}}) {
    EXPECT_THROW(call("get_tests_for", bad), ValueError) << bad;
    EXPECT_THROW(call("get_code_for_test", bad), ValueError) << bad;
  }
  EXPECT_THROW(call("get_tests_for", {{"path", "src/models.py"}, {"include_indirect", "yes"}}), ValueError);
}

class IndexedTestsMapping : public IndexFixture {};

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
  EXPECT_EQ(direct.at("tests")[0].at("imported_symbols")[0].at("fqn"), "app.store.Store");

  const Json indirect =
      server.dispatch_tool("get_tests_for", {{"path", "app/store.py"}, {"include_indirect", true}});
  EXPECT_EQ(paths(indirect.at("tests")), (std::vector<std::string>{"tests/test_store.py", "tests/test_cli.py"}));

  const Json sources = server.dispatch_tool("get_code_for_test", {{"path", "tests/test_cli.py"}});
  EXPECT_EQ(paths(sources.at("source_files")), std::vector<std::string>{"app/cli.py"});
  EXPECT_EQ(sources.at("source_files")[0].at("imported_symbols")[0].at("name"), "run");
}

}  // namespace
}  // namespace quarno::testing
