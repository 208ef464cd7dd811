// The composite context tools through the tool server, on a small indexed git
// repository: delta context packs, stack traces mapped to symbols,
// recommended tests and documentation packs, plus the answers of a server
// without a repository root.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "index_fixture.h"
#include "quarno/common/errors.h"
#include "quarno/server/zelvor.h"

namespace quarno::testing {

namespace {

const char* kModels = R"(class User:
    """A registered user."""

    def __init__(self, name):
        self.name = name

    def display_name(self):
        return self.name.title()


def make_user(name):
    """Builds a user from a name."""
    return User(name)
)";

const char* kService = R"(from pkg.models import make_user


def register(name):
    user = make_user(name)
    return user
)";

const char* kTestModels = R"(from pkg.models import User


def test_user():
    assert User("a").name == "a"
)";

const char* kTestService = R"(from pkg.service import register


def test_register():
    assert register("a")
)";

class CompositeTools : public IndexFixture {
 protected:
  void SetUp() override {
    IndexFixture::SetUp();
    write("pkg/__init__.py", "");
    write("pkg/models.py", kModels);
    write("pkg/service.py", kService);
    write("tests/test_models.py", kTestModels);
    write("tests/test_service.py", kTestService);
    git(root, {"init", "-q", "-b", "main"});
    git(root, {"add", "-A"});
    git(root, {"commit", "-q", "-m", "initial"});
    reindex();
    server = std::make_unique<server::Zelvor>(*store, root);
  }

  void reindex() { indexer->full_index(); }

  Json call(const std::string& tool, const Json& arguments) {
    return server->dispatch_tool(tool, arguments);
  }

  std::unique_ptr<server::Zelvor> server;
};

std::vector<std::string> strings_at(const Json& list, const char* key) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item.at(key).get<std::string>());
  return out;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

TEST(CompositeWithoutRoot, GuardedToolsAnswerTheirFixedResultWhateverTheArguments) {
  TempDir dir;
  auto store = storage::create_repository((dir.path() / "index.db").string());
  server::Zelvor server(*store);
  const std::vector<std::pair<std::string, std::string>> fixed = {
      {"build_delta_context_pack",
       R"({"error": "Repository root not configured", "symbols": [], "affected_files": [], "callers": []})"},
      {"get_recommended_tests",
       R"({"error": "Repository root not configured", "tests": [], "total_count": 0})"},
      {"build_doc_pack",
       R"({"error": "Repository root not configured", "docs": [], "tokens_used": 0})"}};
  for (const auto& [tool, expected] : fixed) {
    for (const Json& arguments : {Json::object(), Json{{"token_budget", 10}}, Json{{"token_budget", "x"}},
                                  Json{{"limit", 0}}, Json::array()}) {
      Json first = server.dispatch_tool(tool, arguments);
      EXPECT_EQ(dumps_compact(first), expected) << tool;
      // Each answer is its own: changing one leaves the next untouched.
      for (auto& [key, value] : first.items()) {
        if (value.is_array()) value.push_back(1);
      }
      EXPECT_EQ(dumps_compact(server.dispatch_tool(tool, arguments)), expected);
    }
  }
  // The trace tool has no such guard: it validates and maps without a root.
  EXPECT_THROW(server.dispatch_tool("map_trace_to_symbols", Json::object()), ValueError);
  const Json mapped = server.dispatch_tool("map_trace_to_symbols", Json{{"trace", "nothing here"}});
  EXPECT_EQ(mapped["total_frames"], 0);
  EXPECT_TRUE(mapped.contains("message"));
}

TEST_F(CompositeTools, BoundsAreInclusiveAndCheckedBeforeAnyWork) {
  struct Case {
    std::string tool;
    Json base;
    std::string key;
    std::int64_t low, high;
  };
  const std::vector<Case> cases = {
      {"build_delta_context_pack", Json::object(), "token_budget", 500, 16000},
      {"map_trace_to_symbols", Json{{"trace", "x"}}, "token_budget", 200, 8000},
      {"build_doc_pack", Json::object(), "token_budget", 200, 8000},
      {"get_recommended_tests", Json{{"changed_files", Json::array()}}, "limit", 1, 200}};
  for (const auto& c : cases) {
    for (const auto& [value, ok] : std::vector<std::pair<std::int64_t, bool>>{
             {c.low - 1, false}, {c.low, true}, {c.high, true}, {c.high + 1, false}}) {
      Json arguments = c.base;
      arguments[c.key] = value;
      if (ok) {
        EXPECT_NO_THROW(call(c.tool, arguments)) << c.tool << " " << value;
      } else {
        EXPECT_THROW(call(c.tool, arguments), ValueError) << c.tool << " " << value;
      }
    }
  }
  EXPECT_EQ(server->call_tool("get_recommended_tests", Json::array()).content.at(0).text,
            R"({"error": "An internal error occurred", "tool": "get_recommended_tests"})");
}

TEST_F(CompositeTools, TracesOfSeveralLanguagesMapToTheEnclosingSymbols) {
  const std::string trace =
      "Traceback (most recent call last):\n"
      "  File \"" + (root / "pkg/service.py").string() + "\", line 5, in register\n"
      "    user = make_user(name)\n"
      "  File \"/srv/deploy/app/pkg/models.py\", line 8, in display_name\n"
      "  File \"/usr/lib/python3.12/json/__init__.py\", line 346, in loads\n"
      "TypeError: boom\n"
      "    at makeUser (/home/ci/build/pkg/models.py:13:5)\n"
      "\tat com.acme.pkg.Models.run(Models.java:3)\n";
  const Json result = call("map_trace_to_symbols", Json{{"trace", trace}, {"include_callers", true}});
  EXPECT_EQ(result["total_frames"], 5);
  EXPECT_EQ(result["resolved_frames"], 3);
  const Json& frames = result["frames"];
  EXPECT_EQ(frames[0]["path"], "pkg/service.py");
  EXPECT_EQ(frames[0]["symbol"], "pkg.service.register");
  EXPECT_EQ(frames[0]["function"], "register");
  EXPECT_EQ(frames[1]["path"], "pkg/models.py");
  EXPECT_EQ(frames[1]["symbol"], "pkg.models.User.display_name");
  EXPECT_TRUE(frames[2]["path"].is_null());
  EXPECT_EQ(frames[3]["symbol"], "pkg.models.make_user");
  EXPECT_EQ(frames[4]["function"], "com.acme.pkg.Models.run");
  EXPECT_TRUE(frames[4]["path"].is_null());

  const auto fqns = strings_at(result["symbols"], "fqn");
  EXPECT_EQ(fqns, (std::vector<std::string>{"pkg.service.register", "pkg.models.User.display_name",
                                            "pkg.models.make_user"}));
  const Json& make_user = result["symbols"][2];
  EXPECT_EQ(make_user["docstring"], "Builds a user from a name.");
  EXPECT_EQ(make_user["frames"], Json::array({3}));
  EXPECT_TRUE(contains(strings_at(make_user["callers"], "fqn"), "pkg.service.register"));
  EXPECT_EQ(result["truncated"], false);

  // A small budget keeps the first frames and says it cut the rest.
  const Json small = call("map_trace_to_symbols", Json{{"trace", trace}, {"token_budget", 200}});
  EXPECT_LE(small["tokens_used"].get<std::int64_t>(), 200);
  if (small["frames"].size() < 5) EXPECT_EQ(small["truncated"], true);
}

TEST_F(CompositeTools, FrameFormatsOfOtherLanguagesAreRecognised) {
  const std::vector<std::pair<std::string, std::pair<std::string, int>>> lines = {
      {"    at Object.<anonymous> (/app/src/index.js:10:15)", {"/app/src/index.js", 10}},
      {"    at /app/src/index.js:11:2", {"/app/src/index.js", 11}},
      {"handler@http://localhost/app.js:4:9", {"http://localhost/app.js", 4}},
      {"   at Acme.Web.Run() in C:\\src\\Web\\Run.cs:line 42", {"C:\\src\\Web\\Run.cs", 42}},
      {"\t/home/u/go/src/app/main.go:27 +0x1d", {"/home/u/go/src/app/main.go", 27}},
      {"thread 'main' panicked at src/main.rs:7:5:", {"src/main.rs", 7}},
      {"app/models/user.rb:12:in `save'", {"app/models/user.rb", 12}},
      {"#0 /var/www/src/Foo.php(31): Foo->bar()", {"/var/www/src/Foo.php", 31}},
      {"src/lib.c:88:3: error: expected ';'", {"src/lib.c", 88}},
  };
  for (const auto& [line, expected] : lines) {
    const Json result = call("map_trace_to_symbols", Json{{"trace", line}});
    ASSERT_EQ(result["frames"].size(), 1u) << line;
    EXPECT_EQ(result["frames"][0]["file"], expected.first) << line;
    EXPECT_EQ(result["frames"][0]["line"], expected.second) << line;
  }
}

TEST_F(CompositeTools, DeltaPackShowsTheChangedSymbolsTheirFilesAndCallers) {
  // Change one method body and add an untracked module.
  std::string models = kModels;
  models.replace(models.find("self.name.title()"), 17, "self.name.upper()");
  write("pkg/models.py", models);
  write("pkg/extra.py", "def helper():\n    return 1\n");
  reindex();

  const Json pack = call("build_delta_context_pack", Json::object());
  EXPECT_FALSE(pack.contains("error"));
  EXPECT_EQ(pack["base"], "HEAD");
  EXPECT_EQ(pack["target"], "working tree");
  const auto fqns = strings_at(pack["symbols"], "fqn");
  EXPECT_TRUE(contains(fqns, "pkg.models.User.display_name"));
  EXPECT_TRUE(contains(fqns, "pkg.extra.helper"));
  // The class around the changed method and untouched functions stay out.
  EXPECT_FALSE(contains(fqns, "pkg.models.User"));
  EXPECT_FALSE(contains(fqns, "pkg.models.make_user"));
  const auto files = strings_at(pack["affected_files"], "path");
  EXPECT_EQ(files, (std::vector<std::string>{"pkg/models.py", "pkg/extra.py"}));
  EXPECT_EQ(pack["truncated"], false);
  EXPECT_LE(pack["tokens_used"].get<std::int64_t>(), 4000);

  const Json with_snippets = call("build_delta_context_pack", Json{{"include_snippets", true}});
  for (const auto& symbol : with_snippets["symbols"]) {
    if (symbol["fqn"] == "pkg.models.User.display_name") {
      EXPECT_NE(symbol["snippet"].get<std::string>().find("upper()"), std::string::npos);
    }
  }
}

TEST_F(CompositeTools, DeltaPackBetweenBranchesAndItsErrors) {
  git(root, {"checkout", "-q", "-b", "feature"});
  write("pkg/service.py", std::string(kService) + "\n\ndef unregister(name):\n    return make_user(name)\n");
  git(root, {"commit", "-q", "-am", "add unregister"});
  git(root, {"checkout", "-q", "main"});
  write("pkg/service.py", std::string(kService) + "\n\ndef unregister(name):\n    return make_user(name)\n");
  reindex();  // the index describes the working tree

  const Json pack = call("build_delta_context_pack",
                         Json{{"base_branch", "main"}, {"target_branch", "feature"}});
  EXPECT_EQ(strings_at(pack["symbols"], "fqn"), std::vector<std::string>{"pkg.service.unregister"});
  EXPECT_EQ(pack["affected_files"][0]["status"], "modified");
  // unregister calls make_user, but callers are those of the changed symbols.
  for (const auto& caller : pack["callers"]) EXPECT_EQ(caller["symbol"], "pkg.service.unregister");

  for (const Json& arguments : {Json{{"base_branch", "no-such-branch"}},
                                Json{{"target_branch", "--output=/tmp/x"}}}) {
    const Json failed = call("build_delta_context_pack", arguments);
    EXPECT_EQ(failed.begin().key(), "error");
    EXPECT_NE(failed["error"].get<std::string>().find("Branch not found"), std::string::npos);
    EXPECT_EQ(failed["symbols"], Json::array());
  }
}

TEST_F(CompositeTools, DeltaPackCallGraphAndBudget) {
  std::string models = kModels;
  models.replace(models.find("return User(name)"), 17, "return User(name.strip())");
  write("pkg/models.py", models);
  reindex();
  const Json pack = call("build_delta_context_pack", Json::object());
  EXPECT_EQ(strings_at(pack["symbols"], "fqn"), std::vector<std::string>{"pkg.models.make_user"});
  EXPECT_TRUE(contains(strings_at(pack["callers"], "caller"), "pkg.service.register"));
  const Json no_graph = call("build_delta_context_pack", Json{{"include_call_graph", false}});
  EXPECT_EQ(no_graph["callers"], Json::array());
}

TEST_F(CompositeTools, RecommendedTestsForGivenAndGitChanges) {
  const Json direct = call("get_recommended_tests",
                           Json{{"changed_files", {"./pkg/models.py"}}, {"include_transitive", false}});
  EXPECT_EQ(strings_at(direct["tests"], "path"), std::vector<std::string>{"tests/test_models.py"});
  EXPECT_EQ(direct["total_count"], 1);
  EXPECT_EQ(direct["changed_files"], Json::array({"pkg/models.py"}));

  const Json transitive = call("get_recommended_tests", Json{{"changed_files", {"pkg/models.py"}}});
  const auto paths = strings_at(transitive["tests"], "path");
  EXPECT_EQ(paths.front(), "tests/test_models.py");
  EXPECT_TRUE(contains(paths, "tests/test_service.py"));

  const Json limited =
      call("get_recommended_tests", Json{{"changed_files", {"pkg/models.py", "tests/test_service.py"}}, {"limit", 1}});
  EXPECT_EQ(limited["tests"].size(), 1u);
  EXPECT_EQ(limited["tests"][0]["path"], "tests/test_service.py");  // a changed test runs first
  EXPECT_EQ(limited["truncated"], true);

  const Json unknown = call("get_recommended_tests", Json{{"changed_files", {"docs/notes.md"}}});
  EXPECT_EQ(unknown["tests"], Json::array());
  EXPECT_EQ(unknown["skipped_files"], Json::array({"docs/notes.md"}));

  // Without a list, the working tree's changes since HEAD are used.
  write("pkg/service.py", std::string(kService) + "\n# touched\n");
  const Json from_git = call("get_recommended_tests", Json::object());
  EXPECT_EQ(from_git["changed_files"], Json::array({"pkg/service.py"}));
  EXPECT_EQ(strings_at(from_git["tests"], "path"), std::vector<std::string>{"tests/test_service.py"});
  const Json bad = call("get_recommended_tests", Json{{"base_branch", "nope"}});
  EXPECT_EQ(bad.begin().key(), "error");
}

TEST_F(CompositeTools, DocPackCondensesKeyDocumentsIntoTheBudget) {
  write("README.md",
        "# Demo\n[![build](https://ci/badge.svg)](https://ci)\n\n\n\nA demo project.\n<!-- hidden -->\n");
  write("docs/ARCHITECTURE.md", "# Architecture\n" + std::string(20000, 'x') + "\n");
  write("CHANGELOG.md", "## 1.0\n- first\n");
  write("package.json", "{\"name\": \"demo\"}\n");
  write(".env", "SECRET=1\n");
  fs::create_symlink(root / ".env", root / "CONTRIBUTING.md");

  const Json pack = call("build_doc_pack", Json::object());
  std::map<std::string, Json> by_path;
  for (const auto& doc : pack["docs"]) by_path[doc["path"].get<std::string>()] = doc;
  ASSERT_TRUE(by_path.count("README.md"));
  EXPECT_EQ(by_path["README.md"]["content"], "# Demo\n\nA demo project.");
  EXPECT_EQ(by_path["README.md"]["type"], "readme");
  EXPECT_EQ(by_path["docs/ARCHITECTURE.md"]["truncated"], true);
  EXPECT_EQ(by_path["package.json"]["type"], "config");
  EXPECT_TRUE(by_path.count("CHANGELOG.md"));
  EXPECT_FALSE(by_path.count("CONTRIBUTING.md"));  // a link is never followed
  for (const auto& [path, doc] : by_path) {
    EXPECT_EQ(doc["content"].get<std::string>().find("SECRET"), std::string::npos) << path;
  }
  // The API comes from the doc comments of exported symbols.
  bool api = false;
  for (const auto& doc : pack["docs"]) {
    if (doc["type"] == "api") {
      api = true;
      EXPECT_NE(doc["content"].get<std::string>().find("Builds a user from a name."), std::string::npos);
    }
  }
  EXPECT_TRUE(api);
  EXPECT_LE(pack["tokens_used"].get<std::int64_t>(), 2000);
  EXPECT_TRUE(contains(pack["missing"].get<std::vector<std::string>>(), "contributing"));

  const Json some = call("build_doc_pack", Json{{"include", {"readme", "bogus"}}, {"token_budget", 200}});
  EXPECT_EQ(strings_at(some["docs"], "type"), std::vector<std::string>{"readme"});
  EXPECT_EQ(some["unknown_kinds"], Json::array({"bogus"}));
}

}  // namespace

}  // namespace quarno::testing
