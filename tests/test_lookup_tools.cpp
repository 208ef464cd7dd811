// The lookup tools through the tool server's dispatch, on the fixture index
// with its source files on disk.

#include <gtest/gtest.h>

#include "lookup_fixture.h"
#include "quarno/common/errors.h"
#include "quarno/server/tool_server.h"
#include "quarno/tools/context_builder.h"
#include "quarno/tools/token_estimate.h"
#include "support/tool_calls.h"

namespace quarno::testing {
namespace {

namespace fs = std::filesystem;

std::string numbered_lines(int count, const std::string& line_end = "\n") {
  std::string out;
  for (int i = 1; i <= count; ++i) out += "line " + std::to_string(i) + line_end;
  return out;
}

// Writes the files the fixture index points at, plus one file outside the repository root that is
// reached two ways: through a symbolic link under the root and through a stored relative path. The
// server reads both the fixture store and that root.
class LookupTools : public ::testing::Test, public CallsTools {
 protected:
  LookupTools() {
    fx.dir.write("repo/src/services/auth.py", numbered_lines(60));
    // CR LF endings, so the get_user snippet test can check that they come back as LF.
    fx.dir.write("repo/src/api/users_controller.py", numbered_lines(40, "\r\n"));
    // Written beside the repository rather than in it, so its text must never show up in any
    // snippet.
    fx.dir.write("secret.py", "TOKEN = 'outside the root'\n");
    fs::create_directories(root / "src/web");
    // The link's parent directory has to exist first. It puts src/web/legacy.py inside the root
    // while its target lies outside, and the fixture's src.web.legacy.find_user resolves to it.
    fs::create_symlink(fx.dir.path() / "secret.py", root / "src/web/legacy.py");
    // A stored path that now leads out of the root.
    const auto escaped = fx.repo.insert_file(
        models::File(std::nullopt, "../secret.py", "python", std::string(64, 'b')));
    // Named so that a "find_user" search also reaches the file stored as "../secret.py"; it is the
    // third hit the snippet test expects.
    fx.repo.insert_symbols_batch(
        {models::Symbol(std::nullopt, escaped, "find_user_secret", "variable", "secret.find_user_secret",
                        1, 1, std::nullopt, false, std::nullopt)});
    // Built only after every file and row above exists. Passing root is what lets the server read
    // snippets at all; compare the rootless server below.
    server = std::make_unique<server::ToolServer>(fx.repo, root);
  }
  // The server goes before the store it reads.
  ~LookupTools() override { server.reset(); }

  // Must stay declared before root, because root's initializer calls fx.dir.path() and members are
  // initialized in declaration order.
  LookupFixture fx;
  fs::path root = fx.dir.path() / "repo";
};

TEST_F(LookupTools, SearchSymbolsPagesWithHint) {
  // Offset 2 with limit 2 asks for the third and fourth of the nine hits.
  const Json answer = call("search_symbols", {{"query", "user"}, {"limit", 2}, {"offset", 2}});
  // Eight names hold "user"; UsersController._audit matches by its fqn only.
  EXPECT_EQ(answer.at("total_count"), 9);
  EXPECT_EQ(answer.at("symbols").size(), 2u);
  EXPECT_EQ(answer.at("has_more"), true);
  // The range is offset+1 to offset+count, here 3 to 4. has_more is true because 2 + 2 < 9.
  EXPECT_EQ(answer.at("hint"), "Showing 3-4 of 9. Use offset/limit to paginate.");
  // Without include_snippets the key is left out, not set to null.
  for (const auto& hit : answer.at("symbols")) EXPECT_FALSE(hit.contains("snippet"));

  // The class by name first, then its method found through the fqn.
  const Json first = call("search_symbols", {{"query", "USERSTORE"}});
  ASSERT_EQ(column(first.at("symbols"), "fqn"),
            (std::vector<std::string>{"src.services.user_store.UserStore",
                                      "src.services.user_store.UserStore.find_user"}));
  // Full shape of one hit: a symbol with no docstring gives null with docstring_truncated false.
  EXPECT_EQ(first.at("symbols")[0],
            Json({{"fqn", "src.services.user_store.UserStore"}, {"name", "UserStore"},
                  {"kind", "class"}, {"file", "src/services/user_store.py"}, {"line", 1},
                  {"signature", "class UserStore"}, {"docstring", nullptr},
                  {"docstring_truncated", false}}));
  // When every hit fits on the page, no hint is added.
  EXPECT_FALSE(first.contains("hint"));

  // An offset past the total gives an empty page, not an error.
  const Json past = call("search_symbols", {{"query", "user"}, {"offset", 50}});
  EXPECT_TRUE(past.at("symbols").empty());
  EXPECT_EQ(past.at("has_more"), false);
  // Any limit above 100 is refused outright.
  EXPECT_THROW(call("search_symbols", {{"query", "x"}, {"limit", 101}}), ValueError);
}

TEST_F(LookupTools, SnippetsReadOnlySafeFilesUnderTheRoot) {
  const Json login = call("search_symbols", {{"query", "login"}, {"include_snippets", true}});
  // Only login's file is on disk; test_login's file was never written.
  ASSERT_EQ(login.at("symbols").size(), 2u);  // login, test_login
  const auto& hit = login.at("symbols")[0];
  EXPECT_EQ(hit.at("fqn"), "src.services.auth.AuthService.login");
  std::string expected;
  for (int i = 5; i <= 20; ++i) expected += (i > 5 ? "\n" : "") + std::string("line ") + std::to_string(i);
  EXPECT_EQ(hit.at("snippet"), expected);
  // An unreadable file yields a null snippet, while the key itself stays present.
  EXPECT_EQ(login.at("symbols")[1].at("snippet"), nullptr) << "file not on disk";

  // CR LF line ends come back as LF.
  const Json get_user = call("search_symbols", {{"query", "get_user"}, {"include_snippets", true}});
  EXPECT_EQ(get_user.at("symbols")[0].at("snippet"), "line 10\nline 11\nline 12\nline 13\nline 14\n"
                                                     "line 15\nline 16\nline 17\nline 18\nline 19\nline 20");

  // A symbolic link to a file outside, and a stored path leading outside: no
  // snippet, never the other file's content.
  const Json find = call("search_symbols", {{"query", "find_user"}, {"include_snippets", true}});
  // user_store.py was never written, legacy.py is a link out of the root, and find_user_secret
  // lives at "../secret.py". All three must give null.
  ASSERT_EQ(find.at("symbols").size(), 3u);
  for (const auto& h : find.at("symbols")) {
    EXPECT_TRUE(h.at("snippet").is_null()) << h.at("fqn");
  }

  // Without a root the server reads no files, so the snippet key is absent rather than null.
  server::ToolServer rootless{fx.repo};
  const Json no_root =
      rootless.dispatch_tool("search_symbols", {{"query", "login"}, {"include_snippets", true}});
  EXPECT_FALSE(no_root.at("symbols")[0].contains("snippet"));
}

TEST_F(LookupTools, ApiEndpointsFromControllersApiFoldersAndRouteAttributes) {
  const Json all = call("get_api_endpoints");
  // Controller names first, then controller methods (matched through their
  // fqn), then the exported symbols.
  EXPECT_EQ(column(all.at("endpoints"), "fqn"),
            (std::vector<std::string>{"src.api.users_controller.UsersController",
                                      "src.web.OrdersController.OrdersController",
                                      "src.web.OrdersController.OrdersController.Get",
                                      "src.api.users_controller.UsersController._audit",
                                      "src.api.users_controller.UsersController.get_user",
                                      "src.api.routes.registerRoutes"}));
  // Full shape of one endpoint, with component taken from the file's component.
  EXPECT_EQ(all.at("endpoints")[0],
            Json({{"fqn", "src.api.users_controller.UsersController"}, {"name", "UsersController"},
                  {"kind", "class"}, {"file", "src/api/users_controller.py"}, {"line", 5},
                  {"signature", "class UsersController"}, {"component", "api"}}));
  // OrdersController.cs belongs to no component, so its component is null.
  EXPECT_EQ(all.at("endpoints")[1].at("component"), nullptr);

  EXPECT_EQ(call("get_api_endpoints", {{"limit", 1}}).at("endpoints").size(), 1u);
  // Filtering by kind keeps the same relative order as the full list.
  EXPECT_EQ(column(call("get_api_endpoints", {{"kind", "method"}}).at("endpoints"), "fqn"),
            (std::vector<std::string>{"src.web.OrdersController.OrdersController.Get",
                                      "src.api.users_controller.UsersController._audit",
                                      "src.api.users_controller.UsersController.get_user"}));
  // A limit of 0 is refused, just as a limit above 100 is for search.
  EXPECT_THROW(call("get_api_endpoints", {{"limit", 0}}), ValueError);
}

// Each row fixes one symbol and its path. Rows that differ in a single field (name case, path
// present or empty, one attribute's spelling, a test folder or file name) pin down which inputs
// decide the result.
TEST_F(LookupTools, EndpointClassifierRules) {
  struct Case {
    std::string name, kind;
    std::optional<std::string> signature, path;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"UserController", "class", std::nullopt, "app/tests/users.py", false},
      {"UserController", "class", std::nullopt, "app/orders_test.go", false},
      {"Get", "method", "[HttpGet] Get()", "src/test/Orders.cs", false},
      {"UserController", "class", std::nullopt, "config/UserController.json", false},
      {"Orders", "class", std::nullopt, "Src\\Api\\Orders.cs", true},
      {"OrderTests", "class", std::nullopt, "App\\Tests\\OrderTests.cs", false},
      {"Settings", "interface", std::nullopt, "src/API/settings.ts", false},
      {"helper", "variable", std::nullopt, "src/Controllers/helpers.ts", true},
      {"list", "function", std::nullopt, "api/orders.ts", false},
      {"list", "function", std::nullopt, "tests/orders.test.ts", false},
      {"USERCONTROLLER", "class", std::nullopt, std::nullopt, false},
      {"UserController", "class", std::nullopt, "", true},
      {"Create", "method", "@PostMapping(\"/x\")", std::nullopt, true},
      {"Put", "method", "@PutMapping(\"/x\")", std::nullopt, false},
      {"Get", "method", "[httpget]", "src/web/x.cs", false},
      {"Api", "class", "[ApiController] class Api", "src/web/x.cs", true},
      {"test_orders", "function", std::nullopt, "src/test_orders.py", false},
  };
  for (const auto& c : cases) {
    // Only name, kind and signature are set; every other Symbol field keeps its default.
    models::Symbol symbol;
    symbol.name = c.name;
    symbol.kind = c.kind;
    symbol.signature = c.signature;
    // The path is passed beside the symbol and may be absent, which the USERCONTROLLER row
    // exercises.
    EXPECT_EQ(server->is_api_endpoint(symbol, c.path), c.expected)
        << c.name << " in " << c.path.value_or("(none)");
  }
}

TEST_F(LookupTools, SymbolReferencesComponentsAndDependencies) {
  const Json symbol = call("get_symbol", {{"fqn", "src.services.auth.hash_password"}});
  // get_symbol reports start_line and end_line, where search hits carry a single line.
  EXPECT_EQ(symbol, Json({{"found", true}, {"fqn", "src.services.auth.hash_password"},
                          {"name", "hash_password"}, {"kind", "function"},
                          {"file", "src/services/auth.py"}, {"start_line", 42}, {"end_line", 50},
                          {"signature", "def hash_password(text)"}, {"is_export", true},
                          {"docstring", nullptr}, {"docstring_truncated", false}}));
  // An unknown fqn answers with found false and a message. A call with no fqn at all throws
  // instead.
  EXPECT_EQ(call("get_symbol", {{"fqn", "nope"}}),
            Json({{"found", false}, {"message", "Symbol not found: nope"}}));
  EXPECT_THROW(call("get_symbol"), ValueError);

  // Limit 1 of the 2 references: a single-item page gives the hint "Showing 1 of 2" rather than a
  // range.
  const Json refs = call("get_references", {{"fqn", "src.services.auth.AuthService.login"}, {"limit", 1}});
  EXPECT_EQ(refs.at("references").size(), 1u);
  EXPECT_EQ(refs.at("references")[0].at("caller_symbol").at("name"), "get_user");
  EXPECT_EQ(refs.at("total_count"), 2);
  EXPECT_EQ(refs.at("hint"), "Showing 1 of 2. Use offset/limit to paginate.");
  // A missing symbol still echoes back the requested offset next to the error.
  const Json missing = call("get_references", {{"fqn", "nope"}, {"offset", 3}});
  EXPECT_EQ(missing.at("error"), "Symbol not found: nope");
  EXPECT_EQ(missing.at("offset"), 3);

  // An unknown argument is ignored. The names come back sorted, including the "empty" component.
  const Json components = call("get_components", {{"ignored", 1}});
  EXPECT_EQ(column(components.at("components"), "name"),
            (std::vector<std::string>{"api", "empty", "services", "tests"}));

  EXPECT_EQ(call("get_dependencies").at("dependencies").size(), 2u);
  EXPECT_EQ(call("get_dependencies", {{"component", "tests"}}),
            Json({{"dependencies", {{{"source", "tests"}, {"target", "services"}, {"count", 1}}}}}));
  // An unknown component gives an empty list plus an error, not an exception.
  EXPECT_EQ(call("get_dependencies", {{"component", "nope"}}),
            Json({{"dependencies", Json::array()}, {"error", "Component not found: nope"}}));
}

TEST_F(LookupTools, FileSymbolsWithFilters) {
  const Json methods = call("get_file_symbols", {{"path", "src/services/auth.py"}, {"kinds", {"method"}}});
  EXPECT_EQ(column(methods.at("symbols"), "name"), (std::vector<std::string>{"login", "logout"}));
  // login's end_line matches the span its snippet was read from above.
  EXPECT_EQ(methods.at("symbols")[0].at("end_line"), 20);
  EXPECT_FALSE(methods.contains("error"));

  // With include_private false, only these four of the file's symbols remain.
  const Json pub = call("get_file_symbols", {{"path", "src/services/auth.py"}, {"include_private", false}});
  EXPECT_EQ(column(pub.at("symbols"), "name"),
            (std::vector<std::string>{"AuthService", "login", "logout", "hash_password"}));
  // A kinds filter that matches nothing gives an empty array and no error key.
  EXPECT_EQ(call("get_file_symbols", {{"path", "src/services/auth.py"}, {"kinds", {"enum"}}}).at("symbols"),
            Json::array());
  // An unknown path is echoed back with the error and an empty symbols list.
  EXPECT_EQ(call("get_file_symbols", {{"path", "src/services/none.py"}}),
            Json({{"path", "src/services/none.py"}, {"symbols", Json::array()},
                  {"error", "File not found"}}));
}

TEST_F(LookupTools, DefinitionsCallersAndFileListing) {
  const Json defs =
      call("get_definition", {{"name", "find_user"}, {"context_file", "src/services/auth.py"}});
  // With auth.py as the context file, the UserStore method comes first at confidence 0.9, ahead of
  // legacy's at 0.6.
  EXPECT_EQ(defs, Json({{"definitions",
                         {{{"fqn", "src.services.user_store.UserStore.find_user"},
                           {"file", "src/services/user_store.py"}, {"line", 3}, {"confidence", 0.9}},
                          {{"fqn", "src.web.legacy.find_user"},
                           {"file", "src/web/legacy.py"}, {"line", 1}, {"confidence", 0.6}}}}}));
  // An unknown name gives an empty list and no error key.
  EXPECT_EQ(call("get_definition", {{"name", "absent"}}), Json({{"definitions", Json::array()}}));

  const Json callers =
      call("get_callers", {{"fqn", "src.services.auth.hash_password"}, {"depth", 2}, {"limit", 3}});
  // Index 2 is the third caller at depth 2. The total of 4 against limit 3 makes has_more true,
  // yet unlike search and references no hint is added.
  EXPECT_EQ(callers.at("callers")[2],
            Json({{"fqn", "src.api.users_controller.UsersController.get_user"},
                  {"file", "src/api/users_controller.py"}, {"line", 10}, {"depth", 2}}));
  EXPECT_EQ(callers.at("total_count"), 4);
  EXPECT_EQ(callers.at("has_more"), true);
  EXPECT_FALSE(callers.contains("hint"));
  // An unknown fqn keeps the full paged shape with zero totals and echoes offset 40.
  EXPECT_EQ(call("get_callers", {{"fqn", "gone"}, {"offset", 40}}),
            Json({{"callers", Json::array()}, {"total_count", 0}, {"truncated", false},
                  {"has_more", false}, {"offset", 40}, {"error", "Symbol not found: gone"}}));
  // Depth 6 is refused.
  EXPECT_THROW(call("get_callers", {{"fqn", "x"}, {"depth", 6}}), ValueError);

  // Only OrdersController.cs matches the glob; include_stats adds symbol_count.
  const Json files = call("list_files", {{"pattern", "**/*.cs"}, {"include_stats", true}});
  EXPECT_EQ(files, Json({{"files",
                          {{{"path", "src/web/OrdersController.cs"}, {"language", "csharp"},
                            {"component", nullptr}, {"symbol_count", 2}}}},
                         {"total_count", 1}, {"truncated", false}, {"has_more", false},
                         {"offset", 0}}));
  const Json unknown = call("list_files", {{"component", "nope"}});
  EXPECT_EQ(unknown.at("error"), "Component not found: nope");
  EXPECT_EQ(unknown.at("files"), Json::array());
}

TEST_F(LookupTools, ContextPackFitsBudgetAndNamesFollowUps) {
  const Json pack = call("build_context_pack",
                         {{"task", "fix the login flow in AuthService"}, {"include_snippets", true}});
  ASSERT_FALSE(pack.at("symbols").empty());
  const auto fqns = column(pack.at("symbols"), "fqn");
  EXPECT_EQ(fqns.front(), "src.services.auth.AuthService");
  EXPECT_NE(std::find(fqns.begin(), fqns.end(), "src.services.auth.AuthService.login"), fqns.end());
  // With no token_budget given, this answer stays within 800 tokens.
  EXPECT_LE(pack.at("tokens_used").get<int>(), 800);
  EXPECT_EQ(pack.at("files")[0], "src/services/auth.py");
  EXPECT_TRUE(pack.at("symbols")[0].at("snippet").is_string());
  EXPECT_EQ(pack.at("indexing_in_progress"), false);
  // With snippets on, each symbol entry carries exactly nine fields.
  EXPECT_EQ(pack.at("symbols")[0].size(), 9u);

  const Json small = call("build_context_pack", {{"task", "user"}, {"token_budget", 200}});
  EXPECT_LE(small.at("tokens_used").get<int>(), 200);
  EXPECT_FALSE(small.at("symbols").empty());
  // No symbol's entry fits in 100 tokens with the answer around it.
  const Json tiny = call("build_context_pack", {{"task", "user"}, {"token_budget", 100}});
  // A budget of 100 passes validation but leaves no room for any entry, so only the recommendation
  // is returned.
  EXPECT_TRUE(tiny.at("symbols").empty());
  EXPECT_EQ(tiny.at("recommendations"),
            Json::array({"No symbol that matched fits in a budget of 100 tokens with the answer around it; raise "
                         "token_budget."}));

  // Marks indexing as running, which the pack then reports through indexing_in_progress.
  server->set_status("indexing", "main", 0);
  const Json during = call("build_context_pack", {{"task", "user"}, {"component_filter", "nope"}});
  // tokens_used equals the estimate for the answer's own two-space-indented JSON, a text that
  // contains tokens_used itself.
  EXPECT_EQ(during.at("tokens_used"), tools::estimate_tokens(dumps_indent2(during)));
  EXPECT_EQ(during.at("indexing_in_progress"), true);
  EXPECT_TRUE(during.at("symbols").empty());
  // Budgets below 100 are refused.
  EXPECT_THROW(call("build_context_pack", {{"task", "x"}, {"token_budget", 99}}), ValueError);
}

TEST_F(LookupTools, ContextPackCountsItsAnswerAsSentWithinTheBudget) {
  // Over every budget and both snippet modes, the reported count must equal the estimate of the
  // whole answer and never exceed the budget.
  for (const int budget : {100, 150, 200, 300, 500, 800}) {
    for (const bool snippets : {false, true}) {
      const Json pack =
          call("build_context_pack", {{"task", "user login service"}, {"token_budget", budget}, {"include_snippets", snippets}});
      const auto used = pack.at("tokens_used").get<std::int64_t>();
      EXPECT_EQ(used, tools::estimate_tokens(dumps_indent2(pack))) << budget << (snippets ? " with snippets" : "");
      EXPECT_LE(used, budget);
    }
  }
}

}  // namespace
}  // namespace quarno::testing
