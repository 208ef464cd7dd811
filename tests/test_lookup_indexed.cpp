// The lookup tools on a small repository in Python, TypeScript and C#,
// indexed by the real indexer, so the queries meet the rows indexing writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "quarno/indexing/indexer.h"
#include "quarno/server/tool_server.h"
#include "quarno/storage/repository.h"
#include "quarno/tools/query_handlers.h"
#include "support/test_support.h"
#include "support/tool_calls.h"

namespace quarno::testing {
namespace {

namespace fs = std::filesystem;

// The fixture is indexed once for the suite; each test gets a server of its own.
class IndexedLookup : public ::testing::Test, public CallsTools {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir();
    fs::copy(fs::path(QUARNO_SOURCE_DIR) / "tests/fixtures/lookup-repo", dir->path() / "repo",
             fs::copy_options::recursive);
    repo = new storage::Repository((dir->path() / "index.db").string());
    indexing::Indexer indexer(*repo, dir->path() / "repo", dir->path() / "errors.jsonl");
    indexer.full_index();
  }
  static void TearDownTestSuite() {
    delete repo;
    delete dir;
  }

  void SetUp() override { server = std::make_unique<server::ToolServer>(*repo, dir->path() / "repo"); }

  static TempDir* dir;
  static storage::Repository* repo;
};

TempDir* IndexedLookup::dir = nullptr;
storage::Repository* IndexedLookup::repo = nullptr;

TEST_F(IndexedLookup, SearchRanksExactThenPrefixThenSubstring) {
  EXPECT_EQ(column(call("search_symbols", {{"query", "user"}}).at("symbols"), "name"),
            (std::vector<std::string>{"UserStore", "UsersController", "users", "getUser", "listUsers",
                                      "find_user", "formatUser"}));
  const Json hit = call("search_symbols", {{"query", "hash_text"}, {"include_snippets", true}});
  ASSERT_EQ(hit.at("symbols").size(), 1u);
  EXPECT_EQ(hit.at("symbols")[0].at("file"), "app/services/auth.py");
  EXPECT_EQ(hit.at("symbols")[0].at("snippet"), "def hash_text(text):\n    return text[::-1]");
}

TEST_F(IndexedLookup, NavigationFollowsCallsAndImports) {
  const Json callers = call("get_callers", {{"fqn", "app.services.auth.hash_text"}, {"depth", 3}});
  std::vector<std::pair<std::string, int>> got;
  for (const auto& c : callers.at("callers")) got.emplace_back(c.at("fqn"), c.at("depth"));
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{
                     {"app.services.auth.check_password", 1},
                     {"app.services.auth.AuthService.login", 2},
                     {"tests.test_auth.test_login", 3}}));

  const Json defs =
      call("get_definition", {{"name", "find_user"}, {"context_file", "app/services/auth.py"}});
  ASSERT_EQ(defs.at("definitions").size(), 1u);
  EXPECT_EQ(defs.at("definitions")[0].at("fqn"), "app.services.store.UserStore.find_user");
  EXPECT_EQ(defs.at("definitions")[0].at("confidence"), 0.9) << "auth.py imports store.py";
  // A file's module answers to its name only where no other symbol does.
  for (const auto& [name, fqn] : std::vector<std::pair<std::string, std::string>>{
           {"AccountHandler", "web.AccountHandler.AccountHandler"}, {"store", "app.services.store"}}) {
    EXPECT_EQ(column(call("get_definition", {{"name", name}}).at("definitions"), "fqn"),
              std::vector<std::string>{fqn});
  }

  EXPECT_EQ(column(call("get_file_symbols", {{"path", "web/OrdersController.cs"},
                                             {"kinds", {"method"}}})
                       .at("symbols"),
                   "name"),
            (std::vector<std::string>{"Get", "Describe"}));
  EXPECT_EQ(column(call("list_files", {{"pattern", "**/*.py"}}).at("files"), "path"),
            (std::vector<std::string>{"app/services/auth.py", "app/services/store.py",
                                      "tests/test_auth.py"}));
}

// A reference answers the line where it is written and that line's text, read
// from the working tree; a test's import answers the import's own line.
TEST_F(IndexedLookup, ReferencesAndImportsAnswerTheirOwnLines) {
  const Json refs = call("get_references", {{"fqn", "app.api.format.formatUser"}});
  EXPECT_EQ(refs.at("total_count"), 3);
  std::vector<std::tuple<std::string, int, Json>> got;
  for (const auto& r : refs.at("references")) got.emplace_back(r.at("file"), r.at("line"), r.at("context"));
  EXPECT_EQ(got, (std::vector<std::tuple<std::string, int, Json>>{
                     {"app/api/users.ts", 1, "import { formatUser } from \"./format\";"},
                     {"app/api/users.ts", 5, "return formatUser(id);"},
                     {"app/api/users.ts", 10, "return [formatUser(\"a\")];"}}));

  // Without a readable file there is no context, and the line stays.
  TempDir elsewhere;
  const Json unread = tools::handle_get_references(*repo, "app.api.format.formatUser", 50, 0, elsewhere.path());
  ASSERT_EQ(unread.at("references").size(), 3u);
  EXPECT_EQ(unread.at("references")[1].at("line"), 5);
  EXPECT_TRUE(unread.at("references")[1].at("context").is_null());

  const Json tests = call("get_tests_for", {{"path", "app/services/auth.py"}});
  ASSERT_EQ(tests.at("tests").size(), 1u);
  const Json& imported = tests.at("tests")[0].at("imported_symbols");
  ASSERT_EQ(imported.size(), 2u);
  EXPECT_EQ(imported[0].at("name"), "AuthService");
  EXPECT_EQ(imported[0].at("import_line"), 1) << "the import, not test_login at line 4";
  // A method it calls, which no import names, answers the line of the call.
  EXPECT_EQ(imported[1].at("name"), "login");
  EXPECT_EQ(imported[1].at("import_line"), 5);
}

TEST_F(IndexedLookup, EndpointsComponentsAndDependencies) {
  // Controller name hits first, then symbols under a controller found through
  // their fqn (ranked); exported symbols follow in store order, which the
  // parallel indexer does not fix.
  auto endpoints = column(call("get_api_endpoints").at("endpoints"), "fqn");
  // The module of a controller file is one too, as its namespace is.
  ASSERT_EQ(endpoints.size(), 11u);
  EXPECT_EQ(std::vector<std::string>(endpoints.begin(), endpoints.begin() + 7),
            (std::vector<std::string>{"app.api.users.UsersController",
                                      "web.OrdersController.Shop.Web.OrdersController",
                                      "web.OrdersController",
                                      "web.OrdersController.Shop.Web.OrdersController.Get",
                                      "app.api.users.UsersController.getUser",
                                      "web.OrdersController.Shop.Web",
                                      "web.OrdersController.Shop.Web.OrdersController.Describe"}));
  std::sort(endpoints.begin() + 7, endpoints.end());
  // Route annotations and attributes stand above the declaration's own line
  // (and signature): methods without one, in the same files, are no endpoints.
  EXPECT_EQ(std::vector<std::string>(endpoints.begin() + 7, endpoints.end()),
            (std::vector<std::string>{"app.api.format.formatUser", "app.api.users.listUsers",
                                      "web.AccountHandler.AccountHandler.listAccounts",
                                      "web.OrderHandlers.Shop.Web.Handlers.OrderHandlers.ListOrders"}));
  const Json route = call("get_api_endpoints", {{"kind", "method"}});
  const auto annotated = std::find_if(route.at("endpoints").begin(), route.at("endpoints").end(),
                                      [](const Json& e) { return e.at("name") == "listAccounts"; });
  ASSERT_NE(annotated, route.at("endpoints").end());
  EXPECT_EQ(annotated->at("signature"), "public List<Account> listAccounts() {");
  EXPECT_EQ(column(call("get_components").at("components"), "name"),
            (std::vector<std::string>{"api", "services", "tests"}));
  const Json deps = call("get_dependencies");
  ASSERT_EQ(deps.at("dependencies").size(), 1u);
  EXPECT_EQ(deps.at("dependencies")[0].at("source"), "tests");
  EXPECT_EQ(deps.at("dependencies")[0].at("target"), "services");
}

TEST_F(IndexedLookup, ContextPackForATask) {
  const Json pack = call("build_context_pack",
                         {{"task", "check_password fails after login"}, {"include_snippets", true}});
  const auto fqns = column(pack.at("symbols"), "fqn");
  ASSERT_GE(fqns.size(), 2u);
  EXPECT_EQ(fqns[0], "app.services.auth.check_password");
  EXPECT_NE(std::find(fqns.begin(), fqns.end(), "app.services.auth.AuthService.login"), fqns.end());
  EXPECT_EQ(pack.at("files")[0], "app/services/auth.py");
  EXPECT_TRUE(pack.at("symbols")[0].at("snippet").get<std::string>().starts_with(
      "def check_password(password, user):"));
}

}  // namespace
}  // namespace quarno::testing
