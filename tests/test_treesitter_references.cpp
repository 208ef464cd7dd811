// References (calls, imports, type uses, uses as values) per language family:
// what each records, what it is reached through, what it binds, and the walk's
// order and de-duplication, checked through parse results. A reference is
// written name[:line]/kind[@qualifier][=binds][<module|alias|form>][(arguments)],
// the line left out when it is 1.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "quarno/common/errors.h"
#include "quarno/engines/treesitter.h"
#include "quarno/engines/treesitter_configuration.h"

namespace quarno::engines {
namespace {

// Renders one reference in the notation used by the expected strings. Once any of module, alias or
// form is set, all three are printed with bars between them. For example, a member import of f
// from m gives f/import=f<m||member>. arguments is appended as stored, so it carries its own
// parentheses and adds nothing when empty.
std::string show(const ReferenceInfo& r) {
  std::string out = r.name;
  if (r.line != 1) out += ":" + std::to_string(r.line);
  out += "/" + r.kind;
  if (!r.qualifier.empty()) out += "@" + r.qualifier;
  if (!r.binds.empty()) out += "=" + r.binds;
  if (!r.module.empty() || !r.alias.empty() || !r.form.empty()) out += "<" + r.module + "|" + r.alias + "|" + r.form + ">";
  out += r.arguments;
  return out;
}

// Builds a fresh engine per call, so no state carries from one case to the next. References keep
// the engine's order and are joined by single spaces. A source with no references therefore gives
// the empty string.
std::string refs_of(const std::string& language, const std::string& source) {
  TreeSitterEngine engine;
  std::string out;
  for (const ReferenceInfo& r : engine.parse_content(source, language, "src/sample.x").references) {
    out += (out.empty() ? "" : " ") + show(r);
  }
  return out;
}

// One row: a label to name a failure, the language and source to parse, and the rendered
// references expected.
struct RefCase {
  const char* label;
  const char* language;
  const char* source;
  const char* expected;
};

// EXPECT_EQ keeps going after a mismatch, so one failing row does not hide the rows after it. The
// label identifies which row failed.
void run_cases(const std::vector<RefCase>& cases) {
  for (const RefCase& c : cases) EXPECT_EQ(refs_of(c.language, c.source), c.expected) << c.label;
}

// The walk is pre-order, so an outer call comes before the calls in its arguments. The same call
// repeated on one line is kept once, but on two lines it is kept twice. A call that spans lines
// counts on the line where it starts. A member called through two receivers is kept once per
// receiver.
TEST(References, WalkOrderAndDeduplication) {
  run_cases({
      {"pre-order", "python", "foo(bar())\n", "foo/call bar/call"},
      {"same line once", "python", "foo(); foo()\n", "foo/call"},
      {"two lines twice", "python", "foo()\nfoo()\n", "foo/call foo:2/call"},
      {"multi-line call starts its line", "python", "x = 1\nfoo(\n    1,\n)\n", "foo:2/call"},
      {"one member name through two receivers", "javascript", "a.run(); b.run();\n",
       "run/call@a a/reference run/call@b b/reference"},
      {"import and call on one line", "python", "from m import f; f()\n", "f/import=f<m||member> f/call"},
      {"nothing to record", "python", "x = 1 + 2\n", ""},
      {"empty file", "python", "", ""},
  });
}

// A member call records the member with what it is reached through; a member
// read that is not called is a reference, and so is a name passed on.
TEST(References, MembersAndReceivers) {
  // Receivers are normalised: Python self, JavaScript this and PHP $this show as self, while
  // super, base and parent show as super. A chain keeps the path before the member, and a call's
  // result is written with (). In the Python row with f, a method's first parameter counts as self
  // whatever its name, and cls() inside a classmethod is a call of P. Java, C# and Rust also
  // record the enclosing declaration, and their calls carry an argument list. Ruby records a bare
  // receiver such as obj as a call.
  run_cases({
      {"python self", "python", "class K:\n    def m(self):\n        self.run()\n", "run:3/call@self"},
      {"python module member", "python", "os.path.join(a)\n",
       "join/call@os.path path/reference@os os/reference a/reference"},
      {"python property read", "python", "if g.user is None:\n    pass\n", "user/reference@g g/reference"},
      {"python super", "python", "class K(B):\n    def m(self):\n        super().m()\n", "B/type m:3/call@super"},
      {"python what a call returns", "python", "Foo().size()\n", "size/call@Foo() Foo/call"},
      {"python own object under another name", "python",
       "class P:\n    def per(f, g):\n        return f.new(g)\n\n    @classmethod\n    def make(cls):\n        return cls()\n",
       "new:3/call@self=() classmethod:5/call P:7/call=()"},
      {"js member call records the member", "javascript", "x.run();\n", "run/call@x x/reference"},
      {"js this", "javascript", "this.run();\n", "run/call@self"},
      {"js static call", "typescript", "OrmUtils.mergeDeep(a, b);\n",
       "mergeDeep/call@OrmUtils OrmUtils/reference a/reference b/reference"},
      {"js chained", "javascript", "a.b.run();\n", "run/call@a.b b/reference@a a/reference"},
      {"js what a call returns", "javascript", "f().run();\n", "run/call@f() f/call"},
      {"java", "java", "class A { void m() { foo(); a.b(); this.c(); super.d(); } }\n",
       "m/declaration<||parameters>() foo/call() b/call@a() a/reference c/call@self() d/call@super()"},
      {"csharp", "csharp", "class A { void M() { Foo(); obj.Run(); base.M(); } }\n",
       "M/declaration<||parameters>() Foo/call() Run/call@obj() obj/reference M/call@super()"},
      {"go selector", "go", "package p\nfunc f() {\n\tfmt.Println(a)\n}\n",
       "Println:3/call@fmt fmt:3/reference a:3/reference"},
      {"rust method, path and macro", "rust", "fn f() {\n    a.b();\n    Foo::new();\n    println!(\"x\");\n}\n",
       "f/declaration<||parameters>() b:2/call@a(?) new:3/call@Foo() println:4/call<||macro>"},
      {"ruby", "ruby", "obj.bar\nfoo(1)\nself.stop\n", "bar/call@obj obj/call foo:2/call stop:3/call@self"},
      {"php", "php", "<?php\n$this->bar();\nUtil::st();\nparent::run();\n",
       "bar:2/call@self st:3/call@Util run:4/call@super"},
  });
}

// `new X()` and its kin construct X: a call of X.
TEST(References, Constructions) {
  // The constructed type is bound to the variable that receives it (=k, =x), and ns.Bar keeps ns
  // as its receiver. In the Java row, the declared type Foo is a type use and new Foo() is a call.
  run_cases({
      {"typescript", "typescript", "const k = new Foo();\nnew ns.Bar(1);\n",
       "k/declaration<||variable> Foo/call=k Bar:2/call@ns ns:2/reference"},
      {"java", "java", "class A { void m() { Foo f = new Foo(); } }\n",
       "m/declaration<||parameters>() Foo/type Foo/call()"},
      {"ruby new", "ruby", "x = Foo.new\n", "Foo/call=x"},
      {"php", "php", "<?php\n$x = new Foo();\n", "Foo:2/call"},
  });
}

// Names bound inside a function are local: not recorded, and a member used
// through one reaches the type the code shows it holds.
TEST(References, LocalsAndTheirTypes) {
  // A receiver written @:T is the type the code shows for a local: from an assignment, an
  // annotation, a declared parameter or a construction. @? marks a local whose type is not stated.
  // (fixture) marks a parameter of a Python test function. Returning a local binds what it holds
  // to (), as in the final Vec row. with a.open() as f gives f the type :A:open(), which is what
  // f.read() is reached through. A quoted annotation counts like an unquoted one.
  run_cases({
      {"python assigned and annotated", "python",
       "def f(p: Bar, q):\n    v = Vec()\n    v.add(p)\n    q.go()\n    p.run()\n    return v\n",
       "Bar/type Vec:2/call add:3/call@:Vec() go:4/call@? run:5/call@:Bar Vec:6/call=()"},
      {"typescript callback parameters and destructuring", "typescript",
       "function f() {\n  return operate((source, subscriber) => { subscriber.next(); });\n}\n"
       "class C { m() { const { _conn } = this; _conn.close(); const o = this.out; o.send(); } }\n",
       "operate:2/call=() next:2/call@:operate(0,1) C:4/type _conn:4/reference@self close:4/call@:self:_conn "
       "out:4/reference@self send:4/call@:self.out"},
      {"python quoted annotation and self attribute", "python",
       "class C:\n    def __init__(self, app: \"Flask\"):\n        self.app = app\n",
       "Flask:2/type Flask:3/type=self.app"},
      {"typescript", "typescript", "function f(a: X) { const v = new K(); v.m(a); let w: Foo; w.n(); }\n",
       "X/type=(0) K/call m/call@:K Foo/type n/call@:Foo"},
      {"java declared types", "java", "class A { void m(Bar b) { Baz z = x(); var y = new Q(); b.go(); z.run(); y.up(); } }\n",
       "m/declaration<||parameters>(Bar) Bar/type Baz/type x/call() Q/call() go/call@:Bar() run/call@:Baz() up/call@:Q()"},
      {"go receiver and params", "go", "package p\nfunc (s *Server) Run(b *Bar) { b.Go(); s.stop() }\n",
       "Server:2/type Bar:2/type Go:2/call@:Bar stop:2/call@:Server"},
      {"python global", "python", "def f():\n    global g\n    g = 1\n    return g\n", "g:4/reference=()"},
      {"python test parameters are fixtures", "python",
       "def test_x(app, client: Client):\n    app.run()\n    client.get()\n",
       "Client/type run:2/call@:app(fixture) get:3/call@:Client"},
      {"python annotations past Optional, items of containers", "python",
       "class K:\n    def __init__(self):\n        self.tags: Dict[str, Tag] = {}\n        self.order: t.List[Tag] = []\n"
       "    def m(self, a: t.Optional[\"A\"], k):\n        a.go()\n        for tag in self.order:\n            tag.check()\n"
       "        self.tags[k].run()\n        with a.open() as f:\n            f.read()\n",
       "Dict:3/type=self.tags str:3/type Tag:3/type=self.tags[] List:4/type@t Tag:4/type=self.order[] "
       "Optional:5/type@t A:5/type go:6/call@:A order:7/reference@self check:8/call@:self.order[] "
       "run:9/call@self.tags[] tags:9/reference@self open:10/call@:A read:11/call@:A:open()"},
  });
}

// What Go code states of a value's type: declarations' results, struct
// fields, package-level vars, what calls, literals, assertions and make/new
// give, the first of several values a call returns, a type switch's cases;
// a conversion to a predeclared type calls nothing.
TEST(References, GoTypesTheCodeStates) {
  // [] marks an element of a collection, so xs[0].a() and a range over xs both reach T from []*T.
  // In the several-values row, p takes only newParser()'s first result. In the type switch, x
  // takes the case's type only when that case lists one type; case A, B and default leave it
  // unknown (?). Converting to int64 or byte records nothing, while Kind(y) is recorded as a call.
  run_cases({
      {"conversions", "go", "package p\nfunc f() { g(int64(x), byte(' '), Kind(y)) }\n",
       "g:2/call x:2/reference Kind:2/call y:2/reference"},
      {"a result of the receiver's type", "go", "package p\nfunc (o *Order) Add() *Order { return o }\n",
       "Order:2/type=()"},
      {"fields, embedded and named", "go", "package p\ntype S struct {\n\t*Base\n\tp, q *parser\n\tm map[string]*T\n}\n",
       "Base:3/type=self.Base S:2/type parser:4/type=self.p,self.q string:5/type T:5/type=self.m[]"},
      {"package-level vars", "go", "package p\nvar svc = services.New()\nvar d = &Dialer{}\nvar c Config\n",
       "New:2/call@services=svc services:2/reference Dialer:3/type=d Config:4/type=c"},
      {"several values, a chain, make", "go",
       "package p\nfunc f() {\n\tp, err := newParser()\n\tp.next()\n\to := New(1).Add(2)\n\to.Total()\n"
       "\tc := make(CommentMap)\n\tc.add()\n}\n",
       "newParser:3/call next:4/call@:newParser() Add:5/call@New() New:5/call Total:6/call@:New():Add() make:7/call "
       "CommentMap:7/type add:8/call@:CommentMap"},
      {"literals, assertions, conversions as receivers", "go",
       "package p\nfunc f() {\n\t(Rect{2, 3}).Area()\n\t(&Rect{}).Area()\n\tv.(*Node).Pos()\n\t(*Checker)(nil).check()\n"
       "\tnew(Int).Set(y)\n}\n",
       "Area:3/call@:Rect Rect:3/type Area:4/call@:Rect Rect:4/type Pos:5/call@:Node v:5/reference Node:5/type "
       "check:6/call@Checker() Checker:6/reference Set:7/call@:Int new:7/call Int:7/type y:7/reference"},
      {"a type switch's cases", "go",
       "package p\nfunc f(v any) {\n\tswitch x := v.(type) {\n\tcase *Ident:\n\t\tx.Pos()\n\tcase A, B:\n\t\tx.End()\n"
       "\tdefault:\n\t\tx.Len()\n\t}\n}\n",
       "any:2/type Ident:4/type Pos:5/call@:Ident A:6/type B:6/type End:7/call@? Len:9/call@?"},
      {"elements of collections", "go",
       "package p\ntype S struct {\n\titems []*Item\n}\nfunc f(xs []*T, m map[string]U, vs ...*V) []*W {\n"
       "\txs[0].a()\n\tfor _, x := range xs {\n\t\tx.b()\n\t}\n\tm[\"k\"].c()\n\tvs[1].d()\n\tvar ys []Y\n"
       "\tys[2].e()\n\ts.items[3].g()\n\tf()[0].h()\n\treturn nil\n}\n",
       "S:2/type Item:3/type=self.items[] T:5/type string:5/type U:5/type V:5/type W:5/type=()[] a:6/call@:T "
       "b:8/call@:T c:10/call@:U d:11/call@:V Y:12/type e:13/call@:Y g:14/call@s.items[] items:14/reference@s "
       "s:14/reference h:15/call@f()[] f:15/call"},
      {"named results", "go", "package p\nfunc f() (r *Reader, err error) {\n\tr.Read()\n\treturn\n}\n",
       "Reader:2/type=() error:2/type Read:3/call@:Reader"},
  });
}

// What Java code states of a value's type where no type reference names it:
// primitives and arrays of fields and results (an array's elements under
// "[]"), a type variable by its bound, a variable count's array, an
// element of an array; a field read by its bare name is a use of it.
TEST(References, JavaTypesTheCodeStates) {
  // Primitive types and arrays are recorded as the types of fields and results even though no type
  // reference names them. ?[] marks an array of T, a type variable with no bound. In the arguments
  // row, l[0] gives :long, the variable-count s gives :String[] and s[1] gives :String. a[2] gives
  // an element of field a, written a[], and this.a gives self.a.
  run_cases({
      {"fields and results", "java",
       "class N<T, K extends Node> {\n  int[] a;\n  long n;\n  K left;\n  T[] items;\n  long count() { return n; }\n"
       "  Order[] orders() { return null; }\n}\n",
       "T/type K/type Node/type int[]:2/type=a int:2/type=a[] long:3/type=n Node:4/type=left K:4/type "
       "?[]:5/type=items T:5/type long:6/type=() count:6/declaration<||parameters>() n:6/reference Order[]:7/type=() "
       "Order:7/type=()[] orders:7/declaration<||parameters>()"},
      {"arguments: a variable count, elements, fields", "java",
       "class A {\n  int[] a;\n  void m(long[] l, String... s) { f(l[0], s, s[1], a[2], this.a); }\n}\n",
       "int[]:2/type=a int:2/type=a[] m:3/declaration<||parameters>(long[];String...) String:3/type "
       "f:3/call(:long;:String[];:String;a[];self.a) a:3/reference a:3/reference@self"},
  });
}

// Values, annotations and elements are references, not calls.
TEST(References, ValuesAnnotationsAndElements) {
  // A function passed as a value, a stored value and an annotation's default are references, not
  // calls. bp.route('/x') is the outermost decorator made by a call, so it is recorded at the
  // definition as a declaration bound to v. Strings built from a prefix give that prefix followed
  // by *. A whole underscored name passed as an argument gives itself plus a prefix form. Plain
  // words, text with a space, a digit after the underscore and a dict key give nothing.
  run_cases({
      {"callback and keyword value", "python", "run(callback=_set_app, other=h)\n",
       "run/call _set_app/reference h/reference"},
      {"wrapped and stored", "python", "x = staticmethod(f)\nhandler = f\n",
       "staticmethod/call=x f/reference f:2/reference=handler"},
      {"decorators call what they name, and one made by a call keeps the definition; the outermost one "
       "made by a call is declared at the definition as what its name holds", "python",
       "@bp.route('/x')\n@login_required\ndef v():\n    pass\n\n\n@wraps\n@group()\ndef w():\n    pass\n",
       "v/reference route:3/declaration@bp=v<||decorated>()() route/call@bp bp/reference login_required:2/call "
       "wraps:7/call w:8/reference group:8/call"},
      {"names built from a prefix", "python", "m = getattr(c, '_eval_is_%s' % k)\nn = f'_print_{x}'\no = 'ab_' + b\n",
       "getattr/call=m c/reference _eval_is_*/reference k/reference _print_*:2/reference x:2/reference "
       "ab_*:3/reference b:3/reference"},
      {"a whole name with an underscore passed to a call, and strings that are no names", "python",
       "r = c.roots('_real_roots', p)\ns = f('plain', 'a b_c', '_1')\nt = {'_key_name': 1}\n",
       "roots/call@c=r c/reference _real_roots_*/reference _real_roots/reference<||string> p/reference f:2/call=s"},
      {"python annotations", "python", "def f(a: int, b: mod.T = D) -> S:\n    pass\n",
       "int/type T/type@mod D/reference S/type=()"},
      {"jsx elements", "tsx", "const z = <K a={v}><Sub.Part/><div/></K>;\n",
       "z/declaration<||variable> K/reference v/reference Part/reference@Sub Sub/reference"},
      {"shorthand property", "javascript", "f({h, k: v});\n", "f/call h/reference v/reference"},
      {"heritage", "typescript", "class K extends Z.Q implements X {}\n", "Q/type@Z X/type K/type"},
  });
}

// What assignments at module or class level, and of self attributes, bind.
TEST(References, AssignmentsBindWhatTheyMake) {
  // =name records what an assignment binds. Module-level, class-level and self-attribute
  // assignments bind; locals inside a function do not, except for what the function returns, which
  // is bound to (). A chained assignment binds every target, separated by commas, and
  // module.exports binds *default. A field with a declared type binds that type rather than its
  // initial value. In the returns row, ? stands for a value whose type cannot be told, and a
  // pytest fixture's yield counts as its result while a plain generator's does not. In the last
  // row, (0,1) is the second parameter of the callback that is parameter 0.
  run_cases({
      {"module object", "python", "svc = Service()\n", "Service/call=svc"},
      {"class attributes", "python",
       "class K:\n    attr: Foo = None\n    other = make()\n    cls_ref = Bar\n",
       "Foo:2/type=attr make:3/call=other Bar:4/reference=cls_ref"},
      {"self attribute in a method", "python", "class K:\n    def m(self):\n        self.h = Helper()\n",
       "Helper:3/call=self.h"},
      {"no binding inside a function, but what it returns", "python", "def f():\n    x = Foo()\n    return x\n",
       "Foo:2/call Foo:3/call=()"},
      {"typescript module and fields: a field's declared type, not its value", "typescript",
       "export const svc = new Service();\nclass K { private f: Map<string, X> = new Map(); g = new Foo(); }\n",
       "svc/declaration<||variable> Service/call=svc K:2/type Map:2/type=f X:2/type Map:2/call Foo:2/call=g"},
      {"java field: the declared type, not the value", "java", "class A { Foo f = new Foo(); }\n",
       "Foo/type=f Foo/call()"},
      {"commonjs exports one value", "javascript", "exports = module.exports = Base;\nconst { x } = utils;\n",
       "Base/reference=*default x:2/reference@utils=x utils:2/reference"},
      {"chained module names", "python", "dup_LC = dmp_LC = poly_LC\n", "poly_LC/reference=dup_LC,dmp_LC"},
      {"python returns: the instance, values no one can tell, a fixture's yield", "python",
       "class B:\n    def add(self):\n        return self\n\n\ndef g(x):\n    if x:\n        return [x]\n"
       "    return x or None\n\n\n@pytest.fixture\ndef f():\n    yield B()\n\n\ndef h():\n    yield B()\n",
       "B:3/type=() ?:8/reference=() ?:9/reference=() fixture:12/call@pytest pytest:12/reference B:14/call=() "
       "B:18/call"},
      {"declared returns, callback parameters and fields", "typescript",
       "function op(init: (src: Obs<T>, sub: Sub<R>) => void): Fn<T> {}\n"
       "class Q { constructor(private sched: Sched) {} }\n",
       "Obs/type=(0,0) T/type Sub/type=(0,1) R/type Fn/type=() Q:2/type Sched:2/type=self.sched"},
  });
}

// A dotted Python import also records its last part and binds the first package. A star import
// binds nothing and uses the form star. A side-effect import records nothing. In C#, a plain using
// opens a namespace like a star import and using static does the same for a type. A using alias
// binds one member.
TEST(References, Imports) {
  run_cases({
      {"from import", "python", "from pkg.mod import A, B as C\n", "A/import=A<pkg.mod||member> B/import=C<pkg.mod|C|member>"},
      {"dotted import: the package is bound too", "python", "import pkg.mod\n",
       "pkg.mod/import=pkg.mod<pkg.mod||module> mod/import<pkg.mod||> pkg/import=pkg<pkg||module>"},
      {"aliased module", "python", "import numpy as np\n", "np/import=np<numpy||module>"},
      {"wildcard names module", "python", "from pkg.mod import *\n", "pkg.mod/import<pkg.mod||star> mod/import<pkg.mod||>"},
      {"relative package member", "python", "from . import d\n", "d/import=d<.||member>"},
      {"parenthesised", "python", "from x import (a,\n    b)\n", "a/import=a<x||member> b/import=b<x||member>"},
      {"js named, default and namespace", "javascript",
       "import d, { a as b } from \"x\";\nimport * as ns from \"z\";\n",
       "d/import=d<x||default> a/import=b<x|b|member> ns:2/import=ns<z||module>"},
      {"js require", "javascript", "const r = require('./q');\n", "r/declaration<||variable> ./q/import=r<./q||module>"},
      {"js require's members", "javascript", "const { a, b: c } = require('./m');\nconst d = require('./n').e;\n",
       "a/import=a<./m||member> b/import=c<./m|c|member> e:2/import=d<./n|d|member> d:2/declaration<||variable>"},
      {"side-effect import", "typescript", "import './y';\n", ""},
      {"ts re-exports", "typescript", "export { F, G as H } from './z';\nexport * from './w';\nexport * as Q from './q';\n",
       "F/import=F<./z||member> G/import=H<./z|H|member> ./w:2/import<./w||star> Q:3/import=Q<./q||module>"},
      {"csharp using opens a namespace, static a type, an alias names one type", "csharp",
       "using System.Text;\nusing static Shop.Util;\nusing B = Shop.Models.Basket;\n",
       "System.Text/import<System.Text||star> Text/import<System.Text||> Shop.Util:2/import<Shop.Util||star> "
       "Util:2/import<Shop.Util||> Basket:3/import=B<Shop.Models.Basket|B|member>"},
  });
}

// Imports whose names sit below the import node's direct children: the path as
// written plus the name it brings in; aliases and shared list prefixes are not named.
TEST(References, NestedImportsOfJavaGoRustPhp) {
  // The first entry is the path as written and carries no binding. The imported name follows,
  // bound with the form member or, for Go, module. In a Rust use list, each item is joined to the
  // list's prefix, and self binds the prefix's last segment.
  run_cases({
      {"java dotted, wildcard, static", "java", "import a.b.C;\nimport a.b.*;\nimport static a.B.m;\n",
       "a.b.C/import<a.b.C||> C/import=C<a.b.C||member> a.b:2/import<a.b||star> "
       "a.B.m:3/import<a.B.m||> m:3/import=m<a.B.m||member>"},
      {"go single, grouped, aliased", "go", "package p\nimport \"fmt\"\nimport (\n\t\"net/http\"\n\tf \"os\"\n)\n",
       "fmt:2/import=fmt<fmt||module> net/http:3/import=http<net/http||module> http:3/import<net/http||> "
       "os:3/import=f<os||module>"},
      {"rust path, alias, glob", "rust", "use a::b::c;\nuse a::d as e;\nuse std::io::*;\n",
       "a::b::c/import<a::b::c||> c/import=c<a::b::c||member> a::d:2/import<a::d||> d:2/import=e<a::d|e|member> "
       "std::io:3/import<std::io||star> io:3/import<std::io||>"},
      {"rust use list: each name with the list's path, self the path's module", "rust", "use a::{b::C, d, self};\n",
       "b::C/import<a::b::C||> C/import=C<a::b::C||member> d/import=d<a::d||member> a/import=a<a||member>"},
      {"php use and group", "php", "<?php\nuse App\\X;\nuse App\\{P, Q as R};\n",
       "App\\X:2/import<App\\X||> X:2/import=X<App\\X||member> P:3/import=P<P||member> Q:3/import=R<Q|R|member>"},
  });
}

// A YAML alias *base is recorded as a call of the anchor's name where the alias appears. The
// anchor itself records nothing.
TEST(References, YamlAliasOnlyUnderYaml) {
  run_cases({
      {"alias", "yaml", "base: &base\n  a: 1\nother: *base\n", "base:3/call"},
  });
}

TEST(References, DeepNestingDoesNotExhaustTheStack) {
  // 20000 calls nested on one line. The parse and walk must finish, and every inner f collapses
  // into one reference by the same-line rule, keeping the outermost call's binding to x.
  std::string source = "x = ";
  const int depth = 20000;
  for (int i = 0; i < depth; ++i) source += "f(";
  for (int i = 0; i < depth; ++i) source += ")";
  source += "\n";
  EXPECT_EQ(refs_of("python", source), "f/call=x");  // every call is f on line 1
}

TEST(References, NamesAreDecodedStrictly) {
  // Grammars' lexers keep invalid bytes out of identifiers, so the tree is built
  // from valid text and then read against bytes that differ inside the name.
  TreeSitterEngine engine;
  // get_parser exposes the engine's parser, so the tree can be built apart from the text that
  // extract_references later reads.
  TSParser* parser = engine.get_parser("python");
  ASSERT_NE(parser, nullptr);
  const std::string valid = "ab()\n";
  TSTree* tree = ts_parser_parse_string(parser, nullptr, valid.data(), static_cast<uint32_t>(valid.size()));
  ASSERT_NE(tree, nullptr);
  // Same byte length as valid, so every node's byte range still falls on the same offsets. Only
  // the name's second byte differs.
  const std::string broken = "a\xff()\n";
  ParseSource src(broken, broken);
  // Reading the name from the broken bytes throws rather than repairing them.
  EXPECT_THROW(engine.extract_references(ts_tree_root_node(tree), src, "python"), DecodeError);
  // The same tree read against its own text gives the single call. This shows the throw came from
  // the changed bytes and not from the tree.
  ParseSource good(valid, valid);
  EXPECT_EQ(engine.extract_references(ts_tree_root_node(tree), good, "python"),
            (std::vector<ReferenceInfo>{{"ab", 1, "call"}}));
  // The tree comes from the C API, so it is freed by hand. The EXPECT macros above do not return
  // early, so this line is always reached.
  ts_tree_delete(tree);
}

// The words code writes beyond names: literals and comments split into
// words, and the member names it sets; short words, numbers and names too
// long to be words left out. Written word:line.
TEST(BodyWords, LiteralsCommentsAndMemberNames) {
  struct Case {
    const char* label;
    const char* language;
    const char* source;
    const char* expected;
  };
  // Words come back as text:line in the engine's order. The rows show words under three letters
  // dropped (no, in, ok, ms), a leading underscore stripped from a written member, each part of an
  // f-string or template taken once, a doc string skipped, and digits and long runs left out.
  const Case cases[] = {
      {"literal and comment", "python", "def f():\n    # skip bad (empty) releases\n    log('no files in %s', x)\n",
       "skip:2 bad:2 empty:2 releases:2 files:3"},
      // A member read is a reference already.
      {"member written, not read", "python", "def f(self):\n    self._cache = {}\n    return err.stack\n", "cache:2"},
      {"member written in a script", "typescript", "function f(e) { e.stackTrace = s; return e.message; }\n",
       "stackTrace:1"},
      {"a literal's parts once", "python", "x = f'Retry {count} times'\n", "Retry:1 count:1 times:1"},
      {"doc string left out", "python", "def f():\n    '''Loads drivers.'''\n    return 'plugin'\n", "plugin:3"},
      {"template string", "typescript", "const m = `Request timed out after ${ms}ms`;\n",
       "Request:1 timed:1 out:1 after:1"},
      {"numbers and long runs left out", "python", "x = '404 a1 ok 0x1f deadbeefdeadbeefdeadbeefdeadbeefdeadbeefdead'\n", ""},
      {"Go and Java literals", "go", "package p\nfunc f() { g(\"bad header\") }\n", "bad:2 header:2"},
      {"Java comment", "java", "class A { void f() { /* cached value */ } }\n", "cached:1 value:1"},
  };
  TreeSitterEngine engine;
  for (const Case& c : cases) {
    std::string got;
    for (const BodyWord& w : engine.parse_content(c.source, c.language, "src/sample.x").words) {
      got += (got.empty() ? "" : " ") + w.text + ":" + std::to_string(w.line);
    }
    EXPECT_EQ(got, c.expected) << c.label;
  }
  // 100 copies of one word in a single literal yield exactly 64. Repeats are not merged, and one
  // long literal cannot add more than that.
  std::string table = "x = '";
  for (int i = 0; i < 100; ++i) table += " word";
  EXPECT_EQ(engine.parse_content(table + "'\n", "python", "src/sample.py").words.size(), 64u)
      << "a long literal gives its first words";
  EXPECT_TRUE(engine.parse_content("key: bad header\n", "yaml", "conf.yaml").words.empty())
      << "a data file's values are no code's words";
}

}  // namespace
// C#'s conditional branches, read as the default build (DEBUG and TRACE
// defined) reads them: the lines of those it leaves out.
TEST(CsharpDefaultBuild, ConditionsAndBranchesReadAsTheDefaultBuildReadsThem) {
  // Each condition wraps the single line b, and an empty result means the branch is built. DEBUG
  // and TRACE count as true and any other symbol as false. == and != compare truth values, so
  // NET20 != DEBUG is false != true and is built, with its trailing comment ignored. An unreadable
  // condition is kept built.
  struct Case {
    const char* condition;
    bool built;
  };
  for (const Case& c : std::vector<Case>{{"DEBUG", true},
                                         {"NET20", false},
                                         {"!(NETFX_CORE || PORTABLE)", true},
                                         {"DEBUG && !TRACE", false},
                                         {"TRACE == true", true},
                                         {"NET20 != DEBUG // why", true},
                                         {"(DEBUG", true}}) {  // unreadable: kept built
    const std::string src = std::string("a\n#if ") + c.condition + "\nb\n#endif\n";
    EXPECT_EQ(unbuilt_lines(src).empty(), c.built) << c.condition;
  }
  // A branch after a built one is left out, and a nested one counts once.
  EXPECT_EQ(unbuilt_lines("#if NET20\nx\n#elif DEBUG\ny\n#else\nz\n#endif\n"),
            (std::vector<std::pair<int, int>>{{1, 2}, {5, 7}}));
  // #if X is false, so its whole span 1-5 forms one range, and the inner #if DEBUG adds no range
  // of its own.
  EXPECT_EQ(unbuilt_lines("#if X\n#if DEBUG\na\n#endif\n#endif\n"), (std::vector<std::pair<int, int>>{{1, 5}}));
}

}  // namespace quarno::engines
