// Dead code, dependency cycles and impact analysis: on rows written straight
// into a store (exact graphs) and on a small repository indexed for real.

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "analysis_rows.h"
#include "index_fixture.h"
#include "quarno/common/errors.h"
#include "quarno/server/tool_server.h"
#include "quarno/storage/repository.h"
#include "quarno/storage/test_paths.h"
#include "quarno/tools/code_analysis.h"
#include "support/tool_calls.h"

namespace quarno::testing {
namespace {

using Level = storage::Repository::CycleLevel;

// Three components whose files import each other in a ring, with a few
// unreferenced symbols of every sort.
class AnalysisTools : public ::testing::Test, public CallsTools {
 protected:
  AnalysisTools() {
    for (const char* name : {"api", "core", "util"}) db.component(name);
    db.file("src/api/handler.py", "python", "api");
    db.file("src/core/engine.py", "python", "core");
    db.file("src/core/notes.md", "markdown", "core");
    db.file("src/util/strings.py", "python", "util");
    db.file("tests/test_engine.py", "python", std::nullopt);

    db.symbol("src/api/handler.py", "handle", "src.api.handler.handle", 3, true);
    db.symbol("src/api/handler.py", "_unused_api", "src.api.handler._unused_api", 20, false);
    db.symbol("src/core/engine.py", "Engine", "src.core.engine.Engine", 5, true, "class");
    db.symbol("src/core/engine.py", "__init__", "src.core.engine.Engine.__init__", 6, false, "method");
    db.symbol("src/core/engine.py", "run", "src.core.engine.Engine.run", 10, false, "method");
    db.symbol("src/core/engine.py", "_helper", "src.core.engine._helper", 25, false);
    db.symbol("src/core/engine.py", "_orphan", "src.core.engine._orphan", 30, false);
    db.symbol("src/core/engine.py", "main", "src.core.engine.main", 40, false);
    db.symbol("src/core/engine.py", "_pending", "src.core.engine._pending", 50, false);
    db.symbol("src/core/notes.md", "Heading", "src.core.notes.Heading", 1, false, "module");
    db.symbol("src/util/strings.py", "pad", "src.util.strings.pad", 2, true);
    db.symbol("src/util/strings.py", "format_all", "src.util.strings.format_all", 8, true);
    db.symbol("src/util/strings.py", "_pad", "src.util.strings._pad", 15, false);
    db.symbol("tests/test_engine.py", "test_run", "tests.test_engine.test_run", 4, false);
    db.symbol("tests/test_engine.py", "_fixture", "tests.test_engine._fixture", 12, false);

    // Imports: handler -> engine -> strings -> handler, and strings -> engine.
    db.edge("src.api.handler.handle", "src.core.engine.Engine", "import");
    db.edge("src.core.engine.Engine", "src.util.strings.pad", "import");
    db.edge("src.util.strings.pad", "src.api.handler.handle", "import");
    db.edge("src.util.strings.format_all", "src.core.engine.Engine", "import");
    // Calls: a file-level loop that is not an import (engine <-> handler).
    db.edge("src.api.handler.handle", "src.core.engine.Engine.run", "call");
    db.edge("src.core.engine.Engine.run", "src.api.handler.handle", "call");
    db.edge("src.core.engine.Engine.run", "src.core.engine._helper", "call");
    db.edge("src.util.strings.format_all", "src.api.handler.handle", "call");
    db.edge("tests.test_engine.test_run", "src.api.handler.handle", "call");
    db.repo.insert_pending_references_batch(
        {{db.files.at("src/util/strings.py"), db.ids.at("src.util.strings.pad"), "_pending", 3, "call", ""}});
    server = std::make_unique<server::ToolServer>(db.repo);
  }
  // The server goes before the store it reads.
  ~AnalysisTools() override { server.reset(); }

  Rows db;
};

std::vector<std::string> fqns(const Json& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.at("fqn").get<std::string>());
  return out;
}

TEST_F(AnalysisTools, DeadCodeLeavesOutReferencedExportedEntryPointsAndTests) {
  const Json all = call("get_dead_code");
  EXPECT_EQ(all, Json::parse(R"({"dead_symbols": [
      {"fqn": "src.api.handler._unused_api", "name": "_unused_api", "kind": "function",
       "file": "src/api/handler.py", "line": 20},
      {"fqn": "src.core.engine._orphan", "name": "_orphan", "kind": "function",
       "file": "src/core/engine.py", "line": 30},
      {"fqn": "src.util.strings._pad", "name": "_pad", "kind": "function",
       "file": "src/util/strings.py", "line": 15}],
      "total_count": 3, "truncated": false})"));
}

TEST_F(AnalysisTools, DeadCodePagesAndFiltersByComponent) {
  struct Case {
    Json arguments;
    std::vector<std::string> fqns;
    int total;
    bool truncated;
  };
  const std::vector<Case> cases = {
      {{{"limit", 1}}, {"src.api.handler._unused_api"}, 3, true},
      {{{"limit", 1}, {"offset", 1}}, {"src.core.engine._orphan"}, 3, true},
      {{{"limit", 500}, {"offset", 2}}, {"src.util.strings._pad"}, 3, false},
      {{{"offset", 1000000}}, {}, 3, false},
      {{{"component", "core"}}, {"src.core.engine._orphan"}, 1, false},
  };
  for (const auto& c : cases) {
    const Json answer = call("get_dead_code", c.arguments);
    EXPECT_EQ(fqns(answer.at("dead_symbols")), c.fqns) << c.arguments;
    EXPECT_EQ(answer.at("total_count"), c.total) << c.arguments;
    EXPECT_EQ(answer.at("truncated"), c.truncated) << c.arguments;
  }
  try {
    call("get_dead_code", {{"component", "nope"}});
    FAIL() << "unknown component accepted";
  } catch (const ValueError& error) {
    EXPECT_STREQ(error.what(), "Component not found: nope");
  }
  for (const Json& bad : {Json{{"limit", 0}}, Json{{"limit", 501}}, Json{{"offset", -1}},
                          Json{{"component", 5}}}) {
    EXPECT_THROW(call("get_dead_code", bad), ValueError) << bad;
  }
}

TEST_F(AnalysisTools, CyclesOfComponentsFollowEveryReferenceAndOfFilesOnlyImports) {
  EXPECT_EQ(call("find_circular_dependencies"), Json::parse(R"({"cycles": [
      {"nodes": ["api", "core"], "type": "component"},
      {"nodes": ["core", "util"], "type": "component"},
      {"nodes": ["api", "core", "util"], "type": "component"}], "cycle_count": 3})"));
  EXPECT_EQ(call("find_circular_dependencies", {{"level", "file"}}), Json::parse(R"({"cycles": [
      {"nodes": ["src/core/engine.py", "src/util/strings.py"], "type": "file"},
      {"nodes": ["src/api/handler.py", "src/core/engine.py", "src/util/strings.py"], "type": "file"}],
      "cycle_count": 2})"));
  EXPECT_THROW(call("find_circular_dependencies", {{"level", "module"}}), ValueError);
  try {
    tools::handle_find_circular_dependencies(db.repo, "module");
    FAIL() << "unknown level accepted";
  } catch (const ValueError& error) {
    EXPECT_STREQ(error.what(), "Invalid level: module");
  }
}

// Cycles are kept for every thread while the store stays the same: a commit
// on any connection makes them found again, and what a connection finds in
// its own uncommitted writes is kept for it alone.
TEST_F(AnalysisTools, KeptCyclesFollowCommitsButNeverUncommittedWrites) {
  const auto cycle_count = [&] { return db.repo.find_circular_dependencies(Level::file).cycles.size(); };
  const auto on_thread = [](const auto& work) { std::thread(work).join(); };
  const auto drop_imports = [&] { db.repo.db().execute("DELETE FROM edges WHERE kind = 'import'"); };
  ASSERT_EQ(cycle_count(), 2u);
  on_thread([&] {
    auto transaction = db.repo.db().transaction();
    drop_imports();
    EXPECT_EQ(cycle_count(), 0u);
  });  // rolled back
  EXPECT_EQ(cycle_count(), 2u);
  on_thread([&] { EXPECT_EQ(cycle_count(), 2u); });
  on_thread(drop_imports);
  EXPECT_EQ(cycle_count(), 0u);
  on_thread([&] { EXPECT_EQ(cycle_count(), 0u); });
}

TEST_F(AnalysisTools, CyclesOfAnAcyclicOrEmptyGraphAreNone) {
  Rows empty;
  EXPECT_TRUE(empty.repo.find_circular_dependencies(Level::file).cycles.empty());
  EXPECT_TRUE(empty.repo.find_circular_dependencies(Level::component).cycles.empty());
  // A long chain plus one back edge is exactly one cycle through all of it.
  Rows chain;
  for (int i = 0; i < 30; ++i) {
    const std::string path = "m" + std::to_string(100 + i) + ".py";
    chain.file(path, "python", std::nullopt);
    chain.symbol(path, "f", "m" + std::to_string(100 + i) + ".f", 1, true);
    if (i > 0) chain.edge("m" + std::to_string(99 + i) + ".f", "m" + std::to_string(100 + i) + ".f", "import");
  }
  EXPECT_TRUE(chain.repo.find_circular_dependencies(Level::file).cycles.empty());
  chain.edge("m129.f", "m100.f", "import");
  const auto found = chain.repo.find_circular_dependencies(Level::file);
  EXPECT_FALSE(found.truncated);
  const auto& cycles = found.cycles;
  ASSERT_EQ(cycles.size(), 1u);
  EXPECT_EQ(cycles[0].nodes.size(), 30u);
  EXPECT_EQ(cycles[0].nodes.front(), "m100.py");
  EXPECT_EQ(cycles[0].nodes.back(), "m129.py");
}

TEST_F(AnalysisTools, CyclesOfADenseGraphComeShortestFirstAndCapped) {
  // Every file imports every other: 435 two-file cycles, thousands of
  // three-file ones, and more long ones than any search could list.
  Rows dense;
  const int n = 30;
  auto name = [](int i) { return "d" + std::to_string(100 + i); };
  for (int i = 0; i < n; ++i) {
    dense.file(name(i) + ".py", "python", std::nullopt);
    dense.symbol(name(i) + ".py", "f", name(i) + ".f", 1, true);
  }
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (i != j) dense.edge(name(i) + ".f", name(j) + ".f", "import");
    }
  }
  const auto found = dense.repo.find_circular_dependencies(Level::file);
  EXPECT_TRUE(found.truncated);
  ASSERT_EQ(found.cycles.size(), 1000u);
  for (std::size_t i = 0; i < found.cycles.size(); ++i) {
    EXPECT_EQ(found.cycles[i].nodes.size(), i < 435 ? 2u : 3u) << i;
  }
}

TEST_F(AnalysisTools, ImpactWalksCallersToTheRequestedDepth) {
  const Json deep = call("analyze_impact", {{"fqn", "src.core.engine.Engine.run"}, {"include_tests", true}});
  EXPECT_EQ(deep, Json::parse(R"({"fqn": "src.core.engine.Engine.run",
      "direct_callers": [{"name": "handle", "kind": "function", "fqn": "src.api.handler.handle",
                          "line": 3, "file": "src/api/handler.py", "depth": 1}],
      "transitive_callers": [
        {"name": "format_all", "kind": "function", "fqn": "src.util.strings.format_all",
         "line": 8, "file": "src/util/strings.py", "depth": 2},
        {"name": "test_run", "kind": "function", "fqn": "tests.test_engine.test_run",
         "line": 4, "file": "tests/test_engine.py", "depth": 2}],
      "affected_files": ["src/api/handler.py", "src/core/engine.py", "src/util/strings.py"],
      "affected_components": ["api", "core", "util"],
      "affected_tests": ["tests/test_engine.py"],
      "impact_score": 0.6, "depth": 3})"));

  const Json direct = call("analyze_impact", {{"fqn", "src.core.engine.Engine.run"}, {"depth", 1}});
  EXPECT_EQ(fqns(direct.at("direct_callers")), std::vector<std::string>{"src.api.handler.handle"});
  EXPECT_TRUE(direct.at("transitive_callers").empty());
  EXPECT_EQ(direct.at("affected_files"), Json({"src/api/handler.py", "src/core/engine.py"}));
  EXPECT_EQ(direct.at("affected_tests"), Json::array());  // not asked for
  EXPECT_EQ(direct.at("impact_score"), 0.3);
  EXPECT_EQ(direct.at("depth"), 1);

  // Nothing calls the orphan: the symbol's own file alone, a score of 0.0.
  const Json alone = call("analyze_impact", {{"fqn", "src.core.engine._orphan"}});
  EXPECT_EQ(alone.at("affected_files"), Json({"src/core/engine.py"}));
  EXPECT_EQ(alone.at("affected_components"), Json({"core"}));
  EXPECT_EQ(dumps_compact(alone.at("impact_score")), "0.0");
}

TEST_F(AnalysisTools, ImpactErrors) {
  try {
    call("analyze_impact", {{"fqn", "no.such.symbol"}});
    FAIL() << "unknown symbol accepted";
  } catch (const ValueError& error) {
    EXPECT_STREQ(error.what(), "Symbol not found: no.such.symbol");
  }
  for (const Json& bad : {Json::object(), Json{{"fqn", "x"}, {"depth", 0}}, Json{{"fqn", "x"}, {"depth", 6}},
                          Json{{"fqn", 1}}}) {
    EXPECT_THROW(call("analyze_impact", bad), ValueError) << bad;
  }
}

TEST(TestPaths, RecognisesTestFilesAndTheirSubjects) {
  struct Case {
    const char* path;
    bool is_test;
    const char* subject;
  };
  const std::vector<Case> cases = {
      {"tests/test_models.py", true, "models"},   {"app/models_test.go", true, "models"},
      {"web/api.test.ts", true, "api"},           {"web/api.spec.tsx", true, "api"},
      {"src/UserTest.java", true, "User"},        {"src/UserTests.cs", true, "User"},
      {"spec/user_spec.rb", true, "user"},        {"pkg/__tests__/button.js", true, "button"},
      {"test/helpers.py", true, "helpers"},       {"conftest.py", true, "conftest"},
      {"tests/unit/__init__.py", true, ""},       {"test/index.js", true, ""},
      {"src/models.py", false, "models"},         {"src/contest.py", false, "contest"},
      {"src/latest.py", false, "latest"},         {"src/attestation/x.py", false, "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(storage::is_test_path(c.path), c.is_test) << c.path;
    EXPECT_EQ(storage::test_subject(c.path), c.subject) << c.path;
  }
}

// The same tools over a repository indexed by the real indexer.
class IndexedAnalysis : public IndexFixture {};

TEST_F(IndexedAnalysis, FindsTheImportCycleDeadCodeAndCallersOfParsedFiles) {
  write("app/a.py", "from app.b import beta\n\n\ndef alpha():\n    return beta()\n\n\ndef _lonely():\n    return 1\n");
  write("app/b.py", "from app.a import alpha\n\n\ndef beta():\n    return 2\n\n\ndef gamma():\n    return alpha()\n");
  write("tests/test_a.py", "from app.a import alpha\n\n\ndef test_alpha():\n    assert alpha() is None\n");
  // A namesake used in its own file leaves the unused one dead.
  write("app/c.py", "def _lonely():\n    return 3\n\n\nvalue = _lonely()\n");
  indexer->full_index();
  server::ToolServer server(*store, root);

  const Json cycles = server.dispatch_tool("find_circular_dependencies", {{"level", "file"}});
  EXPECT_EQ(cycles.at("cycles"), Json::parse(R"([{"nodes": ["app/a.py", "app/b.py"], "type": "file"}])"));

  const Json dead = server.dispatch_tool("get_dead_code", Json::object());
  EXPECT_EQ(fqns(dead.at("dead_symbols")), std::vector<std::string>{"app.a._lonely"});

  const Json impact = server.dispatch_tool("analyze_impact", {{"fqn", "app.a.alpha"}, {"include_tests", true}});
  EXPECT_EQ(fqns(impact.at("direct_callers")),
            (std::vector<std::string>{"app.b.gamma", "tests.test_a.test_alpha"}));
  EXPECT_EQ(impact.at("affected_files"), Json({"app/a.py", "app/b.py"}));
  EXPECT_EQ(impact.at("affected_tests"), Json({"tests/test_a.py"}));

  // The cycle is broken and indexed on another thread, through another
  // connection: the answer kept from before is not given again.
  touch_later(write("app/b.py", "def beta():\n    return 2\n"));
  std::thread([&] { indexer->delta_index(); }).join();
  EXPECT_EQ(server.dispatch_tool("find_circular_dependencies", {{"level", "file"}}).at("cycles"), Json::array());
}

// A method handed to a wrapper that runs it is reached by a change to it, and
// so is an override of it, which runs through the base's code.
TEST_F(IndexedAnalysis, ImpactReachesCodeThatTakesTheMethodToRun) {
  write("app/views.py",
        "def ensure_sync(func):\n    return func\n\n\n"
        "class View:\n    def dispatch_request(self):\n        raise NotImplementedError\n\n"
        "    @classmethod\n    def as_view(cls):\n        def view():\n            self = cls()\n"
        "            return ensure_sync(self.dispatch_request)()\n        return view\n\n\n"
        "class Page(View):\n    def dispatch_request(self):\n        return 1\n");
  indexer->full_index();
  server::ToolServer server(*store, root);
  for (const char* fqn : {"app.views.View.dispatch_request", "app.views.Page.dispatch_request"}) {
    const Json impact = server.dispatch_tool("analyze_impact", {{"fqn", fqn}});
    EXPECT_EQ(fqns(impact.at("direct_callers")), std::vector<std::string>{"app.views.View.as_view.view"}) << fqn;
  }
}

// Each way code uses a symbol without calling it by name keeps it out of the
// dead code (a Go method by the interface that names it); a private function
// used nowhere, or only by itself, stays in.
TEST_F(IndexedAnalysis, DeadCodeLeavesOutWhatIsUsedWithoutBeingCalled) {
  write("app/uses.py",
        "import click\n\n\n"
        "def _set_app(ctx, value):\n    pass\n\n\n"
        "def _wrapped():\n    pass\n\n\n"
        "def _get():\n    return 1\n\n\n"
        "def _set(v):\n    pass\n\n\n"
        "def _assigned():\n    pass\n\n\n"
        "class _Annotated:\n    pass\n\n\n"
        "def _eval_is_odd(x):\n    pass\n\n\n"
        "def _by_name(x):\n    pass\n\n\n"
        "def _lonely():\n    return _lonely()\n\n\n"
        "class Box:\n    value = property(_get, _set)\n    maker = staticmethod(_wrapped)\n\n\n"
        "handler = _assigned\n"
        "option = click.option('--app', callback=_set_app)\n"
        "register = {}.setdefault\n\n\n"
        "@register(1)\n"
        "def _handler(x: _Annotated):\n    return getattr(x, '_eval_is_%s' % 'odd'), getattr(x, '_by_name')\n");
  write("app/base.py",
        "class _Base:\n    def _hook(self):\n        pass\n\n    def run(self):\n        return self._hook()\n\n\n"
        "class _Impl(_Base):\n    def _hook(self):\n        return 1\n\n\n"
        "_Impl().run()\n");
  // Methods reached only through a name the code holds as a string.
  write("app/printing.py",
        "class Printer:\n    method = '_pretty'\n\n    def doprint(self, x):\n"
        "        return getattr(x, self.method)(self)\n\n\n"
        "class Point:\n    def _pretty(self, printer):\n        return 'p'\n\n\n"
        "class Line:\n    def _pretty(self, printer):\n        return 'l'\n");
  write("app/shapes.go",
        "package app\n\ntype sizer interface {\n\tarea() int\n\tmarker()\n}\n\ntype rect struct{ w int }\n\n"
        "func (r rect) area() int { return r.w }\n\nfunc (r rect) marker() {}\n\n"
        "func total(s sizer) int { return s.area() }\n\nvar used = total(rect{})\n\nfunc lonely() {}\n");
  write("web/card.tsx", "function Card() { return null; }\nexport function Page() { return <Card />; }\n");
  write("web/config.ts",
        "const DEFAULTS = { connector: () => 1, reset: true };\n"
        "export function make(config = DEFAULTS) {\n  const { connector, reset } = config;\n  return reset && connector();\n}\n");
  // Keys and interface members are read as properties: a key filling an
  // interface member that is called, and a key some other declaration names,
  // are used; a key named nowhere else is not.
  write("web/planner.ts",
        "interface Processor { toResult: (x: number) => number; label: string }\n"
        "const v1: Processor = { toResult: (x) => x, label: 'v1' };\n"
        "const empty = { _ctx: null, label: '' };\n"
        "export function run(p: Processor) { return [p.toResult(1), v1, empty]; }\n");
  // CommonJS exports and their data keys are the module's API; a variable
  // holding a required module is read where its name reaches that module.
  write("web/report.js",
        "var Pending = require('./pending');\nexports.colors = { pass: 90 };\n"
        "exports.builder = function (y) { return y; };\n"
        "exports.isPending = function (err) { return err instanceof Pending; };\nvar stale = 1;\n");
  write("web/pending.js", "function Pending() {}\nmodule.exports = Pending;\n");
  // What a module's export list or default export names is exported, with
  // its keys; `x ??= v` reads x.
  write("web/home.tsx",
        "const HomePage = () => <div />;\nconst config = { theme: { darkest: 1 } };\nfunction helper() {}\n"
        "let single: number | undefined = undefined;\nconst get = () => (single ?" "?= 3);\n"
        "export default HomePage;\nexport { config, helper as aide, get };\n");
  // A key that a parameter's destructuring reads is used; an object-literal
  // method is judged as the other keys are: used while another declaration
  // names it, unused when nothing names or reads it.
  write("web/files.ts",
        "const unmatched: object[] = [];\n"
        "if (unmatched.length === 0) unmatched.push({ absolutePath: '/x', _stray: 1 });\n"
        "export const warn = (list: any[]) => list.forEach(({ absolutePath }) => absolutePath);\n");
  // An object read through a computed key may read any key it holds.
  write("web/sizes.ts",
        "const sizes = { xs: 1, lg: 2 };\nexport const width = (size: 'xs' | 'lg') => sizes[size];\n");
  // A key handed to code of another module is read there; one handed to
  // the module's own function is judged by its reads.
  write("web/query.ts",
        "declare function useQuery(o: object): number;\n"
        "function keep(o: object) { return o; }\n"
        "function page() { return useQuery({ getNextPageParam(p: number) { return p; }, _handed() { return 0; } }); }\n"
        "function other() { return keep({ getNextPageParam(p: number) { return p; }, _alone() { return 0; } }); }\n"
        "export const pages = [page(), other()];\n");
  // A function assigned to a parameter runs where the parameter is called;
  // a key with a computed name is reached by a computed key; `xs[i] ??= v`
  // reads xs; a function assigned to a member is judged as a key is, one
  // assigned to a prototype as its class's method.
  write("web/iterate.ts",
        "const cache: number[] = [];\n"
        "export function managed(onResult: (n: number) => void, name: string) {\n"
        "  const pick = { [name]() { return 0; } }[name];\n"
        "  function cleanup() { onResult = () => {}; }\n"
        "  cleanup();\n"
        "  return [(cache[0] ?" "?= 1), pick, onResult];\n"
        "}\n"
        "export function build() {}\n"
        "build.withTypes = () => build;\n"
        "build.lonelyProp = () => 0;\n"
        "function Runner() {}\n"
        "Runner.prototype.size = function () {};\n"
        "export { Runner };\n"
        "export const tools = { withTypes: () => 1, size: 2 };\n");
  // Members set on a module's own function are its own: a table of them read
  // through a computed key may give any of its keys; a static nothing
  // calls is unused.
  write("web/colors.js",
        "function Base() {}\nBase.colors = { pass: 90, fail: 31 };\n"
        "Base.color = function (type) { return Base.colors[type]; };\n"
        "Base._solo = function () {};\nBase.color('pass');\n");
  // An impl block is used wherever its type or trait is: one in a file that
  // only imports the type is no unused code of its own.
  write("src/point.rs", "pub struct Point { pub x: i32 }\n");
  write("src/show.rs",
        "use std::fmt::{self, Display};\nuse crate::point::Point;\n\n"
        "impl Display for Point {\n    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result { write!(f, \"{}\", self.x) }\n}\n\n"
        "impl Point {\n    pub fn norm(&self) -> i32 { self.x }\n}\n\nfn lonely_rs() {}\n");
  // Two functions of one type and name are two traits' (a library's code
  // runs them through the trait): neither is known unused.
  write("src/seq.rs",
        "pub struct Seq {}\nimpl serde::ser::SerializeSeq for Seq {\n    fn end(self) {}\n}\n"
        "impl serde::ser::SerializeTuple for Seq {\n    fn end(self) {}\n}\n");
  indexer->full_index();
  server::ToolServer server(*store, root);
  const Json dead = server.dispatch_tool("get_dead_code", Json::object());
  EXPECT_EQ(fqns(dead.at("dead_symbols")),
            (std::vector<std::string>{"app.shapes.lonely", "app.uses._lonely", "src.show.lonely_rs", "web.colors.Base._solo", "web.files._stray", "web.iterate.build.lonelyProp", "web.iterate.size", "web.planner._ctx",
                                      "web.query.other._alone", "web.report.stale"}));
}

}  // namespace
}  // namespace quarno::testing
