// Same tree, same index: whatever runs came before (full or delta, killed at
// any point, overlapping), the next completed run leaves a store equal to a
// fresh full index of the tree. Stores are compared whole (files, symbols,
// edges, pending references), never by counts.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "index_fixture.h"
#include "quarno/files/file_events.h"
#include "quarno/server/loop.h"
#include "quarno/server/tool_server.h"
#include "quarno/server/tree_sync.h"
#include "quarno/storage/writer_lock.h"

using namespace quarno;
using namespace quarno::testing;

namespace {

namespace fs = std::filesystem;


// A tree whose links cross files every way the linker resolves them: a
// package entry re-exporting a name, modules importing from it and from each
// other, twelve namesakes of `run`, a class and its method called through an
// instance, and names that wait (`missing_fn`) or resolve to themselves only.
void write_old_tree(const std::function<fs::path(const std::string&, const std::string&)>& write) {
  for (int i = 0; i < 12; ++i) {
    write("lib/common" + std::to_string(i) + ".py",
          "from lib.helpers import helper\n\n\ndef run():\n    return helper()\n\n\ndef only" + std::to_string(i) +
              "():\n    return run()\n");
  }
  write("lib/__init__.py", "from .helpers import helper\n");
  write("lib/helpers.py", "def helper():\n    \"\"\"Helps.\"\"\"\n    return 1\n");
  write("other/helper_too.py", "def helper():\n    return 2\n");
  write("conf.yaml", "run: 1\nhelper: 2\n");
  write("widgets.py",
        "class Widget:\n    def render(self):\n        return render()  # a plain widget\n\n\n"
        "def build():\n    return build()\n");
  write("app.py",
        "from widgets import Widget\nfrom lib import helper\nfrom lib.common7 import run\nfrom late import missing_fn\n\n\n"
        "def main():\n    run()\n    helper()\n    missing_fn()\n    missing_fn()\n    return Widget().render()\n");
  write("tools/cli.py", "from app import main\n\n\ndef cli():\n    missing_fn()\n    return main()\n");
}

// The later state: an imported module renamed and another removed, the
// module behind the package entry's re-export gone, a waiting name defined,
// a method removed, a body edit that moves lines.
void write_new_tree(const fs::path& root,
                    const std::function<fs::path(const std::string&, const std::string&)>& write) {
  fs::remove(root / "lib/common3.py");
  fs::rename(root / "lib/common7.py", root / "lib/zz_common7.py");
  fs::remove(root / "lib/helpers.py");
  write("late.py", "def missing_fn():\n    return 3\n\n\ndef build():\n    return 4\n");
  write("widgets.py",
        "class Widget:\n    pass\n\n\ndef helper():\n    return render()  # widget helper\n\n\n"
        "def build():\n    return build()\n");
  write("lib/common0.py",
        "# moved down\n\n\nfrom lib.helpers import helper\n\n\ndef run():\n    return helper()\n\n\n"
        "def only0():\n    return run()\n");
}

// `dunvo-quarno index` started in the background with stderr to a file.
struct Child {
  pid_t pid = -1;
  fs::path err;
};

Child start_index(const fs::path& repo, const std::vector<std::string>& extra, const fs::path& err) {
  std::vector<std::string> args = {QUARNO_BINARY, "index", "--repo", repo.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return {pid, err};
}

int wait_exit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits (up to a minute) for the child to write `text` to stderr.
bool wait_for_text(const Child& child, const std::string& text) {
  for (int i = 0; i < 600; ++i) {
    if (read_text(child.err).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

class Consistency : public IndexFixture {
 protected:
  std::function<fs::path(const std::string&, const std::string&)> writer() {
    return [this](const std::string& rel, const std::string& content) {
      const auto path = write(rel, content);
      // A rewrite inside the time resolution still counts as a change.
      if (fs::exists(path)) touch_later(path);
      return path;
    };
  }

  fs::path cli_store() const { return root / "memory" / "codebase-index" / "index.db"; }
  std::vector<std::string> cli_dump() {
    auto repo = storage::create_repository(cli_store().string());
    return dump(*repo);
  }
  bool cli_complete() {
    auto repo = storage::create_repository(cli_store().string());
    return repo->index_complete();
  }
  int run_index(const std::vector<std::string>& extra) {
    const Child child = start_index(root, extra, temp.path() / "index.err");
    return wait_exit(child.pid);
  }
};


TEST_F(Consistency, FullIndexesOnAnyThreadCountAndADeltaFromAnOlderStateAgree) {
  write_old_tree(writer());
  indexer->full_index();
  const auto old_fresh = fresh_dump("old-1.db", "1");
  EXPECT_EQ(dump(), old_fresh);
  EXPECT_EQ(fresh_dump("old-6.db", "6"), old_fresh);

  write_new_tree(root, writer());
  indexer->delta_index();
  EXPECT_TRUE(store->index_complete());
  const auto fresh = fresh_dump("new-1.db", "1");
  EXPECT_EQ(dump(), fresh);
  EXPECT_EQ(fresh_dump("new-6.db", "6"), fresh);
  // What the new tree links: the waiting name found in the module its
  // import names, the renamed module's importer left waiting, a name the
  // file defines itself kept there.
  const auto has = [&](const std::string& line) {
    return std::find(fresh.begin(), fresh.end(), line) != fresh.end();
  };
  EXPECT_TRUE(has("edge|app.py|app.main|late.py|late.missing_fn|call|10"));
  EXPECT_FALSE(has("edge|tools/cli.py|tools.cli.cli|late.py|late.missing_fn|call|5"));
  EXPECT_TRUE(has("pending|app.py|app.main|run|8|call"));
  EXPECT_FALSE(has("edge|widgets.py|widgets.build|late.py|late.build|call|10"));
}

// One change of the tree, applied to the files and told as watcher events.
struct TreeChange {
  enum class Kind { write, remove, move };
  Kind kind;
  std::string path;
  std::string content_or_from;  // the content written, or the path moved from
};

struct UpdateCase {
  const char* label;
  std::vector<std::pair<std::string, std::string>> before;
  std::vector<TreeChange> change;
  std::vector<std::string> expected;  // lines the fresh index must hold
};

std::vector<UpdateCase> update_cases() {
  using K = TreeChange::Kind;
  // A C# file calling a namesake of two namespaces, which the project's
  // imports tell apart; one namespace is declared in a file of its name, and
  // files beside them keep an update from relinking the whole tree.
  auto csharp = [](std::vector<std::pair<std::string, std::string>> files) {
    for (int i = 0; i < 8; ++i) {
      const std::string n = std::to_string(i);
      files.emplace_back("misc/F" + n + ".cs", "namespace Misc\n{\n    class F" + n + " {}\n}\n");
    }
    files.emplace_back("lib/Tools.cs", "namespace Lib\n{\n    public static class Tool { public static void Run() {} }\n}\n");
    files.emplace_back("lib/Alt.cs", "namespace Alt\n{\n    public static class Tool { public static void Run() {} }\n}\n");
    files.emplace_back("app/Main.cs", "namespace App\n{\n    class User\n    {\n        void Go()\n        {\n"
                                      "            Tool.Run();\n        }\n    }\n}\n");
    return files;
  };
  std::vector<std::pair<std::string, std::string>> namesakes;
  for (int i = 0; i < 10; ++i) namesakes.emplace_back("d" + std::to_string(i) + "/person.ts", "export class Person {}\n");
  auto with = [&](std::vector<std::pair<std::string, std::string>> files) {
    files.insert(files.end(), namesakes.begin(), namesakes.end());
    return files;
  };
  // Twenty importers of one name beside thirty files that read nothing of
  // it: a change of that name links a third of the tree again, each
  // importer's links in place of its old ones.
  std::vector<std::pair<std::string, std::string>> importers = {{"lib/__init__.py", "def helper():\n    return 1\n"}};
  for (int i = 0; i < 20; ++i) {
    const std::string n = std::to_string(i);
    importers.emplace_back("app/r" + n + ".py", "from lib import helper\n\n\ndef r" + n + "():\n    return helper()\n");
  }
  for (int i = 0; i < 30; ++i) {
    const std::string n = std::to_string(i);
    importers.emplace_back("other/o" + n + ".py", "def o" + n + "():\n    return o" + n + "()\n");
  }
  return {
      {"a module added beside an importer whose name has ten other candidates",
       with({{"z/note.ts", "import { Person } from './person';\nexport function note() { return new Person(); }\n"}}),
       {{K::write, "z/person.ts", "export class Person {}\n"}},
       {"edge|z/note.ts|z.note.note|z/person.ts|z.person.Person|call|2"}},
      {"a module deleted",
       {{"pkg/base.py", "class Base:\n    def hook(self):\n        return 1\n"},
        {"pkg/impl.py", "from pkg.base import Base\n\n\nclass Impl(Base):\n    def hook(self):\n        return 2\n"},
        {"app.py", "from pkg.impl import Impl\n\n\ndef go():\n    return Impl().hook()\n"}},
       {{K::remove, "pkg/impl.py", ""}},
       {"pending|app.py|app|Impl|1|import"}},
      {"an import changed to another module",
       {{"a.ts", "export function f() {}\n"}, {"b.ts", "export function f() {}\n"},
        {"user.ts", "import { f } from './a';\nexport function u() { f(); }\n"}},
       {{K::write, "user.ts", "import { f } from './b';\nexport function u() { f(); }\n"}},
       {"edge|user.ts|user.u|b.ts|b.f|call|2"}},
      {"a package entry's re-export changed",
       {{"pkg/__init__.py", "from .core import Flask\n"}, {"pkg/core.py", "class Flask:\n    pass\n"},
        {"pkg/moved.py", "class Flask:\n    pass\n"},
        {"app.py", "from pkg import Flask\n\n\ndef make():\n    return Flask()\n"},
        {"web/index.ts", "export { View } from './view';\n"}, {"web/view.ts", "export class View {}\n"},
        {"web/other.ts", "export class View {}\n"},
        {"page.ts", "import { View } from './web';\nexport function page() { return new View(); }\n"}},
       {{K::write, "pkg/__init__.py", "from .moved import Flask\n"},
        {K::write, "web/index.ts", "export { View } from './other';\n"}},
       {"edge|app.py|app.make|pkg/moved.py|pkg.moved.Flask|call|5", "edge|page.ts|page.page|web/other.ts|web.other.View|call|2"}},
      {"a rename",
       {{"util.py", "def helper():\n    return 1\n"}, {"app.py", "from util import helper\n\n\ndef go():\n    helper()\n"}},
       {{K::move, "tools.py", "util.py"}, {K::write, "app.py", "from tools import helper\n\n\ndef go():\n    helper()\n"}},
       {"edge|app.py|app.go|tools.py|tools.helper|call|5"}},
      {"an override added in a subclass elsewhere",
       {{"base.py", "class Base:\n    def run(self):\n        return self.hook()\n\n    def hook(self):\n        pass\n"}},
       {{K::write, "sub.py", "from base import Base\n\n\nclass Sub(Base):\n    def hook(self):\n        return 1\n"}},
       {"edge|base.py|base.Base.run|sub.py|sub.Sub.hook|call|3"}},
      {"a comment appended to a package entry, which links nothing again",
       {{"pkg/__init__.py", "from .core import Flask\n"}, {"pkg/core.py", "class Flask:\n    pass\n"},
        {"app.py", "from pkg import Flask\n\n\ndef make():\n    return Flask()\n"}},
       {{K::write, "pkg/__init__.py", "from .core import Flask\n# a note\n"}},
       {"edge|app.py|app.make|pkg/core.py|pkg.core.Flask|call|5"}},
      {"a name an importer waits for defined in the module it names",
       {{"a.py", "def g():\n    pass\n"}, {"b.py", "from a import f\n\n\ndef u():\n    f()\n"},
        {"c.py", "from a import g\n\n\ndef v():\n    g()\n"}},
       {{K::write, "a.py", "def g():\n    pass\n\n\ndef f():\n    pass\n"}},
       {"edge|b.py|b.u|a.py|a.f|call|5"}},
      {"a star import added to the module an importer names",
       {{"a.py", "def g():\n    pass\n"}, {"c.py", "def h():\n    pass\n"},
        {"b.py", "from a import h\n\n\ndef u():\n    h()\n"}},
       {{K::write, "a.py", "from c import *\n\n\ndef g():\n    pass\n"}},
       {"edge|b.py|b.u|c.py|c.h|call|5"}},
      {"a return type and an inherited method changed elsewhere",
       {{"m.py", "class A:\n    def run(self):\n        pass\n\n\nclass B:\n    pass\n\n\n"
                 "class C(B):\n    pass\n\n\ndef make() -> A:\n    return A()\n"},
        {"user.py", "from m import make, C\n\n\ndef go():\n    make().run()\n    C().stop()\n"}},
       {{K::write, "m.py", "class A:\n    pass\n\n\nclass B:\n    def run(self):\n        pass\n\n"
                           "    def stop(self):\n        pass\n\n\n"
                           "class C(B):\n    pass\n\n\ndef make() -> B:\n    return B()\n"}},
       {"edge|user.py|user.go|m.py|m.B.run|call|5", "edge|user.py|user.go|m.py|m.B.stop|call|6"}},
      {"an override added in the class an importer's object is made from",
       {{"m.py", "class B:\n    def run(self):\n        pass\n\n\nclass C(B):\n    pass\n"},
        {"user.py", "from m import C\n\n\ndef go():\n    C().run()\n"}},
       {{K::write, "m.py", "class B:\n    def run(self):\n        pass\n\n\nclass C(B):\n    def run(self):\n"
                           "        pass\n"}},
       {"edge|user.py|user.go|m.py|m.C.run|call|5"}},
      {"a module that defined nothing comes to define a name",
       {{"a.py", "import os\n"}, {"b.py", "import a\n"}},
       {{K::write, "a.py", "import os\n\n\ndef f():\n    pass\n"}},
       {"edge|b.py|b.py|a.py|a|import|1"}},
      {"a method made a property",
       {{"base.py", "class B:\n    def f(self):\n        return 1\n"},
        {"user.py", "from base import B\n\n\ndef go(b: B):\n    return b.f()\n"}},
       {{K::write, "base.py", "class B:\n    @property\n    def f(self):\n        return 1\n"}},
       {"edge|user.py|user.go|base.py|base.B.f|reference|5"}},
      {"most of the files rewritten at once",
       {{"a.py", "def f():\n    return 1\n"}, {"b.py", "from a import f\n\n\ndef g():\n    return f()\n"},
        {"c.py", "def h():\n    pass\n"}},
       {{K::write, "a.py", "def f():\n    return 2\n\n\ndef k():\n    pass\n"},
        {K::write, "b.py", "from a import k\n\n\ndef g():\n    return k()\n"}},
       {"edge|b.py|b.g|a.py|a.k|call|5"}},
      {"a name a third of the tree imports made a class", importers,
       {{K::write, "lib/__init__.py", "class helper:\n    pass\n"}},
       {"edge|app/r7.py|app.r7.r7|lib/__init__.py|lib.__init__.helper|call|5"}},
      {"a manifest's declared source root changed",
       {{"pyproject.toml", "[tool.setuptools.packages.find]\nwhere = [\"lib\"]\n"},
        {"lib/shop/__init__.py", "class Cart:\n    pass\n"}, {"other/shop/__init__.py", "class Cart:\n    pass\n"},
        {"tests/test_cart.py", "from shop import Cart\n\n\ndef test_cart():\n    Cart()\n"}},
       {{K::write, "pyproject.toml", "[project]\nname = \"shop\"\n\n[tool.setuptools.packages.find]\nwhere = [\"other\"]\n"}},
       {"edge|tests/test_cart.py|tests.test_cart.test_cart|other/shop/__init__.py|other.shop.__init__.Cart|call|5"}},
      {"a manifest removed and another added",
       {{"pyproject.toml", "[tool.setuptools.packages.find]\nwhere = [\"lib\"]\n"},
        {"lib/shop/__init__.py", "class Cart:\n    pass\n"}, {"other/shop/__init__.py", "class Cart:\n    pass\n"},
        {"tests/test_cart.py", "from shop import Cart\n\n\ndef test_cart():\n    Cart()\n"}},
       {{K::remove, "pyproject.toml", ""}, {K::write, "tests/setup.cfg", "[options]\npackage_dir =\n    =../other\n"}},
       {"edge|tests/test_cart.py|tests.test_cart.test_cart|other/shop/__init__.py|other.shop.__init__.Cart|call|5"}},
      {"a tsconfig's path alias changed in the config it extends",
       {{"tsconfig.base.json", "{\"compilerOptions\": {\"paths\": {\"@app/*\": [\"a/*\"]}}}\n"},
        {"tsconfig.json", "{\"extends\": \"./tsconfig.base.json\"}\n"},
        {"a/util.ts", "export function util() {}\n"}, {"b/util.ts", "export function util() {}\n"},
        {"main.ts", "import { util } from '@app/util';\nexport function go() { util(); }\n"}},
       {{K::write, "tsconfig.base.json", "{\"compilerOptions\": {\"paths\": {\"@app/*\": [\"b/*\"]}}}\n"}},
       {"edge|main.ts|main.go|b/util.ts|b.util.util|call|2"}},
      {"a package of the tree renamed, and its importer's name given to another",
       {{"p/package.json", "{\"name\": \"core\"}\n"}, {"p/src/index.ts", "export function core() {}\n"},
        {"q/package.json", "{\"name\": \"other\"}\n"}, {"q/index.js", "function core() {}\nmodule.exports = { core };\n"},
        {"main.js", "const { core } = require('core');\nfunction go() { core(); }\n"}},
       {{K::write, "p/package.json", "{\"name\": \"old\"}\n"}, {K::write, "q/package.json", "{\"name\": \"core\"}\n"}},
       {"edge|main.js|main.go|q/index.js|q.index.core|call|2"}},
      {"the class an imported object is made from changed",
       {{"svc.py", "class Service:\n    def work(self):\n        pass\n\n\nclass Other:\n    def work(self):\n        pass\n"},
        {"registry.py", "from svc import Service\nservice = Service()\n"},
        {"user.py", "from registry import service\n\n\ndef go():\n    service.work()\n"}},
       {{K::write, "registry.py", "from svc import Other\nservice = Other()\n"}},
       {"edge|user.py|user.go|svc.py|svc.Other.work|call|5"}},
      {"a go method added beside its type, in another file of the package",
       {{"p/a.go", "package p\n\ntype T struct{}\n\nfunc use(t *T) {\n\tt.run()\n}\n"}},
       {{K::write, "p/b.go", "package p\n\nfunc (t *T) run() {}\n"}},
       {"edge|p/a.go|p.a.use|p/b.go|p.b.T.run|call|6"}},
      {"a go method added to an embedded type",
       {{"p/a.go", "package p\n\ntype Outer struct {\n\t*Inner\n}\n\nfunc (o *Outer) work() {\n\to.m()\n}\n"},
        {"p/b.go", "package p\n\ntype Inner struct{}\n"}},
       {{K::write, "p/b.go", "package p\n\ntype Inner struct{}\n\nfunc (i *Inner) m() {}\n"}},
       {"edge|p/a.go|p.a.Outer.work|p/b.go|p.b.Inner.m|call|8"}},
      {"a go struct field's type changed",
       {{"p/types.go", "package p\n\ntype S struct {\n\th *A\n}\n\ntype A struct{}\n\nfunc (a *A) work() {}\n\n"
                       "type B struct{}\n\nfunc (b *B) work() {}\n"},
        {"p/user.go", "package p\n\nfunc run(s *S) {\n\ts.h.work()\n}\n"}},
       {{K::write, "p/types.go", "package p\n\ntype S struct {\n\th *B\n}\n\ntype A struct{}\n\nfunc (a *A) work() {}\n\n"
                                 "type B struct{}\n\nfunc (b *B) work() {}\n"}},
       {"edge|p/user.go|p.user.run|p/types.go|p.types.B.work|call|4"}},
      {"the elements of a go collection type changed",
       {{"p/types.go", "package p\n\ntype Items []*A\n\ntype A struct{}\n\nfunc (a *A) work() {}\n\n"
                       "type B struct{}\n\nfunc (b *B) work() {}\n"},
        {"p/user.go", "package p\n\nfunc run(l Items) {\n\tl[0].work()\n}\n"}},
       {{K::write, "p/types.go", "package p\n\ntype Items []*B\n\ntype A struct{}\n\nfunc (a *A) work() {}\n\n"
                                 "type B struct{}\n\nfunc (b *B) work() {}\n"}},
       {"edge|p/user.go|p.user.run|p/types.go|p.types.B.work|call|4"}},
      {"a go.mod's module path changed",
       {{"go.mod", "module example.com/old\n"}, {"util/u.go", "package util\n\nfunc Help() {}\n"},
        {"app/main.go", "package main\n\nimport \"example.com/new/util\"\n\nfunc main() {\n\tutil.Help()\n}\n"}},
       {{K::write, "go.mod", "module example.com/new\n"}},
       {"edge|app/main.go|app.main.main|util/u.go|util.u.Help|call|6"}},
      {"a function added to the go package an import names",
       {{"lib/util/u.go", "package util\n\nfunc Other() {}\n"},
        {"app/main.go", "package main\n\nimport \"x/lib/util\"\n\nfunc main() {\n\tutil.Help()\n}\n"}},
       {{K::write, "lib/util/h.go", "package util\n\nfunc Help() {}\n"}},
       {"edge|app/main.go|app.main.main|lib/util/h.go|lib.util.h.Help|call|6"}},
      {"a go method and function added beside their type, namesakes in another package",
       {{"p/a.go", "package p\n\ntype T struct{}\n\nfunc use(t *T) {\n\tt.Read()\n\tHelp()\n}\n"},
        {"q/r.go", "package q\n\ntype T struct{}\n\nfunc (t *T) Read() {}\n\nfunc Help() {}\n"}},
       {{K::write, "p/b.go", "package p\n\nfunc (t *T) Read() {}\n\nfunc Help() {}\n"}},
       {"edge|p/a.go|p.a.use|p/b.go|p.b.T.Read|call|6", "edge|p/a.go|p.a.use|p/b.go|p.b.Help|call|7"}},
      {"a go package-level var added in another file of the package",
       {{"p/t.go", "package p\n\ntype A struct{}\n\nfunc (a *A) run() {}\n"},
        {"p/a.go", "package p\n\nfunc use() {\n\tstd.run()\n}\n"}},
       {{K::write, "p/v.go", "package p\n\nvar std = A{}\n"}},
       {"edge|p/a.go|p.a.use|p/t.go|p.t.A.run|call|4"}},
      {"the type of a go package-level var of another file changed",
       {{"p/t.go", "package p\n\ntype A struct{}\n\nfunc (a *A) run() {}\n\ntype B struct{}\n\nfunc (b *B) run() {}\n"},
        {"p/v.go", "package p\n\nvar std = A{}\n"}, {"p/a.go", "package p\n\nfunc use() {\n\tstd.run()\n}\n"}},
       {{K::write, "p/v.go", "package p\n\nvar std = B{}\n"}},
       {"edge|p/a.go|p.a.use|p/t.go|p.t.B.run|call|4"}},
      {"a c# global using added in another file of the project",
       csharp({{"app/App.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\">\n</Project>\n"}}),
       {{K::write, "app/Usings.cs", "global using Lib;\n"}},
       {"edge|app/Main.cs|app.Main.App.User.Go|lib/Tools.cs|lib.Tools.Lib.Tool.Run|call|7"}},
      {"a c# global using and a project file's using item changed",
       csharp({{"app/App.csproj", "<Project>\n  <ItemGroup>\n    <Using Include=\"Lib\" />\n  </ItemGroup>\n</Project>\n"},
               {"app/Usings.cs", "global using Lib.Math;\n"}}),
       {{K::write, "app/App.csproj", "<Project>\n  <ItemGroup>\n    <Using Include=\"Alt\" />\n  </ItemGroup>\n</Project>\n"},
        {K::write, "app/Usings.cs", "global using Alt;\n"}},
       {"edge|app/Main.cs|app.Main.App.User.Go|lib/Alt.cs|lib.Alt.Alt.Tool.Run|call|7"}},
      {"a c# project file added below a global using, and a file making one removed",
       csharp({{"Usings.cs", "global using Lib;\n"}, {"more/Usings.cs", "global using Lib.Math;\n"}}),
       {{K::write, "app/App.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\">\n</Project>\n"},
        {K::remove, "more/Usings.cs", ""}},
       {}},
      {"the file binding a go package-level var removed",
       {{"p/t.go", "package p\n\ntype A struct{}\n\nfunc (a *A) run() {}\n"},
        {"p/v.go", "package p\n\nvar std = A{}\n"}, {"p/a.go", "package p\n\nfunc use() {\n\tstd.run()\n}\n"}},
       {{K::remove, "p/v.go", ""}},
       {}},
      {"a go function moved to a new file of the package an import names",
       {{"go.mod", "module x\n"}, {"lib/a.go", "package lib\n\nfunc Help() {}\n"},
        {"lib/keep.go", "package lib\n\nfunc Other() {}\n"},
        {"app/main.go", "package main\n\nimport \"x/lib\"\n\nfunc main() {\n\tlib.Help()\n}\n"}},
       {{K::remove, "lib/a.go", ""}, {K::write, "lib/b.go", "package lib\n\nfunc Help() {}\n"}},
       {"edge|app/main.go|app.main.main|lib/b.go|lib.b.Help|call|6"}},
      {"a file removed from the go package an import names",
       {{"go.mod", "module x\n"}, {"lib/a.go", "package lib\n\nfunc Help() {}\n"},
        {"lib/b.go", "package lib\n\nfunc Other() {}\n"},
        {"app/main.go", "package main\n\nimport \"x/lib\"\n\nfunc main() {\n\tlib.Help()\n}\n"}},
       {{K::remove, "lib/b.go", ""}},
       {"edge|app/main.go|app.main|lib/a.go|lib.a|import|3"}},
      {"a function added to the package of a go.mod's own folder",
       {{"go.mod", "module example.com/shop\n"}, {"base.go", "package shop\n\nfunc Other() {}\n"},
        {"other/h.go", "package other\n\nfunc Help() {}\n"},
        {"app/main.go", "package main\n\nimport \"example.com/shop\"\n\nfunc main() {\n\tshop.Help()\n}\n"}},
       {{K::write, "base.go", "package shop\n\nfunc Other() {}\n\nfunc Help() {}\n"}},
       {"edge|app/main.go|app.main.main|base.go|base.Help|call|6"}},
      {"the folder an import's path ends in comes with its first file",
       {{"app/main.go", "package main\n\nimport \"example.com/shop/orders\"\n\nfunc main() {\n\torders.Place()\n}\n"}},
       {{K::write, "orders/o.go", "package orders\n\nfunc Place() {}\n"}},
       {"edge|app/main.go|app.main.main|orders/o.go|orders.o.Place|call|6"}},
      {"the folder an import's path ends in loses its last file",
       {{"orders/o.go", "package orders\n\nfunc Place() {}\n"},
        {"app/main.go", "package main\n\nimport \"example.com/shop/orders\"\n\nfunc main() {\n\torders.Place()\n}\n"}},
       {{K::remove, "orders/o.go", ""}},
       {}},
      {"the last symbol bearing a name an unresolved call names removed",
       {{"k.py", "class K:\n    def frob(self):\n        pass\n"}, {"app.py", "def go(obj):\n    obj.frob()\n"}},
       {{K::remove, "k.py", ""}},
       {}},
      {"the first symbol bearing a name an unresolved call names added",
       {{"app.py", "def go(obj):\n    obj.frob()\n"}},
       {{K::write, "k.py", "class K:\n    def frob(self):\n        pass\n"}},
       {"pending|app.py|app.go|frob|2|call"}},
  };
}

// After any update (a delta, a full index over the existing store, or a
// batch of watcher events) the store is the one a fresh index of the tree
// gives, whatever the update had to link again.
TEST_F(Consistency, UpdatesLeaveTheStoreAFreshIndexGives) {
  using quarno::files::FileEventType;
  const auto without_components = [](std::vector<std::string> lines) {
    std::erase_if(lines, [](const std::string& line) { return line.starts_with("component|"); });
    return lines;
  };
  int round = 0;
  for (const UpdateCase& c : update_cases()) {
    for (const char* mode : {"delta", "full", "events"}) {
      SCOPED_TRACE(std::string(c.label) + " as " + mode);
      fs::remove_all(root);
      fs::create_directories(root);
      open_store("update-" + std::to_string(++round) + ".db");
      for (const auto& [path, content] : c.before) write(path, content);
      indexer->full_index();
      std::vector<quarno::files::FileEvent> events;
      for (const TreeChange& change : c.change) {
        switch (change.kind) {
          case TreeChange::Kind::write: {
            const bool existed = fs::exists(root / change.path);
            writer()(change.path, change.content_or_from);
            events.push_back({existed ? FileEventType::MODIFIED : FileEventType::CREATED, root / change.path,
                              std::nullopt});
            break;
          }
          case TreeChange::Kind::remove:
            fs::remove(root / change.path);
            events.push_back({FileEventType::DELETED, root / change.path, std::nullopt});
            break;
          case TreeChange::Kind::move:
            fs::rename(root / change.content_or_from, root / change.path);
            touch_later(root / change.path);
            events.push_back({FileEventType::MOVED, root / change.path, root / change.content_or_from});
            break;
        }
      }
      if (std::string(mode) == "delta") {
        indexer->delta_index();
      } else if (std::string(mode) == "full") {
        indexer->full_index();
      } else {
        indexer->handle_events(events);
      }
      const auto fresh = without_components(fresh_dump("fresh-" + std::to_string(round) + ".db"));
      EXPECT_EQ(without_components(dump()), fresh);
      for (const auto& line : c.expected) {
        EXPECT_NE(std::find(fresh.begin(), fresh.end(), line), fresh.end()) << line;
      }
    }
  }
}

// A file many packages import, edited the ways an edit goes: inside a
// function, with a function added that no importer asks for, and with one
// its importers wait for. Only the first two leave the importers' links as
// they are; after each, the store is the one a fresh index gives.
TEST_F(Consistency, AnEditOfAWidelyImportedGoFileLinksWhatItsChangeReaches) {
  const std::string io_before =
      "package io\n\ntype Reader interface {\n\tRead(p []byte) (int, error)\n}\n\n"
      "func ReadAll(r Reader) ([]byte, error) {\n\treturn nil, nil\n}\n";
  write("go.mod", "module x\n");
  write("lib/io/io.go", io_before);
  for (int i = 0; i < 6; ++i) {
    const std::string n = std::to_string(i);
    // A namesake of every name the importers use, in a package of its own.
    write("other" + n + "/io.go", "package other" + n + "\n\ntype Reader struct{}\n\nfunc (r *Reader) Read(p []byte) (int, error) {\n"
          "\treturn 0, nil\n}\n\nfunc ReadAll(r Reader) ([]byte, error) {\n\treturn nil, nil\n}\n");
    write("app" + n + "/use.go", "package app" + n + "\n\nimport \"x/lib/io\"\n\nfunc Use(r io.Reader) {\n\tio.ReadAll(r)\n"
          "\tr.Read(nil)\n\tio.Later()\n}\n");
  }
  indexer->full_index();
  const auto edges_of = [](const std::vector<std::string>& lines, const std::string& path) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.starts_with("edge|" + path + "|"); });
  };
  struct Edit {
    const char* label;
    std::string content;
    bool importers_linked_again;
  };
  const std::vector<Edit> edits = {
      {"a body edit", io_before + "\nfunc helper() {\n\tReadAll(nil)\n}\n", false},
      {"a function no importer asks for", io_before + "\nfunc Unused() {}\n", false},
      {"a function the importers wait for", io_before + "\nfunc Later() {}\n", true},
  };
  int round = 0;
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.label);
    touch_later(write("lib/io/io.go", edit.content), 5 * ++round);
    const auto edges_added = indexer->delta_index().edges_added;
    const auto lines = dump();
    EXPECT_EQ(lines, fresh_dump("fresh-" + std::to_string(round) + ".db"));
    const auto own = edges_of(lines, "lib/io/io.go");
    if (edit.importers_linked_again) {
      EXPECT_EQ(edges_added, own + edges_of(lines, "app0/use.go") * 6);
      EXPECT_NE(std::find(lines.begin(), lines.end(), "edge|app3/use.go|app3.use.Use|lib/io/io.go|lib.io.io.Later|call|8"),
                lines.end());
    } else {
      EXPECT_EQ(edges_added, own);
    }
  }
  // The name the importers wait for, defined in another package: theirs
  // are no package of it, so only the new file is linked.
  touch_later(write("other0/later.go", "package other0\n\nfunc Later() {}\n"), 5 * ++round);
  const auto edges_added = indexer->delta_index().edges_added;
  const auto lines = dump();
  EXPECT_EQ(lines, fresh_dump("fresh-" + std::to_string(round) + ".db"));
  EXPECT_EQ(edges_added, edges_of(lines, "other0/later.go"));
}

// A change of a few symbols or files whose reach is most of the tree's
// files makes every link again: an edit adding a function every importer
// waits for, and a file added to or removed from the package they import
// (each importer's import points at every file of it), seen by a delta or
// as watcher events. The store is still a fresh index's.
TEST_F(Consistency, AChangeReachingMostFilesMakesEveryLinkAgain) {
  using quarno::files::FileEventType;
  const std::string lib_before = "package lib\n\nfunc Do() {}\n";
  write("go.mod", "module x\n");
  write("lib/lib.go", lib_before);
  constexpr int kImporters = 240;
  for (int i = 0; i < kImporters; ++i) {
    const std::string n = std::to_string(i);
    write("app" + n + "/use.go", "package app" + n + "\n\nimport \"x/lib\"\n\nfunc Use() {\n\tlib.Do()\n\tlib.Later()\n}\n");
  }
  indexer->full_index();
  struct Change {
    const char* label;
    std::function<std::int64_t()> apply;
    const char* expected;
    bool present;
  };
  const fs::path more = root / "lib/more.go";
  const std::vector<Change> changes = {
      {"a function every importer waits for",
       [&] {
         touch_later(write("lib/lib.go", lib_before + "\nfunc Later() {}\n"), 5);
         return indexer->delta_index().edges_added;
       },
       "edge|app7/use.go|app7.use.Use|lib/lib.go|lib.lib.Later|call|7", true},
      {"a file added to the imported package, by a delta",
       [&] {
         touch_later(write("lib/more.go", "package lib\n\nfunc More() {}\n"), 10);
         return indexer->delta_index().edges_added;
       },
       "edge|app7/use.go|app7.use|lib/more.go|lib.more|import|3", true},
      {"a file removed from the imported package, by a delta",
       [&] {
         fs::remove(more);
         return indexer->delta_index().edges_added;
       },
       "edge|app7/use.go|app7.use|lib/more.go|lib.more|import|3", false},
      {"a file added to the imported package, as an event",
       [&] {
         touch_later(write("lib/more.go", "package lib\n\nfunc More() {}\n"), 15);
         const auto before = indexer->stats.edges_added;
         indexer->handle_events({{FileEventType::CREATED, more, std::nullopt}});
         return indexer->stats.edges_added - before;
       },
       "edge|app7/use.go|app7.use|lib/more.go|lib.more|import|3", true},
      {"a file removed from the imported package, as an event",
       [&] {
         fs::remove(more);
         const auto before = indexer->stats.edges_added;
         indexer->handle_events({{FileEventType::DELETED, more, std::nullopt}});
         return indexer->stats.edges_added - before;
       },
       "edge|app7/use.go|app7.use|lib/more.go|lib.more|import|3", false},
  };
  int round = 0;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.label);
    const auto edges_added = change.apply();
    const auto lines = dump();
    EXPECT_EQ(lines, fresh_dump("fresh-" + std::to_string(++round) + ".db"));
    EXPECT_EQ(edges_added, std::count_if(lines.begin(), lines.end(),
                                         [](const std::string& line) { return line.starts_with("edge|"); }));
    EXPECT_EQ(std::find(lines.begin(), lines.end(), change.expected) != lines.end(), change.present)
        << change.expected;
  }
}

// A store written before link inputs were kept has no record of what its
// links were made from: the next run reads every file again.
TEST_F(Consistency, AStoreFromBeforeLinkInputsIsIndexedAgainWhole) {
  write_old_tree(writer());
  indexer->full_index();
  store->db().execute_script(
      "ALTER TABLE file_references DROP COLUMN surface; DROP TABLE link_inputs; DROP TABLE file_link_inputs;"
      "PRAGMA user_version = 5;");
  open_store("index.db");
  indexer->delta_index();
  EXPECT_TRUE(store->index_complete());
  EXPECT_EQ(dump(), fresh_dump("fresh.db"));
}

// A store from before symbols' words were kept is read again whole on its
// next run, which writes them.
TEST_F(Consistency, AStoreFromBeforeSymbolWordsIsFilledOnItsNextRun) {
  write_old_tree(writer());
  indexer->full_index();
  store->db().execute_script("DROP TABLE symbol_words; PRAGMA user_version = 8;");
  open_store("index.db");
  indexer->delta_index();
  EXPECT_TRUE(store->index_complete());
  const auto lines = dump();
  EXPECT_EQ(lines, fresh_dump("fresh.db"));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "words|widgets.py|widgets.Widget.render|plain widget"), lines.end());
}

// A store whose link keys lie beside its references was written by a build
// that kept no keys for manifests: once opened and indexed, a manifest
// added later still reaches the files whose links it decides.
TEST_F(Consistency, AStoreWithKeysBesideItsReferencesFollowsAManifestAdded) {
  const auto write_file = writer();
  write_file("lib/shop/__init__.py", "class Cart:\n    pass\n");
  write_file("other/shop/__init__.py", "class Cart:\n    pass\n");
  write_file("tests/test_cart.py", "from shop import Cart\n\n\ndef test_cart():\n    Cart()\n");
  indexer->full_index();
  store->db().execute_script(
      "ALTER TABLE file_references ADD COLUMN inputs BLOB;"
      "UPDATE file_references SET inputs = (SELECT keys FROM file_link_inputs k WHERE k.file_id = "
      "file_references.file_id);"
      "DROP TABLE file_link_inputs; DELETE FROM link_inputs WHERE key LIKE 'f:%'; PRAGMA user_version = 6;");
  open_store("index.db");
  indexer->delta_index();
  write_file("pyproject.toml", "[tool.setuptools.packages.find]\nwhere = [\"other\"]\n");
  indexer->delta_index();
  EXPECT_TRUE(store->index_complete());
  EXPECT_EQ(dump(), fresh_dump("fresh.db"));
}

TEST_F(Consistency, FileByFileIndexingAgreesWithAFullIndex) {
  // Components are found by whole-tree runs only.
  const auto without_components = [](std::vector<std::string> lines) {
    std::erase_if(lines, [](const std::string& line) { return line.starts_with("component"); });
    return lines;
  };
  write_old_tree(writer());
  for (const auto& path : indexer->discover_files()) indexer->index_file(path);
  EXPECT_EQ(dump(), without_components(fresh_dump("old.db")));
  write_new_tree(root, writer());
  for (const char* gone : {"lib/common3.py", "lib/common7.py", "lib/helpers.py"}) {
    indexer->delete_file(root / gone);
  }
  for (const auto& path : indexer->discover_files()) indexer->index_file(path);
  EXPECT_EQ(dump(), without_components(fresh_dump("new.db")));
}

// The store hands the ids of deleted rows out again: a file moved in one
// batch of events may give its symbols their old ids under new names, and
// the callers of those names must still be linked to them.
TEST_F(Consistency, AMovedFileKeepsItsCallersLinked) {
  // Go finds a function anywhere in its package, so the caller's link stays.
  write("app.go", "package main\n\nfunc main() {\n\tstep()\n}\n");
  write("zz_old.go", "package main\n\nfunc step() int {\n\treturn 1\n}\n");
  indexer->full_index();
  fs::rename(root / "zz_old.go", root / "zz_new.go");
  indexer->handle_events({{quarno::files::FileEventType::MOVED, root / "zz_new.go", root / "zz_old.go"}});
  const auto after_events = dump();
  EXPECT_NE(std::find(after_events.begin(), after_events.end(),
                      "edge|app.go|app.main|zz_new.go|zz_new.step|call|4"),
            after_events.end());
  std::vector<std::string> fresh = fresh_dump("fresh.db");
  std::erase_if(fresh, [](const std::string& line) { return line.starts_with("component"); });
  EXPECT_EQ(after_events, fresh);
}

TEST_F(Consistency, AKilledFullIndexIsRepairedByThePlainIndex) {
  EnvGuard batch_max("QUARNO_BATCH_SIZE_MAX", "2");
  EnvGuard batch_initial("QUARNO_BATCH_SIZE_INITIAL", "2");
  write_old_tree(writer());
  struct Case {
    const char* point;
    bool change_tree;
  };
  for (const Case c : {Case{"written", false}, Case{"links", false}, Case{"written", true}}) {
    SCOPED_TRACE(std::string(c.point) + (c.change_tree ? " then changed" : ""));
    fs::remove_all(root / "memory");
    {
      EnvGuard pause("QUARNO_TEST_PAUSE_AT", c.point);
      const Child child = start_index(root, {"--full"}, temp.path() / "killed.err");
      ASSERT_TRUE(wait_for_text(child, "paused at")) << read_text(child.err);
      ::kill(child.pid, SIGKILL);
      EXPECT_EQ(wait_exit(child.pid), 128 + SIGKILL);
    }
    EXPECT_FALSE(cli_complete());
    if (c.change_tree) write_new_tree(root, writer());
    ASSERT_EQ(run_index({}), 0) << read_text(temp.path() / "index.err");
    EXPECT_TRUE(cli_complete());
    EXPECT_EQ(cli_dump(), fresh_dump(std::string("fresh-") + c.point + ".db"));
    if (c.change_tree) break;
  }
}

// The count of links a killed run leaves is the table's own, whether the run
// wrote in place (the count kept with each write) or made every link again
// (the count set aside), and the next run keeps it so.
TEST_F(Consistency, TheCountOfLinksIsRightWhereverARunWasKilled) {
  EnvGuard batch_max("QUARNO_BATCH_SIZE_MAX", "2");
  EnvGuard batch_initial("QUARNO_BATCH_SIZE_INITIAL", "2");
  const auto counts = [&] {
    auto store = storage::create_repository(cli_store().string());
    auto counted = store->db().prepare("SELECT COUNT(*) FROM edges");
    EXPECT_TRUE(counted.step());
    return std::make_pair(store->count_edges(), counted.int64(0));
  };
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "every link made again" : "in place");
    fs::remove_all(root);
    fs::create_directories(root);
    write_old_tree(writer());
    ASSERT_EQ(run_index({}), 0) << read_text(temp.path() / "index.err");
    const auto before = counts();
    EXPECT_GT(before.first, 0);
    EXPECT_EQ(before.first, before.second);
    if (whole) {
      write_new_tree(root, writer());
    } else {
      // The most called function and a namesake renamed, which takes their
      // links with them: a small share of the store.
      write("lib/helpers.py", "def helper2():\n    return 5\n");
      write("other/helper_too.py", "def helper3():\n    return 6\n");
    }
    {
      EnvGuard pause("QUARNO_TEST_PAUSE_AT", "written");
      EnvGuard streaming("QUARNO_DELTA_STREAMING_THRESHOLD", "1");
      const Child child = start_index(root, whole ? std::vector<std::string>{"--full"} : std::vector<std::string>{},
                                      temp.path() / "killed.err");
      ASSERT_TRUE(wait_for_text(child, "paused at")) << read_text(child.err);
      ::kill(child.pid, SIGKILL);
      EXPECT_EQ(wait_exit(child.pid), 128 + SIGKILL);
    }
    const auto killed = counts();
    EXPECT_EQ(killed.first, killed.second);
    if (!whole) EXPECT_LT(killed.second, before.second);
    ASSERT_EQ(run_index({}), 0) << read_text(temp.path() / "index.err");
    const auto after = counts();
    EXPECT_EQ(after.first, after.second);
  }
}

TEST_F(Consistency, ASecondWriterWaitsForTheFirstOrGivesUpWithAClearError) {
  write_old_tree(writer());
  fs::create_directories(cli_store().parent_path());
  auto held = storage::WriterLock::try_acquire(cli_store().string());
  ASSERT_TRUE(held);
  {
    EnvGuard timeout("QUARNO_INDEX_LOCK_TIMEOUT", "1");
    EXPECT_EQ(run_index({"--full"}), 1);
    const auto err = read_text(temp.path() / "index.err");
    EXPECT_NE(err.find("another indexing run is writing this index"), std::string::npos) << err;
    EXPECT_NE(err.find("gave up waiting after 1s"), std::string::npos) << err;
  }
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    held.reset();
  });
  EXPECT_EQ(run_index({"--full"}), 0);
  release.join();
  const auto err = read_text(temp.path() / "index.err");
  EXPECT_NE(err.find("waiting for it to finish"), std::string::npos) << err;
  EXPECT_EQ(cli_dump(), fresh_dump("fresh.db"));
}

// A switch that rewrites most of the tree is written as a rebuild; the
// understandings agents stored stay, but for the files whose content changed
// or that are gone: a file brought back under a new time with the same
// content keeps its own. The store is still a fresh index's.
TEST_F(Consistency, ALargeSwitchKeepsTheUnderstandingsOfFilesItLeftAsTheyWere) {
  open_store("before.db");
  write_old_tree([this](const std::string& rel, const std::string& content) { return write(rel, content); });
  indexer->full_index();
  const std::vector<std::string> targets = {"app.py", "lib/common1.py", "lib/common3.py", "widgets.py", "conf.yaml"};
  for (const auto& target : targets) {
    store->db().execute("INSERT INTO understandings (scope, target_path, understanding) VALUES ('file', ?, '{}')",
                        target);
  }
  write_new_tree(root, writer());
  for (int i = 2; i < 12; i += 2) {
    writer()("lib/common" + std::to_string(i) + ".py", "def run():\n    return " + std::to_string(i) + "\n");
  }
  touch_later(root / "lib/common1.py");  // same content, new time
  indexer->delta_index();
  EXPECT_EQ(dump(), fresh_dump("fresh.db"));
  std::vector<std::string> kept;
  auto st = store->db().prepare("SELECT target_path FROM understandings ORDER BY target_path");
  while (st.step()) kept.push_back(st.text(0));
  // widgets.py changed and lib/common3.py is gone.
  EXPECT_EQ(kept, (std::vector<std::string>{"app.py", "conf.yaml", "lib/common1.py"}));
}

// Components live as long as a path of the tree names them: a directory that
// is gone takes its components along, and a name whose first path has gone
// takes the pattern of the path that names it now (api moves from src/api to
// lib/api, so lib/api/ files leave the component lib for it).
TEST_F(Consistency, ComponentsWhoseFilesAreAllGoneLeaveTheStore) {
  struct Case {
    const char* run;
    std::function<void(indexing::Indexer&)> apply;
  };
  const Case cases[] = {
      {"delta", [](indexing::Indexer& indexer) { indexer.delta_index(); }},
      {"full", [](indexing::Indexer& indexer) { indexer.full_index(); }},
      {"stored again", [](indexing::Indexer& indexer) {
         indexer.set_rewrite_all(true);
         indexer.full_index();
       }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run);
    fs::remove_all(root);
    write("src/api/routes.py", "def route():\n    return 1\n");
    write("lib/api/client.py", "def client():\n    return route()\n");
    write("services/billing/invoice.py", "def invoice():\n    return 2\n");
    write("app/models/user.py", "class User:\n    pass\n");
    open_store(std::string("before-") + c.run + ".db");
    indexer->full_index();
    ASSERT_EQ(store->count_components(), 4);
    fs::remove_all(root / "src");
    fs::remove_all(root / "services");
    c.apply(*indexer);
    EXPECT_EQ(dump(), fresh_dump(std::string("fresh-") + c.run + ".db"));
    EXPECT_EQ(store->count_components(), 3);  // lib, api and models
  }
}

// A serving process sees another process's run start (the store says
// "running" and the status "error"); once that process is gone, leaving its
// lock free and its run unfinished, the server finishes the store itself,
// whether it follows the working tree or not.
TEST_F(Consistency, AServerFinishesTheStoreThatAKilledWriterLeft) {
  write_old_tree(writer());
  for (const bool watching : {true, false}) {
    SCOPED_TRACE(watching ? "watching" : "not watching");
    ASSERT_EQ(run_index({}), 0) << read_text(temp.path() / "index.err");
    auto served = storage::create_repository(cli_store().string());
    server::ToolServer server(*served, root);
    indexing::WatchOptions options;
    options.root = fs::canonical(root);
    options.excluded.push_back(options.root / "memory");
    server.tree_sync = std::make_unique<server::TreeSync>(server, options);
    if (watching) {
      server.tree_sync->start();
    } else {
      server.tree_sync->schedule_store_check();
    }
    const auto status = [&] { return server.handle_index_status().at("status").get<std::string>(); };
    EXPECT_EQ(status(), "ready");
    {
      EnvGuard pause("QUARNO_TEST_PAUSE_AT", "written");
      const Child child =
          start_index(root, {"--full"}, temp.path() / (watching ? "killed-watching.err" : "killed.err"));
      ASSERT_TRUE(wait_for_text(child, "paused at")) << read_text(child.err);
      EXPECT_EQ(status(), "error");
      ::kill(child.pid, SIGKILL);
      EXPECT_EQ(wait_exit(child.pid), 128 + SIGKILL);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    server::run_until([&] {
      return (served->index_complete() && !server.indexing_active()) ||
             std::chrono::steady_clock::now() > deadline;
    });
    EXPECT_TRUE(served->index_complete());
    EXPECT_EQ(status(), "ready");
    EXPECT_EQ(dump(*served), fresh_dump(watching ? "fresh-watching.db" : "fresh.db"));
    server.cleanup();
  }
}

}  // namespace
