// The store's lookup queries on a small repository with known calls, imports
// and components.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>
#include <tuple>
#include <cstdint>

#include "lookup_fixture.h"
#include "quarno/common/utf8.h"
#include "quarno/tools/query_handlers.h"

namespace quarno::testing {
namespace {

// Symbols or callers, by fqn.
template <class Item>
std::vector<std::string> fqns_of(const std::vector<Item>& items) {
  // Keeps the items in the order they were given, so comparisons against expected lists also check
  // the order of the answer. Any item type with an fqn member works, which covers both symbols and
  // caller entries.
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.fqn);
  return out;
}

// Keeps listing order, so each file-listing case checks both the filter and the sort of the paths.
std::vector<std::string> paths_of(const std::vector<storage::Repository::IndexedFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.path);
  return out;
}

// gtest builds a new fixture object for every test, so each test gets its own LookupFixture.
// Writes made in one test, such as the extra edge or the pending references, never reach another
// test.
class LookupQueries : public ::testing::Test {
 protected:
  LookupFixture fx;
  // Declared after fx, so fx is fully constructed before this reference binds to its repo.
  storage::Repository& repo = fx.repo;

  // An empty name means no component filter. A given name must exist in the fixture, because
  // value() throws on a missing component; unknown names are tested through handle_list_files
  // instead.
  std::optional<std::int64_t> component_id(const std::optional<std::string>& name) {
    return name ? repo.get_component_by_name(*name).value().id : std::nullopt;
  }
};

// The second argument is a limit of 300, larger than the fixture, so the total count must equal
// the number of returned symbols. The excluded ".CS" entry must still drop the .cs controller. The
// test also expects login, a method under the exported AuthService, to be absent.
TEST_F(LookupQueries, ExportedSymbolsLeaveOutExcludedExtensionsAndFilterByKind) {
  const auto all = repo.get_exported_symbols(std::nullopt, 300, {".json", ".CS"});
  const auto fqns = fqns_of(all.symbols);
  EXPECT_EQ(std::count(fqns.begin(), fqns.end(), "src.api.settings.ApiSettings"), 0);
  EXPECT_EQ(std::count(fqns.begin(), fqns.end(), "src.web.OrdersController.OrdersController"), 0)
      << "extensions compare without case";
  EXPECT_EQ(std::count(fqns.begin(), fqns.end(), "src.services.auth.hash_password"), 1);
  EXPECT_EQ(std::count(fqns.begin(), fqns.end(), "src.services.auth.AuthService.login"), 0);
  EXPECT_EQ(all.total_count, static_cast<std::int64_t>(all.symbols.size()));

  // Limit 2 against 5 matching classes: the page holds 2, total_count still counts all 5, and
  // truncated reports the cut.
  const auto classes = repo.get_exported_symbols("class", 2, {});
  EXPECT_EQ(classes.symbols.size(), 2u);
  EXPECT_EQ(classes.total_count, 5);  // UsersController AuthService UserStore Orders Fake
  EXPECT_TRUE(classes.truncated);
}

// The combined list holds the saved symbols of two files plus a copy whose id is cleared. The map
// is keyed by symbol id, so the unsaved copy adds no entry and the 7 entries are the saved symbols
// alone.
TEST_F(LookupQueries, FilePathsBatchMapsSymbolIdsAndSkipsUnsetIds) {
  auto symbols = repo.get_symbols_by_file(fx.file_ids.at("src/services/auth.py"));
  auto other = repo.get_symbols_by_file(fx.file_ids.at("src/api/routes.ts"));
  symbols.insert(symbols.end(), other.begin(), other.end());
  models::Symbol unsaved = symbols.front();
  unsaved.id = std::nullopt;
  symbols.push_back(unsaved);
  const auto paths = repo.get_file_paths_batch(symbols);
  EXPECT_EQ(paths.size(), 7u);
  EXPECT_EQ(paths.at(fx.id("src.services.auth._salt")), "src/services/auth.py");
  EXPECT_EQ(paths.at(fx.id("src.api.routes.registerRoutes")), "src/api/routes.ts");
  EXPECT_TRUE(repo.get_file_paths_batch({}).empty());
}

// legacy.py matches no component, so get_component_for_file yields nothing for it. Fqn lookup is
// exact: a different case or an empty string finds nothing.
TEST_F(LookupQueries, ComponentForFileAndSymbolByFqn) {
  const auto file = repo.get_file_by_path("src/services/user_store.py");
  ASSERT_TRUE(file);
  const auto component = repo.get_component_for_file(*file);
  ASSERT_TRUE(component);
  EXPECT_EQ(component->name, "services");
  EXPECT_FALSE(repo.get_component_for_file(*repo.get_file_by_path("src/web/legacy.py")));

  const auto symbol = repo.get_symbol_by_fqn("src.services.auth.AuthService.login");
  ASSERT_TRUE(symbol);
  EXPECT_EQ(symbol->name, "login");
  EXPECT_EQ(symbol->start_line, 5);
  EXPECT_FALSE(repo.get_symbol_by_fqn("src.services.auth.AuthService.LOGIN"));
  EXPECT_FALSE(repo.get_symbol_by_fqn(""));
}

// Each expected list gives candidates in ranked order with their confidence. For example,
// find_user from auth.py gives the imported file's symbol 0.9 and the other 0.6. From a file
// beside legacy.py, legacy's symbol rises to 0.75 and the other drops to 0.5. Without context the
// two score 0.6 and 0.5. A context file that is not indexed still leaves hash_password at 0.8.
// Name matching is case-sensitive, and a qualified suffix must begin at a dot.
TEST_F(LookupQueries, FindDefinitionRanksByContext) {
  struct Case {
    std::string name;
    std::optional<std::string> context;
    std::vector<std::pair<std::string, double>> expected;
  };
  const std::vector<Case> cases = {
      // auth.py imports user_store.py: its find_user is the likely one.
      {"find_user",
       "src/services/auth.py",
       {{"src.services.user_store.UserStore.find_user", 0.9}, {"src.web.legacy.find_user", 0.6}}},
      // a file next to legacy.py
      {"find_user",
       "src/web/OrdersController.cs",
       {{"src.web.legacy.find_user", 0.75}, {"src.services.user_store.UserStore.find_user", 0.5}}},
      {"find_user",
       std::nullopt,
       {{"src.web.legacy.find_user", 0.6}, {"src.services.user_store.UserStore.find_user", 0.5}}},
      // qualified suffix narrows to one
      {"UserStore.find_user", std::nullopt, {{"src.services.user_store.UserStore.find_user", 0.7}}},
      {"login", "src/services/auth.py", {{"src.services.auth.AuthService.login", 1.0}}},
      {"hash_password", "no/such/file.py", {{"src.services.auth.hash_password", 0.8}}},
      {"Find_User", std::nullopt, {}},
      {"ser.find_user", std::nullopt, {}},  // suffixes stop at a dot
      {"nothing_here", std::nullopt, {}},
  };
  // ASSERT on the size stops the case before the index loop, so got and expected are never read
  // past their ends. Confidences are doubles, hence the ULP-tolerant compare.
  for (const auto& c : cases) {
    const auto found = repo.find_definition(c.name, c.context);
    std::vector<std::pair<std::string, double>> got;
    for (const auto& [symbol, confidence] : found) got.emplace_back(symbol.fqn, confidence);
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, c.expected[i].first) << c.name;
      EXPECT_DOUBLE_EQ(got[i].second, c.expected[i].second) << c.name << " " << got[i].first;
    }
  }
}

// Callers are found by walking call edges toward the target, and each caller reports its
// shallowest distance. The expected lists are ordered by depth, then by fqn in byte order: 'A'
// sorts before '_', so login precedes _salt. For hash_password, depth 1 gives 2 callers, depth 2
// gives 4, and depth 5 stops at 5 because nothing lies beyond depth 3.
TEST_F(LookupQueries, CallersWalkCallEdgesToDepthWithShallowestDistance) {
  struct Case {
    std::string target;
    std::int64_t depth;
    std::vector<std::pair<std::string, std::int64_t>> expected;  // in answer order
  };
  const std::vector<Case> cases = {
      {"src.services.auth.hash_password",
       1,
       {{"src.services.auth.AuthService.login", 1}, {"src.services.auth._salt", 1}}},
      {"src.services.auth.hash_password",
       2,
       {{"src.services.auth.AuthService.login", 1},
        {"src.services.auth._salt", 1},
        {"src.api.users_controller.UsersController.get_user", 2},
        {"src.tests.test_auth.test_login", 2}}},
      {"src.services.auth.hash_password",
       5,
       {{"src.services.auth.AuthService.login", 1},
        {"src.services.auth._salt", 1},
        {"src.api.users_controller.UsersController.get_user", 2},
        {"src.tests.test_auth.test_login", 2},
        {"src.api.routes.registerRoutes", 3}}},
      // find_user is called at depth 1 by login and get_user; get_user also
      // reaches it through login at depth 2, and the shallower distance wins.
      {"src.services.user_store.UserStore.find_user",
       3,
       {{"src.api.users_controller.UsersController.get_user", 1},
        {"src.services.auth.AuthService.login", 1},
        {"src.api.routes.registerRoutes", 2},
        {"src.tests.test_auth.test_login", 2}}},
      // import edges are not calls
      {"src.services.auth.AuthService", 3, {}},
  };
  // With a limit of 50 every answer fits, so total_count equals the expected size and nothing is
  // truncated.
  for (const auto& c : cases) {
    const auto page = repo.get_callers(fx.id(c.target), c.depth, 50, 0);
    std::vector<std::pair<std::string, std::int64_t>> got;
    for (const auto& item : page.items) {
      got.emplace_back(item.fqn, item.depth);
    }
    EXPECT_EQ(got, c.expected) << c.target << " depth " << c.depth;
    EXPECT_EQ(page.total_count, static_cast<std::int64_t>(c.expected.size()));
    EXPECT_FALSE(page.truncated);
  }
  // Caller entries also carry the caller's file, line and kind; the first of login's two direct
  // callers is the controller method.
  const auto login = repo.get_callers(fx.id("src.services.auth.AuthService.login"), 1, 50, 0);
  ASSERT_EQ(login.items.size(), 2u);
  EXPECT_EQ(login.items[0].file, "src/api/users_controller.py");
  EXPECT_EQ(login.items[0].line, 10);
  EXPECT_EQ(login.items[0].kind, "method");
}

// Five callers lie within depth 5. Limit 1 at offset 0 returns the first and reports truncation.
// Limit 2 at offset 4 returns only the fifth and is not truncated, since the page reaches the end.
// Offset 50 returns nothing, keeps the total of 5 and reports no truncation.
TEST_F(LookupQueries, CallersPaging) {
  const auto target = fx.id("src.services.auth.hash_password");
  const auto first = repo.get_callers(target, 5, 1, 0);
  ASSERT_EQ(first.items.size(), 1u);
  EXPECT_EQ(first.items[0].fqn, "src.services.auth.AuthService.login");
  EXPECT_EQ(first.total_count, 5);
  EXPECT_TRUE(first.truncated);

  const auto last = repo.get_callers(target, 5, 2, 4);
  EXPECT_EQ(fqns_of(last.items), std::vector<std::string>{"src.api.routes.registerRoutes"});
  EXPECT_FALSE(last.truncated);

  const auto past = repo.get_callers(target, 5, 10, 50);
  EXPECT_TRUE(past.items.empty());
  EXPECT_EQ(past.total_count, 5);
  EXPECT_FALSE(past.truncated);
}

// Prefix, glob pattern and component combine as a conjunction. A leading "./" and a trailing slash
// on the prefix are accepted, and "src/services_old" matches nothing. "**" crosses directories
// while "*" and "?" stay within one segment, and "[pt]" is a character class. A pattern without a
// slash, like "auth.py" or "*.py", matches files in subdirectories. Pattern case matters: "*.PY"
// finds nothing. The "empty" component has no files.
TEST_F(LookupQueries, ListFilesFilters) {
  struct Case {
    std::optional<std::string> prefix, pattern, component;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt,
       {"src/api/routes.ts", "src/api/settings.json", "src/api/users_controller.py",
        "src/services/auth.py", "src/services/user_store.py", "src/tests/test_auth.py",
        "src/web/OrdersController.cs", "src/web/legacy.py"}},
      {"src/services", std::nullopt, std::nullopt,
       {"src/services/auth.py", "src/services/user_store.py"}},
      {"./src/web/", std::nullopt, std::nullopt, {"src/web/OrdersController.cs", "src/web/legacy.py"}},
      {std::nullopt, "**/*.py", std::nullopt,
       {"src/api/users_controller.py", "src/services/auth.py", "src/services/user_store.py",
        "src/tests/test_auth.py", "src/web/legacy.py"}},
      {std::nullopt, "*.py", "services", {"src/services/auth.py", "src/services/user_store.py"}},
      {std::nullopt, "src/*/*.ts", std::nullopt, {"src/api/routes.ts"}},
      {std::nullopt, "src/**", "tests", {"src/tests/test_auth.py"}},
      {"src/api", "src/**/*_controller.[pt]y", std::nullopt, {"src/api/users_controller.py"}},
      {"src/web", "src/api/*", std::nullopt, {}},
      {std::nullopt, "*.PY", std::nullopt, {}},
      {std::nullopt, "auth.py", std::nullopt, {"src/services/auth.py"}},
      {std::nullopt, "src/??b/*", std::nullopt, {"src/web/OrdersController.cs", "src/web/legacy.py"}},
      {std::nullopt, std::nullopt, "empty", {}},
      {"src/services_old", std::nullopt, std::nullopt, {}},
  };
  // The listing is optional, and every case here must produce a value; unset filters print as "-"
  // in the failure message.
  for (const auto& c : cases) {
    const auto listing = repo.list_indexed_files(c.prefix, c.pattern, component_id(c.component), false, 100, 0);
    ASSERT_TRUE(listing);
    EXPECT_EQ(paths_of(listing->items), c.expected)
        << c.prefix.value_or("-") << " " << c.pattern.value_or("-") << " " << c.component.value_or("-");
    EXPECT_EQ(listing->total_count, static_cast<std::int64_t>(c.expected.size()));
  }
}

// With stats on, each entry adds language, component name and symbol count; auth.py reads python,
// services and 5. Over the 5 Python files, offset 1 skips users_controller.py, and 1 + 2 < 5 marks
// the page truncated. With stats off, component and count stay empty. Offset 99 past 8 files gives
// an empty page with total 8.
TEST_F(LookupQueries, ListFilesEntriesStatsPagingAndUnknownComponent) {
  const auto page = repo.list_indexed_files(std::nullopt, "**/*.py", std::nullopt, true, 2, 1);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->items.size(), 2u);
  EXPECT_EQ(page->items[0], (storage::Repository::IndexedFile{"src/services/auth.py", "python", "services", 5}));
  EXPECT_EQ(page->items[1].path, "src/services/user_store.py");
  EXPECT_EQ(page->total_count, 5);
  EXPECT_TRUE(page->truncated);

  const auto plain = repo.list_indexed_files("src/web", std::nullopt, std::nullopt, false, 1, 1);
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->items.size(), 1u);
  EXPECT_EQ(plain->items[0],
            (storage::Repository::IndexedFile{"src/web/legacy.py", "python", std::nullopt, std::nullopt}));
  EXPECT_FALSE(plain->truncated);

  const auto past = repo.list_indexed_files(std::nullopt, std::nullopt, std::nullopt, true, 10, 99);
  ASSERT_TRUE(past);
  EXPECT_TRUE(past->items.empty());
  EXPECT_EQ(past->total_count, 8);
  EXPECT_FALSE(past->truncated);

  // Unlike the fixture's component_id helper, the handler turns an unknown component into an error
  // message with an empty file list and a zero total instead of throwing.
  const Json unknown = tools::handle_list_files(repo, std::nullopt, std::nullopt, "nope", false, 10, 0);
  EXPECT_EQ(unknown.at("error"), "Component not found: nope");
  EXPECT_TRUE(unknown.at("files").empty());
  EXPECT_EQ(unknown.at("total_count"), 0);
}

TEST_F(LookupQueries, ReferencesToSymbolCoverEveryEdgeKind) {
  const auto page = repo.get_references_to(fx.id("src.services.auth.AuthService"), 50, 0);
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.items[0], (storage::Repository::Reference{"src/api/users_controller.py", 5, "UsersController",
                                                           "class", "src.api.users_controller.UsersController",
                                                           "import"}));

  // Limit 1 at offset 1 returns the second of login's two references; it is the last one, so it is
  // not truncated.
  const auto login = repo.get_references_to(fx.id("src.services.auth.AuthService.login"), 1, 1);
  EXPECT_EQ(login.total_count, 2);
  ASSERT_EQ(login.items.size(), 1u);
  EXPECT_EQ(login.items[0].file, "src/tests/test_auth.py");
  EXPECT_FALSE(login.truncated);
}

// The api summary reads 3 files, matching the three paths under src/api in the listing test, and 6
// symbols. The component "empty" is listed with zero files.
TEST_F(LookupQueries, ComponentSummariesAndDependencies) {
  const auto summaries = repo.get_component_summaries();
  ASSERT_EQ(summaries.size(), 4u);
  EXPECT_EQ(summaries[0], (storage::Repository::ComponentSummary{"api", "api", "src/api/*", 3, 6}));
  EXPECT_EQ(summaries[1].name, "empty");
  EXPECT_EQ(summaries[1].file_count, 0);
  EXPECT_EQ(summaries[2].symbol_count, 8);

  using Dependency = storage::Repository::ComponentDependency;
  // Each dependency is a source component, a target component and a count. Filtering by source
  // keeps tests→services, and services has no outgoing dependency yet.
  const auto all = repo.get_component_dependencies(std::nullopt);
  EXPECT_EQ(all, (std::vector<Dependency>{{"api", "services", 3}, {"tests", "services", 1}}));
  EXPECT_EQ(repo.get_component_dependencies("tests").size(), 1u);
  EXPECT_TRUE(repo.get_component_dependencies("services").empty());

  // The cached answer follows later writes.
  repo.insert_edges_batch({models::Edge(std::nullopt, fx.id("src.services.auth.AuthService.login"),
                                        fx.id("src.api.routes.registerRoutes"), "call")});
  // The new call edge runs from login, in services, to registerRoutes, in api. It must appear as
  // services→api with count 1, so the answer is recomputed after insert_edges_batch.
  EXPECT_EQ(repo.get_component_dependencies("services"), (std::vector<Dependency>{{"services", "api", 1}}));
}

TEST_F(LookupQueries, ContextNamesMatchInAnyCaseAndLiterally) {
  // The heads come back in no order the test relies on, so the fqns are sorted before comparing.
  auto named = [&](const std::vector<std::string>& names) {
    std::vector<std::string> fqns;
    for (const auto& head : repo.symbol_heads_named(names)) fqns.push_back(head.fqn);
    std::sort(fqns.begin(), fqns.end());
    return fqns;
  };
  using Fqns = std::vector<std::string>;
  // Matching folds case: "FIND_USER" finds both find_user symbols and "userstore" finds UserStore.
  EXPECT_EQ(named({"FIND_USER"}), (Fqns{"src.services.user_store.UserStore.find_user", "src.web.legacy.find_user"}));
  EXPECT_EQ(named({"login", "userstore"}),
            (Fqns{"src.services.auth.AuthService.login", "src.services.user_store.UserStore"}));
  // Names are compared whole: wildcard characters stand for themselves.
  EXPECT_EQ(named({"%"}), Fqns{});
  EXPECT_EQ(named({"_"}), Fqns{});
  // If "%" acted as a wildcard, "find%" would reach both find_user symbols; the empty answer shows
  // the whole name is compared literally.
  EXPECT_EQ(named({"find%"}), Fqns{});
}

TEST_F(LookupQueries, ContextReferencedNamesHoldLinksAndPendingNamesButNoImports) {
  const std::string login = "src.services.auth.AuthService.login";
  // Two pending references hang off login: a call naming bcrypt and an import naming os.
  repo.insert_pending_references_batch({{fx.file_ids.at("src/services/auth.py"), fx.id(login), "bcrypt", 4, "call", ""},
                                        {fx.file_ids.at("src/services/auth.py"), fx.id(login), "os", 1, "import", "os"}});
  std::map<std::string, std::set<std::string>> used;
  std::map<std::int64_t, std::string> fqns;
  // Inverts the fixture's fqn-to-id map so the callback's ids can be shown as fqns; at() throws on
  // an id the fixture did not create.
  for (const auto& [fqn, id] : fx.symbol_ids) fqns[id] = fqn;
  // Each name is copied into a std::string by emplace, so the view never has to outlive the
  // callback.
  repo.for_each_referenced_name([&](std::int64_t id, std::string_view name) { used[fqns.at(id)].emplace(name); });
  // bcrypt comes from the pending call, and find_user and hash_password come from call edges. The
  // pending import os is left out.
  EXPECT_EQ(used[login], (std::set<std::string>{"bcrypt", "find_user", "hash_password"}));
  EXPECT_FALSE(used.contains("src.services.auth.AuthService")) << "its only link is an import";
}

}  // namespace
}  // namespace quarno::testing

namespace quarno::testing {
namespace {

// A store holding one name in code, documentation and configuration files,
// written in the reverse of the expected rank so ids cannot decide.
class SearchRanking : public ::testing::Test {
 protected:
  // Declared before repo, so the directory exists when the database opens; members are destroyed
  // in reverse, so repo closes first.
  TempDir dir;
  storage::Repository repo{(dir.path() / "index.db").string()};

  void add(const std::string& path, const std::string& language,
           const std::vector<std::tuple<std::string, std::string, std::string, bool>>& symbols) {
    // Every file gets the same 64-character string and the same number, so only path and language
    // tell the files apart.
    const std::int64_t file_id =
        repo.insert_file(models::File(std::nullopt, path, language, std::string(64, 'a'), 1.0, std::nullopt));
    std::vector<models::Symbol> rows;
    // Symbols in one file take successive single-line spans starting at 1, so no two share a line.
    int line = 1;
    for (const auto& [name, kind, fqn, exported] : symbols) {
      rows.emplace_back(std::nullopt, file_id, name, kind, fqn, line, line, std::nullopt, exported, std::nullopt);
      ++line;
    }
    repo.insert_symbols_batch(rows);
  }

  // Rows are inserted lowest expected rank first: json, then markdown, then the Python variable,
  // then the TypeScript class. An id tie-break would therefore give the reverse of the expected
  // order. For Column, the non-exported JavaScript function is inserted before the exported
  // TypeScript one.
  void SetUp() override {
    add("config/app.json", "json", {{"Repository", "variable", "config.app.Repository", false}});
    add("docs/Repository.md", "markdown", {{"Repository", "function", "docs.Repository.Repository", true}});
    add("src/vars.py", "python", {{"Repository", "variable", "src.vars.Repository", true}});
    add("src/repo.ts", "typescript",
        {{"Repository", "class", "src.repo.Repository", true},
         {"save", "method", "src.repo.Repository.save", true},
         {"RepositoryFactory", "function", "src.repo.RepositoryFactory", true},
         {"baseRepository", "variable", "src.repo.baseRepository", false}});
    add("shim/shim.js", "javascript", {{"Column", "function", "shim.shim.Column", false}});
    add("src/column.ts", "typescript", {{"Column", "function", "src.column.Column", true}});
  }

  // Limit 100 exceeds any answer here, so this returns the whole ranked list.
  std::vector<std::string> search(const std::string& query, std::optional<std::string> kind = std::nullopt) {
    std::vector<std::string> out;
    for (const auto& s : repo.search_symbols(query, kind, 100, 0).symbols) out.push_back(s.fqn);
    return out;
  }
};

// Within the exact tier the order is a code class, then a code variable, then documentation, then
// configuration. After it come a prefix match, a substring match, and save, which holds the query
// only in its fqn.
TEST_F(SearchRanking, CodeBeforeDocumentationAndDefinitionsBeforeVariablesWithinATier) {
  EXPECT_EQ(search("repository"),
            (std::vector<std::string>{
                // exact
                "src.repo.Repository", "src.vars.Repository", "docs.Repository.Repository",
                "config.app.Repository",
                // prefix, substring, qualified name only
                "src.repo.RepositoryFactory", "src.repo.baseRepository", "src.repo.Repository.save"}));
  EXPECT_EQ(search("Column"), (std::vector<std::string>{"src.column.Column", "shim.shim.Column"}));
  // The kind filter keeps the tier order: two exact variables ahead of the substring
  // baseRepository.
  EXPECT_EQ(search("repository", "variable"),
            (std::vector<std::string>{"src.vars.Repository", "config.app.Repository", "src.repo.baseRepository"}));

  // The candidates of a definition lookup follow the same order once confidence ties.
  std::vector<std::string> definitions;
  // All four exact Repository symbols tie on confidence, so their order comes from the search
  // ranking.
  for (const auto& [symbol, confidence] : repo.find_definition("Repository", std::nullopt)) {
    definitions.push_back(symbol.fqn);
  }
  EXPECT_EQ(definitions, (std::vector<std::string>{"src.repo.Repository", "src.vars.Repository",
                                                   "docs.Repository.Repository", "config.app.Repository"}));
}

// Short queries are scanned, longer ones checked on the candidates of a few
// of their trigrams: all must find exactly the symbols whose name or
// qualified name holds the query (ASCII case aside), and pages must tile the
// whole answer.
TEST_F(SearchRanking, EveryQueryLengthFindsExactlyTheHoldersAndPagesTile) {
  // Adds names holding "%", "_", a double quote and non-ASCII bytes, plus names long enough for
  // trigram lookup.
  add("lib/a_really_long_module.py", "python",
      {{"a_really_long_function_name", "function", "lib.a_really_long_module.a_really_long_function_name", true},
       {"per%cent_under_score", "variable", "lib.a_really_long_module.per%cent_under_score", false},
       {"quote\"d", "variable", "lib.a_really_long_module.quote\"d", false},
       {"caf\xC3\xA9Repo", "class", "lib.a_really_long_module.caf\xC3\xA9Repo", true}});
  // The oracle reads every symbol's name and fqn straight from the table, bypassing search.
  std::vector<std::pair<std::string, std::string>> everything;  // (name, fqn)
  {
    auto st = repo.db().prepare("SELECT name, fqn FROM symbols");
    while (st.step()) everything.emplace_back(st.text(0), st.text(1));
  }
  // The queries run from one character up to long phrases, with some matching only an fqn, one
  // that must match nothing, and wildcard, quote and non-ASCII characters that must match
  // literally.
  const std::vector<std::string> queries = {
      "e", "Re", "REP", "save", "sitory", "y.Reposit", "repositoryfactory", "really_long_function",
      "a_really_long_module.a_really", "%", "_", "t_u", "e\"d", "\xC3\xA9Re", "no such thing here"};
  for (const auto& query : queries) {
    SCOPED_TRACE(query);
    std::vector<std::string> expected;
    // The oracle folds ASCII case alone, on the query and on both the name and the fqn.
    const std::string needle = utf8::ascii_lower(query);
    for (const auto& [name, fqn] : everything) {
      if (utf8::ascii_lower(name).find(needle) != std::string::npos ||
          utf8::ascii_lower(fqn).find(needle) != std::string::npos) {
        expected.push_back(fqn);
      }
    }
    std::vector<std::string> found = search(query);
    // With limit 1, total_count still counts every match.
    EXPECT_EQ(repo.search_symbols(query, std::nullopt, 1, 0).total_count,
              static_cast<std::int64_t>(expected.size()));
    std::vector<std::string> paged;
    // Stepping by 3 while offset < size + 3 always fetches a final short or empty page: with 7
    // matches the offsets are 0, 3, 6 and 9. The joined pages must equal the one-shot answer, so
    // the order is stable across pages.
    for (std::int64_t offset = 0; offset < static_cast<std::int64_t>(expected.size()) + 3; offset += 3) {
      for (const auto& s : repo.search_symbols(query, std::nullopt, 3, offset).symbols) paged.push_back(s.fqn);
    }
    EXPECT_EQ(paged, found);
    // An offset near the integer maximum pages past the end, never overflows.
    for (const std::int64_t offset : {INT64_MAX - 2, INT64_MAX}) {
      const auto far = repo.search_symbols(query, std::nullopt, 100, offset);
      EXPECT_TRUE(far.symbols.empty());
      EXPECT_EQ(far.total_count, static_cast<std::int64_t>(expected.size()));
      EXPECT_FALSE(far.truncated);
    }
    // Rank order differs from table order, so both lists are sorted and compared as sets.
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
  }
}

// The search index folds every cased letter, so a query of a trigram or more
// finds a name that differs from it only in a non-ASCII letter's case, at any
// length, in the name and the qualified-name tiers, and on every connection.
// Shorter queries are scanned and fold ASCII alone.
TEST_F(SearchRanking, QueriesOfATrigramOrMoreFoldTheCaseOfEveryLetter) {
  // φType and ΦType differ only in the case of their first, non-ASCII letter. The Ψυχή part
  // appears only in the third symbol's fqn.
  add("reflect/all_test.go", "go",
      {{"φType", "type", "reflect.φType", false},
       {"ΦType", "type", "reflect.ΦType", true},
       {"ΣτρατηγικήΜέθοδος", "function", "reflect.Ψυχή.ΣτρατηγικήΜέθοδος", true}});
  const std::string lower_phi = "reflect.φType";
  const std::string upper_phi = "reflect.ΦType";
  const std::string method = "reflect.Ψυχή.ΣτρατηγικήΜέθοδος";
  // The expected lists put first the name whose first letter has the query's case. "Φt" is below a
  // trigram, so it is scanned with ASCII folding only and finds ΦType alone.
  const std::vector<std::tuple<std::string, std::optional<std::string>, std::vector<std::string>>> cases = {
      {"φtype", std::nullopt, {lower_phi, upper_phi}},
      {"ΦTYPE", std::nullopt, {upper_phi, lower_phi}},
      {"ΦTYPE", "type", {upper_phi, lower_phi}},
      {"Φty", std::nullopt, {upper_phi, lower_phi}},
      {"Φt", std::nullopt, {upper_phi}},
      // Long queries too.
      {"στρατηγικήμέθοδος", std::nullopt, {method}},
      // Only the qualified name holds it.
      {"ψυχή.σ", std::nullopt, {method}},
  };
  for (const auto& [query, kind, expected] : cases) {
    SCOPED_TRACE(query);
    EXPECT_EQ(search(query, kind), expected);
    EXPECT_EQ(repo.search_symbols(query, kind, 1, 0).total_count, static_cast<std::int64_t>(expected.size()));
  }
  // join() finishes before the value is read, so the thread's write is visible. The other thread
  // must count the same 2 matches as this one.
  std::int64_t on_another_connection = 0;
  std::thread([&] { on_another_connection = repo.search_symbols("φtype", std::nullopt, 10, 0).total_count; })
      .join();
  EXPECT_EQ(on_another_connection, 2);
}

}  // namespace
}  // namespace quarno::testing
