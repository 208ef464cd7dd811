// Which symbols references link to, by the evidence the code gives, checked
// through the edges a real index of a small tree stores: one table of trees
// per language family. An edge is written "source fqn -kind-> target fqn".

#include <set>

#include "index_fixture.h"

using namespace quarno;
using namespace quarno::testing;

namespace {

struct ResolutionCase {
  const char* label;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> linked;
  std::vector<std::string> not_linked;
};

class LinkResolution : public IndexFixture {
 protected:
  std::set<std::string> edges() {
    std::set<std::string> out;
    auto st = store->db().prepare(
        "SELECT s.fqn || ' -' || e.kind || '-> ' || t.fqn FROM edges e JOIN symbols s ON s.id = e.source_id "
        "JOIN symbols t ON t.id = e.target_id");
    while (st.step()) out.insert(st.text(0));
    return out;
  }

  void run_cases(const std::vector<ResolutionCase>& cases) {
    int round = 0;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label);
      root = temp.path() / ("tree" + std::to_string(++round));
      std::filesystem::create_directories(root);
      open_store("case" + std::to_string(round) + ".db");
      for (const auto& [path, content] : c.files) write(path, content);
      indexer->full_index();
      const auto got = edges();
      for (const auto& edge : c.linked) EXPECT_TRUE(got.count(edge)) << "missing " << edge;
      for (const auto& edge : c.not_linked) EXPECT_FALSE(got.count(edge)) << "wrong " << edge;
    }
  }
};

TEST_F(LinkResolution, Python) {
  run_cases({
      {"own object: the class, its ancestors, and the overrides below",
       {{"base.py", "class Base:\n    def run(self):\n        return self.hook()\n\n    def hook(self):\n        pass\n"},
        {"sub.py", "from base import Base\n\n\nclass Sub(Base):\n    def hook(this):\n        return this.run()\n"}},
       {"base.Base.run -call-> base.Base.hook", "base.Base.run -call-> sub.Sub.hook", "sub.Sub.hook -call-> base.Base.run",
        "sub.Sub -type-> base.Base"},
       {}},
      {"super goes to the ancestors only",
       {{"m.py", "class A:\n    def f(self):\n        pass\n\n\nclass B(A):\n    def f(self):\n        return super().f()\n"}},
       {"m.B.f -call-> m.A.f"},
       {"m.B.f -call-> m.B.f"}},
      {"an imported object reaches its class's member",
       {{"svc.py", "class Service:\n    def do_work(self):\n        pass\n"},
        {"registry.py", "from svc import Service\nservice = Service()\n"},
        {"user.py", "from registry import service\n\n\ndef go():\n    service.do_work()\n"}},
       // registry.py defines nothing: its "file" symbol stands for it.
       {"user.go -call-> svc.Service.do_work", "registry.py -call-> svc.Service", "user -import-> registry.py"},
       {}},
      {"an aliased base and a base through a dotted module",
       {{"pkg/__init__.py", ""},
        {"pkg/sansio/__init__.py", ""},
        {"pkg/sansio/blueprints.py", "class Blueprint:\n    pass\n"},
        {"pkg/blueprints.py", "from .sansio.blueprints import Blueprint as SansioBlueprint\n\n\n"
                              "class Blueprint(SansioBlueprint):\n    pass\n"},
        {"pkg/views.py", "class View:\n    pass\n"},
        {"tests/views.py", "class View:\n    pass\n"},
        {"app.py", "import pkg.views\n\n\nclass Index(pkg.views.View):\n    pass\n"}},
       {"pkg.blueprints.Blueprint -type-> pkg.sansio.blueprints.Blueprint", "app.Index -type-> pkg.views.View"},
       {"pkg.blueprints.Blueprint -type-> pkg.blueprints.Blueprint", "app.Index -type-> tests.views.View"}},
      {"an import from outside the tree links to no namesake",
       {{"response.py", "class Response:\n    pass\n"},
        {"app.py", "from werkzeug.sansio.response import Response\n\n\ndef make():\n    return Response()\n"}},
       {},
       {"app -import-> response.Response", "app.make -call-> response.Response"}},
      {"a property read is no call; module-level code comes from the module",
       {{"app.py", "class G:\n    @property\n    def user(self):\n        return 1\n\n\ndef user():\n    pass\n\n\n"
                   "def check(g: G):\n    return g.user is None\n\n\nbp = G()\nbp.user\n"}},
       {"app.check -reference-> app.G.user", "app -call-> app.G", "app -reference-> app.G.user"},
       {"app.check -call-> app.G.user", "app.check -call-> app.user", "app.check -reference-> app.user"}},
      {"each definition keeps its own references",
       {{"handlers.py", "from reg import register, a, b\n\n\n@register(1)\ndef _(x):\n    return a()\n\n\n"
                        "@register(2)\ndef _(x):\n    return b()\n"},
        {"reg.py", "def register(n):\n    pass\n\n\ndef a():\n    pass\n\n\ndef b():\n    pass\n"}},
       {"handlers._ -call-> reg.a", "handlers._ -call-> reg.b", "handlers -reference-> handlers._"},
       {}},
      {"a receiver the code does not show: one callable of the name in reach, or nothing",
       {{"a.py", "class P:\n    def unique(self):\n        pass\n\n    def twice(self):\n        pass\n\n"
                 "    def get(self):\n        pass\n\n\n"
                 "class Q:\n    def twice(self):\n        pass\n\n\ndef use(x):\n    x.unique()\n    x.twice()\n"
                 "    x.get()\n"},
        {"other.ts", "export class T { twice(): void {} }\n"}},
       {"a.use -call-> a.P.unique"},
       // `get` is a dict's too: the unknown receiver most likely is one.
       {"a.use -call-> a.P.twice", "a.use -call-> a.Q.twice", "a.use -call-> other.T.twice", "a.use -call-> a.P.get"}},
      {"calling a property calls what its getter returns; calling the own object runs __call__",
       {{"m.py", "class Ring:\n    def zero(self):\n        return 0\n\n\n"
                 "class Basic:\n    @property\n    def func(self):\n        return Basic\n\n"
                 "    @functools.cached_property\n    def ring(self) -> Ring:\n        return Ring()\n\n"
                 "    def __call__(self, x):\n        return x\n\n"
                 "    def run(self):\n        self.ring.zero()\n        self(1)\n        return self.func(1)\n\n"
                 "    @classmethod\n    def make(cls):\n        return cls()\n"}},
       {"m.Basic.run -reference-> m.Basic.func", "m.Basic.run -call-> m.Ring.zero", "m.Basic.run -call-> m.Basic.__call__",
        "m.Basic.make -call-> m.Basic"},
       {"m.Basic.run -call-> m.Basic.func", "m.Basic.run -call-> m.Basic.ring", "m.Basic.run -call-> m.Basic"}},
      {"calls reach callables, values the rest",
       {{"conf.py", "class Config:\n    def __init__(self):\n        self.length = 10\n\n\ndef length():\n    pass\n"},
        {"app.py", "from conf import length, Config\n\n\ndef main(cb=length):\n    return Config(), length()\n"}},
       {"app.main -call-> conf.length", "app.main -reference-> conf.length", "app.main -call-> conf.Config"},
       {}},
  });
}

TEST_F(LinkResolution, TypeScriptAndJavaScript) {
  run_cases({
      {"a member call records the member; static calls and constructions",
       {{"utils.ts", "export class OrmUtils {\n  static mergeDeep(a: any, b: any): any { return a; }\n}\n"},
        {"table.ts", "export class Table {\n  clone(): Table { return new Table(); }\n}\n"},
        {"app.ts", "import { OrmUtils } from './utils';\nimport { Table } from './table';\n"
                   "export function run(t: Table) {\n  OrmUtils.mergeDeep(1, 2);\n  const c = t.clone();\n  return c.clone();\n}\n"}},
       {"app.run -call-> utils.OrmUtils.mergeDeep", "app.run -call-> table.Table.clone", "table.Table.clone -call-> table.Table",
        "app.run -type-> table.Table"},
       {"app.run -call-> utils.OrmUtils"}},
      {"what calls return and what callbacks receive",
       {{"obs.ts", "export class Subscriber<T> { next(v: T): void {} }\n"
                   "export class Observable<T> {\n  constructor(subscribe?: (this: Observable<T>, s: Subscriber<T>) => void) {}\n"
                   "  pipe(): Observable<T> { return this; }\n  subscribe(): void {}\n}\n"
                   "export function operate<T>(init: (source: Observable<T>, sub: Subscriber<T>) => void): void {}\n"},
        {"use.ts", "import { Observable, operate } from './obs';\n"
                   "export function make(src: Observable<number>) {\n"
                   "  src.pipe().subscribe();\n"
                   "  operate((source, sub) => { sub.next(1); source.subscribe(); });\n"
                   "  return new Observable((s) => { s.next(2); });\n}\n"}},
       {"use.make -call-> obs.Observable.pipe", "use.make -call-> obs.Observable.subscribe",
        "use.make -call-> obs.Subscriber.next", "use.make -call-> obs.Observable"},
       {}},
      {"this dispatches to overrides; a JSX element renders its component",
       {{"base.tsx", "export class Base {\n  run() { return this.hook(); }\n  hook() {}\n}\n"
                     "export function Card() { return null; }\n"},
        {"sub.tsx", "import { Base, Card } from './base';\nexport class Sub extends Base {\n  hook() {}\n}\n"
                    "export function Page() { return <Card />; }\n"}},
       {"base.Base.run -call-> sub.Sub.hook", "base.Base.run -call-> base.Base.hook", "sub.Page -reference-> base.Card"},
       {"sub.Page -call-> base.Card"}},
      {"a namesake elsewhere and object keys are never the target",
       {{"z/note.ts", "import { Person } from './person';\nexport function note() { return new Person(); }\n"},
        {"z/person.ts", "export class Person {}\n"},
        {"y/person.ts", "export class Person {}\n"},
        {"fixture.ts", "export const config = { Person: 1, length: 10 };\n"}},
       {"z.note.note -call-> z.person.Person"},
       {"z.note.note -call-> y.person.Person", "z.note.note -call-> fixture.Person"}},
      {"javascript require",
       {{"lib/util.js", "function helper() {}\nmodule.exports = { helper };\n"},
        {"main.js", "const util = require('./lib/util');\nfunction main() { return util.helper(); }\n"}},
       {"main.main -call-> lib.util.helper"},
       {}},
  });
}

TEST_F(LinkResolution, JavaCSharpGoRustRubyPhp) {
  run_cases({
      {"java: own object dispatch, typed locals, imports by path",
       {{"src/a/Base.java", "package a;\npublic class Base {\n  void run() { hook(); this.hook(); }\n  void hook() {}\n}\n"},
        {"src/b/Sub.java", "package b;\nimport a.Base;\npublic class Sub extends Base {\n  void hook() {}\n"
                           "  void use(Base x) { x.run(); Helper h = new Helper(); h.help(); }\n}\n"},
        {"src/b/Helper.java", "package b;\npublic class Helper { void help() {} }\n"},
        {"src/c/Helper.java", "package c;\npublic class Helper { void help() {} }\n"}},
       {"src.a.Base.Base.run -call-> src.b.Sub.Sub.hook", "src.b.Sub.Sub -type-> src.a.Base.Base",
        "src.b.Sub.Sub.use -call-> src.a.Base.Base.run", "src.b.Sub.Sub.use -call-> src.b.Helper.Helper",
        "src.b.Sub.Sub.use -call-> src.b.Helper.Helper.help"},
       {"src.b.Sub.Sub.use -call-> src.c.Helper.Helper.help"}},
      {"csharp: base and typed locals",
       {{"A.cs", "class A {\n  public virtual void M() {}\n}\nclass B : A {\n  public override void M() {\n"
                 "    base.M();\n    var z = new C();\n    z.Run();\n  }\n}\nclass C {\n  public void Run() {}\n}\n"}},
       {"A.B.M -call-> A.A.M", "A.B.M -call-> A.C.Run", "A.B.M -call-> A.C"},
       {"A.B.M -call-> A.B.M"}},
      {"go: the receiver's type, and the package beside",
       {{"srv/server.go", "package srv\n\ntype Server struct{}\n\nfunc (s *Server) Stop() {}\n\nfunc Start() { helper() }\n"},
        {"srv/helper.go", "package srv\n\nfunc helper() {}\n"},
        {"other/helper.go", "package other\n\nfunc helper() {}\n"}},
       {"srv.server.Start -call-> srv.helper.helper"},
       {"srv.server.Start -call-> other.helper.helper"}},
      {"rust: associated functions and self",
       {{"lib.rs", "struct Foo {}\nimpl Foo {\n    fn new() -> Foo { Foo {} }\n    fn run(&self) { self.go(); }\n"
                   "    fn go(&self) {}\n}\nfn main() { let f = Foo::new(); f.run(); }\n"}},
       {"lib.main -call-> lib.Foo.new", "lib.Foo.run -call-> lib.Foo.go", "lib.main -call-> lib.Foo.run"},
       {}},
      {"ruby: construction and own object",
       {{"a.rb", "class Qux\n  def go\n    self.stop\n  end\n  def stop\n  end\nend\nclass User\n  def run\n    z = Qux.new\n    z.go\n  end\nend\n"}},
       {"a.User.run -call-> a.Qux", "a.User.run -call-> a.Qux.go", "a.Qux.go -call-> a.Qux.stop"},
       {}},
      {"php: own object, construction, static call",
       {{"a.php", "<?php\nclass Util { static function st() {} }\nclass A {\n  function run() { $this->stop(); $z = new Util(); "
                  "Util::st(); }\n  function stop() {}\n}\n"}},
       {"a.A.run -call-> a.A.stop", "a.A.run -call-> a.Util", "a.A.run -call-> a.Util.st"},
       {}},
  });
}

// Rust: files of `mod x;`, items of `mod tests`, return and field types,
// calls in macro arguments, a std type's method beside a crate function of
// its name. Ruby: namespaces reopened across files, mixins (a module's code
// calls its includers' methods bare), requires naming files, and core methods
// on a value the code does not show. PHP: composer.json's PSR-4 prefixes and
// declared property and return types.
TEST_F(LinkResolution, RustModulesRubyMixinsAndPhpNamespaces) {
  run_cases({
      {"rust",
       {{"src/main.rs", "mod orders;\nmod paths;\nuse orders::Order;\nfn main() {\n"
                        "    println!(\"{}\", paths::strip_prefix(\"/a\", \"/\"));\n    let o = Order::new();\n"
                        "    assert_eq!(o.total(), 0.0);\n}\n"},
        {"src/paths.rs", "use std::path::Path;\npub fn strip_prefix(p: &str, s: &str) -> bool {\n"
                         "    Path::new(p).strip_prefix(s).is_ok()\n}\n"},
        {"src/orders/mod.rs", "pub struct Order { lines: Lines }\npub struct Lines {}\nimpl Lines { fn sum(&self) -> f64 { 0.0 } }\n"
                              "impl Order {\n    pub fn new() -> Order { Order { lines: Lines {} } }\n"
                              "    pub fn total(&self) -> f64 { self.lines.sum() }\n}\n"
                              "#[cfg(test)]\nmod tests {\n    use super::*;\n    fn made() -> Order { Order::new() }\n"
                              "    #[test]\n    fn totals() { assert_eq!(made().total(), 0.0); }\n}\n"}},
       {"src.main.main -call-> src.paths.strip_prefix", "src.main.main -call-> src.orders.mod.Order.total",
        "src.orders.mod.Order.total -call-> src.orders.mod.Lines.sum",
        "src.orders.mod.tests.totals -call-> src.orders.mod.tests.made",
        "src.orders.mod.tests.totals -call-> src.orders.mod.Order.total"},
       {"src.paths.strip_prefix -call-> src.paths.strip_prefix"}},
      {"ruby",
       {{"lib/shop/pricing.rb", "module Shop\n  module Pricing\n    def price\n      discounted(subtotal)\n    end\n"
                                "    def discounted(x)\n      x\n    end\n  end\nend\n"},
        {"lib/shop/order.rb", "require_relative 'pricing'\nmodule Shop\n  class Order\n    include Pricing\n"
                              "    def subtotal\n      1\n    end\n    def total\n      price.round(2)\n    end\n"
                              "    def to_s\n      'o'\n    end\n  end\nend\n"},
        {"spec/order_spec.rb", "require 'shop/order'\nRSpec.describe do\n  o = Shop::Order.new\n  o.total\n"
                               "  find_it.to_s\nend\n"}},
       {"lib.shop.pricing.Shop.Pricing.price -call-> lib.shop.pricing.Shop.Pricing.discounted",
        "lib.shop.pricing.Shop.Pricing.price -call-> lib.shop.order.Shop.Order.subtotal",
        "lib.shop.order.Shop.Order.total -call-> lib.shop.pricing.Shop.Pricing.price",
        "lib.shop.order -import-> lib.shop.pricing", "spec/order_spec.rb -import-> lib.shop.order",
        "spec/order_spec.rb -call-> lib.shop.order.Shop.Order", "spec/order_spec.rb -call-> lib.shop.order.Shop.Order.total"},
       {"spec/order_spec.rb -call-> lib.shop.order.Shop.Order.to_s"}},
      {"php",
       {{"composer.json", "{\"autoload\": {\"psr-4\": {\"Shop\\\\\": \"src/\"}}}\n"},
        {"src/Orders/Repo.php", "<?php\nnamespace Shop\\Orders;\ninterface Repo { public function find(): ?Order; }\n"},
        {"src/Orders/Order.php", "<?php\nnamespace Shop\\Orders;\nclass Order { public function total() {} }\n"},
        {"lib/Orders/Order.php", "<?php\nnamespace Other\\Orders;\nclass Order { public function total() {} }\n"},
        {"src/Web/Page.php", "<?php\nnamespace Shop\\Web;\nuse Shop\\Orders\\Repo;\nuse Shop\\Orders\\Order;\n"
                             "class Page {\n  private Repo $repo;\n  public function __construct(private Order $order) {}\n"
                             "  public function show() { $this->repo->find(); $this->order->total(); }\n}\n"}},
       {"src.Web.Page -import-> src.Orders.Repo.Repo", "src.Web.Page -import-> src.Orders.Order.Order",
        "src.Web.Page.Page.show -call-> src.Orders.Repo.Repo.find",
        "src.Web.Page.Page.show -call-> src.Orders.Order.Order.total"},
       {"src.Web.Page -import-> lib.Orders.Order.Order", "src.Web.Page.Page.show -call-> lib.Orders.Order.Order.total"}},
  });
}

// A name defined twice answers as the definition that holds at run time,
// and its callers are those of every definition.
TEST_F(LinkResolution, ANameDefinedTwiceAnswersAsItsLastDefinitionWithTheCallersOfBoth) {
  write("shapes.py",
        "class Box:\n    @property\n    def size(self):\n        return 1\n\n    @size.setter\n    def size(self, v):\n"
        "        pass\n\n\ndef handler():\n    return 1\n\n\ndef handler():\n    return 2\n\n\n"
        "def use(b: Box):\n    handler()\n    return b.size\n");
  indexer->full_index();
  const auto last = store->get_symbol_by_fqn("shapes.handler");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->start_line, 15);
  const auto callers = store->get_callers(last->id.value(), 1, 10, 0);
  ASSERT_EQ(callers.items.size(), 1u);
  EXPECT_EQ(callers.items[0].fqn, "shapes.use");
  const auto setter = store->get_symbol_by_fqn("shapes.Box.size");
  ASSERT_TRUE(setter);
  EXPECT_EQ(setter->start_line, 7);
  // The read in use and the decorator's `size.setter` each reach both definitions.
  EXPECT_EQ(store->get_references_to(setter->id.value(), 10, 0).total_count, 4);
}

}  // namespace
