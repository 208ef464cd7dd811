// Which symbols references link to, by the evidence the code gives, checked
// through the edges a real index of a small tree stores: one table of trees
// per language family (link_resolution_fixture.h).

#include "link_resolution_fixture.h"

using namespace quarno;
using namespace quarno::testing;

namespace {

// In each edge, the symbol name is the file path with dots for folders, without the extension,
// followed by the nested definition names, e.g. "sub.Sub.hook" for hook in class Sub of sub.py.
// The four kinds read in the cases are call, type, import and reference. A file that defines
// nothing is named by its path with the extension, as "registry.py" is. Each case carries a title,
// its files, the edges it expects and the edges it rules out.
TEST_F(LinkResolution, Python) {
  // In the MRO case, Both(Left, Right) is looked up in the order Both, Left, Right, Domain, so
  // self.canonical_unit() reaches Right's method before Domain's, although Left inherits from
  // Domain. A receiver the code does not type links only when one callable of the name is in
  // reach: x.unique() reaches P.unique, while x.twice() has two candidates and x.get() may be a
  // dict's method, so neither links. Under pytest, a test parameter takes the fixture of its name
  // from the nearest conftest.py, so tests/other sees Other rather than App.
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
      {"a receiver the code does not show reaches a name only one class family of the whole tree defines",
       {{"a.py", "from base import Base\n\n\nclass P:\n    def convert(self):\n        pass\n\n\n"
                 "def use(x):\n    x.convert()\n    x.base_only()\n"},
        {"base.py", "class Base:\n    def base_only(self):\n        pass\n"},
        {"elsewhere.py", "class Domain:\n    def convert(self):\n        pass\n"}},
       {"a.use -call-> base.Base.base_only"},
       // Domain.convert is as likely as the one the file happens to define.
       {"a.use -call-> a.P.convert"}},
      {"an import inside a function binds its name there, before the names around and over the other functions'",
       {{"old.py", "class Ring:\n    pass\n"},
        {"new.py", "class Ring:\n    pass\n\n\nclass Dummy:\n    pass\n"},
        {"dom.py", "class Dom:\n    def poly_ring(self):\n        from new import Ring\n        return Ring()\n\n"
                   "    def old_ring(self):\n        from old import Ring\n        return Ring()\n\n\n"
                   "def mask():\n    def Dummy():\n        from new import Dummy\n        return Dummy()\n\n"
                   "    return Dummy()\n"}},
       {"dom.Dom.poly_ring -call-> new.Ring", "dom.Dom.old_ring -call-> old.Ring", "dom.mask.Dummy -call-> new.Dummy",
        "dom.mask -call-> dom.mask.Dummy"},
       {"dom.Dom.poly_ring -call-> old.Ring", "dom.Dom.old_ring -call-> new.Ring", "dom.mask.Dummy -call-> dom.mask.Dummy"}},
      {"a local holding what a method of a made object returns has the type it declares",
       {{"poetry.py", "class Poetry:\n    def set_locker(self, locker):\n        return self\n"},
        {"installer.py", "class Installer:\n    def set_locker(self, locker):\n        return self\n"},
        {"factory.py", "from poetry import Poetry\n\n\nclass Factory:\n    def create_poetry(self) -> Poetry:\n"
                       "        return Poetry()\n\n\n"
                       "def test_lock():\n    poetry = Factory().create_poetry()\n    poetry.set_locker(None)\n"}},
       {"factory.test_lock -call-> poetry.Poetry.set_locker"},
       {"factory.test_lock -call-> installer.Installer.set_locker"}},
      {"a class's attribute, and what super() reaches, is the first one its method resolution order reaches",
       {{"m.py", "class Domain:\n    def canonical_unit(self):\n        pass\n\n\nclass Ring(Domain):\n    pass\n\n\n"
                 "class GaussianDomain:\n    def canonical_unit(self):\n        pass\n\n\n"
                 "class GaussianIntegerRing(GaussianDomain, Ring):\n    def normalize(self):\n"
                 "        return self.canonical_unit()\n\n\n"
                 "class Left(Domain):\n    pass\n\n\nclass Right(Domain):\n    def canonical_unit(self):\n        pass\n\n\n"
                 "class Both(Left, Right):\n    def normalize(self):\n        return self.canonical_unit()\n\n\n"
                 "class Application(Domain):\n    def canonical_unit(self):\n        pass\n\n\n"
                 "class Function(Application, Left):\n    def canonical_unit(self):\n"
                 "        return super().canonical_unit()\n"}},
       {"m.GaussianIntegerRing.normalize -call-> m.GaussianDomain.canonical_unit",
        "m.Both.normalize -call-> m.Right.canonical_unit",
        "m.Function.canonical_unit -call-> m.Application.canonical_unit"},
       {"m.GaussianIntegerRing.normalize -call-> m.Domain.canonical_unit", "m.Both.normalize -call-> m.Domain.canonical_unit",
        "m.Function.canonical_unit -call-> m.Domain.canonical_unit"}},
      {"a parameter's default is made by the scope around the function, which its names are read in",
       {{"sym.py", "class Dummy:\n    pass\n\n\ndef symbols(x):\n    pass\n"},
        {"m.py", "from sym import Dummy, symbols\n\n\nclass Ring:\n    def eigen(self, l=Dummy()):\n        return l\n\n\n"
                 "def interpolate(data,\n                X=symbols('x')):\n    return X\n\n\n"
                 "def make(Dummy=Dummy()):\n    return Dummy\n"}},
       {"m.Ring -call-> sym.Dummy", "m -call-> sym.symbols", "m -call-> sym.Dummy"},
       {"m.Ring.eigen -call-> sym.Dummy", "m.interpolate -call-> sym.symbols", "m.make -call-> sym.Dummy"}},
      {"a name bound to a callable in one branch and to what a call returns in another links to neither; its import, "
       "to the module binding it",
       {{"cache.py", "import os\n\n\ndef _cached(size):\n    def wrap(f):\n        return f\n\n    return wrap\n\n\n"
                     "def _nocache(f):\n    return f\n\n\n"
                     "if os.getenv('CACHE') == 'no':\n    cacheit = _nocache\nelse:\n    cacheit = _cached(100)\n\n"
                     "plain = _nocache\n"},
        {"core.py", "from cache import cacheit\n"},
        {"user.py", "from core import cacheit\nfrom cache import plain\n\n\nclass A:\n    @cacheit\n    def f(self):\n"
                    "        pass\n\n\n@plain\ndef g():\n    pass\n"},
        // A method assigning the attribute is no choice of that kind.
        {"tar.py", "class Info:\n    def load(self):\n        return self\n\n\n"
                   "class Archive:\n    info = Info\n\n    def __init__(self, info=None):\n        if info is not None:\n"
                   "            self.info = info\n        info = self.info.load(self)\n"}},
       // The import of a name no symbol holds links to the module binding it, through the re-export.
       {"user -call-> cache._nocache", "user -import-> cache", "tar.Archive.__init__ -call-> tar.Info.load"},
       {"user.A -call-> cache._nocache", "user.A -call-> cache._cached.wrap", "user.A -call-> cache._cached",
        "user -import-> core.py"}},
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
      {"a test's parameter holds what the fixture of its name gives, from the nearest conftest.py",
       {{"shop/__init__.py", ""},
        {"shop/app.py", "class Client:\n    def get(self):\n        pass\n\n\nclass App:\n    def route(self):\n        pass\n\n"
                        "    def test_client(self) -> Client:\n        return Client()\n"},
        {"tests/conftest.py", "import pytest\nfrom shop.app import App\n\n\n@pytest.fixture\ndef app():\n    a = App()\n"
                              "    yield a\n\n\n@pytest.fixture\ndef client(app):\n    return app.test_client()\n"},
        {"tests/test_app.py", "def test_get(app, client):\n    app.route()\n    client.get()\n"},
        {"tests/other/conftest.py", "import pytest\n\n\nclass Other:\n    def route(self):\n        pass\n\n\n"
                                    "@pytest.fixture\ndef app():\n    return Other()\n"},
        {"tests/other/test_other.py", "def test_route(app):\n    app.route()\n"}},
       {"tests.test_app.test_get -call-> shop.app.App.route", "tests.test_app.test_get -call-> shop.app.Client.get",
        "tests.other.test_other.test_route -call-> tests.other.conftest.Other.route"},
       {"tests.other.test_other.test_route -call-> shop.app.App.route"}},
      {"what a call returns: the one class its returns make, else what its declaration says",
       {{"m.py", "class A:\n    def run(self):\n        pass\n\n\nclass B(A):\n    def run(self):\n        pass\n\n\n"
                 "class C:\n    def run(self):\n        pass\n\n\ndef make_b():\n    b = B()\n    return b\n\n\n"
                 "def either(x) -> A:\n    if x:\n        return B()\n    return C()\n\n\n"
                 "def unknown(x):\n    if x:\n        return C()\n    return x\n\n\n"
                 "def one():\n    make_b().run()\n\n\ndef two():\n    either(1).run()\n\n\ndef three():\n    unknown(1).run()\n"}},
       {"m.one -call-> m.B.run", "m.two -call-> m.A.run"},
       {"m.one -call-> m.A.run", "m.two -call-> m.C.run", "m.two -call-> m.B.run", "m.three -call-> m.C.run"}},
      {"an attribute declared and made in one statement holds both classes; items of a typed container; a dotted base",
       {{"pkg/__init__.py", ""},
        {"pkg/views.py", "class View:\n    @classmethod\n    def as_view(cls):\n        pass\n"},
        {"m.py", "import typing as t\nimport pkg.views\n\n\nclass Tag:\n    def check(self):\n        pass\n\n\n"
                 "class TagDict(Tag):\n    def check(self):\n        pass\n\n\n"
                 "class Provider:\n    def dumps(self):\n        pass\n\n\nclass Default(Provider):\n    def dumps(self):\n"
                 "        pass\n\n\nclass Ser:\n    provider: Provider = Default()\n\n    def __init__(self):\n"
                 "        self.tags: t.Dict[str, Tag] = {}\n        self.order: t.List[Tag] = []\n\n"
                 "    def tag(self, key):\n        for tag in self.order:\n            tag.check()\n"
                 "        self.tags[key].check()\n        self.provider.dumps()\n\n\n"
                 "def view():\n    class Index(pkg.views.View):\n        pass\n\n    return Index.as_view()\n"}},
       {"m.Ser.tag -call-> m.Tag.check", "m.Ser.tag -call-> m.Default.dumps", "m.Ser.tag -call-> m.Provider.dumps",
        "m.view -call-> pkg.views.View.as_view"},
       {"m.Ser.tag -call-> m.TagDict.check"}},
      {"a class attribute holds the subclass bound to it; what the own object's attribute makes keeps its declaration",
       {{"m.py", "import typing as t\n\n\nclass Provider:\n    def dumps(self):\n        pass\n\n\n"
                 "class Default(Provider):\n    def dumps(self):\n        pass\n\n\n"
                 "class App:\n    provider_class: t.Type[Provider] = Default\n\n    def __init__(self):\n"
                 "        self.json: Provider = self.provider_class(self)\n\n    def save(self):\n"
                 "        self.json.dumps()\n"}},
       {"m.App.__init__ -call-> m.Default", "m.App.__init__ -reference-> m.App.provider_class",
        "m.App.save -call-> m.Provider.dumps"},
       {"m.App.__init__ -call-> m.Provider", "m.App.save -call-> m.Default.dumps"}},
      {"a function declared to return type[T] gives the class: what calling it makes is a T",
       {{"lay/layout.py", "class Layout:\n    def generate(self):\n        pass\n\n    @classmethod\n"
                          "    def named(cls):\n        pass\n"},
        {"lay/__init__.py", "import typing as t\n\nfrom lay.layout import Layout\n\n\n"
                            "def layout(name) -> type[Layout]:\n    return LAYOUTS[name]\n\n\n"
                            "def old_layout(name) -> t.Type[Layout]:\n    return LAYOUTS[name]\n"},
        {"app.py", "from lay import layout, old_layout\n\n\ndef run(name):\n    layout(name).named()\n"
                   "    made = layout(name)(1)\n    made.generate()\n\n\ndef old(name):\n"
                   "    old_layout(name)().generate()\n"}},
       {"app.run -call-> lay.layout.Layout.named", "app.run -call-> lay.layout.Layout.generate",
        "app.old -call-> lay.layout.Layout.generate"},
       {}},
      {"a nested definition the function also assigns is still the one its name reaches",
       {{"m.py", "def unrad(flags):\n    def _take(d):\n        return d\n\n"
                 "    _take = flags.setdefault('_take', _take)\n    return _take(1)\n"}},
       {"m.unrad -reference-> m.unrad._take", "m.unrad -call-> m.unrad._take"},
       {}},
      {"import a.b binds a too: the package's names and the submodule's; an alias binds only itself",
       {{"pkg/__init__.py", "from pkg.core import run\n"},
        {"pkg/core.py", "def run():\n    pass\n"},
        {"pkg/util.py", "def helper():\n    pass\n"},
        {"app.py", "import pkg.util\n\n\ndef main():\n    pkg.run()\n    pkg.util.helper()\n"},
        {"aliased.py", "import pkg.util as u\n\n\ndef main():\n    pkg.run()\n    u.helper()\n"}},
       {"app.main -call-> pkg.core.run", "app.main -call-> pkg.util.helper", "aliased.main -call-> pkg.util.helper"},
       {"aliased.main -call-> pkg.core.run"}},
      {"a definition a decorator factory makes an object of a class has that class's members",
       {{"cli/core.py", "import typing as t\n\n\nclass Group:\n    def add_command(self, cmd):\n        pass\n\n"
                        "    def group(self, *args) -> t.Callable[[t.Callable[..., t.Any]], \"Group\"]:\n        pass\n"},
        {"cli/deco.py", "import typing as t\nfrom cli.core import Group\n\n\n"
                        "def group(name=None) -> t.Union[Group, t.Callable[[t.Callable], Group]]:\n    pass\n\n\n"
                        "def wraps(f):\n    return f\n"},
        {"app.py", "from cli.deco import group, wraps\n\n\n@group()\ndef main():\n    pass\n\n\n"
                   "@main.group()\ndef sub():\n    pass\n\n\n@wraps\n@group()\ndef inner():\n    pass\n\n\n"
                   "def use():\n    sub.add_command(main)\n\n\ndef other():\n    inner.add_command(main)\n"}},
       {"app -call-> cli.core.Group.group", "app.use -call-> cli.core.Group.add_command"},
       {"app.other -call-> cli.core.Group.add_command"}},
      {"calls reach callables, values the rest",
       {{"conf.py", "class Config:\n    def __init__(self):\n        self.length = 10\n\n\ndef length():\n    pass\n"},
        {"app.py", "from conf import length, Config\n\n\ndef main(cb=length):\n    return Config(), length()\n"}},
       {"app.main -call-> conf.length", "app -reference-> conf.length", "app.main -call-> conf.Config"},
       {}},
      {"a class attribute assigned in the class body is a member its reads reach; a call of one holding a "
       "library's class runs none of the tree's",
       {{"m.py", "from lib import Map\n\n\nclass Rule:\n    def match(self):\n        pass\n\n\n"
                 "class App:\n    count = 0\n    rule_class = Rule\n    map_class = Map\n\n    def run(self):\n"
                 "        self.rule_class().match()\n        self.map_class()\n"
                 "        return self.count + App.count\n"}},
       {"m.App.run -call-> m.Rule", "m.App.run -call-> m.Rule.match", "m.App.run -reference-> m.App.count",
        "m.App.run -reference-> m.App.rule_class"},
       {"m.App.run -call-> m.App.map_class"}},
  });
}

// Covers both languages in one table, since the TSX, TypeScript and CommonJS files of one tree
// resolve into each other. The cases cover imports by relative path and require, old-style
// prototype classes, JSDoc types, types that declarations and aliases state, and the module map
// built from tsconfig and package.json. Each case pairs its target edges with decoys of the same
// name, such as a class Decoy or y/person.ts, that must stay unlinked.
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
      {"commonjs: destructured and member requires, a module's one exported value, destructuring at module level",
       {{"lib/tax.js", "function round2(v) { return v; }\nfunction computeTax(a) { return round2(a); }\n"
                       "module.exports = { computeTax, round2 };\n"},
        {"lib/order.js", "class Order {\n  add() { return this; }\n}\nmodule.exports = Order;\n"},
        {"lib/base.js", "function Base() {}\nexports = module.exports = Base;\nexports.color = function () {};\n"},
        {"main.js", "const { computeTax, round2: r } = require('./lib/tax');\nconst Order = require('./lib/order');\n"
                    "const utils = require('./lib/tax');\nconst { round2 } = utils;\n"
                    "const comp = require('./lib/tax').computeTax;\nconst Base = require('./lib/base');\n"
                    "var color = Base.color;\n"
                    "function a() { return computeTax(1); }\nfunction b() { return r(2); }\n"
                    "function c() { return round2(3); }\nfunction d() { return comp(4); }\n"
                    "function e() { const o = new Order(); o.add(); }\nfunction f() { Base(); color(); }\n"}},
       {"main.a -call-> lib.tax.computeTax", "main.b -call-> lib.tax.round2", "main.c -call-> lib.tax.round2",
        "main.d -call-> lib.tax.computeTax", "main.e -call-> lib.order.Order", "main.e -call-> lib.order.Order.add",
        "main.f -call-> lib.base.Base", "main.f -call-> lib.base.color", "main -import-> lib.tax.computeTax"},
       {"main.a -call-> lib.tax.round2"}},
      {"this in an old-style class's method, or a method a class lacks, reaches the file's own, built-in names too",
       {{"store.js", "function Store() { this.items = {}; }\n"
                     "Store.prototype.get = function (k) { return this.items[k]; };\n"
                     "Store.prototype.set = function (k, v) { this.items[k] = v; };\n"
                     "Store.prototype.swap = function (a, b) { var self = this; const t = this.get(a); self.set(b, t); };\n"
                     "function other(m) { m.get(1); }\nmodule.exports = Store;\n"},
        {"user.js", "const Store = require('./store');\nfunction use() { const s = new Store(); s.swap(1, 2); }\n"},
        {"runner.js", "class Runner {\n  constructor() { this.grep(); }\n}\nRunner.prototype.grep = function () {};\n"
                      "exports.cwd = function () {};\nexports.run = function () { return exports.cwd(); };\n"},
        {"cache.ts", "export class Cache {\n  get(k: string) { return k; }\n  run() { return this.get('a'); }\n}\n"}},
       {"store.swap -call-> store.get", "store.swap -call-> store.set", "cache.Cache.run -call-> cache.Cache.get",
        "user.use -call-> store.swap", "runner.Runner.constructor -call-> runner.grep", "runner.run -call-> runner.cwd"},
       {"store.other -call-> store.get"}},
      {"commonjs old-style classes: doc comment types, lazy requires, exports members, attributes and chains",
       {{"lib/suite.js", "function Suite(title) { this.title = title; }\n"
                         "/**\n * @param {string} title\n * @returns {Suite}\n */\n"
                         "Suite.create = function (title) { return new Suite(title); };\n"
                         "Suite.prototype.add = function () { return this; };\n"
                         "Suite.prototype.run = function () {};\n"
                         "Suite.prototype.copy = function () { return Suite.create(this.title); };\nmodule.exports = Suite;\n"},
        {"lib/runner.js", "/** @typedef {import('./suite.js')} Suite */\n\n"
                          "/**\n * @param {Suite} suite\n * @param {Suite[]} more\n */\n"
                          "function Runner(suite, more) { this.suite = suite; more[0].run(); }\n"
                          "Runner.prototype.start = function () { this.suite.add().run(); };\n"
                          "function make() { return new Runner(); }\n"
                          "function Tap() { var self = this; self.runner = make(); }\nTap.prototype.go = function () { this.runner.start(); };\n"
                          "module.exports = Runner;\n"},
        {"lib/hooks.js", "/** @typedef {import('./suite.js')} Suite */\n\n/** @param {Suite} suite */\n"
                         "function hook(suite) {\n  suite.on('pre', function (context) { context.test(); });\n}\n"
                         "function test() {}\n/** @param {Object} obj */\nfunction format(obj) { obj.pick(); }\n"
                         "function pick() {}\nmodule.exports = hook;\n"},
        {"lib/hook.js", "var inherits = require('util').inherits;\nvar Suite = require('./suite');\n"
                        "function Hook() {}\ninherits(Hook, Suite);\nHook.prototype.fire = function () {};\n"
                        "module.exports = Hook;\n"},
        {"user.js", "const Hook = require('./lib/hook');\nfunction h() { const k = new Hook(); k.fire(); k.run(); }\n"},
        {"lib/util.js", "exports.define = function (o) { return o; };\nexports.consts = exports.define({ A: 1 });\n"
                        "exports.run = function () {};\nexports.cursor = {\n  hide: function () {},\n};\n"},
        {"main.js", "exports.Suite = require('./lib/suite');\nconst { consts } = require('./lib/util');\n"
                    "function Main() { this.root = new exports.Suite('root'); }\n"
                    "Main.prototype.begin = function () {\n  const Runner = require('./lib/runner');\n"
                    "  const s = exports.Suite.create('x');\n  s.run();\n  this.root.add();\n"
                    "  new Runner(s).start();\n};\nconst util = require('./lib/util');\n"
                    "function use() { consts.run(); util.cursor.hide(); }\n"}},
       {"lib.runner.Runner -call-> lib.suite.run", "lib.runner.start -call-> lib.suite.add",
        "lib.runner.start -call-> lib.suite.run", "lib.runner.go -call-> lib.runner.start",
        "main.begin -call-> lib.suite.Suite.create", "main.begin -call-> lib.suite.run", "main.begin -call-> lib.suite.add",
        "main.begin -call-> lib.runner.Runner", "main.begin -call-> lib.runner.start", "main.Main -call-> lib.suite.Suite",
        "lib.runner -import-> lib.suite", "lib.suite.copy -call-> lib.suite.Suite.create", "main.use -call-> lib.util.hide",
        "lib.hooks.hook -call-> lib.hooks.test", "lib.hooks.format -call-> lib.hooks.pick", "user.h -call-> lib.hook.fire", "user.h -call-> lib.suite.run"},
       {"main.use -call-> lib.util.run"}},
      {"plain JavaScript: an untyped value reaches an import's method only where no other file defines the name; "
       "the own object and the file's own still do; a long chain keeps its head",
       {{"lib/suite.js", "function Suite() {}\nSuite.prototype.markOnly = function () {};\n"
                         "Suite.prototype.fullTitle = function () {};\nSuite.prototype.cleanReferences = function () {};\n"
                         "module.exports = Suite;\n"},
        {"lib/test.js", "function Test() {}\nTest.prototype.markOnly = function () {};\nmodule.exports = Test;\n"},
        {"lib/runnable.js", "function Runnable() {}\nRunnable.prototype.fullTitle = function () {};\nmodule.exports = Runnable;\n"},
        {"lib/hook.js", "var inherits = require('util').inherits;\nvar Runnable = require('./runnable');\n"
                        "function Hook() {}\ninherits(Hook, Runnable);\n"
                        "Hook.prototype.serialize = function () { return this.fullTitle(); };\nmodule.exports = Hook;\n"},
        {"lib/options.js", "exports.parse = function (args) { return args; };\n"},
        {"lib/common.js", "var Suite = require('./suite');\nvar options = require('./options');\nvar yargs = require('yargs');\n"
                          "function only(test, suite) { test.markOnly(); suite.cleanReferences(); }\n"
                          "function own(context) { context.run = function () {}; context.run(); }\n"
                          "function main(args) {\n"
                          "  yargs().a(1).b(2).c(3).d(4).e(5).f(6).g(7).h(8).i(9).j(10).k(11).l(12).m(13).n(14).o(15).parse(args);\n"
                          "}\n"}},
       {"lib.common.only -call-> lib.suite.cleanReferences", "lib.common.own -call-> lib.common.own.run",
        "lib.hook.serialize -call-> lib.runnable.fullTitle"},
       {"lib.common.only -call-> lib.suite.markOnly", "lib.common.only -call-> lib.test.markOnly",
        "lib.common.main -call-> lib.options.parse", "lib.hook.serialize -call-> lib.suite.fullTitle"}},
      {"members set on a module's own function or class, and on the objects set there, are reached through it",
       {{"lib/base.js", "function Base() {}\nBase.colors = { pass: 90 };\n"
                        "Base.color = function (type) { return Base.colors[type]; };\n"
                        "Base.create = function () { return new Base(); };\n"
                        "Base.cursor = {\n  hide: function () {},\n  CR: function () { Base.cursor.hide(); },\n};\n"
                        "Base.prototype.epilogue = function () { Base.cursor.CR(); return Base.color('pass'); };\n"
                        "module.exports = Base;\n"},
        {"lib/spec.js", "var Base = require('./base');\n"
                        "function Spec() { Base.cursor.CR(); Base.color('fail'); return Base.create().epilogue(); }\n"},
        {"reporter.js", "export class Reporter {\n  run() { return Reporter.helper(); }\n}\n"
                        "Reporter.helper = function () { return 1; };\n"}},
       {"lib.base.Base.cursor.CR -call-> lib.base.Base.cursor.hide", "lib.base.epilogue -call-> lib.base.Base.cursor.CR",
        "lib.base.epilogue -call-> lib.base.Base.color", "lib.base.Base.color -reference-> lib.base.Base.colors",
        "lib.spec.Spec -call-> lib.base.Base.cursor.CR", "lib.spec.Spec -call-> lib.base.Base.color",
        "lib.spec.Spec -call-> lib.base.Base.create", "lib.spec.Spec -call-> lib.base.epilogue",
        "reporter.Reporter.run -call-> reporter.Reporter.helper"},
       {}},
      {"exported constants are called where they are imported; an alias calls what it holds",
       {{"shared.ts", "export const isArray = Array.isArray;\n"
                      "const cache = <T extends (s: string) => string>(fn: T): T => fn;\n"
                      "export const camelize = cache((s: string) => s);\n"
                      "export function toRaw(x: unknown) { return x; }\nexport const raw = toRaw;\n"},
        {"use.ts", "import { isArray, camelize, raw } from './shared';\n"
                   "export function run(x: unknown) { if (isArray(x)) camelize('a'); raw(x); }\n"}},
       {"use.run -call-> shared.isArray", "use.run -call-> shared.camelize", "use.run -call-> shared.toRaw"},
       {"use.run -call-> shared.raw"}},
      {"an object literal's key is no name in scope; a require keeps its name",
       {{"merge.ts", "export function mergeInject() {}\n"},
        {"options.ts", "import { mergeInject as inject } from './merge';\n"
                       "export const strategies = {\n  inject: inject,\n  setTimeout: 1,\n};\n"
                       "export function apply() { inject(); setTimeout(); }\n"},
        {"lib/ms.js", "function ms() {}\nmodule.exports = ms;\n"},
        {"runner.js", "var ms = require('./lib/ms');\nconst table = { ms: 1 };\nfunction run() { return ms(); }\n"
                      "function size() { return table.ms + ms.length; }\n"}},
       {"options.apply -call-> merge.mergeInject", "options -reference-> merge.mergeInject",
        "runner.run -call-> lib.ms.ms", "runner.size -reference-> runner.table", "runner.size -reference-> runner.ms"},
       {"options.apply -call-> options.inject", "options -reference-> options.inject",
        "options.apply -call-> options.setTimeout", "runner.run -call-> runner.ms"}},
      {"receivers through declared types: fields along a chain, interfaces, destructured options",
       {{"driver.ts", "export interface Driver {\n  parseTableName(t: string): string;\n}\n"
                      "export interface QueryRunner {\n  commitTransaction(): void;\n}\n"},
        {"source.ts", "import { Driver } from './driver';\nexport class DataSource {\n  readonly driver: Driver;\n}\n"},
        {"dep.ts", "export interface Subscriber {\n  notify(): void;\n}\n"
                   "export interface Link {\n  sub: Subscriber | undefined;\n}\n"
                   "export interface RendererOptions {\n  insert(el: unknown): void;\n"
                   "  remove: (el: unknown) => void;\n}\n"},
        {"repo.ts", "import { DataSource } from './source';\nimport { QueryRunner } from './driver';\n"
                    "import { Link, RendererOptions } from './dep';\n"
                    "export class Repo {\n  private dataSource: DataSource;\n"
                    "  save(queryRunner: QueryRunner, link: Link) {\n"
                    "    this.dataSource.driver.parseTableName('t');\n"
                    "    queryRunner.commitTransaction();\n    link.sub.notify();\n  }\n}\n"
                    "export function createRenderer(options: RendererOptions) {\n"
                    "  const { insert: hostInsert, remove } = options;\n"
                    "  hostInsert(1);\n  remove(2);\n  options.remove(3);\n}\n"}},
       {"repo.Repo.save -call-> driver.Driver.parseTableName", "repo.Repo.save -call-> driver.QueryRunner.commitTransaction",
        "repo.Repo.save -call-> dep.Subscriber.notify", "repo.createRenderer -call-> dep.RendererOptions.insert",
        "repo.createRenderer -call-> dep.RendererOptions.remove"},
       {}},
      {"what a factory returns, a type alias's parts, an asserted type, a chain of calls",
       {{"notify.ts", "export function createNotifyManager() {\n  const batch = (cb: () => void) => cb();\n"
                      "  function schedule(cb: () => void) { cb(); }\n  return {\n    batch,\n    schedule,\n"
                      "  } as const;\n}\nexport const notifyManager = createNotifyManager();\n"},
        {"types.ts", "export interface Base {\n  onError(e: unknown): void;\n}\n"
                     "export type Options = Base & {\n  endpoint: string;\n};\n"
                     "export interface Root {\n  router: (x: unknown) => void;\n}\n"
                     "export class Builder {\n  context() { return new Builder(); }\n  create(): Root { return null!; }\n}\n"
                     "export const init = new Builder();\n"},
        {"main.ts", "import { notifyManager } from './notify';\nimport { Options, Base, init } from './types';\n"
                    "export function handle(opts: Options, raw: unknown) {\n"
                    "  notifyManager.batch(() => {});\n  notifyManager.schedule(() => {});\n"
                    "  opts.onError(1);\n  (raw as Base).onError(2);\n"
                    "  const t = init.context().create();\n  t.router({});\n}\n"}},
       {"main.handle -call-> notify.createNotifyManager.batch", "main.handle -call-> notify.createNotifyManager.schedule",
        "main.handle -call-> types.Base.onError", "main.handle -call-> types.Root.router",
        "main.handle -call-> types.Builder.create"},
       {}},
      {"receivers past wrappers and through collections, narrowing and fallbacks; generic calls",
       {{"obs.ts", "export interface Observer {\n  next(v: number): void;\n  error(e: unknown): void;\n}\n"
                   "export class Client {\n  query(): void {}\n}\n"
                   "export function make<T>(): Client { return new Client(); }\n"
                   "export type Factory = () => Client;\nexport interface Deps {\n  make: Factory;\n  next: () => Client;\n}\n"},
        {"use.ts", "import { Observer, Client, make, Deps } from './obs';\n"
                   "export class Hub {\n  private observers: Observer[] | null = [];\n"
                   "  a(opts: Partial<Observer>) { opts.next(1); }\n"
                   "  b() { for (const o of this.observers!) o.error(2); }\n"
                   "  c(list: Array<Observer>) { list.shift()!.next(3); }\n"
                   "  d(list: Observer[], i: number) { const o = list[i]; o.error(4); }\n"
                   "  e(c: Client | Observer) { const q = c instanceof Client ? c : make<number>(); q.query(); }\n"
                   "  f(c?: Client) { const q = c ?? new Client(); q.query(); }\n"
                   "  async g() { const q = await make<string>(); q.query(); }\n"
                   "  h() { const all = [new Client()]; all.pop()!.query(); }\n"
                   "  i(d: Deps) { d.make().query(); }\n  j(d: Deps) { d.next().query(); }\n}\n"}},
       {"use.Hub.a -call-> obs.Observer.next", "use.Hub.b -call-> obs.Observer.error", "use.Hub.c -call-> obs.Observer.next",
        "use.Hub.d -call-> obs.Observer.error", "use.Hub.e -call-> obs.Client.query", "use.Hub.f -call-> obs.Client.query",
        "use.Hub.g -call-> obs.make", "use.Hub.g -call-> obs.Client.query", "use.Hub.h -call-> obs.Client.query",
        "use.Hub.i -call-> obs.Client.query", "use.Hub.j -call-> obs.Client.query"},
       {}},
      {"a function written where a type is stated receives that type's parameters; an interface's call signature",
       {{"obs.ts", "export interface Unsubscribable {\n  unsubscribe(): void;\n}\n"
                   "interface Subscribable<T> {\n  subscribe(observer: Partial<Observer<T>>): Unsubscribable;\n}\n"
                   "export interface Observable<T> extends Subscribable<T> {\n  pipe(): Observable<T>;\n}\n"
                   "export interface Observer<T> {\n  next: (value: T) => void;\n  complete(): void;\n}\n"
                   "export interface RouterBuilder {\n  <TIn>(input: TIn): Observable<TIn>;\n}\n"
                   "export class Pipeline {\n  pipe() {}\n  subscribe() {}\n  unsubscribe() {}\n  complete() {}\n}\n"
                   "export function observable<T>(fn: (observer: Observer<T>) => void): Observable<T> { return null!; }\n"},
        {"link.ts", "import type { Observable } from './obs';\nexport type Result<T> = Observable<T>;\n"
                    "export type OperationLink<T> = (opts: {\n  op: T;\n  next: (op: T) => Result<T>;\n}) => Result<T>;\n"
                    "export type Link<T> = (runtime: number) => OperationLink<T>;\n"
                    "export type Handler = (source: Observable<number>, index: number) => void;\n"},
        {"use.ts", "import type { Link, OperationLink, Handler } from './link';\n"
                   "import { observable, type Observable, type RouterBuilder } from './obs';\n"
                   "export const spy: Link<number> = () => ({ next, op }) => {\n"
                   "  return observable((observer) => {\n    next(op).subscribe({}).unsubscribe();\n  });\n};\n"
                   "export const chain: OperationLink<number> = (opts) => opts.next(opts.op).pipe();\n"
                   "export function handler(): Handler {\n  return (source) => { source.subscribe({}); };\n}\n"
                   "export function make(): Observable<number> {\n  const self: Observable<number> = {\n"
                   "    subscribe(observer) { observer.complete(); return null!; },\n    pipe() { return self; },\n"
                   "  };\n  return self;\n}\n"
                   "export function build(router: RouterBuilder) { router(1).pipe(); }\n"
                   "export function request({ source }: { source: Observable<number>; n: number }) {\n"
                   "  source.subscribe({});\n}\n"}},
       {"use.spy -call-> link.OperationLink.next", "use.spy -call-> obs.Subscribable.subscribe",
        "use.spy -call-> obs.Unsubscribable.unsubscribe", "use.chain -call-> link.OperationLink.next",
        "use.chain -call-> obs.Observable.pipe", "use.handler -call-> obs.Subscribable.subscribe",
        "use.make.subscribe -call-> obs.Observer.complete", "use.build -call-> obs.Observable.pipe",
        "use.request -call-> obs.Subscribable.subscribe"},
       {"use.spy -call-> obs.Pipeline.subscribe", "use.chain -call-> obs.Pipeline.pipe",
        "use.make.subscribe -call-> obs.Pipeline.complete", "use.build -call-> obs.Pipeline.pipe",
        "use.request -call-> obs.Pipeline.subscribe"}},
      {"generic aliases pass their type arguments on; ReturnType<typeof f> is what f returns",
       {{"types.ts", "export interface Base {\n  useUtils(): void;\n}\nexport interface Extra {\n  extra(): void;\n}\n"
                     "export interface Source<T> {\n  subscribe(x: T): void;\n}\n"
                     "export type Both<A, B> = keyof A & keyof B extends never ? A & B : never;\n"
                     "export type Api<T> = Both<Base, Extra>;\n"
                     "export type Unary<TSource, TReturn> = (source: TSource) => TReturn;\n"
                     "export type Op<A, B> = Unary<Source<A>, Source<B>>;\nexport type Mono<A> = Op<A, A>;\n"
                     "export function createDeferred<T>() {\n  const resolve = (v: T) => {};\n  return { resolve };\n}\n"
                     "export type Deferred<T> = ReturnType<typeof createDeferred<T>>;\n"},
        {"use.ts", "import { type Api, type Mono, type Deferred, createDeferred } from './types';\n"
                   "export class Decoy {\n  useUtils() {}\n  extra() {}\n  subscribe() {}\n  resolve() {}\n}\n"
                   "export function make(): Api<number> { return null!; }\n"
                   "export function run() {\n  const api = make();\n  api.useUtils();\n  api.extra();\n}\n"
                   "export function tap(): Mono<number> {\n  return (source) => { source.subscribe(1); return source; };\n}\n"
                   "export function settle(d: Deferred<number>) {\n  d.resolve(1);\n"
                   "  const e: ReturnType<typeof createDeferred> = createDeferred();\n  e.resolve(2);\n}\n"}},
       {"use.run -call-> types.Base.useUtils", "use.run -call-> types.Extra.extra",
        "use.tap -call-> types.Source.subscribe", "use.settle -call-> types.createDeferred.resolve"},
       {"use.run -call-> use.Decoy.useUtils", "use.run -call-> use.Decoy.extra", "use.tap -call-> use.Decoy.subscribe",
        "use.settle -call-> use.Decoy.resolve"}},
      {"the object a function returns holds its locals and named functions under their keys; a type parameter's "
       "constraint",
       {{"types.ts", "export interface Base {\n  useUtils(): void;\n}\nexport interface Extra {\n  extra(): void;\n}\n"
                     "export type Both<A, B> = keyof A & keyof B extends never ? A & B : never;\n"
                     "export type Api<T> = Both<Base, Extra>;\n"
                     "export function createApi(): Api<number> { return null!; }\n"},
        {"helpers.ts", "import { createApi } from './types';\nexport function createAppRouter() {\n"
                       "  const api = createApi();\n  function useContext() {}\n  return { api, useUtils: useContext };\n}\n"},
        {"use.ts", "import type { Api } from './types';\nimport { createAppRouter } from './helpers';\n"
                   "export class Decoy {\n  useUtils() {}\n  extra() {}\n}\n"
                   "let factory: ReturnType<typeof createAppRouter>;\n"
                   "export function viaFactory() {\n  const { api } = factory;\n  api.extra();\n  factory.useUtils();\n}\n"
                   "export function bounded<T extends Api<number>>(api: T) {\n  api.useUtils();\n}\n"}},
       {"use.viaFactory -call-> types.Extra.extra", "use.viaFactory -call-> helpers.createAppRouter.useContext",
        "use.bounded -call-> types.Base.useUtils"},
       {"use.viaFactory -call-> use.Decoy.extra", "use.viaFactory -call-> use.Decoy.useUtils",
        "use.bounded -call-> use.Decoy.useUtils"}},
      {"what a function returns: a function it returns by name, a call, a collection's element, a key's value; "
       "an array method's callback receives an element",
       {{"mw.ts", "export function makeFactory() {\n  function create() {}\n  return create;\n}\n"
                  "export const standalone = () => ({ create: makeFactory() });\n"
                  "export function makeRoot() {\n  return { makeFactory: makeFactory() };\n}\n"},
        {"requests.ts", "export interface Observer {\n  next(): void;\n  complete(): void;\n}\n"
                        "interface Request {\n  callbacks: Observer;\n}\n"
                        "export class Manager {\n  private pending: Record<string, Request> = {};\n"
                        "  observers: Observer[] = [];\n"
                        "  find(id: string) { return this.pending[id]; }\n"
                        "  all() { return Object.values(this.pending); }\n}\n"},
        {"server.ts", "export function createServer() {\n  const stop = () => {};\n  return { stop };\n}\n"
                      "export async function createApp() {\n  const { stop } = createServer();\n  return { stop };\n}\n"
                      "export function again() {\n  return createServer();\n}\n"},
        {"use.ts", "import { standalone } from './mw';\nimport { Manager } from './requests';\n"
                   "import { again, createApp } from './server';\n"
                   "export class Decoy {\n  create() {}\n  next() {}\n  complete() {}\n  stop() {}\n}\n"
                   "let app: Awaited<ReturnType<typeof createApp>>;\n"
                   "export function run(m: Manager) {\n  standalone().create();\n  m.find('1').callbacks.next();\n"
                   "  for (const { callbacks } of m.all()) callbacks.complete();\n  app.stop();\n}\n"
                   "export function later() {\n  again().stop();\n}\n"
                   "export function drain(m: Manager) {\n  m.observers.forEach((o) => o.next());\n"
                   "  m.observers.filter(({ complete }) => complete());\n}\n"}},
       {"use.run -call-> mw.makeFactory.create", "use.run -call-> requests.Observer.next",
        "use.run -call-> requests.Observer.complete", "use.run -call-> server.createServer.stop",
        "use.later -call-> server.createServer.stop", "mw.makeRoot -call-> mw.makeFactory",
        "use.drain -call-> requests.Observer.next", "use.drain -call-> requests.Observer.complete"},
       {"use.run -call-> use.Decoy.create", "use.run -call-> use.Decoy.next", "use.run -call-> use.Decoy.complete",
        "use.run -call-> use.Decoy.stop", "use.later -call-> use.Decoy.stop", "mw.makeRoot -call-> mw.makeRoot.makeFactory",
        "use.drain -call-> use.Decoy.next", "use.drain -call-> use.Decoy.complete"}},
      {"module map: tsconfig paths through extends, baseUrl, packages of the tree by name",
       {{"tsconfig.base.json", "{\n  // shared\n  \"compilerOptions\": {\"baseUrl\": \".\", \"paths\": {\"@app/*\": [\"src/app/*\"]}}\n}\n"},
        {"tsconfig.json", "{\"extends\": \"./tsconfig.base.json\"}\n"},
        {"src/app/util.ts", "export function util() {}\n"},
        {"src/lone.ts", "export function lone() {}\n"},
        {"packages/core/package.json",
         "{\"name\": \"@acme/core\", \"exports\": {\".\": {\"types\": \"./dist/index.d.ts\"}, \"./extra\": \"./dist/extra.js\"}}\n"},
        {"packages/core/src/index.ts", "export function core() {}\n"},
        {"packages/core/src/extra.ts", "export function extra() {}\n"},
        {"packages/plain/package.json", "{\"name\": \"plain\", \"main\": \"main.js\"}\n"},
        {"packages/plain/main.js", "function plain() {}\nmodule.exports = { plain };\n"},
        {"vendor/react.ts", "export function useState() {}\n"},
        {"main.ts", "import { util } from '@app/util';\nimport { lone } from 'src/lone';\n"
                    "import { core } from '@acme/core';\nimport { extra } from '@acme/core/extra';\n"
                    "import { plain } from 'plain';\nimport { useState } from 'react';\n"
                    "export function go() { util(); lone(); core(); extra(); plain(); useState(); }\n"}},
       {"main.go -call-> src.app.util.util", "main.go -call-> src.lone.lone", "main.go -call-> packages.core.src.index.core",
        "main.go -call-> packages.core.src.extra.extra", "main.go -call-> packages.plain.main.plain"},
       {"main.go -call-> vendor.react.useState"}},
  });
}

// One basic case per language shows the smallest form of each rule: dispatch to overrides through
// the own object, typed locals, constructions and static calls. Java names repeat the class after
// the file, as in "src.b.Sub.Sub", because a class sits inside its file's symbol. The Go case adds
// the sibling file of the same folder as the package.
TEST_F(LinkResolution, JavaCSharpGoRustRubyPhp) {
  // In the Java case, x.run() on a parameter typed Base links to Base.run. new Helper() picks
  // src/b/Helper.java, in the caller's own package, over src/c/Helper.java. In C#, base.M()
  // reaches A.M and never recurses into B.M. In Rust, Foo::new() returns Foo, so f.run() reaches
  // Foo.run. In PHP, $this->stop() and Util::st() link within the one file.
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

// Go: a package is a folder, a method is named under its receiver's type and
// found through the types the code states.
TEST_F(LinkResolution, Go) {
  // The "_test.go" files see their package, but the package never links into them: Run's helper()
  // stays unlinked. An import path picks the longest folder tail, so "go/ast" is go/ast, not ast.
  // Under go.mod, "example.com/shop/orders" is orders, while "errors" is the standard library and
  // never errors/errors.go. A tree whose go.mod says "module std" resolves "go/ast" inside itself
  // and "golang.org/x/net/dns" under std/vendor.
  run_cases({
      {"a bare name never reaches a method; a conversion calls nothing",
       {{"p/a.go", "package p\n\ntype Named struct{}\n\nfunc (n *Named) under() {}\n\nfunc (n *Named) byte() {}\n"},
        {"p/b.go", "package p\n\nfunc under(t int) {}\n\nfunc use(t int) {\n\tunder(t)\n\t_ = byte(' ')\n}\n"}},
       {"p.b.use -call-> p.b.under"},
       {"p.b.use -call-> p.a.Named.under", "p.b.use -call-> p.a.Named.byte"}},
      {"a conversion to a type of the tree uses the type; a field of a function type called is read",
       {{"p/pos.go", "package p\n\ntype Pos int\n\ntype Handler func(int)\n\ntype S struct {\n\terr Handler\n}\n\n"
                     "func (s *S) at(n int) int {\n\ts.err(n)\n\treturn int(Pos(n))\n}\n"}},
       {"p.pos.S.at -reference-> p.pos.Pos", "p.pos.S.at -reference-> p.pos.S.err"},
       {"p.pos.S.at -call-> p.pos.Pos", "p.pos.S.at -call-> p.pos.S.err"}},
      {"an import's path names the folder its tail names, the longest",
       {{"go/ast/walk.go", "package ast\n\nfunc Inspect() {}\n"},
        {"ast/walk.go", "package ast\n\nfunc Inspect() {}\n"},
        {"go/parser/p.go", "package parser\n\nimport \"go/ast\"\n\nfunc Parse() { ast.Inspect() }\n"}},
       {"go.parser.p.Parse -call-> go.ast.walk.Inspect"},
       {"go.parser.p.Parse -call-> ast.walk.Inspect"}},
      {"under a go.mod, its module's path; the standard library's module and vendored packages",
       {{"go.mod", "module example.com/shop\n"},
        {"main.go", "package shop\n\nfunc Run() {}\n"},
        {"errors/errors.go", "package errors\n\nfunc New() {}\n"},
        {"orders/order.go", "package orders\n\nfunc New() {}\n"},
        {"cmd/app/app.go", "package main\n\nimport (\n\t\"errors\"\n\n\t\"example.com/shop\"\n"
                           "\t\"example.com/shop/orders\"\n)\n\nfunc main() {\n\terrors.New()\n\torders.New()\n"
                           "\tshop.Run()\n}\n"},
        {"std/go.mod", "module std\n"},
        {"std/go/ast/ast.go", "package ast\n\nfunc Walk() {}\n"},
        {"std/vendor/golang.org/x/net/dns/dns.go", "package dns\n\nfunc Parse() {}\n"},
        {"std/go/parser/p.go", "package parser\n\nimport (\n\t\"go/ast\"\n\t\"golang.org/x/net/dns\"\n)\n\n"
                               "func Parse() {\n\tast.Walk()\n\tdns.Parse()\n}\n"}},
       {"cmd.app.app.main -call-> orders.order.New", "cmd.app.app.main -call-> main.Run",
        "std.go.parser.p.Parse -call-> std.go.ast.ast.Walk",
        "std.go.parser.p.Parse -call-> std.vendor.golang.org.x.net.dns.dns.Parse"},
       {"cmd.app.app.main -call-> errors.errors.New"}},
      {"receivers: parameters, locals, fields, results, methods beside their type",
       {{"p/parser.go", "package p\n\ntype parser struct {\n\ts *Scanner\n}\n\nfunc newParser() (*parser, error) { return nil, nil }\n"
                        "\nfunc (p *parser) parse() {\n\tp.next()\n\tp.s.scan()\n\tq, _ := newParser()\n\tq.next()\n"
                        "\tvar r parser\n\tr.next()\n\tx := &parser{}\n\tx.next()\n}\n"},
        {"p/next.go", "package p\n\nfunc (p *parser) next() {}\n\ntype Scanner struct{}\n\nfunc (s *Scanner) scan() {}\n"}},
       {"p.parser.parser.parse -call-> p.next.parser.next", "p.parser.parser.parse -call-> p.next.Scanner.scan",
        "p.parser.parser.parse -call-> p.parser.newParser"},
       {}},
      {"a package-level var pointing at another holds its type",
       {{"m/mux.go", "package m\n\ntype Mux struct{}\n\nfunc (m *Mux) Handle() {}\n\nvar defaultMux Mux\n\n"
                     "var DefaultMux = &defaultMux\n\nfunc Handle() { DefaultMux.Handle() }\n"}},
       {"m.mux.Handle -call-> m.mux.Mux.Handle"},
       {}},
      {"an interface's method, and a member of an embedded type",
       {{"s/s.go", "package s\n\ntype Sizer interface {\n\tArea() int\n}\n\ntype Rect struct{}\n\n"
                   "func (r Rect) Area() int { return 1 }\n\nfunc F(s Sizer) int { return s.Area() }\n\n"
                   "type Inner struct{}\n\nfunc (i *Inner) inner() {}\n\ntype Outer struct {\n\t*Inner\n}\n\n"
                   "func (o *Outer) run() {\n\to.inner()\n\to.Inner.inner()\n}\n"}},
       {"s.s.F -call-> s.s.Sizer.Area", "s.s.Outer.run -call-> s.s.Inner.inner"},
       {"s.s.F -call-> s.s.Rect.Area"}},
      {"elements of a field, of a call's result, of a parameter, of a collection type",
       {{"c/c.go", "package c\n\ntype Item struct{}\n\nfunc (i *Item) a() {}\nfunc (i *Item) b() {}\n"
                   "func (i *Item) c() {}\nfunc (i *Item) d() {}\n\ntype Box struct {\n\titems []*Item\n}\n\n"
                   "func all() []*Item { return nil }\n\nfunc (x *Box) run(extra map[string]*Item) {\n"
                   "\tfor _, it := range x.items {\n\t\tit.a()\n\t}\n\tx.items[0].b()\n\tall()[0].c()\n"
                   "\textra[\"k\"].d()\n}\n\ntype Items []*Item\n\nfunc (l Items) first() { l[0].a() }\n"}},
       {"c.c.Box.run -call-> c.c.Item.a", "c.c.Box.run -call-> c.c.Item.b", "c.c.Box.run -call-> c.c.Item.c",
        "c.c.Box.run -call-> c.c.Item.d", "c.c.Items.first -call-> c.c.Item.a"},
       {}},
      {"a package's tests see it, it never sees its tests",
       {{"p/a.go", "package p\n\nfunc Run() { helper() }\n\nfunc fromPkg() {}\n"},
        {"p/a_test.go", "package p\n\nfunc helper() {}\n\nfunc TestRun() { fromPkg() }\n"}},
       {"p.a_test.TestRun -call-> p.a.fromPkg"},
       {"p.a.Run -call-> p.a_test.helper"}},
      {"a literal's type, where the file has a namesake method",
       {{"sh/parcel.go", "package sh\n\ntype Rect struct{ W int }\n\nfunc (r Rect) Area() int { return r.W }\n"},
        {"sh/tube.go", "package sh\n\ntype Tube struct{}\n\nfunc (t Tube) Area() int { return 0 }\n\n"
                       "func Crate() int { return (Rect{2}).Area() }\n"}},
       {"sh.tube.Crate -call-> sh.parcel.Rect.Area"},
       {"sh.tube.Crate -call-> sh.tube.Tube.Area"}},
      {"a package-level var holds its type in every file of the package, and through an import",
       {{"go.mod", "module example.com/m\n"},
        {"p/vars.go", "package p\n\ntype T struct{}\n\nfunc (t *T) M() {}\n\nvar Std = T{}\n\nvar ptr, spare *T\n"},
        {"p/use.go", "package p\n\nfunc useStd() { Std.M() }\n\nfunc usePtr() { ptr.M() }\n\n"
                     "func useLocals() {\n\tvar a, b T\n\tb.M()\n}\n"},
        {"r/vars.go", "package r\n\ntype T struct{}\n\nfunc (t *T) M() {}\n\nvar ptr *T\n"},
        {"q/q.go", "package q\n\nimport \"example.com/m/p\"\n\nfunc F() { p.Std.M() }\n"}},
       {"p.use.useStd -call-> p.vars.T.M", "p.use.usePtr -call-> p.vars.T.M", "p.use.useLocals -call-> p.vars.T.M",
        "q.q.F -call-> p.vars.T.M"},
       {"p.use.usePtr -call-> r.vars.T.M", "q.q.F -call-> r.vars.T.M"}},
      {"an import of a package of the tree names its files, its tests aside",
       {{"go.mod", "module example.com/m\n"},
        {"orders/order.go", "package orders\n\nfunc New() {}\n"},
        {"orders/lines.go", "package orders\n\nfunc lines() {}\n"},
        {"orders/order_test.go", "package orders\n\nfunc TestNew() {}\n"},
        {"other/orders/order.go", "package orders\n\nfunc New() {}\n"},
        {"app/app.go", "package app\n\nimport (\n\t\"fmt\"\n\n\t\"example.com/m/orders\"\n)\n\n"
                       "func Run() { orders.New(); fmt.Println() }\n"}},
       {"app.app -import-> orders.order", "app.app -import-> orders.lines"},
       {"app.app -import-> orders.order_test", "app.app -import-> other.orders.order"}},
  });
}

// A suffix after a colon names one overload by the line of the sample file on which it starts. For
// example, "Order.put:3" is put(int id), the third line of Order.java, so byInt's put(1) must
// reach it and neither put:4 nor put:5. Names without a suffix are used where only the plain name
// is checked.
TEST_F(LinkResolution, JavaPackagesOverloadsAndReceivers) {
  // Overload choice goes by argument count first, then by argument type. log("a %s", 1) takes
  // (String, Object...) at :4, because no two-argument overload accepts an int where (String,
  // Throwable) wants a Throwable, and a lambda matches only the Supplier overload at :7. "byte
  // buf[]" makes buf a byte array, so copyOf(buf, n) takes the byte[] overload :5 over the generic
  // T[] one. In Week, the name iso is a long in the if block but an int where dow(iso) is called,
  // so dow:4 is the match.
  run_cases({
      {"java overloads: the parameter count, then what the arguments are",
       {{"src/shop/orders/Order.java",
         "package shop.orders;\npublic class Order {\n  public void put(int id) {}\n  public void put(String name) {}\n"
         "  public void put(int id, String name) {}\n  public void add(Object o) {}\n"
         "  public void add(String... names) {}\n}\n"},
        {"src/shop/app/Use.java",
         "package shop.app;\nimport shop.orders.Order;\nclass Use {\n  Order last = new Order();\n"
         "  void byInt() { last.put(1); }\n  void byString() { last.put(\"a\"); }\n  void byTwo() { last.put(2, \"b\"); }\n"
         "  void spread() { last.add(\"x\", \"y\"); }\n  void boxed() { last.add(new Object()); }\n}\n"}},
       {"src.shop.app.Use.Use.byInt -call-> src.shop.orders.Order.Order.put:3",
        "src.shop.app.Use.Use.byString -call-> src.shop.orders.Order.Order.put:4",
        "src.shop.app.Use.Use.byTwo -call-> src.shop.orders.Order.Order.put:5",
        "src.shop.app.Use.Use.spread -call-> src.shop.orders.Order.Order.add:7",
        "src.shop.app.Use.Use.boxed -call-> src.shop.orders.Order.Order.add:6",
        "src.shop.app.Use.Use.byInt -reference-> src.shop.app.Use.Use.last"},
       {"src.shop.app.Use.Use.byInt -call-> src.shop.orders.Order.Order.put:4",
        "src.shop.app.Use.Use.byInt -call-> src.shop.orders.Order.Order.put:5",
        "src.shop.app.Use.Use.byString -call-> src.shop.orders.Order.Order.put:3",
        "src.shop.app.Use.Use.byTwo -call-> src.shop.orders.Order.Order.put:3",
        "src.shop.app.Use.Use.spread -call-> src.shop.orders.Order.Order.add:6",
        "src.shop.app.Use.Use.boxed -call-> src.shop.orders.Order.Order.add:7"}},
      {"java overloads: a variable count is spread only where no overload takes the arguments as written; "
       "a lambda is no String or Object",
       {{"src/p/Logger.java",
         "package p;\ninterface Logger {\n  default void log(String msg) {}\n  default void log(String format, Object... params) {}\n"
         "  default void log(Object obj) {}\n  default void log(String msg, Throwable thrown) {}\n"
         "  default void log(java.util.function.Supplier<String> supplier) {}\n}\n"},
        {"src/p/Use.java",
         "package p;\nclass Use {\n  Logger debug;\n  void one() { debug.log(\"a\"); }\n  void spread() { debug.log(\"a %s\", 1); }\n"
         "  void whole(Object[] all) { debug.log(\"a %s\", all); }\n"
         "  void other(Use u) { debug.log(\"a %s\", u); }\n  void lazy() { debug.log(() -> \"a\"); }\n}\n"}},
       {"src.p.Use.Use.one -call-> src.p.Logger.Logger.log:3", "src.p.Use.Use.spread -call-> src.p.Logger.Logger.log:4",
        "src.p.Use.Use.whole -call-> src.p.Logger.Logger.log:4", "src.p.Use.Use.other -call-> src.p.Logger.Logger.log:4",
        "src.p.Use.Use.lazy -call-> src.p.Logger.Logger.log:7"},
       {"src.p.Use.Use.one -call-> src.p.Logger.Logger.log:4", "src.p.Use.Use.one -call-> src.p.Logger.Logger.log:5",
        "src.p.Use.Use.spread -call-> src.p.Logger.Logger.log:6", "src.p.Use.Use.other -call-> src.p.Logger.Logger.log:6",
        "src.p.Use.Use.lazy -call-> src.p.Logger.Logger.log:3", "src.p.Use.Use.lazy -call-> src.p.Logger.Logger.log:5"}},
      {"java packages: the own package without an import, on demand; super(...) and this(...)",
       {{"src/shop/orders/Order.java",
         "package shop.orders;\npublic class Order {\n  public Order(int id) {}\n  public Order() { this(0); }\n}\n"},
        {"src/shop/orders/PriorityOrder.java",
         "package shop.orders;\npublic class PriorityOrder extends Order {\n  public PriorityOrder() { super(1); }\n}\n"},
        {"src/shop/legacy/Order.java", "package shop.legacy;\npublic class Order {\n  public Order(int id) {}\n}\n"},
        {"src/shop/app/App.java",
         "package shop.app;\nimport shop.orders.*;\nclass App {\n  Order make() { return new PriorityOrder(); }\n"
         "  Order plain() { return new Order(); }\n}\n"}},
       {"src.shop.orders.PriorityOrder.PriorityOrder -type-> src.shop.orders.Order.Order",
        "src.shop.orders.PriorityOrder.PriorityOrder.PriorityOrder -call-> src.shop.orders.Order.Order.Order:3",
        "src.shop.orders.Order.Order.Order -call-> src.shop.orders.Order.Order.Order:3",
        "src.shop.app.App.App.make -call-> src.shop.orders.PriorityOrder.PriorityOrder",
        "src.shop.app.App.App.make -type-> src.shop.orders.Order.Order",
        "src.shop.app.App.App.make -call-> src.shop.orders.PriorityOrder.PriorityOrder.PriorityOrder:3",
        "src.shop.app.App.App.plain -call-> src.shop.orders.Order.Order.Order:4"},
       {"src.shop.orders.PriorityOrder.PriorityOrder -type-> src.shop.legacy.Order.Order",
        "src.shop.orders.PriorityOrder.PriorityOrder.PriorityOrder -call-> src.shop.orders.Order.Order.Order:4",
        "src.shop.orders.PriorityOrder.PriorityOrder.PriorityOrder -call-> src.shop.legacy.Order.Order.Order",
        "src.shop.app.App.App.make -type-> src.shop.legacy.Order.Order",
        "src.shop.app.App.App.plain -call-> src.shop.orders.Order.Order.Order:3"}},
      {"java receivers: what a call returns, an interface's method, a library type",
       {{"src/shop/Placing.java", "package shop;\npublic interface Placing {\n  Order place(String name);\n}\n"},
        {"src/shop/Order.java",
         "package shop;\npublic class Order {\n  public int length() { return 0; }\n  public Order copy() { return this; }\n}\n"},
        {"src/shop/Service.java",
         "package shop;\nclass Service {\n  Placing placing;\n  void chain() { placing.place(\"a\").copy(); }\n"
         "  void library(String str) { str.length(); }\n  void own(Order o) { o.length(); }\n}\n"}},
       {"src.shop.Service.Service.chain -call-> src.shop.Placing.Placing.place",
        "src.shop.Service.Service.chain -call-> src.shop.Order.Order.copy",
        "src.shop.Service.Service.own -call-> src.shop.Order.Order.length"},
       {"src.shop.Service.Service.library -call-> src.shop.Order.Order.length"}},
      {"java: a nested type by its qualified name; an inherited overload beside the class's own",
       {{"src/p/Sink.java",
         "package p;\ninterface Sink<T> {\n  default Sink<T> with(Sink<T> other) { return this; }\n"
         "  abstract class Chained<T> implements Sink<T> {\n    Chained(Sink<T> down) {}\n  }\n}\n"},
        {"src/p/Use.java",
         "package p;\nabstract class Use implements Sink<String> {\n"
         "  Object make(Sink<String> s) { return new Sink.Chained<>(s); }\n"
         "  Sink<String> with(String name) { return with(this); }\n}\n"}},
       {"src.p.Use.Use.make -call-> src.p.Sink.Sink.Chained", "src.p.Use.Use.with -call-> src.p.Sink.Sink.with"},
       {"src.p.Use.Use.with -call-> src.p.Use.Use.with"}},
      {"java: a field is the name itself, not an inherited method of that name",
       {{"src/p/Clock.java", "package p;\npublic abstract class Clock {\n  static Clock offset(Clock c) { return c; }\n}\n"},
        {"src/p/Duration.java", "package p;\npublic class Duration {\n  public long toMillis() { return 0; }\n}\n"},
        {"src/p/OffsetClock.java",
         "package p;\nclass OffsetClock extends Clock {\n  private Duration offset;\n"
         "  long millis() { return offset.toMillis(); }\n}\n"}},
       {"src.p.OffsetClock.OffsetClock.millis -call-> src.p.Duration.Duration.toMillis",
        "src.p.OffsetClock.OffsetClock.millis -reference-> src.p.OffsetClock.OffsetClock.offset"},
       {"src.p.OffsetClock.OffsetClock.millis -call-> src.p.Clock.Clock.offset",
        "src.p.OffsetClock.OffsetClock.millis -reference-> src.p.Clock.Clock.offset"}},
      {"java overloads by what fields, array elements, a variable count's array and library results hold",
       {{"src/p/Texts.java",
         "package p;\npublic final class Texts {\n  static long append(long a, long b) { return a; }\n"
         "  static int append(int a, int b) { return a; }\n  static Object append(Object a, Object b) { return a; }\n"
         "  static long[] append(long[] lhs, long[] rhs) {\n    for (int i = 0; i < lhs.length; i++) append(lhs[i], rhs[i]);\n"
         "    return lhs;\n  }\n  static String show(int[] a) { return null; }\n  static String show(long[] a) { return null; }\n"
         "  static <T> String show(T[] a) { return null; }\n  static String all(int... values) { return show(values); }\n"
         "  static <T> String all(T... values) { return show(values); }\n}\n"},
        {"src/p/Node.java",
         "package p;\nclass Node {\n  final int[] array = new int[1];\n  Integer boxed;\n  String text() { return Texts.show(array); }\n"
         "  void accept(int v) {}\n  void accept(long v) {}\n  void accept(Integer v) {}\n"
         "  void unboxed() { accept(boxed.intValue()); accept(array[0]); }\n}\n"}},
       {"src.p.Texts.Texts.append:6 -call-> src.p.Texts.Texts.append:3", "src.p.Texts.Texts.all:13 -call-> src.p.Texts.Texts.show:10",
        "src.p.Texts.Texts.all:14 -call-> src.p.Texts.Texts.show:12", "src.p.Node.Node.text -call-> src.p.Texts.Texts.show:10",
        "src.p.Node.Node.unboxed -call-> src.p.Node.Node.accept:6"},
       {"src.p.Texts.Texts.append -call-> src.p.Texts.Texts.append:4", "src.p.Texts.Texts.append -call-> src.p.Texts.Texts.append:5",
        "src.p.Texts.Texts.all:13 -call-> src.p.Texts.Texts.show:11", "src.p.Texts.Texts.all:13 -call-> src.p.Texts.Texts.show:12",
        "src.p.Texts.Texts.all:14 -call-> src.p.Texts.Texts.show:10", "src.p.Node.Node.text -call-> src.p.Texts.Texts.show:11",
        "src.p.Node.Node.text -call-> src.p.Texts.Texts.show:12", "src.p.Node.Node.unboxed -call-> src.p.Node.Node.accept:7",
        "src.p.Node.Node.unboxed -call-> src.p.Node.Node.accept:8"}},
      {"java overloads by the platform's own types: what a reader derives from, what its methods return; "
       "a bounded type variable takes what its bound takes; an array is closer than Object",
       {{"src/p/IO.java",
         "package p;\nimport java.io.*;\nimport java.nio.charset.Charset;\npublic class IO {\n"
         "  static void copy(InputStream in, Writer out) {}\n  static void copy(Reader in, Writer out) {}\n"
         "  static void close(Closeable c) {}\n  static void close(Reader r) {}\n  static void close(Object o) {}\n"
         "  static String show(String s, Charset c) { return s; }\n  static String show(String s, String name) { return s; }\n"
         "  static <T extends CharSequence> T check(T chars) { return chars; }\n"
         "  static <T extends java.util.Collection<?>> T check(T items) { return items; }\n"
         "  static void detail(Object value) {}\n  static void detail(Object[] values) {}\n"
         "  static void use(String s, StringWriter w, java.util.List<String> l) {\n"
         "    copy(new StringReader(s), w);\n    close(new InputStreamReader(System.in));\n"
         "    show(s, Charset.defaultCharset());\n    check(s);\n    detail(l.toArray());\n  }\n}\n"}},
       {"src.p.IO.IO.use -call-> src.p.IO.IO.copy:6", "src.p.IO.IO.use -call-> src.p.IO.IO.close:8",
        "src.p.IO.IO.use -call-> src.p.IO.IO.show:10", "src.p.IO.IO.use -call-> src.p.IO.IO.check:12",
        "src.p.IO.IO.use -call-> src.p.IO.IO.detail:15"},
       {"src.p.IO.IO.use -call-> src.p.IO.IO.copy:5", "src.p.IO.IO.use -call-> src.p.IO.IO.close:7",
        "src.p.IO.IO.use -call-> src.p.IO.IO.close:9", "src.p.IO.IO.use -call-> src.p.IO.IO.show:11",
        "src.p.IO.IO.use -call-> src.p.IO.IO.check:13", "src.p.IO.IO.use -call-> src.p.IO.IO.detail:14"}},
      {"java: brackets after a field's, a parameter's or a local's name make its type an array",
       {{"src/p/Buf.java",
         "package p;\nclass Buf {\n  protected byte buf[];\n  int counts[], total;\n"
         "  static byte[] copyOf(byte[] a, int n) { return a; }\n  static <T> T[] copyOf(T[] a, int n) { return a; }\n"
         "  static String first(String[] a) { return a[0]; }\n  static Object first(Object o) { return o; }\n"
         "  byte[] grow(int n) { return copyOf(buf, n); }\n  static Object main(String args[]) { return first(args); }\n"
         "  Object local() {\n    String names[] = {\"a\"};\n    return first(names);\n  }\n}\n"}},
       {"src.p.Buf.Buf.grow -call-> src.p.Buf.Buf.copyOf:5", "src.p.Buf.Buf.main -call-> src.p.Buf.Buf.first:7",
        "src.p.Buf.Buf.local -call-> src.p.Buf.Buf.first:7"},
       {"src.p.Buf.Buf.grow -call-> src.p.Buf.Buf.copyOf:6", "src.p.Buf.Buf.main -call-> src.p.Buf.Buf.first:8",
        "src.p.Buf.Buf.local -call-> src.p.Buf.Buf.first:8"}},
      {"java: a class's name reaches no static its interface declares (EnumSet.of is not Set.of), an "
       "interface's name its ancestors' defaults; an enum constant is an Enum",
       {{"src/p/Set.java",
         "package p;\npublic interface Set<E> {\n  static <E> Set<E> of(E e1) { return null; }\n"
         "  static <E> Set<E> of(E... es) { return null; }\n  default int size() { return 0; }\n}\n"},
        {"src/p/Sized.java", "package p;\npublic interface Sized<E> extends Set<E> {}\n"},
        {"src/p/Counted.java",
         "package p;\npublic interface Counted<E> extends Sized<E> {\n  default int count() { return Sized.super.size(); }\n}\n"},
        {"src/p/EnumSet.java",
         "package p;\npublic abstract class EnumSet<E extends Enum<E>> implements Set<E> {\n"
         "  public static <E extends Enum<E>> EnumSet<E> of(E e) { return null; }\n"
         "  public static <E extends Enum<E>> EnumSet<E> of(E first, E... rest) { return null; }\n}\n"},
        {"src/p/Use.java",
         "package p;\nclass Use {\n  enum Prim { A }\n  static Object make() { return EnumSet.of(Prim.A); }\n"
         "  static Object plain() { return Set.of(Prim.A); }\n}\n"}},
       {"src.p.Use.Use.make -call-> src.p.EnumSet.EnumSet.of:3", "src.p.Use.Use.plain -call-> src.p.Set.Set.of:3",
        "src.p.Counted.Counted.count -call-> src.p.Set.Set.size"},
       {"src.p.Use.Use.make -call-> src.p.EnumSet.EnumSet.of:4", "src.p.Use.Use.make -call-> src.p.Set.Set.of:3",
        "src.p.Use.Use.make -call-> src.p.Set.Set.of:4"}},
      {"java: a setter returning the builder's self type returns the subclass it is called on",
       {{"src/p/Origin.java",
         "package p;\npublic abstract class Origin<T, B extends Origin<T, B>> {\n"
         "  public B setFile(String file) { return null; }\n  public abstract T get();\n}\n"},
        {"src/p/Tailer.java",
         "package p;\npublic class Tailer {\n  public static Builder builder() { return new Builder(); }\n"
         "  public static class Builder extends Origin<Tailer, Builder> {\n"
         "    public Builder setReOpen(boolean reOpen) { return this; }\n    public Tailer get() { return new Tailer(); }\n"
         "  }\n  void run() {}\n  static void make() { builder().setFile(\"f\").setReOpen(true).get().run(); }\n}\n"}},
       {"src.p.Tailer.Tailer.make -call-> src.p.Origin.Origin.setFile",
        "src.p.Tailer.Tailer.make -call-> src.p.Tailer.Tailer.Builder.setReOpen",
        "src.p.Tailer.Tailer.make -call-> src.p.Tailer.Tailer.Builder.get", "src.p.Tailer.Tailer.make -call-> src.p.Tailer.Tailer.run"},
       {"src.p.Tailer.Tailer.make -call-> src.p.Origin.Origin.get"}},
      {"java: a field and a method of one name are two members: a name read is the field, a call the method; "
       "names read anywhere are uses, a constant's initializer too",
       {{"src/p/Tailer.java",
         "package p;\npublic class Tailer {\n  static final int BASE = 4;\n  static final int LIMIT = BASE * 2;\n"
         "  private boolean reOpen;\n  public boolean reOpen() {\n    return reOpen;\n  }\n"
         "  boolean other() {\n    return reOpen() && reOpen && LIMIT > 1;\n  }\n}\n"}},
       {"src.p.Tailer.Tailer.reOpen:6 -reference-> src.p.Tailer.Tailer.reOpen:5",
        "src.p.Tailer.Tailer.other:9 -call-> src.p.Tailer.Tailer.reOpen:6",
        "src.p.Tailer.Tailer.other:9 -reference-> src.p.Tailer.Tailer.reOpen:5",
        "src.p.Tailer.Tailer.other -reference-> src.p.Tailer.Tailer.LIMIT",
        "src.p.Tailer.Tailer -reference-> src.p.Tailer.Tailer.BASE"},
       {"src.p.Tailer.Tailer.other:9 -reference-> src.p.Tailer.Tailer.reOpen:6",
        "src.p.Tailer.Tailer.other:9 -call-> src.p.Tailer.Tailer.reOpen:5"}},
      {"java: each overload's local class is its own, and its members are",
       {{"src/p/Ops.java",
         "package p;\nclass Ops {\n  static Object make(int seed) {\n    class Sink {\n      void take(Sink o) { o.done(); }\n"
         "      void done() {}\n    }\n    return new Sink();\n  }\n  static Object make(long seed) {\n    class Sink {\n"
         "      void take(Sink o) { o.done(); }\n      void done() {}\n    }\n    return new Sink();\n  }\n}\n"}},
       {"src.p.Ops.Ops.make:3 -call-> src.p.Ops.Ops.make.Sink:4", "src.p.Ops.Ops.make:10 -call-> src.p.Ops.Ops.make.Sink:11",
        "src.p.Ops.Ops.make.Sink.take:5 -call-> src.p.Ops.Ops.make.Sink.done:6",
        "src.p.Ops.Ops.make.Sink.take:12 -call-> src.p.Ops.Ops.make.Sink.done:13"},
       {"src.p.Ops.Ops.make:3 -call-> src.p.Ops.Ops.make.Sink:11", "src.p.Ops.Ops.make:10 -call-> src.p.Ops.Ops.make.Sink:4",
        "src.p.Ops.Ops.make.Sink.take:5 -call-> src.p.Ops.Ops.make.Sink.done:13",
        "src.p.Ops.Ops.make.Sink.take:12 -call-> src.p.Ops.Ops.make.Sink.done:6"}},
      {"java: a name declared in two blocks, loops or catches is of each one's type where it is seen",
       {{"src/p/Week.java",
         "package p;\nclass Week {\n  int dow(Object t) { return 0; }\n  int dow(int iso) { return iso; }\n"
         "  int resolve(boolean weeks) {\n    if (weeks) {\n      long iso = 3L;\n      return 0;\n    }\n"
         "    int iso = 2;\n    return dow(iso);\n  }\n"
         "  void each(java.util.List<A> as, java.util.List<B> bs) {\n    for (A x : as) { x.run(); }\n"
         "    for (B x : bs) { x.run(); }\n  }\n"
         "  void fail() {\n    try { new A().run(); } catch (AErr e) { e.run(); } catch (BErr e) { e.run(); }\n  }\n}\n"
         "class A { void run() {} }\nclass B { void run() {} }\n"
         "class AErr extends Exception { void run() {} }\nclass BErr extends Exception { void run() {} }\n"}},
       {"src.p.Week.Week.resolve -call-> src.p.Week.Week.dow:4", "src.p.Week.Week.each -call-> src.p.Week.A.run",
        "src.p.Week.Week.each -call-> src.p.Week.B.run", "src.p.Week.Week.fail -call-> src.p.Week.AErr.run",
        "src.p.Week.Week.fail -call-> src.p.Week.BErr.run"},
       {"src.p.Week.Week.resolve -call-> src.p.Week.Week.dow:3"}},
  });
}

// Each C# name starts with the file name, then the namespace, then the type, as in
// "App.Shop.App.Controller". This makes namespace resolution visible in every edge: a namespace
// named the same in another file, such as Elsewhere or a global Internal, must lose to the one the
// using statements actually open.
TEST_F(LinkResolution, CSharpNamespacesOverloadsAndExtensions) {
  // Store() : this(8) reaches the int constructor Store:5, and BigStore's base(64) reaches it too.
  // _store.Count() links to the extension method in StoreExtensions, because using Shop.Services
  // opens Extensions.cs as well as Store.cs. Elsewhere.Store.Count never matches. A using placed
  // inside namespace Shop looks for Internal as Shop.Internal first, then outward, so Helper.Twice
  // reaches Helper.cs and not Global.cs. An ISeq<int> local picks Of(ISeq<int>) :7. The lambda (v,
  // i) => v takes two parameters, so it picks the Func overload Each:11.
  run_cases({
      {"csharp: using opens block and file-scoped namespaces; overloads, extensions, fields, base(...)/this(...)",
       {{"Store.cs",
         "namespace Shop.Services;\n\npublic class Store\n{\n    public Store(int size) {}\n    public Store() : this(8) {}\n"
         "    public int Find(int id) => id;\n    public int Find(string name) => 0;\n}\n"},
        {"Extensions.cs",
         "namespace Shop.Services\n{\n    public static class StoreExtensions\n    {\n"
         "        public static int Count(this Store store) => 0;\n    }\n}\n"},
        {"Other.cs",
         "namespace Elsewhere\n{\n    public class Store\n    {\n        public int Find(int id) => id;\n"
         "        public int Count() => 0;\n    }\n}\n"},
        {"App.cs",
         "using Shop.Services;\n\nnamespace Shop.App\n{\n    public class BigStore : Store\n    {\n"
         "        public BigStore() : base(64) {}\n    }\n    public class Controller\n    {\n"
         "        private readonly Store _store = new Store();\n"
         "        public int Get(int id) => _store.Find(id) + _store.Count();\n"
         "        public int Named(string name) => _store.Find(name);\n    }\n}\n"}},
       {"App -import-> Store.Shop.Services", "App -import-> Extensions.Shop.Services",
        "App.Shop.App.BigStore -type-> Store.Store", "App.Shop.App.BigStore.BigStore -call-> Store.Store.Store:5",
        "Store.Store.Store -call-> Store.Store.Store:5", "App.Shop.App.Controller.Get -call-> Store.Store.Find:7",
        "App.Shop.App.Controller.Named -call-> Store.Store.Find:8",
        "App.Shop.App.Controller.Get -call-> Extensions.Shop.Services.StoreExtensions.Count",
        "App.Shop.App.Controller.Get -reference-> App.Shop.App.Controller._store"},
       {"App -import-> Other.Elsewhere", "App.Shop.App.BigStore -type-> Other.Elsewhere.Store",
        "App.Shop.App.Controller.Get -call-> Store.Store.Find:8", "App.Shop.App.Controller.Named -call-> Store.Store.Find:7",
        "App.Shop.App.Controller.Get -call-> Other.Elsewhere.Store.Find",
        "App.Shop.App.Controller.Get -call-> Other.Elsewhere.Store.Count"}},
      {"csharp: namespaces nested in blocks are opened by their whole name",
       {{"Web.cs",
         "namespace Shop\n{\n    namespace Controllers\n    {\n        public class OrdersController\n        {\n"
         "            public int Get(int id) => id;\n        }\n    }\n    public class Home {}\n}\n"},
        {"Other.cs", "namespace Controllers\n{\n    public class OrdersController\n    {\n"
                     "        public int Get(int id) => id;\n    }\n}\n"},
        {"Tests.cs",
         "using Shop.Controllers;\n\nnamespace Tests\n{\n    public class OrdersControllerTests\n    {\n"
         "        public void GetsOne() => new OrdersController().Get(1);\n    }\n}\n"}},
       {"Tests -import-> Web.Shop.Controllers", "Tests.Tests.OrdersControllerTests.GetsOne -call-> Web.Shop.Controllers.OrdersController",
        "Tests.Tests.OrdersControllerTests.GetsOne -call-> Web.Shop.Controllers.OrdersController.Get"},
       {"Tests -import-> Web.Shop", "Tests -import-> Other.Controllers",
        "Tests.Tests.OrdersControllerTests.GetsOne -call-> Other.Controllers.OrdersController.Get"}},
      {"csharp: a using inside a namespace names a namespace from there outward",
       {{"Helper.cs",
         "namespace Shop.Internal\n{\n    public static class Helper\n    {\n        public static int Twice(int x) => x;\n"
         "        public static int Count(this Order o) => 0;\n    }\n}\n"},
        {"Global.cs", "namespace Internal\n{\n    public static class Helper\n    {\n        public static int Twice(int x) => x;\n"
                      "    }\n}\n"},
        {"Order.cs", "namespace Shop\n{\n    public class Order {}\n}\n"},
        {"Use.cs",
         "namespace Shop\n{\n    using Internal;\n    public class User\n    {\n"
         "        public int Run(System.Collections.Generic.List<Order> orders)\n        {\n"
         "            orders.ForEach(o => o.Count());\n            return Helper.Twice(1);\n        }\n    }\n}\n"},
        {"Flat.cs", "namespace Shop;\nusing Internal;\npublic class Flat\n{\n    public int Run() => Helper.Twice(2);\n}\n"}},
       {"Use.Shop -import-> Helper.Shop.Internal", "Use.Shop.User.Run -call-> Helper.Shop.Internal.Helper.Twice",
        "Use.Shop.User.Run -call-> Helper.Shop.Internal.Helper.Count", "Flat.Flat.Run -call-> Helper.Shop.Internal.Helper.Twice"},
       {"Use.Shop -import-> Global.Internal", "Use.Shop.User.Run -call-> Global.Internal.Helper.Twice",
        "Flat.Flat.Run -call-> Global.Internal.Helper.Twice"}},
      {"csharp: overloads told apart by the type arguments of a parameter's type, and by a lambda's parameters",
       {{"Max.cs",
         "using System;\nnamespace Q\n{\n    public interface ISeq<T> {}\n    public static class Max\n    {\n"
         "        public static int Of(ISeq<int> s) => 0;\n        public static long Of(ISeq<long> s) => 0;\n"
         "        public static T Of<T>(ISeq<T> s) => default;\n"
         "        public static void Each<T>(ISeq<T> s, Action<T> f) {}\n"
         "        public static void Each<T>(ISeq<T> s, Func<T, int, T> f) {}\n"
         "        public static void Run(Action a) {}\n        public static void Run<T>(Action<T> a) {}\n    }\n}\n"},
        {"User.cs",
         "using System;\nnamespace Q\n{\n    public class User\n    {\n"
         "        public long Longs(ISeq<long> s) => Max.Of(s);\n"
         "        public int Ints(ISeq<int> s)\n        {\n            ISeq<int> local = s;\n            return Max.Of(local);\n        }\n"
         "        public T Any<T>(ISeq<T> s) => Max.Of(s);\n"
         "        public void Visit(ISeq<int> s, Action<int> f) => Max.Each(s, f);\n"
         "        public void Fold(ISeq<int> s, Func<int, int, int> f) => Max.Each(s, f);\n"
         "        public void Folds(ISeq<int> s) => Max.Each(s, (v, i) => v);\n"
         "        public void Fires() => Max.Run(() => { });\n        public void FiresWith() => Max.Run<int>(x => { });\n"
         "    }\n}\n"}},
       {"User.Q.User.Longs -call-> Max.Q.Max.Of:8", "User.Q.User.Ints -call-> Max.Q.Max.Of:7",
        "User.Q.User.Any -call-> Max.Q.Max.Of:9", "User.Q.User.Visit -call-> Max.Q.Max.Each:10",
        "User.Q.User.Fold -call-> Max.Q.Max.Each:11", "User.Q.User.Folds -call-> Max.Q.Max.Each:11",
        "User.Q.User.Fires -call-> Max.Q.Max.Run:12", "User.Q.User.FiresWith -call-> Max.Q.Max.Run:13"},
       {"User.Q.User.Longs -call-> Max.Q.Max.Of:7", "User.Q.User.Longs -call-> Max.Q.Max.Of:9",
        "User.Q.User.Ints -call-> Max.Q.Max.Of:8", "User.Q.User.Ints -call-> Max.Q.Max.Of:9",
        "User.Q.User.Any -call-> Max.Q.Max.Of:7", "User.Q.User.Any -call-> Max.Q.Max.Of:8",
        "User.Q.User.Visit -call-> Max.Q.Max.Each:11", "User.Q.User.Fold -call-> Max.Q.Max.Each:10",
        "User.Q.User.Folds -call-> Max.Q.Max.Each:10", "User.Q.User.Fires -call-> Max.Q.Max.Run:13",
        "User.Q.User.FiresWith -call-> Max.Q.Max.Run:12"}},
  });
}

// C# receivers through the types the code states, each beside a namesake
// in another class that only the stated type tells apart.
TEST_F(LinkResolution, CSharpReceiversThroughStatedTypes) {
  // Other declares a member named the same as each method the cases call: Reset, Add, Ship,
  // MoveNext, Count, GetAwaiter and Run. A link made by name alone would therefore land on
  // Elsewhere.Other, and only the type the code states can choose the right class. The same pair
  // is passed as the first file of two cases.
  const std::pair<std::string, std::string> namesakes{
      "Other.cs",
      "namespace Elsewhere\n{\n    public class Other\n    {\n        public void Reset() {}\n        public void Add() {}\n"
      "        public void Ship() {}\n        public bool MoveNext() => true;\n        public int Count() => 0;\n"
      "        public void GetAwaiter() {}\n        public void Run() {}\n    }\n}\n"};
  // A generic type carries a backtick and its count of type parameters: Job<T> is "Job`1" while
  // the plain Job has no suffix, so one.GetAwaiter() on Job<T1> and two.GetAwaiter() on Job reach
  // different members. o.Lines.Add(null) calls the library List's Add and links to nothing, even
  // though Line has an Add. In x => x.Add(), the lambda's x is an element of IList<Line>. A class
  // header split by #if / #endif must still parse, so JValue.Parse is found and JArray.Parse is
  // not taken.
  run_cases({
      {"fields and properties of generic types, what calls return, foreach, queries and delegates",
       {namesakes,
        {"Shop.cs",
         "using System;\nusing System.Collections.Generic;\nusing System.Linq;\n\nnamespace Shop\n{\n"
         "    public interface IEnumer<T>\n    {\n        bool MoveNext();\n    }\n"
         "    public interface ISource<T>\n    {\n        IEnumer<T> GetEnumer(int token);\n    }\n"
         "    public class Line\n    {\n        public void Add() {}\n        public int Count() => 0;\n    }\n"
         "    public class Order\n    {\n        public Line First { get; set; }\n"
         "        public List<Line> Lines = new List<Line>();\n        public IList<Line> Kept { get; } = null;\n"
         "        public void Ship() {}\n    }\n"
         "    public static class OrderExtensions\n    {\n        public static void Run(this Order order) {}\n    }\n"
         "    public struct Core<T>\n    {\n        public void Reset() {}\n    }\n"
         "    public class Holder<T>\n    {\n        Core<T> core;\n        ISource<T> source;\n"
         "        public void Fields()\n        {\n            core.Reset();\n            var e = source.GetEnumer(1);\n"
         "            e.MoveNext();\n        }\n"
         "        public void Chain(Order o) { o.First.Add(); }\n"
         "        public void Loop(Order o) { foreach (var l in o.Lines) { l.Count(); } }\n"
         "        public void Query(Order o, List<Order> all)\n        {\n            o.Kept.Select(x => x.Add());\n"
         "            all.ForEach(a => a.Run());\n        }\n"
         "        public void Library(Order o) { o.Lines.Add(null); o.Lines.Count(); }\n"
         "        public void Delegate(Order o) { Apply(o, z => z.Ship()); }\n"
         "        void Apply(Order o, Action<Order> a) {}\n    }\n}\n"}},
       {"Shop.Shop.Holder.Fields -call-> Shop.Shop.Core.Reset", "Shop.Shop.Holder.Fields -call-> Shop.Shop.IEnumer.MoveNext",
        "Shop.Shop.Holder.Chain -call-> Shop.Shop.Line.Add", "Shop.Shop.Holder.Loop -call-> Shop.Shop.Line.Count",
        "Shop.Shop.Holder.Query -call-> Shop.Shop.Line.Add",
        "Shop.Shop.Holder.Query -call-> Shop.Shop.OrderExtensions.Run",
        "Shop.Shop.Holder.Delegate -call-> Shop.Shop.Order.Ship"},
       {"Shop.Shop.Holder.Fields -call-> Other.Elsewhere.Other.Reset",
        "Shop.Shop.Holder.Fields -call-> Other.Elsewhere.Other.MoveNext",
        "Shop.Shop.Holder.Library -call-> Shop.Shop.Line.Add", "Shop.Shop.Holder.Library -call-> Shop.Shop.Line.Count",
        "Shop.Shop.Holder.Delegate -call-> Other.Elsewhere.Other.Ship"}},
      {"generic types of one name and different arity, also nested in one class, and partial classes",
       {namesakes,
        {"Task.cs",
         "namespace Tasks\n{\n    public partial struct Job\n    {\n        public Awaiter GetAwaiter() => default;\n"
         "        public struct Awaiter\n        {\n            public void Done() {}\n        }\n    }\n"
         "    public struct Job<T>\n    {\n        public Awaiter GetAwaiter() => default;\n"
         "        public struct Awaiter\n        {\n            public void Done() {}\n            public void Later() {}\n"
         "        }\n    }\n"
         "    class Outer\n    {\n        public void Go() => new Inner().Run();\n"
         "        class Inner\n        {\n            public void Run() {}\n        }\n    }\n"
         "    class Outer<T>\n    {\n        public void Go() => new Inner().Run();\n"
         "        class Inner\n        {\n            public void Run() {}\n        }\n    }\n"
         "    static class Ext\n    {\n        class Subj<T, U>\n        {\n            public Subj(int a) {}\n        }\n"
         "        class Subj<T> : Subj<T, T>\n        {\n            public Subj(int a) : base(a) {}\n        }\n"
         "        public static void Make() => new Subj<int>(1);\n    }\n"
         "    partial class Parts\n    {\n        Job<int>.Awaiter waiting;\n    }\n}\n"},
        {"Use.cs",
         "namespace Tasks\n{\n    public partial struct Job\n    {\n"
         "        public static void All<T1>(Job<T1> one, Job two)\n        {\n"
         "            var a = one.GetAwaiter();\n            a.Later();\n            two.GetAwaiter();\n        }\n    }\n"
         "    partial class Parts\n    {\n        IObs<int> observer;\n        void Wait()\n        {\n            waiting.Later();\n"
         "            observer.Err();\n        }\n    }\n}\n"},
        {"Obs.cs", "namespace Tasks\n{\n    public interface IObs<T>\n    {\n        void Err();\n    }\n}\n"},
        {"Obs2.cs", "namespace Tasks\n{\n    public interface IObs<T, R>\n    {\n        R Err();\n    }\n}\n"}},
       {"Use.Tasks.Job.All -call-> Task.Tasks.Job`1.GetAwaiter", "Use.Tasks.Job.All -call-> Task.Tasks.Job`1.Awaiter.Later",
        "Use.Tasks.Job.All -call-> Task.Tasks.Job.GetAwaiter", "Task.Tasks.Outer.Go -call-> Task.Tasks.Outer.Inner.Run",
        "Task.Tasks.Outer`1.Go -call-> Task.Tasks.Outer`1.Inner.Run", "Use.Tasks.Parts.Wait -call-> Task.Tasks.Job`1.Awaiter.Later",
        "Use.Tasks.Parts.Wait -call-> Obs.Tasks.IObs.Err", "Task.Tasks.Ext.Make -call-> Task.Tasks.Ext.Subj`1.Subj"},
       {"Task.Tasks.Outer.Go -call-> Task.Tasks.Outer`1.Inner.Run", "Task.Tasks.Outer`1.Go -call-> Task.Tasks.Outer.Inner.Run",
        "Use.Tasks.Job.All -call-> Other.Elsewhere.Other.GetAwaiter", "Use.Tasks.Parts.Wait -call-> Obs2.Tasks.IObs.Err",
        "Task.Tasks.Ext.Make -call-> Task.Tasks.Ext.Subj.Subj"}},
      {"a member named like its type, names that are keywords elsewhere, nullable values, elements by index, "
       "and conditional directives inside a class header",
       {{"Meta.cs",
         "namespace Meta\n{\n    public enum Table { Module, Property }\n    public struct MDToken\n    {\n"
         "        public MDToken(Table table, uint rid) {}\n        public static uint ToRID(uint token) => token;\n    }\n"
         "    public sealed class GuidHeap\n    {\n        public uint Add(System.Guid? guid) => 0;\n    }\n"
         "    public class MethodDef\n    {\n        public void Go() {}\n    }\n"
         "    public class Row\n    {\n        public void Read() {}\n    }\n"
         "    public class Decoy\n    {\n        public void Go() {}\n        public void Read() {}\n"
         "        public uint Add(System.Guid? guid) => 0;\n        public static uint ToRID(uint token) => token;\n"
         "        public Decoy(Table table, uint rid) {}\n    }\n"
         "    public abstract class MetaData\n    {\n        readonly GuidHeap guidHeap = null;\n"
         "        public GuidHeap GuidHeap => guidHeap;\n        public MDToken MDToken => new MDToken(Table.Property, 1u);\n"
         "        readonly System.Collections.Generic.List<Row> rows = null;\n"
         "        public uint Run(uint token, MethodDef method, System.Guid? id)\n        {\n"
         "            guidHeap.Add(id);\n            method.Go();\n            rows[0].Read();\n"
         "            return MDToken.ToRID(token);\n        }\n    }\n"
         "    public class Writer\n    {\n        public void Write(int value) {}\n        public void Write(long value) {}\n"
         "        public void Write(int? value) { Write(value.Value); }\n        public void Write(long? value) { Write(value.Value); }\n"
         "        public void Write(object value) {}\n        public void Pass(int? value) { Write(value); }\n    }\n}\n"},
        {"Sig.cs",
         "namespace Meta\n{\n    public class TypeSig {}\n    public static class SigExtensions\n    {\n"
         "        public static TypeSig Strip(this TypeSig sig) => sig;\n    }\n    public class TypeSpec\n    {\n"
         "        public TypeSig TypeSig => null;\n        public TypeSig Plain() => TypeSig.Strip();\n    }\n}\n"},
        {"Json.cs",
         "namespace Json\n{\n    public class JToken {}\n    public class JValue : JToken\n#if !PORTABLE\n"
         "        , System.IConvertible\n#endif\n    {\n        public static JValue Parse(string json) => null;\n    }\n"
         "    public class JArray\n    {\n        public static JArray Parse(string json) => null;\n    }\n"
         "    public class Use\n    {\n        public void Run() { JValue.Parse(\"1\"); }\n    }\n}\n"}},
       {"Meta.Meta.MetaData.Run -call-> Meta.Meta.GuidHeap.Add", "Meta.Meta.MetaData.Run -call-> Meta.Meta.MethodDef.Go",
        "Meta.Meta.MetaData.Run -call-> Meta.Meta.Row.Read", "Meta.Meta.MetaData.Run -call-> Meta.Meta.MDToken.ToRID",
        "Meta.Meta.MetaData -call-> Meta.Meta.MDToken.MDToken", "Meta.Meta.Writer.Write:47 -call-> Meta.Meta.Writer.Write:45",
        "Meta.Meta.Writer.Write:48 -call-> Meta.Meta.Writer.Write:46", "Meta.Meta.Writer.Pass -call-> Meta.Meta.Writer.Write:47",
        "Sig.Meta.TypeSpec.Plain -call-> Sig.Meta.SigExtensions.Strip", "Json.Json.Use.Run -call-> Json.Json.JValue.Parse"},
       {"Meta.Meta.MetaData.Run -call-> Meta.Meta.Decoy.Go", "Meta.Meta.MetaData.Run -call-> Meta.Meta.Decoy.Read",
        "Meta.Meta.MetaData.Run -call-> Meta.Meta.Decoy.Add", "Meta.Meta.MetaData.Run -call-> Meta.Meta.Decoy.ToRID",
        "Meta.Meta.MetaData -call-> Meta.Meta.Decoy.Decoy", "Meta.Meta.Writer.Write:47 -call-> Meta.Meta.Writer.Write:49",
        "Meta.Meta.Writer.Write:47 -call-> Meta.Meta.Writer.Write:46", "Meta.Meta.Writer.Write:47 -call-> Meta.Meta.Writer.Write:47",
        "Meta.Meta.Writer.Pass -call-> Meta.Meta.Writer.Write:45", "Json.Json.Use.Run -call-> Json.Json.JArray.Parse"}},
  });
}

// C# calls as the compiler picks them: which declarations a call can name at
// all, arguments typed as their declarations state them, and the code of
// conditional branches the default build leaves out.
TEST_F(LinkResolution, CSharpCallsAsTheCompilerPicksThem) {
  // new Settings() reaches the public constructor :6, never the static one :5. A bare Run() inside
  // Bag reaches its public Run :12, not the explicit IRun.Run :11. b.Values() with no type
  // argument cannot infer Box.Values<T>, so the extension Seqs.Values wins. By the expected edges,
  // the DEBUG branch counts as built, while NETFX_CORE, THREAD_SAFE and #else code is left out.
  // Enter(string) in #else is therefore no callee of Other, while Locked's call, which sits inside
  // #if THREAD_SAFE, still reaches Enter:12.
  run_cases({
      {"a static constructor runs on no call, an explicit interface implementation is no bare name, and type "
       "arguments written or inferred choose among generic and plain methods",
       {{"Calls.cs",
         "namespace N\n{\n    public class Settings\n    {\n        static Settings() {}\n"
         "        public Settings() {}\n    }\n    public interface IRun { void Run(); }\n"
         "    public class Bag : IRun\n    {\n        void IRun.Run() {}\n        public void Run() {}\n"
         "        public void Go() { Run(); }\n    }\n    public static class Convert\n    {\n"
         "        public static object Read(string json) => null;\n"
         "        public static T Read<T>(string json) => default;\n    }\n    public static class Seqs\n"
         "    {\n        public static int Values(this Box b) => 0;\n    }\n    public class Box\n    {\n"
         "        public T Values<T>() => default;\n    }\n    public class User\n    {\n"
         "        public void New() { var s = new Settings(); }\n"
         "        public void Typed() { Convert.Read<Box>(\"x\"); }\n"
         "        public void Plain() { Convert.Read(\"x\"); }\n"
         "        public void Inferred(Box b) { b.Values(); }\n    }\n}\n"}},
       {"Calls.N.User.New -call-> Calls.N.Settings.Settings:6", "Calls.N.Bag.Go -call-> Calls.N.Bag.Run:12",
        "Calls.N.User.Typed -call-> Calls.N.Convert.Read:18", "Calls.N.User.Plain -call-> Calls.N.Convert.Read:17",
        "Calls.N.User.Inferred -call-> Calls.N.Seqs.Values"},
       {"Calls.N.User.New -call-> Calls.N.Settings.Settings:5", "Calls.N.Bag.Go -call-> Calls.N.Bag.Run:11",
        "Calls.N.User.Typed -call-> Calls.N.Convert.Read:17", "Calls.N.User.Plain -call-> Calls.N.Convert.Read:18",
        "Calls.N.User.Inferred -call-> Calls.N.Box.Values"}},
      {"arguments of predefined and nullable types, `this`, a member named Type, a collection's elements and "
       "`out` choose one overload",
       {{"Args.cs",
         "using System.Collections.Generic;\nnamespace N\n{\n    public interface IReader\n    {\n"
         "        long ReadInt64();\n    }\n    public class Sig\n    {\n"
         "        public void Pass(Sink s) { s.Take(this); }\n    }\n"
         "    public class FieldSig { public Sig Type { get; set; } }\n    public class Arg {}\n"
         "    public class Attr { public IList<Arg> Args { get; } }\n    public class Sink\n    {\n"
         "        public void Take(int v) {}\n        public void Take(long v) {}\n"
         "        public void Take(uint? v) {}\n        public void Take(ulong? v) {}\n"
         "        public void Take(object v) {}\n        public void Take(System.Type t) {}\n"
         "        public void Take(Sig s) {}\n        public void Take(IList<Arg> list) {}\n"
         "        public void Take(IList<Sig> list) {}\n"
         "        public bool Find(int key, out Sig found) { found = null; return false; }\n"
         "        public bool Find(int key, Sig fallback) => false;\n    }\n    public class User\n"
         "    {\n        IReader reader;\n        Sink sink;\n        uint? stamp;\n"
         "        public void Long() { sink.Take(reader.ReadInt64()); }\n"
         "        public void Nullable() { sink.Take(stamp); }\n"
         "        public void Cast() { sink.Take((ulong?)null); }\n"
         "        public void Named(FieldSig f) { sink.Take(f.Type); }\n"
         "        public void Elements(Attr a) { sink.Take(a.Args); }\n"
         "        public void Out() { Sig s; sink.Find(1, out s); }\n"
         "        public void Value() { sink.Find(1, null); }\n    }\n}\n"}},
       {"Args.N.Sig.Pass -call-> Args.N.Sink.Take:23", "Args.N.User.Long -call-> Args.N.Sink.Take:18",
        "Args.N.User.Nullable -call-> Args.N.Sink.Take:19", "Args.N.User.Cast -call-> Args.N.Sink.Take:20",
        "Args.N.User.Named -call-> Args.N.Sink.Take:23", "Args.N.User.Elements -call-> Args.N.Sink.Take:24",
        "Args.N.User.Out -call-> Args.N.Sink.Find:26", "Args.N.User.Value -call-> Args.N.Sink.Find:27"},
       {"Args.N.Sig.Pass -call-> Args.N.Sink.Take:21", "Args.N.User.Long -call-> Args.N.Sink.Take:17",
        "Args.N.User.Nullable -call-> Args.N.Sink.Take:20", "Args.N.User.Cast -call-> Args.N.Sink.Take:19",
        "Args.N.User.Named -call-> Args.N.Sink.Take:22", "Args.N.User.Elements -call-> Args.N.Sink.Take:25",
        "Args.N.User.Out -call-> Args.N.Sink.Find:27", "Args.N.User.Value -call-> Args.N.Sink.Find:26"}},
      {"a `params` array takes an argument whole only where it is shown to be an array",
       {{"Params.cs",
         "namespace N\n{\n    public class Item { public object Value; }\n    public class Prop\n    {\n"
         "        public Prop(string name, object content) {}\n"
         "        public Prop(string name, params object[] content) {}\n    }\n    public static class Fmt\n"
         "    {\n        static string F(string f, object a) => f;\n"
         "        static string F(string f, params object[] a) => f;\n"
         "        public static string One(string f, object a) => F(f, new[] { a });\n"
         "        public static string All(string f, params object[] args) => F(f, args);\n"
         "        public static string Value(string f, Item i) => F(f, i.Value);\n"
         "        static int G<T>(int capacity) => 0;\n        static int G<T>(params T[] items) => 0;\n"
         "        public static int Many(params Item[] items) => G<Item>(items);\n"
         "        public static string Listed(string f, List<object> xs) => F(f, xs.ToArray());\n    }\n"
         "    public class User\n    {\n        public void Make(Item i) { new Prop(\"x\", i.Unknown); }\n    }\n}\n"}},
       {"Params.N.User.Make -call-> Params.N.Prop.Prop:6", "Params.N.Fmt.One -call-> Params.N.Fmt.F:12",
        "Params.N.Fmt.All -call-> Params.N.Fmt.F:12", "Params.N.Fmt.Value -call-> Params.N.Fmt.F:11",
        "Params.N.Fmt.Many -call-> Params.N.Fmt.G:17", "Params.N.Fmt.Listed -call-> Params.N.Fmt.F:12"},
       {"Params.N.User.Make -call-> Params.N.Prop.Prop:7", "Params.N.Fmt.One -call-> Params.N.Fmt.F:11",
        "Params.N.Fmt.All -call-> Params.N.Fmt.F:11", "Params.N.Fmt.Value -call-> Params.N.Fmt.F:12",
        "Params.N.Fmt.Many -call-> Params.N.Fmt.G:16", "Params.N.Fmt.Listed -call-> Params.N.Fmt.F:11"}},
      {"declarations of branches the default build leaves out are callees only of code there",
       {{"Build.cs",
         "namespace N\n{\n#if NETFX_CORE\n    public static class Console\n    {\n"
         "        public static void WriteLine(string s) {}\n    }\n#endif\n    public class Lock\n"
         "    {\n#if THREAD_SAFE\n        public void Enter() {}\n#elif DEBUG\n"
         "        public void Enter(int debug) {}\n#else\n        public void Enter(string other) {}\n"
         "#endif\n    }\n    public class User\n    {\n        Lock l;\n"
         "        public void Log() { Console.WriteLine(\"x\"); }\n"
         "        public void Debug() { l.Enter(1); }\n        public void Other() { l.Enter(\"x\"); }\n"
         "        public void Locked()\n        {\n#if THREAD_SAFE\n            l.Enter();\n#endif\n"
         "        }\n    }\n}\n"}},
       {"Build.N.User.Debug -call-> Build.N.Lock.Enter:14", "Build.N.User.Locked -call-> Build.N.Lock.Enter:12"},
       {"Build.N.User.Log -call-> Build.N.Console.WriteLine", "Build.N.User.Other -call-> Build.N.Lock.Enter:16",
        "Build.N.User.Debug -call-> Build.N.Lock.Enter:12"}},
  });
}

// C#'s imports for a whole project: `global using` in any file of it and the
// project file's `<Using>` items reach its every file, and no file of another
// project; without a project file the tree is one project.
TEST_F(LinkResolution, CSharpImportsOfAWholeProject) {
  // Tools.cs and Alt.cs both declare Tool and Calc, so an edge to the right one shows which import
  // reached the caller. Only the Alt file has Helper, which the cases reach through the alias H.
  const std::vector<std::pair<std::string, std::string>> libraries{
      {"lib/Tools.cs",
       "namespace Lib\n{\n    public static class Tool { public static void Run() {} }\n}\n"
       "namespace Lib.Math\n{\n    public static class Calc { public static void Fix() {} }\n}\n"},
      {"lib/Alt.cs",
       "namespace Alt\n{\n    public static class Tool { public static void Run() {} }\n"
       "    public static class Calc { public static void Fix() {} }\n"
       "    public class Helper { public static void Help() {} }\n}\n"}};
  // Takes the case's own files by value and returns them with both library files appended, so
  // every case gets its own full tree without changing libraries.
  const auto with_libraries = [&](std::vector<std::pair<std::string, std::string>> files) {
    files.insert(files.end(), libraries.begin(), libraries.end());
    return files;
  };
  // The body lacks the namespace's opening lines: each case prefixes "namespace X\n{\n". Its three
  // calls each need a different import. Tool.Run needs a plain using of Lib, bare Fix() needs a
  // static using of Lib.Math.Calc, and H.Help needs an alias.
  const std::string user = "    class User\n    {\n        void Go()\n        {\n            Tool.Run();\n"
                           "            Fix();\n            H.Help();\n        }\n    }\n}\n";
  // In "projects", the three imports come from App.csproj's <Using> items (one static, one
  // aliased) and from app/Usings.cs. Other.csproj sits beside other/Main.cs, making other a
  // separate project, so its identical calls must link to nothing. In "no project file", a root
  // Usings.cs holds the same three as global usings and still reaches src/Main.cs, because the
  // whole tree counts as one project.
  run_cases({
      {"projects",
       with_libraries({{"app/App.csproj",
                        "<Project Sdk=\"Microsoft.NET.Sdk\">\n  <ItemGroup>\n"
                        "    <Using Include=\"Lib.Math.Calc\" Static=\"true\" />\n"
                        "    <Using Include=\"Alt.Helper\" Alias=\"H\" />\n  </ItemGroup>\n</Project>\n"},
                       {"app/Usings.cs", "global using Lib;\n"},
                       {"app/Main.cs", "namespace App\n{\n" + user},
                       {"other/Other.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\">\n</Project>\n"},
                       {"other/Main.cs", "namespace Other\n{\n" + user}}),
       {"app.Main.App.User.Go -call-> lib.Tools.Lib.Tool.Run", "app.Main.App.User.Go -call-> lib.Tools.Lib.Math.Calc.Fix",
        "app.Main.App.User.Go -call-> lib.Alt.Alt.Helper.Help"},
       {"app.Main.App.User.Go -call-> lib.Alt.Alt.Tool.Run", "other.Main.Other.User.Go -call-> lib.Tools.Lib.Tool.Run",
        "other.Main.Other.User.Go -call-> lib.Tools.Lib.Math.Calc.Fix",
        "other.Main.Other.User.Go -call-> lib.Alt.Alt.Helper.Help"}},
      {"no project file",
       with_libraries({{"Usings.cs", "global using Lib;\nglobal using static Lib.Math.Calc;\nglobal using H = Alt.Helper;\n"},
                       {"src/Main.cs", "namespace App\n{\n" + user}}),
       {"src.Main.App.User.Go -call-> lib.Tools.Lib.Tool.Run", "src.Main.App.User.Go -call-> lib.Tools.Lib.Math.Calc.Fix",
        "src.Main.App.User.Go -call-> lib.Alt.Alt.Helper.Help"},
       {"src.Main.App.User.Go -call-> lib.Alt.Alt.Tool.Run"}},
  });
}

// Rust: files of `mod x;`, items of `mod tests`, return and field types,
// calls in macro arguments, a std type's method beside a crate function of
// its name. Ruby: namespaces reopened across files, mixins (a module's code
// calls its includers' methods bare), requires naming files, and core methods
// on a value the code does not show. PHP: composer.json's PSR-4 prefixes and
// declared property and return types.
TEST_F(LinkResolution, RustModulesRubyMixinsAndPhpNamespaces) {
  // "mod orders;" resolves to src/orders/mod.rs, and calls inside println! and assert_eq!
  // arguments still link. Path::new(p).strip_prefix(s) calls the std Path method, so strip_prefix
  // never links to itself. Ruby's Pricing.price calls subtotal bare and reaches Order's method,
  // since Order includes Pricing. find_it.to_s is a core method on a value the code does not show,
  // so it skips Order.to_s. PHP's "Shop\\" prefix maps to src/, so lib/Orders/Order.php, in
  // namespace Other, never matches. find() declares ?Order, so $o->total() links.
  run_cases({
      {"rust",
       {{"src/main.rs", "mod orders;\nmod paths;\nuse orders::Order;\nfn main() {\n"
                        "    println!(\"{}\", paths::strip_prefix(\"/a\", \"/\"));\n    let o = Order::new();\n"
                        "    assert_eq!(o.total(), 0.0);\n}\n"
                        "fn later() {\n    let o = Order::new();\n    let p = o.again();\n    p.total();\n}\n"},
        {"src/paths.rs", "use std::path::Path;\npub fn strip_prefix(p: &str, s: &str) -> bool {\n"
                         "    Path::new(p).strip_prefix(s).is_ok()\n}\n"},
        {"src/orders/mod.rs", "pub struct Order { lines: Lines }\npub struct Lines {}\nimpl Lines { fn sum(&self) -> f64 { 0.0 } }\n"
                              "impl Order {\n    pub fn new() -> Order { Order { lines: Lines {} } }\n"
                              "    pub fn total(&self) -> f64 { self.lines.sum() }\n    pub fn again(&self) -> Order { Order::new() }\n}\n"
                              "#[cfg(test)]\nmod tests {\n    use super::*;\n    fn made() -> Order { Order::new() }\n"
                              "    #[test]\n    fn totals() { assert_eq!(made().total(), 0.0); }\n}\n"}},
       {"src.main.main -call-> src.paths.strip_prefix", "src.main.main -call-> src.orders.mod.Order.total",
        "src.main.later -call-> src.orders.mod.Order.total",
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
        {"src/Orders/Repo.php", "<?php\nnamespace Shop\\Orders;\ninterface Repo {\n  public function find(): ?Order;\n}\n"},
        {"src/Orders/Order.php", "<?php\nnamespace Shop\\Orders;\nclass Order { public function total() {} }\n"},
        {"lib/Orders/Order.php", "<?php\nnamespace Other\\Orders;\nclass Order { public function total() {} }\n"},
        {"src/Web/Page.php", "<?php\nnamespace Shop\\Web;\nuse Shop\\Orders\\Repo;\nuse Shop\\Orders\\Order;\n"
                             "class Page {\n  private Repo $repo;\n  public function __construct(private Order $order) {}\n"
                             "  public function show() { $this->repo->find(); $this->order->total(); }\n"
                             "  public function last() { $o = $this->repo->find(); $o->total(); }\n}\n"}},
       {"src.Web.Page -import-> src.Orders.Repo.Repo", "src.Web.Page -import-> src.Orders.Order.Order",
        "src.Web.Page.Page.show -call-> src.Orders.Repo.Repo.find",
        "src.Web.Page.Page.show -call-> src.Orders.Order.Order.total",
        "src.Web.Page.Page.last -call-> src.Orders.Order.Order.total"},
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
  // Indexes the written tree before any store query, which reads only what indexing stored.
  indexer->full_index();
  // Both handler definitions share the name "shapes.handler", and the lookup must answer with the
  // later one, which holds when the module runs.
  const auto last = store->get_symbol_by_fqn("shapes.handler");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->start_line, 15);
  const auto callers = store->get_callers(last->id.value(), 1, 10, 0);
  // use calls handler() once, and that call shows up under the last definition as its single
  // caller.
  ASSERT_EQ(callers.items.size(), 1u);
  EXPECT_EQ(callers.items[0].fqn, "shapes.use");
  const auto setter = store->get_symbol_by_fqn("shapes.Box.size");
  ASSERT_TRUE(setter);
  // Two uses each reach two definitions, so the expected count is 2 × 2 = 4.
  EXPECT_EQ(setter->start_line, 7);
  // The read in use and the decorator's `size.setter` each reach both definitions.
  EXPECT_EQ(store->get_references_to(setter->id.value(), 10, 0).total_count, 4);
}

}  // namespace
