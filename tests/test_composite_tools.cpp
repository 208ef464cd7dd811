// The composite context tools through the tool server, on a small indexed git
// repository: delta context packs, stack traces mapped to symbols,
// recommended tests and documentation packs, plus the answers of a server
// without a repository root.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "index_fixture.h"
#include "quarno/common/errors.h"
#include "quarno/git/git.h"
#include "quarno/server/tool_server.h"
#include "quarno/tools/composite_changes.h"
#include "quarno/tools/context_builder.h"
#include "quarno/tools/token_estimate.h"
#include "support/tool_calls.h"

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

// Each test module imports from one package module, which is what links it to the files whose
// change should trigger it.
const char* kTestModels = R"(from pkg.models import User


def test_user():
    assert User("a").name == "a"
)";

const char* kTestService = R"(from pkg.service import register


def test_register():
    assert register("a")
)";

// The fixture writes a small Python package with its tests and commits it on branch main, so that
// HEAD matches the working tree. It then indexes and builds a tool server over the store and root.
// The commit comes before indexing, so every later test starts with no pending changes.
class CompositeTools : public IndexFixture, public CallsTools {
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
    server = std::make_unique<server::ToolServer>(*store, root);
  }

  // Rebuilds the whole index; tests call it after writing files so the store describes the current
  // working tree.
  void reindex() { indexer->full_index(); }
};

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

TEST(CompositeWithoutRoot, GuardedToolsAnswerTheirFixedResultWhateverTheArguments) {
  TempDir dir;
  auto store = storage::create_repository((dir.path() / "index.db").string());
  server::ToolServer server(*store);
  // Without a root each guarded tool answers this exact JSON, with the error key first and empty
  // lists.
  const std::vector<std::pair<std::string, std::string>> fixed = {
      {"build_delta_context_pack",
       R"({"error": "Repository root not configured", "symbols": [], "affected_files": [], "callers": []})"},
      {"get_recommended_tests",
       R"({"error": "Repository root not configured", "tests": [], "total_count": 0})"},
      {"build_doc_pack",
       R"({"error": "Repository root not configured", "docs": [], "tokens_used": 0})"}};
  for (const auto& [tool, expected] : fixed) {
    // The guard answers before any argument check: invalid budgets, a zero limit and even a
    // non-object argument list all get the fixed answer.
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
    // For each bound the value just outside it fails and the value on it passes, which pins both
    // ends as inclusive.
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
  // Through call_tool, a non-object argument list yields a generic error text naming the tool
  // instead of an exception.
  EXPECT_EQ(server->call_tool("get_recommended_tests", Json::array()).content.at(0).text,
            R"({"error": "An internal error occurred", "tool": "get_recommended_tests"})");
}

TEST_F(CompositeTools, TracesOfSeveralLanguagesMapToTheEnclosingSymbols) {
  // The trace mixes five frames: a Python frame under the root, one with another machine's path to
  // the same module, one from the standard library, a JavaScript frame and a Java frame. The
  // source-text line and the exception line are not frames.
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
  // Three frames resolve: the one under the root, the foreign path whose tail pkg/models.py is a
  // repository file, and the JavaScript frame. The library frame and the Java frame keep a null
  // path.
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

  // Each resolved symbol is listed once, in the order its first frame appears, and it records the
  // indices of the frames that hit it.
  const auto fqns = column(result["symbols"], "fqn");
  EXPECT_EQ(fqns, (std::vector<std::string>{"pkg.service.register", "pkg.models.User.display_name",
                                            "pkg.models.make_user"}));
  const Json& make_user = result["symbols"][2];
  EXPECT_EQ(make_user["docstring"], "Builds a user from a name.");
  EXPECT_EQ(make_user["frames"], Json::array({3}));
  EXPECT_TRUE(contains(column(make_user["callers"], "fqn"), "pkg.service.register"));
  EXPECT_EQ(result["truncated"], false);

  // A small budget keeps the frames nearest the failure (a Python traceback
  // prints it last) and says it cut the rest; the trace costs more than that
  // budget even without callers.
  const Json whole = call("map_trace_to_symbols", Json{{"trace", trace}});
  ASSERT_GT(whole["tokens_used"].get<std::int64_t>(), 200);
  const Json small = call("map_trace_to_symbols", Json{{"trace", trace}, {"token_budget", 200}});
  EXPECT_LE(small["tokens_used"].get<std::int64_t>(), 200);
  EXPECT_EQ(small["truncated"], true);
  EXPECT_EQ(small["total_frames"], 5);
  ASSERT_GT(small["frames"].size(), 0u);
  ASSERT_LT(small["frames"].size(), 5u);
  // The cut frames come from the front, so the kept ones equal the tail of the full list. For
  // example, with 5 frames and 2 kept, cut is 3, and they must match whole[3] and whole[4].
  const std::size_t cut = whole["frames"].size() - small["frames"].size();
  for (std::size_t i = 0; i < small["frames"].size(); ++i)
    EXPECT_EQ(small["frames"][i], whole["frames"][cut + i]);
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
  // Every format yields exactly one frame. Its "file" is the path as written in the trace,
  // including URLs and Windows paths, and "line" is its line number.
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
  // 17 is the length of "self.name.title()", so only the method body changes.
  models.replace(models.find("self.name.title()"), 17, "self.name.upper()");
  write("pkg/models.py", models);
  // A new untracked module counts as a change too, and all of its functions are reported.
  write("pkg/extra.py", "def helper():\n    return 1\n");
  reindex();

  const Json pack = call("build_delta_context_pack", Json::object());
  EXPECT_FALSE(pack.contains("error"));
  EXPECT_EQ(pack["base"], "HEAD");
  EXPECT_EQ(pack["target"], "working tree");
  const auto fqns = column(pack["symbols"], "fqn");
  EXPECT_TRUE(contains(fqns, "pkg.models.User.display_name"));
  EXPECT_TRUE(contains(fqns, "pkg.extra.helper"));
  // The class around the changed method and untouched functions stay out.
  EXPECT_FALSE(contains(fqns, "pkg.models.User"));
  EXPECT_FALSE(contains(fqns, "pkg.models.make_user"));
  const auto files = column(pack["affected_files"], "path");
  EXPECT_EQ(files, (std::vector<std::string>{"pkg/models.py", "pkg/extra.py"}));
  EXPECT_EQ(pack["truncated"], false);
  EXPECT_LE(pack["tokens_used"].get<std::int64_t>(), 4000);

  const Json with_snippets = call("build_delta_context_pack", Json{{"include_snippets", true}});
  const Json& symbols = with_snippets["symbols"];
  const auto changed = std::find_if(symbols.begin(), symbols.end(), [](const Json& symbol) {
    return symbol["fqn"] == "pkg.models.User.display_name";
  });
  ASSERT_NE(changed, symbols.end());
  EXPECT_NE((*changed)["snippet"].get<std::string>().find("upper()"), std::string::npos);
  // Snippets appear only when include_snippets is set; the default pack has none.
  EXPECT_FALSE(pack["symbols"][0].contains("snippet"));
}

TEST_F(CompositeTools, DeltaPackBetweenBranchesAndItsErrors) {
  git(root, {"checkout", "-q", "-b", "feature"});
  // The feature branch commits a new function. The same text is then written, uncommitted, into
  // main's working tree, so the index holds unregister whichever branch is compared.
  write("pkg/service.py", std::string(kService) + "\n\ndef unregister(name):\n    return make_user(name)\n");
  git(root, {"commit", "-q", "-am", "add unregister"});
  git(root, {"checkout", "-q", "main"});
  write("pkg/service.py", std::string(kService) + "\n\ndef unregister(name):\n    return make_user(name)\n");
  // A caller of unregister that only the working tree holds.
  write("pkg/cli.py", "from pkg.service import unregister\n\n\ndef main():\n    return unregister('a')\n");
  reindex();  // the index describes the working tree

  // Comparing main with feature reports only unregister, with its file as modified. Its caller
  // comes from the index, which also holds cli.py, a file found in neither branch.
  const Json pack = call("build_delta_context_pack",
                         Json{{"base_branch", "main"}, {"target_branch", "feature"}});
  EXPECT_EQ(column(pack["symbols"], "fqn"), std::vector<std::string>{"pkg.service.unregister"});
  EXPECT_EQ(pack["affected_files"][0]["status"], "modified");
  // unregister calls make_user, but callers are those of the changed symbols.
  ASSERT_EQ(pack["callers"].size(), 1u) << pack["callers"];
  EXPECT_EQ(pack["callers"][0]["symbol"], "pkg.service.unregister");
  EXPECT_EQ(pack["callers"][0]["caller"], "pkg.cli.main");

  // An unknown branch and a name that looks like a git option both yield an error answer whose
  // first key is "error", and whose symbol list is empty, instead of an exception.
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
  // 17 is the length of "return User(name)"; only make_user changes, and register, which calls it,
  // becomes its caller.
  models.replace(models.find("return User(name)"), 17, "return User(name.strip())");
  write("pkg/models.py", models);
  reindex();
  const Json pack = call("build_delta_context_pack", Json::object());
  EXPECT_EQ(column(pack["symbols"], "fqn"), std::vector<std::string>{"pkg.models.make_user"});
  EXPECT_TRUE(contains(column(pack["callers"], "caller"), "pkg.service.register"));
  const Json no_graph = call("build_delta_context_pack", Json{{"include_call_graph", false}});
  EXPECT_EQ(no_graph["callers"], Json::array());
}

TEST_F(CompositeTools, DeltaPackKeepsToItsBudget) {
  // Sixty new functions, each called by the next, cost far more than the
  // smallest budget; every fifth one has a long doc comment, so a smaller
  // one after it could still fit where it did not.
  std::string many;
  for (int i = 0; i < 60; ++i) {
    const std::string n = std::to_string(i);
    // Steps 4, 9, 14 and so on, where i % 5 == 4, get 300 extra dots, which makes their entries
    // much larger.
    const std::string doc = "Runs step " + n + " of the pipeline." + (i % 5 == 4 ? std::string(300, '.') : "");
    // step0 returns 0 and every later step returns the previous one's result, so each function has
    // exactly one caller, the next step.
    many += "def step" + n + "():\n    \"\"\"" + doc + "\"\"\"\n    return " +
            (i == 0 ? std::string("0") : "step" + std::to_string(i - 1) + "()") + "\n\n\n";
  }
  write("pkg/many.py", many);
  reindex();
  const Json whole = call("build_delta_context_pack", Json{{"token_budget", 16000}});
  ASSERT_EQ(whole["truncated"], false);
  ASSERT_EQ(whole["symbols"].size(), 60u);
  ASSERT_FALSE(whole["callers"].empty());
  const auto all = column(whole["symbols"], "fqn");

  for (const std::int64_t budget : {500, 1000, 2000, 4000}) {
    SCOPED_TRACE(budget);
    const Json pack = call("build_delta_context_pack", Json{{"token_budget", budget}});
    // The count is of the answer as it is sent.
    EXPECT_EQ(pack["tokens_used"], tools::estimate_tokens(dumps_indent2(pack)));
    EXPECT_LE(pack["tokens_used"].get<std::int64_t>(), budget);
    EXPECT_EQ(pack["truncated"], true);
    EXPECT_EQ(pack["affected_files"], whole["affected_files"]);  // files are always listed
    // Symbols keep the change order (a large one that did not fit leaves room
    // for smaller ones after it); the ones left out are counted.
    const auto kept = column(pack["symbols"], "fqn");
    ASSERT_LE(kept.size(), all.size());
    // With the comparator ordering names by their position in all, std::includes checks that the
    // kept names form a subsequence of the full change order.
    EXPECT_TRUE(std::includes(all.begin(), all.end(), kept.begin(), kept.end(),
                              [&](const std::string& a, const std::string& b) {
                                return std::find(all.begin(), all.end(), a) < std::find(all.begin(), all.end(), b);
                              }));
    // Every changed symbol is either shown or counted as omitted, so the two add up to 60.
    EXPECT_EQ(kept.size() + pack["omitted_symbols"].get<std::size_t>(), all.size());
    // Callers are only those of symbols in the pack.
    for (const auto& caller : pack["callers"]) EXPECT_TRUE(contains(kept, caller["symbol"])) << caller;
  }
  const Json small = call("build_delta_context_pack", Json{{"token_budget", 500}});
  const Json larger = call("build_delta_context_pack", Json{{"token_budget", 2000}});
  EXPECT_GT(larger["symbols"].size(), small["symbols"].size());
}

TEST_F(CompositeTools, DocPackKeepsToItsBudget) {
  write("README.md", "# Demo\nA demo project.\n");
  // More than the largest budget holds.
  write("docs/ARCHITECTURE.md", "# Architecture\n" + std::string(40000, 'x') + "\n");
  write("CHANGELOG.md", "## 1.0\n- first\n");
  std::size_t previous = 0;
  for (const std::int64_t budget : {200, 400, 1000, 4000, 8000}) {
    SCOPED_TRACE(budget);
    const Json pack = call("build_doc_pack", Json{{"token_budget", budget}});
    const auto used = pack["tokens_used"].get<std::int64_t>();
    EXPECT_EQ(used, tools::estimate_tokens(dumps_indent2(pack)));
    EXPECT_LE(used, budget);
    std::int64_t content_tokens = 0;
    std::map<std::string, Json> by_path;
    for (const auto& doc : pack["docs"]) {
      // Each document's token count is the estimate of its own content, and the sum of these stays
      // within the total, which also pays for the surrounding fields.
      EXPECT_EQ(doc["tokens"], tools::estimate_tokens(doc["content"].get<std::string>())) << doc["path"];
      content_tokens += doc["tokens"].get<std::int64_t>();
      by_path[doc["path"].get<std::string>()] = doc;
    }
    EXPECT_LE(content_tokens, used);
    // The small documents are whole; the large one is cut, and grows with the budget.
    EXPECT_EQ(by_path["README.md"]["content"], "# Demo\nA demo project.");
    EXPECT_EQ(by_path["README.md"]["truncated"], false);
    ASSERT_TRUE(by_path.count("docs/ARCHITECTURE.md"));
    EXPECT_EQ(by_path["docs/ARCHITECTURE.md"]["truncated"], true);
    const auto size = by_path["docs/ARCHITECTURE.md"]["content"].get<std::string>().size();
    // The cut document must grow strictly as the budget rises; previous starts at 0, so the first
    // size only has to be non-empty.
    EXPECT_GT(size, previous);
    previous = size;
  }
}

TEST_F(CompositeTools, RecommendedTestsForGivenAndGitChanges) {
  // The "./" prefix is removed, and changed_files reports the normalised path.
  const Json direct = call("get_recommended_tests",
                           Json{{"changed_files", {"./pkg/models.py"}}, {"include_transitive", false}});
  EXPECT_EQ(column(direct["tests"], "path"), std::vector<std::string>{"tests/test_models.py"});
  EXPECT_EQ(direct["total_count"], 1);
  EXPECT_EQ(direct["changed_files"], Json::array({"pkg/models.py"}));

  // With transitive tests on, test_service also qualifies through service's import of models, but
  // the direct test comes first.
  const Json transitive = call("get_recommended_tests", Json{{"changed_files", {"pkg/models.py"}}});
  const auto paths = column(transitive["tests"], "path");
  EXPECT_EQ(paths.front(), "tests/test_models.py");
  EXPECT_TRUE(contains(paths, "tests/test_service.py"));

  const Json limited =
      call("get_recommended_tests", Json{{"changed_files", {"pkg/models.py", "tests/test_service.py"}}, {"limit", 1}});
  EXPECT_EQ(limited["tests"].size(), 1u);
  // A changed file that is itself a test ranks ahead of the tests found for other files, so a
  // limit of 1 keeps it and marks the list truncated.
  EXPECT_EQ(limited["tests"][0]["path"], "tests/test_service.py");  // a changed test runs first
  EXPECT_EQ(limited["truncated"], true);

  const Json unknown = call("get_recommended_tests", Json{{"changed_files", {"docs/notes.md"}}});
  EXPECT_EQ(unknown["tests"], Json::array());
  EXPECT_EQ(unknown["skipped_files"], Json::array({"docs/notes.md"}));
  // A source the index does not hold (new, or named from elsewhere) still
  // has the tests named for it.
  const Json unindexed = call("get_recommended_tests", Json{{"changed_files", {"lib/models.py"}}});
  EXPECT_EQ(column(unindexed["tests"], "path"), std::vector<std::string>{"tests/test_models.py"});
  EXPECT_EQ(unindexed["skipped_files"], Json::array({"lib/models.py"}));

  // Without a list, the working tree's changes since HEAD are used.
  write("pkg/service.py", std::string(kService) + "\n# touched\n");
  const Json from_git = call("get_recommended_tests", Json::object());
  EXPECT_EQ(from_git["changed_files"], Json::array({"pkg/service.py"}));
  EXPECT_EQ(column(from_git["tests"], "path"), std::vector<std::string>{"tests/test_service.py"});
  const Json bad = call("get_recommended_tests", Json{{"base_branch", "nope"}});
  EXPECT_EQ(bad.begin().key(), "error");
}

TEST_F(CompositeTools, AHundredThousandChangedFilesAreTakenOnceEachInTheirOrder) {
  // Every name twice, the second time spelled differently; the indexed files last.
  Json changed = Json::array();
  // The second loop repeats the first 49998 names with a "./" prefix. After normalisation they are
  // duplicates, so 50000 distinct generated names remain, plus models.py, which gives 50001.
  for (int i = 0; i < 50000; ++i) changed.push_back("gen/f" + std::to_string(i) + ".py");
  for (int i = 0; i < 49998; ++i) changed.push_back("./gen/f" + std::to_string(i) + ".py");
  changed.push_back("pkg/models.py");
  changed.push_back("./pkg/models.py");
  const Json answer = call("get_recommended_tests", Json{{"changed_files", changed}, {"include_transitive", false}});
  const Json& taken = answer["changed_files"];
  ASSERT_EQ(taken.size(), 50001u);
  EXPECT_EQ(taken[0], "gen/f0.py");
  EXPECT_EQ(taken[49999], "gen/f49999.py");
  EXPECT_EQ(taken[50000], "pkg/models.py");
  // Every generated file is skipped because the index does not hold it. Only models.py is indexed,
  // and with transitive tests off it yields its one direct test.
  EXPECT_EQ(answer["skipped_files"].size(), 50000u);
  EXPECT_EQ(column(answer["tests"], "path"), std::vector<std::string>{"tests/test_models.py"});
}

TEST_F(CompositeTools, DocPackCondensesKeyDocumentsIntoTheBudget) {
  write("README.md",
        "# Demo\n[![build](https://ci/badge.svg)](https://ci)\n\n\n\nA demo project.\n<!-- hidden -->\n");
  write("docs/ARCHITECTURE.md", "# Architecture\n" + std::string(20000, 'x') + "\n");
  write("CHANGELOG.md", "## 1.0\n- first\n");
  write("package.json", "{\"name\": \"demo\"}\n");
  write(".env", "SECRET=1\n");
  // CONTRIBUTING.md is a symbolic link to .env. The pack leaves it out, lists "contributing" as
  // missing, and no document may contain the secret text.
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

  // include limits the kinds of document; a name that is not a known kind is echoed in
  // unknown_kinds and does not fail the call.
  const Json some = call("build_doc_pack", Json{{"include", {"readme", "bogus"}}, {"token_budget", 200}});
  EXPECT_EQ(column(some["docs"], "type"), std::vector<std::string>{"readme"});
  EXPECT_EQ(some["unknown_kinds"], Json::array({"bogus"}));
}

TEST_F(CompositeTools, TraceFramesMapToTheRepositoryAndToInstalledCopiesOfIt) {
  write("json/__init__.py", "def dumps(obj):\n    return str(obj)\n");
  write("src/six.py", "def add_metaclass(metaclass):\n    return metaclass\n");
  // A real copy of models.py outside the root is expected to stay unmapped even though its tail
  // pkg/models.py matches a repository file.
  const auto outside = temp.path() / "elsewhere" / "pkg" / "models.py";
  fs::create_directories(outside.parent_path());
  std::ofstream(outside) << kModels;
  reindex();
  struct Case {
    std::string frame;
    Json path;  // the repository file it maps to, or null
  };
  const std::vector<Case> cases = {
      {"  File \"/usr/lib/python3.12/json/__init__.py\", line 1, in dumps", nullptr},
      // An installed copy of the repository's package.
      {"  File \"/venv/lib/python3.11/site-packages/pkg/models.py\", line 8, in display_name", "pkg/models.py"},
      {"  File \"/usr/lib/python3/dist-packages/pkg/models.py\", line 8, in display_name", "pkg/models.py"},
      {"  File \"/venv/lib/python3.11/site-packages/other/models.py\", line 8, in display_name", nullptr},
      // A module at the top of the install folder: the repository's at its root or in src/.
      {"  File \"/venv/lib/python3.11/site-packages/six.py\", line 2, in add_metaclass", "src/six.py"},
      {"  File \"/venv/lib/python3.11/site-packages/models.py\", line 8, in display_name", nullptr},
      // Below node_modules the package's own name is gone: what is left names any project's files.
      {"    at run (/home/ci/app/node_modules/pkg/models.py:8:3)", nullptr},
      {"    at run (/home/ci/app/node_modules/@acme/app/pkg/models.py:8:3)", nullptr},
      {"  File \"" + outside.string() + "\", line 8, in display_name", nullptr},
      // A path of another machine whose tail is a repository file still maps.
      {"  File \"/srv/deploy/app/pkg/models.py\", line 8, in display_name", "pkg/models.py"},
      {"  File \"" + (root / "json/__init__.py").string() + "\", line 1, in dumps", "json/__init__.py"},
  };
  for (const auto& c : cases) {
    const Json result = call("map_trace_to_symbols", Json{{"trace", c.frame}});
    ASSERT_EQ(result["frames"].size(), 1u) << c.frame;
    EXPECT_EQ(result["frames"][0]["path"], c.path) << c.frame;
  }
}

TEST_F(CompositeTools, TheFunctionAFrameNamesWinsOverALineThatNoLongerHoldsIt) {
  write("pkg/views.py",
        "class A:\n    def render(self):\n        return 1\n\n\n"
        "class B:\n    def render(self):\n        return 2\n\n    def other(self):\n        return 3\n");
  reindex();
  const std::string file = "/venv/lib/python3.11/site-packages/pkg/models.py";
  const std::string views = "/venv/lib/python3.11/site-packages/pkg/views.py";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  File \"" + file + "\", line 13, in display_name", "pkg.models.User.display_name"},
      {"  File \"" + file + "\", line 99, in display_name", "pkg.models.User.display_name"},
      {"  File \"" + file + "\", line 5, in make_user", "pkg.models.make_user"},
      {"    at User.display_name (/srv/app/pkg/models.py:13:1)", "pkg.models.User.display_name"},
      // A frame that names no symbol of the file keeps to its line.
      {"  File \"" + file + "\", line 8, in <module>", "pkg.models.User.display_name"},
      {"  File \"" + file + "\", line 13, in gone", "pkg.models.make_user"},
      // Of several functions of the name, the one nearest the line.
      {"  File \"" + views + "\", line 10, in render", "pkg.views.B.render"},
      {"  File \"" + views + "\", line 1, in render", "pkg.views.A.render"},
  };
  for (const auto& [frame, symbol] : cases) {
    const Json result = call("map_trace_to_symbols", Json{{"trace", frame}});
    ASSERT_EQ(result["frames"].size(), 1u) << frame;
    EXPECT_EQ(result["frames"][0]["symbol"], symbol) << frame;
  }
}

TEST_F(CompositeTools, TraceBudgetKeepsTheFramesNearestTheFailure) {
  std::string python = "Traceback (most recent call last):\n";
  std::string javascript = "TypeError: boom\n";
  for (int i = 0; i < 12; ++i) {
    python += "  File \"/srv/app/pkg/service.py\", line 5, in register\n"
              "  File \"/srv/app/pkg/models.py\", line " + std::to_string(i % 2 ? 8 : 13) + ", in f\n";
    javascript += "    at f (/srv/app/pkg/models.py:" + std::to_string(i % 2 ? 8 : 13) + ":1)\n";
  }
  for (const auto& [trace, innermost_last] : {std::pair{python, true}, std::pair{javascript, false}}) {
    const Json full = call("map_trace_to_symbols", Json{{"trace", trace}, {"token_budget", 8000}});
    const Json small = call("map_trace_to_symbols", Json{{"trace", trace}, {"token_budget", 200}, {"include_callers", true}});
    // Resolution does not depend on what fits.
    EXPECT_EQ(small["resolved_frames"], full["resolved_frames"]);
    EXPECT_EQ(small["resolved_frames"], full["total_frames"]);
    ASSERT_TRUE(small["truncated"].get<bool>());
    ASSERT_FALSE(small["frames"].empty());
    const std::int64_t last = full["total_frames"].get<std::int64_t>() - 1;
    // Python prints the innermost frame last and JavaScript prints it first, so the kept end is
    // the back for Python and the front for JavaScript.
    const Json& kept = innermost_last ? small["frames"].back() : small["frames"].front();
    EXPECT_EQ(kept["index"], innermost_last ? last : 0) << trace.substr(0, 20);
    EXPECT_EQ(small["tokens_used"], tools::estimate_tokens(dumps_indent2(small)));
    EXPECT_LE(small["tokens_used"].get<std::int64_t>(), 200);
  }
}

TEST_F(CompositeTools, DeltaPackFillsTheBudgetPastASymbolTooLargeToFit) {
  std::string models = kModels;
  std::string long_body;
  // The 30 lines of about 150 characters each are inserted before display_name's return, since the
  // replace length is 0. The method grows far past the 500-token budget.
  for (int i = 0; i < 30; ++i) long_body += "        x" + std::to_string(i) + " = '" + std::string(140, 'y') + "'\n";
  models.replace(models.find("        return self.name.title()"), 0, long_body);
  models.replace(models.find("return User(name)"), 17, "return User(name.strip())");
  write("pkg/models.py", models);
  reindex();
  const Json pack = call("build_delta_context_pack", Json{{"token_budget", 500}, {"include_snippets", true}});
  // display_name changes first but cannot fit, so it is counted as omitted, and make_user, which
  // comes after it and is small, still enters the pack.
  EXPECT_EQ(column(pack["symbols"], "fqn"), std::vector<std::string>{"pkg.models.make_user"});
  EXPECT_EQ(pack["omitted_symbols"], 1);
  EXPECT_EQ(pack["truncated"], true);
  EXPECT_LE(pack["tokens_used"].get<std::int64_t>(), 500);
}

TEST_F(CompositeTools, FilesPastTheBudgetCountWhatTheyChangedAndLost) {
  // 120 modules, each of which then loses one function and changes another.
  const auto module = [](int i, bool changed) {
    const std::string n = std::to_string(i);
    std::string text = "def kept_" + n + "(x):\n    return x + " + (changed ? "2" : "1") + "\n";
    if (!changed) text += "\n\ndef dropped_" + n + "(x):\n    return x * 2\n";
    return text;
  };
  for (int i = 0; i < 120; ++i) write("many/m" + std::to_string(1000 + i) + ".py", module(i, false));
  git(root, {"add", "-A"});
  git(root, {"commit", "-q", "-m", "many"});
  // Rewriting each module changes kept_n and drops dropped_n, which makes 240 changed symbols
  // across 120 files.
  for (int i = 0; i < 120; ++i) write("many/m" + std::to_string(1000 + i) + ".py", module(i, true));
  reindex();

  const Json pack = call("build_delta_context_pack", Json{{"token_budget", 500}});
  // Every changed and every lost function counts, shown or not.
  const auto shown = static_cast<std::int64_t>(pack["symbols"].size());
  EXPECT_EQ(pack["omitted_symbols"].get<std::int64_t>() + shown, 240);
  EXPECT_EQ(pack["truncated"], true);
  // A listed file's count holds the function it lost.
  EXPECT_EQ(pack["affected_files"][0]["changed_symbols"], 2);
  // Within a file the modified function is listed before the deleted one.
  EXPECT_EQ(pack["symbols"][0]["fqn"], "many.m1000.kept_0");
  EXPECT_EQ(pack["symbols"][0]["change"], "modified");
  EXPECT_EQ(pack["symbols"][1]["fqn"], "many.m1000.dropped_0");
  EXPECT_EQ(pack["symbols"][1]["change"], "deleted");
}

TEST_F(CompositeTools, LineRangesKeptFromEarlierDiffsMatchTheWholeDiff) {
  const auto ranges_of = [&] {
    // Collects the changes against HEAD, adds line ranges from the diffs, and asserts that no
    // error was recorded.
    tools::ChangeSet set = tools::collect_changes(root, std::nullopt, std::nullopt, store->db_path());
    tools::add_line_ranges(root, set);
    EXPECT_FALSE(set.error);
    return set;
  };
  // Staged changes: git names both sides, so their ranges are kept.
  write("pkg/models.py", std::string(kModels) + "\n\ndef extra():\n    return 2\n");
  write("pkg/service.py", std::string(kService).replace(0, 0, "import os\n"));
  git(root, {"add", "-A"});
  ranges_of();
  // Then one changes again and is staged, a kept one moves, the moved file
  // changes again in the working tree, and a test changes without being
  // staged.
  write("pkg/models.py", "import sys\n" + std::string(kModels));
  git(root, {"add", "pkg/models.py"});
  git(root, {"mv", "pkg/service.py", "pkg/registry.py"});
  write("pkg/registry.py", "import os\n" + std::string(kService) + "\n\ndef gone(name):\n    return name\n");
  write("tests/test_models.py", std::string(kTestModels) + "\n\ndef test_more():\n    assert True\n");
  const tools::ChangeSet set = ranges_of();

  // One zero-context diff of HEAD against the working tree, with rename detection and fixed
  // prefixes, gives the ranges each file in the change set must match.
  const auto whole = git::run(root, {"diff", "-U0", "-M", "--src-prefix=a/", "--dst-prefix=b/", "HEAD", "--"});
  ASSERT_TRUE(whole.ok);
  const auto expected = git::parse_hunks(whole.out);
  std::vector<std::string> statuses;
  for (const auto& file : set.files) {
    statuses.push_back(file.status);
    const auto it = expected.find(file.path);
    // A file with no hunks in the whole diff must have no ranges at all.
    const std::vector<std::pair<int, int>> none;
    EXPECT_EQ(file.ranges, it == expected.end() ? none : it->second) << file.path;
  }
  EXPECT_TRUE(contains(statuses, "renamed"));
  // The three files are models.py, registry.py, which was renamed from service.py, and the changed
  // test module.
  EXPECT_EQ(set.files.size(), 3u);
}

TEST_F(CompositeTools, TheStoreAndLongFileListsStayOutOfChangeSets) {
  // A store kept under the root, with its journal files, is no change of
  // the repository; neither is the default store directory.
  // Its log files are the live store's own, never overwritten here: a tool
  // may open another connection on it, which would read them (an empty
  // rollback journal is left alone).
  auto inside = storage::create_repository((root / "cache" / "q.db").string());
  // The new store leaves its WAL file under the root; together with the empty journal and the
  // default index directory, none of it may count as a change.
  ASSERT_TRUE(fs::exists(root / "cache" / "q.db-wal"));
  write("cache/q.db-journal", "");
  write("memory/codebase-index/errors.jsonl", "{}\n");
  write("pkg/service.py", std::string(kService) + "\n# touched\n");
  server::ToolServer beside(*inside, root);
  const Json tests = beside.dispatch_tool("get_recommended_tests", Json::object());
  EXPECT_EQ(tests["changed_files"], Json::array({"pkg/service.py"}));
  const Json pack = beside.dispatch_tool("build_delta_context_pack", Json::object());
  EXPECT_EQ(column(pack["affected_files"], "path"), std::vector<std::string>{"pkg/service.py"});
  // That store has indexed nothing: no symbol of the file can be called gone.
  EXPECT_EQ(pack["symbols"], Json::array());

  // Many changed files: the list is capped, counted and marked as cut.
  for (int i = 0; i < 150; ++i) write("gen/f" + std::to_string(i) + ".txt", "x\n");
  const Json many = beside.dispatch_tool("build_delta_context_pack", Json::object());
  EXPECT_LT(many["affected_files"].size(), 150u);
  // The 150 new files plus service.py make 151; the list itself is capped below 150 and marked
  // truncated, and the answer stays within the default budget.
  EXPECT_EQ(many["affected_files_total"], 151);
  EXPECT_EQ(many["truncated"], true);
  EXPECT_LE(many["tokens_used"].get<std::int64_t>(), 4000);
}

}  // namespace

}  // namespace quarno::testing
