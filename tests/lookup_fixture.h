/*
 * Builds a small store in a temporary directory for the lookup tests, with no indexer involved.
 * The constructor first inserts every component and records its id by name. Then, for each file,
 * it inserts the file and its symbols and records the file id by path and each symbol id by fqn.
 * Last, it inserts all edges in one batch, turning their fqns into ids through `id`. This order is
 * required because files look up component ids and edges look up symbol ids across files. Tests
 * read `repo` and the three id maps directly.
 */
#pragma once
// A small indexed repository with known symbols, calls, imports and
// components, written straight into a store, for the lookup tests. Every
// symbol is addressed by its fqn; `id(fqn)` gives its stored id.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "quarno/models/component.h"
#include "quarno/models/file.h"
#include "quarno/models/symbol.h"
#include "quarno/storage/repository.h"
#include "support/test_support.h"

namespace quarno::testing {

// One symbol row, with fields in the order `add_file` hands them to `models::Symbol`. `docstring`
// has a default so most entries in `files()` can leave it out.
struct FixtureSymbol {
  std::string name;
  std::string kind;
  std::string fqn;
  int start_line;
  int end_line;
  std::optional<std::string> signature;
  bool is_export;
  std::optional<std::string> docstring = std::nullopt;
};

// `component` must be a name from `components()`, or `add_file` throws on the lookup;
// `std::nullopt` stores the file with no component.
struct FixtureFile {
  std::string path;
  std::string language;
  std::optional<std::string> component;
  std::vector<FixtureSymbol> symbols;
};

class LookupFixture {
 public:
  // `repo` is built from `dir.path()`, so `dir` must be declared before `repo`, as it is below, to
  // be created first. The same order also destroys the store before its directory is removed.
  LookupFixture() : repo((dir.path() / "index.db").string()) {
    // Components go in first because `add_file` resolves each file's component through
    // `component_ids.at`.
    for (const auto& [name, layer, pattern] : components()) {
      component_ids[name] = repo.insert_component(models::Component{std::nullopt, name, layer, pattern});
    }
    // Every file must be stored before any edge, since edges cross files: `get_user` in the first
    // file calls `AuthService.login`, which is in a later file.
    for (const auto& file : files()) add_file(file);
    std::vector<models::Edge> edges;
    for (const auto& [source, target, kind] : edge_list()) {
      edges.emplace_back(std::nullopt, id(source), id(target), kind);
    }
    repo.insert_edges_batch(edges);
  }

  // `at` throws `std::out_of_range` for an fqn missing from `files()`, so a typo in `edge_list`
  // stops the constructor.
  std::int64_t id(const std::string& fqn) const { return symbol_ids.at(fqn); }

  TempDir dir;
  storage::Repository repo;
  std::map<std::string, std::int64_t> component_ids;
  std::map<std::string, std::int64_t> file_ids;
  std::map<std::string, std::int64_t> symbol_ids;

  // Each entry is (name, layer, path pattern). No file in `files()` names "empty", so it stays a
  // component with no files.
  static std::vector<std::tuple<std::string, std::string, std::string>> components() {
    return {{"api", "api", "src/api/*"},
            {"services", "service", "src/services/*"},
            {"tests", "test", "src/tests/*"},
            {"empty", "util", "src/empty/*"}};
  }

  // Two symbols share the name `find_user` (`UserStore.find_user` and `legacy.find_user`) but have
  // different fqns, so `symbol_ids` keeps both. The JSON symbol has no signature. The two
  // `src/web` files have no component.
  static std::vector<FixtureFile> files() {
    return {
        {"src/api/users_controller.py",
         "python",
         "api",
         {{"UsersController", "class", "src.api.users_controller.UsersController", 5, 30,
           "class UsersController", true, "HTTP handlers for users."},
          {"get_user", "method", "src.api.users_controller.UsersController.get_user", 10, 20,
           "def get_user(self, user_id)", false},
          {"_audit", "method", "src.api.users_controller.UsersController._audit", 22, 28,
           "def _audit(self)", false}}},
        {"src/api/routes.ts",
         "typescript",
         "api",
         {{"registerRoutes", "function", "src.api.routes.registerRoutes", 1, 10,
           "export function registerRoutes(app: App): void", true},
          {"API_VERSION", "constant", "src.api.routes.API_VERSION", 12, 12,
           "export const API_VERSION = 2", true}}},
        {"src/api/settings.json",
         "json",
         "api",
         {{"ApiSettings", "variable", "src.api.settings.ApiSettings", 1, 3, std::nullopt, true}}},
        {"src/services/auth.py",
         "python",
         "services",
         {{"AuthService", "class", "src.services.auth.AuthService", 1, 40, "class AuthService",
           true, "Authenticates users against the user store."},
          {"login", "method", "src.services.auth.AuthService.login", 5, 20,
           "def login(self, name, password)", false},
          {"logout", "method", "src.services.auth.AuthService.logout", 22, 30,
           "def logout(self)", false},
          {"hash_password", "function", "src.services.auth.hash_password", 42, 50,
           "def hash_password(text)", true},
          {"_salt", "function", "src.services.auth._salt", 52, 55, "def _salt()", false}}},
        {"src/services/user_store.py",
         "python",
         "services",
         {{"UserStore", "class", "src.services.user_store.UserStore", 1, 30, "class UserStore",
           true},
          {"find_user", "method", "src.services.user_store.UserStore.find_user", 3, 10,
           "def find_user(self, name)", false},
          {"load_users", "function", "src.services.user_store.load_users", 32, 40,
           "def load_users(path)", true}}},
        {"src/web/OrdersController.cs",
         "csharp",
         std::nullopt,
         {{"OrdersController", "class", "src.web.OrdersController.OrdersController", 1, 40,
           "[ApiController] public class OrdersController", true},
          {"Get", "method", "src.web.OrdersController.OrdersController.Get", 5, 10,
           "[HttpGet] public IActionResult Get()", true}}},
        {"src/web/legacy.py",
         "python",
         std::nullopt,
         {{"find_user", "function", "src.web.legacy.find_user", 1, 8, "def find_user(name)",
           true}}},
        {"src/tests/test_auth.py",
         "python",
         "tests",
         {{"test_login", "function", "src.tests.test_auth.test_login", 1, 10, "def test_login()",
           false},
          {"FakeUserController", "class", "src.tests.test_auth.FakeUserController", 12, 20,
           "class FakeUserController", true}}},
    };
  }

  // (source fqn, target fqn, kind)
  static std::vector<std::tuple<std::string, std::string, std::string>> edge_list() {
    // Includes a two-function call loop (`hash_password` and `_salt`) and one import edge between
    // classes. Several symbols, such as `logout`, `load_users` and `FakeUserController`, are the
    // target of no edge.
    return {
        {"src.api.users_controller.UsersController.get_user", "src.services.auth.AuthService.login", "call"},
        {"src.api.users_controller.UsersController.get_user", "src.services.user_store.UserStore.find_user", "call"},
        {"src.api.users_controller.UsersController", "src.services.auth.AuthService", "import"},
        {"src.services.auth.AuthService.login", "src.services.auth.hash_password", "call"},
        {"src.services.auth.AuthService.login", "src.services.user_store.UserStore.find_user", "call"},
        {"src.services.auth.AuthService", "src.services.user_store.UserStore", "import"},
        {"src.services.auth.hash_password", "src.services.auth._salt", "call"},
        {"src.services.auth._salt", "src.services.auth.hash_password", "call"},
        {"src.tests.test_auth.test_login", "src.services.auth.AuthService.login", "call"},
        {"src.api.routes.registerRoutes", "src.api.users_controller.UsersController.get_user", "call"},
    };
  }

 private:
  void add_file(const FixtureFile& file) {
    std::optional<std::int64_t> component;
    if (file.component) component = component_ids.at(*file.component);
    const std::int64_t file_id = repo.insert_file(
        models::File(std::nullopt, file.path, file.language, std::string(64, 'a'), 1.0, component));
    file_ids[file.path] = file_id;
    std::vector<models::Symbol> symbols;
    for (const auto& s : file.symbols) {
      symbols.emplace_back(std::nullopt, file_id, s.name, s.kind, s.fqn, s.start_line, s.end_line,
                           s.signature, s.is_export, s.docstring);
    }
    repo.insert_symbols_batch(symbols);
    // Ids are read back from the store after the batch insert and keyed by fqn. A second symbol
    // with an fqn already in the map would replace the first one's id.
    for (const auto& stored : repo.get_symbols_by_file(file_id)) symbol_ids[stored.fqn] = *stored.id;
  }
};

}  // namespace quarno::testing
