// Import-aware resolution: which stored file a module names, and which symbols
// a file's imported names (and their aliases, dotted bases and member uses)
// link to, checked through the edges a real index stores.

#include <algorithm>
#include <map>
#include <set>

#include "index_fixture.h"
#include "quarno/indexing/module_resolver.h"

using namespace quarno;
using namespace quarno::testing;

namespace {

// resolve_module takes the importing file, its language, the module text and the stored paths, and
// returns the stored path the module names, or nullopt when none matches.
TEST(ModuleResolver, MapsModuleTextsToStoredFiles) {
  // Only these paths exist for the resolver: a candidate path counts only if it is in this set.
  const indexing::StoredPaths paths{
      "src/user.ts",        "src/models/index.ts", "src/legacy.js",        "src/esm.ts",
      "test/user.ts",       "pkg/__init__.py",     "pkg/globals.py",       "pkg/sub/__init__.py",
      "pkg/sub/deep.py",    "src/lib/__init__.py", "src/lib/core.py",      "scripts/tool.py",
      "scripts/helper.py"};
  struct Case {
    const char* label;
    const char* from;
    const char* language;
    const char* module;
    std::optional<std::string> expected;
  };
  // Worked cases: from src/models/a.ts, "../user" climbs to src and finds src/user.ts once an
  // extension is added; "./esm.js" maps to the stored .ts source; from pkg/sub/deep.py, ".." names
  // pkg and so pkg/__init__.py, while a bare "globals" there finds nothing because pkg/sub is
  // inside a package and is no source root.
  const std::vector<Case> cases{
      {"relative with extension added", "src/app.ts", "typescript", "./user", "src/user.ts"},
      {"parent directory", "src/models/a.ts", "typescript", "../user", "src/user.ts"},
      {"directory index", "src/app.ts", "typescript", "./models", "src/models/index.ts"},
      {"ESM import names the compiled file", "src/app.ts", "typescript", "./esm.js", "src/esm.ts"},
      {"javascript file", "src/app.tsx", "tsx", "./legacy", "src/legacy.js"},
      {"package outside the tree", "src/app.ts", "typescript", "rxjs", std::nullopt},
      {"path that is not stored", "src/app.ts", "typescript", "./missing", std::nullopt},
      {"climbing above the root", "src/app.ts", "typescript", "../../x", std::nullopt},
      {"python relative module", "pkg/app.py", "python", ".globals", "pkg/globals.py"},
      {"python relative package", "pkg/sub/deep.py", "python", "..", "pkg/__init__.py"},
      {"python two dots into a module", "pkg/sub/deep.py", "python", "..globals", "pkg/globals.py"},
      {"python absolute package", "tests/test_x.py", "python", "pkg", "pkg/__init__.py"},
      {"python absolute dotted module", "tests/test_x.py", "python", "pkg.sub.deep", "pkg/sub/deep.py"},
      {"python source root above the file", "src/lib/core.py", "python", "lib", "src/lib/__init__.py"},
      {"python sibling of a script", "scripts/tool.py", "python", "helper", "scripts/helper.py"},
      {"python name inside a package is no root", "pkg/sub/deep.py", "python", "globals", std::nullopt},
      {"python outside the tree", "pkg/app.py", "python", "os", std::nullopt},
      {"a stored path written out", "pkg/app.py", "python", "/test/user.ts", "test/user.ts"},
      {"languages without a file mapping", "src/A.java", "java", "a.b.C", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(indexing::resolve_module(c.from, c.language, c.module, paths), c.expected) << c.label;
  }
  // Python's __init__.py and a TypeScript index.ts stand for their folder; an ordinary module does
  // not.
  EXPECT_TRUE(indexing::is_package_entry("pkg/__init__.py"));
  EXPECT_TRUE(indexing::is_package_entry("src/models/index.ts"));
  EXPECT_FALSE(indexing::is_package_entry("src/user.ts"));
}

// Absolute Python names in a tree that keeps its packages apart from the
// tests and examples importing them: what the manifests above the importing
// file declare, else the conventions.
TEST(ModuleResolver, PythonFindsSourceRootsDeclaredOrConventional) {
  // Three layouts: a src folder by convention, projects under svc and tool whose manifests declare
  // a root, and ns whose manifest declares nothing, leaving the src convention to find its
  // package.
  const indexing::StoredPaths paths{
      "src/flask/__init__.py", "src/flask/app.py",   "tests/test_app.py",   "examples/demo/app.py",
      "svc/pyproject.toml",    "svc/code/api/__init__.py", "svc/tests/test_api.py",
      "tool/setup.cfg",        "tool/lib/cli.py",   "tool/tests/test_cli.py",
      "ns/src/poetry/console/application.py", "ns/pyproject.toml", "ns/tests/test_x.py"};
  // Facts per manifest path: svc declares the root code, tool declares lib, and ns has an empty
  // list.
  const std::map<std::string, indexing::ManifestFacts> declared{
      {"svc/pyproject.toml", {{"root", "code"}}}, {"tool/setup.cfg", {{"root", "lib"}}}, {"ns/pyproject.toml", {}}};
  // The lookup returns a manifest's facts, or nullptr for any path that is no manifest; the second
  // function returns no entries for any input.
  indexing::Manifests manifests{[&](const std::string& path) -> const indexing::ManifestFacts* {
                                  const auto found = declared.find(path);
                                  return found == declared.end() ? nullptr : &found->second;
                                },
                                [](std::string_view) { return std::vector<std::string>(); }};
  // This overload checks existence through a callback instead of a path set, so manifests can be
  // consulted beside it.
  const auto exists = [&paths](const std::string& path) { return paths.count(path) > 0; };
  struct Case {
    const char* label;
    const char* from;
    const char* module;
    std::optional<std::string> expected;
  };
  // The root tool/setup.cfg declares applies only under tool, so "cli" from tests/test_app.py
  // finds nothing; "flask.app" from examples/demo reaches src/flask/app.py through the src
  // convention.
  const std::vector<Case> cases{
      {"a src layout's package from the tests", "tests/test_app.py", "flask", "src/flask/__init__.py"},
      {"and from a nested example", "examples/demo/app.py", "flask.app", "src/flask/app.py"},
      {"a root a pyproject declares", "svc/tests/test_api.py", "api", "svc/code/api/__init__.py"},
      {"a root a setup.cfg declares", "tool/tests/test_cli.py", "cli", "tool/lib/cli.py"},
      {"a declared root is no root outside its project", "tests/test_app.py", "cli", std::nullopt},
      {"a namespace package beside a manifest declaring nothing", "ns/tests/test_x.py",
       "poetry.console.application", "ns/src/poetry/console/application.py"},
      {"still outside the tree", "tests/test_app.py", "os", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(indexing::resolve_module(c.from, "python", c.module, exists, manifests), c.expected) << c.label;
  }
}

// Each imported name in write_tree has a namesake in another file, so a link made by name alone
// would land on the wrong file and fail the checks.
class ImportResolution : public IndexFixture {
 protected:
  void write_tree() {
    // Namesakes of every imported name live elsewhere in the tree.
    write("src/user.ts", "export class User {}\n");
    write("test/user.ts", "export class User {}\n");
    write("src/helper.ts", "export function Helper() {}\n");
    write("other/helper.ts", "export function Helper() {}\nexport class Observable {}\n");
    write("test/obs.ts", "export class Observable {}\n");
    // The package index re-exports Helper by name and all of base.ts by a star export, which
    // app.ts and impl.ts reach through '.' and './index'.
    write("src/index.ts", "export { Helper } from './helper';\nexport * from './base';\n");
    write("src/base.ts",
          "export abstract class Base<T> {\n  abstract run(): void;\n  go() {}\n}\nexport interface Runner {}\n");
    // Helper is imported under the alias H from the folder itself, and Observable from rxjs, which
    // is no file of the tree.
    write("src/app.ts",
          "import { User } from './user';\nimport { Helper as H } from '.';\nimport { Observable } from 'rxjs';\n"
          "export function main(u: User): void {\n  H();\n  const o: Observable = null;\n}\n");
    write("src/impl.ts",
          "import { Base, Runner } from './index';\nexport class Impl<T extends object = {}>\n"
          "  extends Base<string>\n  implements Runner {\n  run() {}\n}\n");
    write("pkg/__init__.py", "from .core import Flask\n");
    write("pkg/core.py", "class Flask:\n    pass\n");
    write("pkg/globals.py", "def g():\n    pass\n");
    write("pkg/app.py", "from .globals import g\n\ndef handler():\n    g()\n");
    // test_x imports pkg whole and subclasses pkg.Flask, which must follow pkg/__init__.py's
    // re-export to pkg/core.py; it also defines its own g, a namesake of pkg/globals.py's.
    write("tests/test_x.py", "import pkg\n\ndef g():\n    pass\n\nclass App(pkg.Flask):\n    def run(self):\n        g()\n");
    write("tests/other.py", "class Flask:\n    pass\n");
  }
};

}  // namespace

TEST_F(ImportResolution, ImportedNamesLinkToTheirModuleOnly) {
  write_tree();
  indexer->full_index();
  // Each edge comes back as "path:fqn -kind-> path:fqn", so each expected or forbidden link is
  // named by one string.
  const auto got = stored_edges(*store);
  const std::vector<std::pair<std::string, bool>> expected{
      // A relative import (made at module level), and the type use of its
      // name, reach the imported file only.
      {"src/app.ts:src.app -import-> src/user.ts:src.user.User", true},
      {"src/app.ts:src.app.main -type-> src/user.ts:src.user.User", true},
      {"src/app.ts:src.app -import-> test/user.ts:test.user.User", false},
      {"src/app.ts:src.app.main -type-> test/user.ts:test.user.User", false},
      // An alias, imported from a package index that re-exports it.
      {"src/app.ts:src.app.main -call-> src/helper.ts:src.helper.Helper", true},
      {"src/app.ts:src.app.main -call-> other/helper.ts:other.helper.Helper", false},
      // A package outside the tree links to no namesake of the tree.
      {"src/app.ts:src.app.main -type-> other/helper.ts:other.helper.Observable", false},
      {"src/app.ts:src.app.main -type-> test/obs.ts:test.obs.Observable", false},
      // Through a whole-module re-export, over a multi-line generic header.
      {"src/impl.ts:src.impl.Impl -type-> src/base.ts:src.base.Base", true},
      {"src/impl.ts:src.impl.Impl -type-> src/base.ts:src.base.Runner", true},
      // Python: a relative import, and a dotted base through a package import.
      {"pkg/app.py:pkg.app.handler -call-> pkg/globals.py:pkg.globals.g", true},
      {"pkg/app.py:pkg.app.handler -call-> tests/test_x.py:tests.test_x.g", false},
      {"tests/test_x.py:tests.test_x.App -type-> pkg/core.py:pkg.core.Flask", true},
      {"tests/test_x.py:tests.test_x.App -type-> tests/other.py:tests.other.Flask", false},
      // A name the file defines itself links there.
      {"tests/test_x.py:tests.test_x.App.run -call-> tests/test_x.py:tests.test_x.g", true},
      {"tests/test_x.py:tests.test_x.App.run -call-> pkg/globals.py:pkg.globals.g", false},
      // A whole-module import links to the symbol standing for the module
      // (here its "file" symbol: the package entry defines nothing itself).
      {"tests/test_x.py:tests.test_x -import-> pkg/__init__.py:pkg/__init__.py", true},
  };
  for (const auto& [edge, present] : expected) {
    // Requiring exactly one match also catches an edge stored twice.
    EXPECT_EQ(std::count(got.begin(), got.end(), edge) == 1, present) << edge;
  }
  // What waits: the external Observable (import, and its use, since
  // symbols of the tree bear its name).
  auto st = store->db().prepare("SELECT target_name, kind FROM pending_references ORDER BY 1, 2");
  // Each waiting reference is read as target/kind in sorted order; only Observable waits, for its
  // import and its type use, and nothing else of the tree.
  std::vector<std::string> pending;
  while (st.step()) pending.push_back(st.text(0) + "/" + st.text(1));
  EXPECT_EQ(pending, (std::vector<std::string>{"Observable/import", "Observable/type"}));
}

TEST_F(ImportResolution, TypeHierarchyFollowsHeritageOverSeveralLines) {
  write_tree();
  indexer->full_index();
  // Impl's heritage spans three header lines after a generic list with a default, and both Base
  // and Runner come through the star re-export of src/index.ts.
  const auto up = store->get_type_hierarchy("src.impl.Impl", true, false, 3, 50, 0);
  ASSERT_TRUE(up);
  std::set<std::string> ancestors;
  for (const auto& entry : up->ancestors) {
    if (entry.type) ancestors.insert(entry.type->symbol.fqn);
  }
  EXPECT_EQ(ancestors, (std::set<std::string>{"src.base.Base", "src.base.Runner"}));
  const auto down = store->get_type_hierarchy("src.base.Base", false, true, 3, 50, 0);
  ASSERT_TRUE(down);
  ASSERT_EQ(down->descendants.size(), 1u);
  ASSERT_TRUE(down->descendants[0].type);
  EXPECT_EQ(down->descendants[0].type->symbol.fqn, "src.impl.Impl");
  // The abstract class holds its members.
  EXPECT_TRUE(store->get_symbol_by_fqn("src.base.Base.run").has_value());
}

TEST_F(ImportResolution, AModuleStoredLaterResolvesItsWaitingNamesLikeAFullIndex) {
  // The imported module does not exist yet, so the first full index stores no edge and Later
  // waits.
  write("src/app.ts", "import { Later } from './later';\nexport function main(): void { Later(); }\n");
  indexer->full_index();
  EXPECT_EQ(store->count_edges(), 0);
  // The named module arrives with a namesake under test/; only src/later.ts may be linked, since
  // the import names it.
  write("src/later.ts", "export function Later() {}\n");
  write("test/later.ts", "export function Later() {}\n");
  indexer->delta_index();
  const auto after_delta = stored_edges(*store);
  EXPECT_EQ(std::count(after_delta.begin(), after_delta.end(),
                       "src/app.ts:src.app.main -call-> src/later.ts:src.later.Later"), 1);
  EXPECT_EQ(std::count(after_delta.begin(), after_delta.end(),
                       "src/app.ts:src.app.main -call-> test/later.ts:test.later.Later"), 0);

  // A fresh store indexed whole from the same tree must hold the same edges, so resolving waiting
  // names during a delta gives what a full run gives.
  open_store("fresh.db");
  indexer->full_index();
  EXPECT_EQ(stored_edges(*store), after_delta);
}

TEST_F(ImportResolution, ADeltaOverChangedModulesAgreesWithAFullIndex) {
  write_tree();
  indexer->full_index();
  // The re-export now points elsewhere, an imported class moves between
  // modules of a package, and an imported module loses its name.
  write("src/index.ts", "export { Helper } from '../other/helper';\nexport * from './base';\n");
  write("pkg/__init__.py", "from .moved import Flask\n");
  write("pkg/moved.py", "class Flask:\n    pass\n");
  std::filesystem::remove(root / "pkg/core.py");
  write("src/user.ts", "export class Person {}\n");
  // Moving the modification time forward makes rewrites inside the clock's resolution count as
  // changes for the delta.
  for (const char* rel : {"src/index.ts", "pkg/__init__.py", "src/user.ts"}) touch_later(root / rel);
  indexer->delta_index();
  // The whole store, not only its edges, is kept for the comparison with a fresh full index below.
  const auto after_delta = dump();
  const auto after_delta_edges = stored_edges(*store);
  // Importers of the changed entries are linked again: the subclass now reaches pkg/moved.py, and
  // the aliased call follows the re-export to other/helper.ts.
  EXPECT_EQ(std::count(after_delta_edges.begin(), after_delta_edges.end(),
                       "tests/test_x.py:tests.test_x.App -type-> pkg/moved.py:pkg.moved.Flask"), 1);
  EXPECT_EQ(std::count(after_delta_edges.begin(), after_delta_edges.end(),
                       "src/app.ts:src.app.main -call-> other/helper.ts:other.helper.Helper"), 1);

  open_store("fresh.db");
  indexer->full_index();
  EXPECT_EQ(dump(), after_delta);
}
