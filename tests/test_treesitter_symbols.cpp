// Symbols of the syntax engine: kinds, names, qualified names, lines and
// signatures per language family, plus the parse entry points' failure paths.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "quarno/common/errors.h"
#include "quarno/common/sha256.h"
#include "quarno/common/utf8.h"
#include "quarno/engines/treesitter.h"
#include "support/test_support.h"

namespace {

using quarno::engines::ParseResult;
using quarno::engines::TreeSitterEngine;

// (fqn, kind, start_line, end_line, signature)
using Row = std::tuple<std::string, std::string, int, int, std::string>;

// One table entry for check_cases. The label names the case in failure output and the language
// word picks the grammar. The expected list holds every symbol the parse must produce, in emission
// order. The whole vector is compared, so an extra, missing or reordered symbol fails the case,
// and an empty expected list asserts that the source declares nothing.
struct Case {
  const char* label;
  const char* language;
  std::string source;
  std::vector<Row> expected;
};

std::vector<Row> rows_of(const ParseResult& result) {
  std::vector<Row> rows;
  for (const auto& s : result.symbols) {
    // Fields go in the tuple order given at the Row alias, so an expected row reads fqn, kind,
    // start line, end line, signature, with lines counted from 1 as the cases show.
    rows.emplace_back(s.fqn, s.kind, s.start_line, s.end_line, s.signature.value_or("<none>"));
  }
  return rows;
}

// Runs every case through one engine, so each case is parsed after the earlier ones on the same
// engine and thread, and its rows must not depend on them.
void check_cases(const std::vector<Case>& cases) {
  TreeSitterEngine engine;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The fixed path becomes the prefix "pkg.mod": separators turn into dots and only the last
    // extension is dropped, which is why every expected name in these tables starts that way.
    ParseResult result = engine.parse_content(c.source, c.language, "pkg/mod.src");
    EXPECT_EQ(rows_of(result), c.expected);
    // A case passes only if its source also produced no error entries; matching rows alone are not
    // enough.
    EXPECT_TRUE(result.errors.empty());
  }
}

// As the expected rows show, a plain assignment is a constant only when its name is upper case
// with an underscore, so MAXSIZE and __ are skipped. An annotated one counts at module or class
// level whatever its case. Inside a function body neither kind is a symbol, yet a class nested in
// a function still qualifies its own annotated field. Class-level plain assignments such as
// __slots__ and conv are variables, and each target of a chained assignment gets its own row
// sharing one signature.
TEST(TreeSitterSymbols, Python) {
  check_cases({
      {"constants at module level, also under if", "python",
       "MAX_SIZE = 10\nmax_size = 1\nMAXSIZE = 2\n__ = 3\nif True:\n    LIMIT_X = 4\n",
       {{"pkg.mod.MAX_SIZE", "constant", 1, 1, "MAX_SIZE = 10"},
        {"pkg.mod.LIMIT_X", "constant", 6, 6, "LIMIT_X = 4"}}},
      {"only the assigned name makes a constant", "python",
       "obj.attr = DEFAULT_TIMEOUT\na, B_C = 1, 2\nobj.X_Y = 1\n", {}},
      {"annotated assignments", "python",
       "TIMEOUT: int = 5\nlogger: Logger\nclass A:\n    x: int = 1\n    def m(self):\n"
       "        y: int = 2\n        Z_Q = 3\ndef f():\n    class L:\n        w: int = 0\n"
       "    v: int = 1\n",
       {{"pkg.mod.TIMEOUT", "constant", 1, 1, "TIMEOUT: int = 5"},
        {"pkg.mod.logger", "constant", 2, 2, "logger: Logger"},
        {"pkg.mod.A", "class", 3, 7, "class A:"},
        {"pkg.mod.A.x", "constant", 4, 4, "x: int = 1"},
        {"pkg.mod.A.m", "function", 5, 7, "def m(self):"},
        {"pkg.mod.f", "function", 8, 11, "def f():"},
        {"pkg.mod.f.L", "class", 9, 10, "class L:"},
        {"pkg.mod.f.L.w", "constant", 10, 10, "w: int = 0"}}},
      {"chained targets are each the class's member or the module's constant", "python",
       "A_B = C_D = 1\nclass K:\n    __slots__ = _fields = ('x',)\n",
       {{"pkg.mod.A_B", "constant", 1, 1, "A_B = C_D = 1"},
        {"pkg.mod.C_D", "constant", 1, 1, "A_B = C_D = 1"},
        {"pkg.mod.K", "class", 2, 3, "class K:"},
        {"pkg.mod.K.__slots__", "variable", 3, 3, "__slots__ = _fields = ('x',)"},
        {"pkg.mod.K._fields", "variable", 3, 3, "__slots__ = _fields = ('x',)"}}},
      {"a dict's entries declare nothing", "python",
       "def f():\n    return {KEY_A: f}\nTABLE_X = {\"a\": f}\nclass P:\n    conv = {\"c\": f, \"d\": P_Q}\n",
       {{"pkg.mod.f", "function", 1, 2, "def f():"},
        {"pkg.mod.TABLE_X", "constant", 3, 3, "TABLE_X = {\"a\": f}"},
        {"pkg.mod.P", "class", 4, 5, "class P:"},
        {"pkg.mod.P.conv", "variable", 5, 5, "conv = {\"c\": f, \"d\": P_Q}"}}},
      {"decorated method keeps its own line", "python",
       "class S:\n    @property\n    def name(self):\n        return 1\n",
       {{"pkg.mod.S", "class", 1, 4, "class S:"},
        {"pkg.mod.S.name", "function", 3, 4, "def name(self):"}}},
  });
}

// The kind rule asked on its own (climbing parents) agrees with the walk, which
// hands it the enclosing definition; other language words give an assignment no kind.
TEST(TreeSitterSymbols, PythonAssignmentKindOnItsOwn) {
  // Asks node_type_to_symbol_kind about raw tree nodes on its own, then compares the names it
  // calls constants with the constants the full parse emits. The expected list is A_B (module),
  // C_D (under a module-level if) and e (annotated in a class). The annotated f and the upper-case
  // G_H inside method m get no kind, so the rule must see through the if yet stop at the function.
  TreeSitterEngine engine;
  const std::string source =
      "A_B = 1\nif x:\n    C_D = 2\nclass K:\n    e: int = 3\n    def m(self):\n"
      "        f: int = 4\n        G_H = 5\n";
  // The kind and name queries read node text through a ParseSource; both of its arguments are
  // given the same source here.
  quarno::engines::ParseSource src(source, source);
  // The parser comes from the engine's per-thread storage. The assertion ends the test before a
  // null parser could reach tree-sitter.
  TSParser* parser = engine.get_parser("python");
  ASSERT_NE(parser, nullptr);
  // The tree is built straight through tree-sitter, bypassing parse_content, and this test owns it
  // until ts_tree_delete below.
  TSTree* tree = ts_parser_parse_string(parser, nullptr, source.data(), static_cast<uint32_t>(source.size()));
  std::vector<std::string> constants;
  // An explicit stack stands in for recursion. Children are pushed in reverse, so the first child
  // is popped next, giving a pre-order walk in source order. That order is what lets the collected
  // names be compared with the engine's walk as an ordered list.
  std::vector<TSNode> pending{ts_tree_root_node(tree)};
  while (!pending.empty()) {
    TSNode node = pending.back();
    pending.pop_back();
    if (quarno::engines::node_type(node) == "assignment") {
      // The same assignment, asked about under the "ruby" language word, must get no kind at all.
      EXPECT_FALSE(engine.node_type_to_symbol_kind(node, src, "ruby").has_value());
      if (auto kind = engine.node_type_to_symbol_kind(node, src, "python")) {
        EXPECT_EQ(*kind, "constant");
        // The name is dereferenced unchecked because each assignment that gets a kind in this
        // source has a plain identifier target.
        constants.push_back(*engine.get_symbol_name(node, src, "python"));
      }
    }
    auto children = quarno::engines::node_children(node);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  // Freed once the walk is done; no node from this tree is used after this point.
  ts_tree_delete(tree);
  EXPECT_EQ(constants, (std::vector<std::string>{"A_B", "C_D", "e"}));
  std::vector<std::string> walked;
  // The engine's own walk, filtered to constants, must name the same symbols in the same order as
  // the manual walk.
  for (const auto& s : engine.parse_content(source, "python", "m.py").symbols) {
    if (s.kind == "constant") walked.push_back(s.name);
  }
  EXPECT_EQ(walked, constants);
}

// Class methods are "method", while top-level functions and const-bound arrows are "function", and
// a TypeScript interface's property is a "variable" member. In the merging case the name Box is
// kept once, from the first interface. The members of the second interface and of the class still
// qualify under it, so a later block adds members but no second Box row.
TEST(TreeSitterSymbols, JavaScriptAndTypeScript) {
  check_cases({
      {"javascript", "javascript",
       "export class A {\n  m() {}\n}\nfunction g() {}\nconst h = (x) => x;\n",
       {{"pkg.mod.A", "class", 1, 3, "export class A {"},
        {"pkg.mod.A.m", "method", 2, 2, "m() {}"},
        {"pkg.mod.g", "function", 4, 4, "function g() {}"},
        {"pkg.mod.h", "function", 5, 5, "const h = (x) => x;"}}},
      {"typescript", "typescript",
       "interface I { a: number }\ntype T = string;\nenum E { A }\n"
       "namespace N { export function f() {} }\n",
       {{"pkg.mod.I", "interface", 1, 1, "interface I { a: number }"},
        {"pkg.mod.I.a", "variable", 1, 1, "interface I { a: number }"},
        {"pkg.mod.T", "type", 2, 2, "type T = string;"},
        {"pkg.mod.E", "enum", 3, 3, "enum E { A }"},
        // A TypeScript namespace is no declaration kind: its members sit at the top.
        {"pkg.mod.f", "function", 4, 4, "namespace N { export function f() {} }"}}},
      {"declaration merging keeps the members of the later block", "typescript",
       "interface Box { a: number }\ninterface Box { b(): void }\nclass Box {\n  c() {}\n}\n",
       {{"pkg.mod.Box", "interface", 1, 1, "interface Box { a: number }"},
        {"pkg.mod.Box.a", "variable", 1, 1, "interface Box { a: number }"},
        {"pkg.mod.Box.b", "method", 2, 2, "interface Box { b(): void }"},
        {"pkg.mod.Box.c", "method", 4, 4, "c() {}"}}},
  });
}

// What a script declares beyond functions and classes: values at the top
// of a module or namespace, class fields, and the members an interface or an
// object type alias declares. None of them renames what its value nests.
TEST(TreeSitterSymbols, ScriptVariablesFieldsAndInterfaceMembers) {
  // Const gives a constant and let or var a variable; destructuring declarations, locals in
  // function bodies and computed class keys give nothing. Keys of an object value come out at
  // module level, as pkg.mod.inject rather than pkg.mod.opts.inject. A top-level member assignment
  // such as Base.colors qualifies under Base only when the module declares Base. A repeated one
  // (Base.abstract, K.seen, table.a) adds no row, and a prototype member becomes a plain module
  // function. Assignments under an if or inside a function add nothing.
  check_cases({
      {"module values: const, let, var; a namespace's too; none inside functions", "typescript",
       "export const isArray = Array.isArray;\nlet count = 0;\nvar legacy = 1;\n"
       "const { a, b } = obj;\nnamespace N { export const inner = 1; }\n"
       "function f() { const local = 1; }\n",
       {{"pkg.mod.isArray", "constant", 1, 1, "export const isArray = Array.isArray;"},
        {"pkg.mod.count", "variable", 2, 2, "let count = 0;"},
        {"pkg.mod.legacy", "variable", 3, 3, "var legacy = 1;"},
        {"pkg.mod.inner", "constant", 5, 5, "namespace N { export const inner = 1; }"},
        {"pkg.mod.f", "function", 6, 6, "function f() { const local = 1; }"}}},
      {"a value's object keeps the names its keys had; a value and a type share a name", "typescript",
       "export const opts = {\n  inject: mergeInject,\n  run() {},\n};\n"
       "export const Kind = { A: 'a' } as const;\nexport type Kind = string;\n",
       {{"pkg.mod.opts", "constant", 1, 4, "export const opts = {"},
        {"pkg.mod.inject", "variable", 2, 2, "inject: mergeInject,"},
        {"pkg.mod.run", "method", 3, 3, "run() {},"},
        {"pkg.mod.Kind", "constant", 5, 5, "export const Kind = { A: 'a' } as const;"},
        {"pkg.mod.A", "variable", 5, 5, "export const Kind = { A: 'a' } as const;"},
        {"pkg.mod.Kind", "type", 6, 6, "export type Kind = string;"}}},
      {"class fields: a static and an instance field of one name are two", "typescript",
       "class Dep {\n  static now = Date.now;\n  now: () => number;\n  #subs: Sub[] = [];\n"
       "  ['computed'] = 1;\n  handler = () => 1;\n}\n",
       {{"pkg.mod.Dep", "class", 1, 7, "class Dep {"},
        {"pkg.mod.Dep.now", "variable", 2, 2, "static now = Date.now;"},
        {"pkg.mod.Dep.now", "variable", 3, 3, "now: () => number;"},
        {"pkg.mod.Dep.#subs", "variable", 4, 4, "#subs: Sub[] = [];"},
        {"pkg.mod.Dep.handler", "function", 6, 6, "handler = () => 1;"}}},
      {"interface and object type members; inline object types declare none", "typescript",
       "interface Sub {\n  notify(): void;\n  remove: (el: El) => void;\n}\n"
       "type Opts = Base & {\n  insert(el: El): void;\n};\n"
       "function f(o: { x: number }): { y: number } { return o; }\n",
       {{"pkg.mod.Sub", "interface", 1, 4, "interface Sub {"},
        {"pkg.mod.Sub.notify", "method", 2, 2, "notify(): void;"},
        {"pkg.mod.Sub.remove", "variable", 3, 3, "remove: (el: El) => void;"},
        {"pkg.mod.Opts", "type", 5, 7, "type Opts = Base & {"},
        {"pkg.mod.Opts.insert", "method", 6, 6, "insert(el: El): void;"},
        {"pkg.mod.f", "function", 8, 8, "function f(o: { x: number }): { y: number } { return o; }"}}},
      {"an overload signature gives way to its implementation; an ambient class keeps its own", "typescript",
       "class C {\n  run(a: string): void;\n  run(a: any) {}\n}\ndeclare class D {\n  stop(): void;\n}\n",
       {{"pkg.mod.C", "class", 1, 4, "class C {"},
        {"pkg.mod.C.run", "method", 3, 3, "run(a: any) {}"},
        {"pkg.mod.D", "class", 5, 7, "declare class D {"},
        {"pkg.mod.D.stop", "method", 6, 6, "stop(): void;"}}},
      {"javascript fields and module variables", "javascript",
       "const debug = require('debug')('x');\nclass K {\n  count = 0;\n  #p;\n}\n",
       {{"pkg.mod.debug", "constant", 1, 1, "const debug = require('debug')('x');"},
        {"pkg.mod.K", "class", 2, 5, "class K {"},
        {"pkg.mod.K.count", "variable", 3, 3, "count = 0;"},
        {"pkg.mod.K.#p", "variable", 4, 4, "#p;"}}},
      {"members set at a module's top on its own function, class or object; a prototype's stay as they were",
       "javascript",
       "function Base() {}\nBase.colors = {\n  pass: 90,\n};\nBase.color = function () {};\n"
       "Base.abstract = true;\nBase.abstract = false;\nBase.prototype.run = function () {};\n"
       "class K { static seen = 1; }\nK.seen = 2;\nK.make = () => new K();\n"
       "const table = { a: 1 };\ntable.a = 2;\ntable.go = () => 1;\n"
       "var exports = {};\nother.y = 1;\nif (ok) { Base.late = 1; }\nfunction f() { Base.inner = 1; }\nexports.x = 1;\n",
       {{"pkg.mod.Base", "function", 1, 1, "function Base() {}"},
        {"pkg.mod.Base.colors", "variable", 2, 4, "Base.colors = {"},
        {"pkg.mod.Base.colors.pass", "variable", 3, 3, "pass: 90,"},
        {"pkg.mod.Base.color", "method", 5, 5, "Base.color = function () {};"},
        {"pkg.mod.Base.abstract", "variable", 6, 6, "Base.abstract = true;"},
        {"pkg.mod.run", "function", 8, 8, "Base.prototype.run = function () {};"},
        {"pkg.mod.K", "class", 9, 9, "class K { static seen = 1; }"},
        {"pkg.mod.K.seen", "variable", 9, 9, "class K { static seen = 1; }"},
        {"pkg.mod.K.make", "method", 11, 11, "K.make = () => new K();"},
        {"pkg.mod.table", "constant", 12, 12, "const table = { a: 1 };"},
        {"pkg.mod.a", "variable", 12, 12, "const table = { a: 1 };"},
        {"pkg.mod.table.go", "function", 14, 14, "table.go = () => 1;"},
        {"pkg.mod.exports", "variable", 15, 15, "var exports = {};"},
        {"pkg.mod.f", "function", 18, 18, "function f() { Base.inner = 1; }"}}},
      {"a name the module does not declare owns nothing (the file before declared one)", "javascript",
       "Base.colors = { pass: 90 };\nBase.color = function () {};\n",
       {{"pkg.mod.pass", "variable", 1, 1, "Base.colors = { pass: 90 };"},
        {"pkg.mod.color", "function", 2, 2, "Base.color = function () {};"}}},
      {"typescript: members set on a function", "typescript",
       "export function build() {}\nbuild.withTypes = () => build;\nbuild.size = 2;\n",
       {{"pkg.mod.build", "function", 1, 1, "export function build() {}"},
        {"pkg.mod.build.withTypes", "method", 2, 2, "build.withTypes = () => build;"},
        {"pkg.mod.build.size", "variable", 3, 3, "build.size = 2;"}}},
  });
}

// Every class-like declaration is a symbol that qualifies its members, and
// its bases come from its heritage nodes, however many lines the header takes.
TEST(TreeSitterSymbols, ClassLikeDeclarationsAndTheirBases) {
  // (fqn, kind, bases joined by ",")
  using Based = std::tuple<std::string, std::string, std::string>;
  // Like Case, but each expected entry carries the symbol's bases joined by commas instead of its
  // lines and signature.
  struct BasedCase {
    const char* label;
    const char* language;
    std::string source;
    std::vector<Based> expected;
  };
  // Generic arguments are stripped from each base, so Base<T> gives Base. A base written as a
  // call, such as mix(A), yields none, and Python keyword arguments are passed over. C# marks
  // generic arity with a backtick suffix so Box and Box<T> stay distinct. A Rust impl of a trait
  // for a type declared earlier appends that trait to the type's bases.
  const std::vector<BasedCase> cases{
      {"abstract class with its members", "typescript",
       "export abstract class Q extends B {\n  abstract run(): void;\n  go() {}\n}\n",
       {{"pkg.mod.Q", "class", "B"}, {"pkg.mod.Q.run", "method", ""}, {"pkg.mod.Q.go", "method", ""}}},
      {"multi-line generic header", "typescript",
       "export class P<T extends Error = Error>\n  extends Base<T>\n  implements Runner, ns.Named<T> {\n}\n",
       {{"pkg.mod.P", "class", "Base,Runner,ns.Named"}}},
      {"interface extends", "typescript", "interface I extends A, B<C> {}\n", {{"pkg.mod.I", "interface", "A,B"}}},
      {"javascript member base", "javascript", "class C extends ns.D {}\nclass M extends mix(A) {}\n",
       {{"pkg.mod.C", "class", "ns.D"}, {"pkg.mod.M", "class", ""}}},
      {"python bases skip subscripts and keywords", "python",
       "class K(\n    flask.Flask,\n    Generic[T],\n    metaclass=M,\n):\n    pass\n",
       {{"pkg.mod.K", "class", "flask.Flask,Generic"}}},
      {"java sealed class, record, interface", "java",
       "public sealed class K<T extends X>\n    extends B<T>\n    implements I, a.J<T> permits Q {}\n"
       "record R(int x) implements I { void m() {} }\ninterface I2 extends I, J {}\n",
       {{"pkg.mod.K", "class", "B,I,a.J"},
        {"pkg.mod.R", "class", "I"},
        {"pkg.mod.R.m", "method", ""},
        {"pkg.mod.I2", "interface", "I,J"}}},
      {"csharp record and base list", "csharp",
       "public record R(int X) : Base(X), IFoo<T>, N.IBar { }\nclass K<T> : List<T> where T : class {}\n",
       {{"pkg.mod.R", "class", "Base,IFoo,N.IBar"}, {"pkg.mod.R.X", "variable", ""}, {"pkg.mod.K", "class", "List"}}},
      // Types of one name and different arity are different types; a
      // partial class's parts are each a symbol of the one name.
      {"csharp generic arity, parts, events, delegates and local functions", "csharp",
       "class Box {}\nclass Box<T> { T Get() => default; }\npartial class P {}\n"
       "partial class P {\n  event Action Changed;\n  delegate void Done(int x);\n  void M() { int Twice(int a) => a; }\n}\n",
       {{"pkg.mod.Box", "class", ""},
        {"pkg.mod.Box`1", "class", ""},
        {"pkg.mod.Box`1.Get", "method", ""},
        {"pkg.mod.P", "class", ""},
        {"pkg.mod.P", "class", ""},
        {"pkg.mod.P.Changed", "variable", ""},
        {"pkg.mod.P.Done", "type", ""},
        {"pkg.mod.P.M", "method", ""},
        {"pkg.mod.P.M.Twice", "function", ""}}},
      {"php abstract class and interface", "php",
       "<?php\nabstract class A extends \\B\\Base implements I, J {}\ninterface K extends I {}\n",
       {{"pkg.mod.A", "class", "\\B\\Base,I,J"}, {"pkg.mod.K", "interface", "I"}}},
      {"ruby superclass", "ruby", "class A < Foo::Bar\nend\n", {{"pkg.mod.A", "class", "Foo::Bar"}}},
      {"go embedded fields and interfaces", "go",
       "package m\ntype S struct {\n\t*Base\n\tio.Reader\n\tn int\n}\n"
       "type I interface {\n\tfmt.Stringer\n\tJ\n\t~int | ~string\n\tRun()\n}\n",
       {{"pkg.mod.S", "type", "Base,io.Reader"},
        {"pkg.mod.S.Base", "variable", ""},
        {"pkg.mod.S.n", "variable", ""},
        {"pkg.mod.I", "interface", "fmt.Stringer,J"},
        {"pkg.mod.I.Run", "method", ""}}},
      {"rust union, trait bounds, a trait impl after the type adds to its bases", "rust",
       "union U { a: u8 }\ntrait A: B + c::D<T> {}\nimpl fmt::Display for U {}\n",
       {{"pkg.mod.U", "class", "fmt::Display"},
        {"pkg.mod.U.a", "variable", ""},
        {"pkg.mod.A", "interface", "B,c::D"}}},
  };
  // One engine serves every case, as in check_cases.
  TreeSitterEngine engine;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Only names, kinds and bases are compared here; lines, signatures and errors go unchecked for
    // these cases.
    ParseResult result = engine.parse_content(c.source, c.language, "pkg/mod.src");
    std::vector<Based> got;
    for (const auto& symbol : result.symbols) {
      std::string bases;
      // The separator is added only once bases already holds text. Three bases give
      // "Base,Runner,ns.Named", and a symbol with none gives the empty string the expected rows
      // use.
      for (const auto& base : symbol.bases) bases += (bases.empty() ? "" : ",") + base;
      got.emplace_back(symbol.fqn, symbol.kind, bases);
    }
    EXPECT_EQ(got, c.expected);
  }
}

// An anonymous function is named by what it is bound to and is declared
// there; bound to nothing it is no symbol, and what it nests stays in scope.
TEST(TreeSitterSymbols, AnonymousFunctionsTakeTheNameTheyAreBoundTo) {
  // An arrow or function expression takes the name it is bound to: a const, a member assignment,
  // an object key (quoted keys unquoted) or a class field. This holds even when the expression
  // carries its own name. A computed key, a destructuring target, callbacks passed to calls and
  // decorator arguments produce no symbol. The object api stays a constant and its plain key
  // becomes a variable. The arrow bound inside the describe callback appears at module level,
  // since the callback adds no scope.
  check_cases({
      {"bindings", "typescript",
       "export const handler = async (req) => {\n  return 1;\n};\n"
       "const f = function named() {};\n"
       "const g =\n  (x: number) => x;\n"
       "obj.put = () => 1;\n"
       "module.exports = function () {};\n"
       "const api = { get: () => 1, \"del\": function () {}, [key]: () => 2, plain: 3 };\n"
       "class K {\n  h = () => 1;\n  @Input()\n  private g = (y) => y;\n}\n"
       "const p = (() => 3);\n"
       "const { a } = () => 1;\n",
       {{"pkg.mod.handler", "function", 1, 3, "export const handler = async (req) => {"},
        {"pkg.mod.f", "function", 4, 4, "const f = function named() {};"},
        {"pkg.mod.g", "function", 5, 6, "const g ="},
        {"pkg.mod.put", "function", 7, 7, "obj.put = () => 1;"},
        {"pkg.mod.api", "constant", 9, 9,
         "const api = { get: () => 1, \"del\": function () {}, [key]: () => 2, plain: 3 };"},
        {"pkg.mod.get", "function", 9, 9,
         "const api = { get: () => 1, \"del\": function () {}, [key]: () => 2, plain: 3 };"},
        {"pkg.mod.del", "function", 9, 9,
         "const api = { get: () => 1, \"del\": function () {}, [key]: () => 2, plain: 3 };"},
        {"pkg.mod.plain", "variable", 9, 9,
         "const api = { get: () => 1, \"del\": function () {}, [key]: () => 2, plain: 3 };"},
        {"pkg.mod.K", "class", 10, 14, "class K {"},
        {"pkg.mod.K.h", "function", 11, 11, "h = () => 1;"},
        {"pkg.mod.K.g", "function", 12, 13, "private g = (y) => y;"},
        {"pkg.mod.p", "function", 15, 15, "const p = (() => 3);"}}},
      {"callbacks and decorator arguments are no symbols", "typescript",
       "@Entity()\nexport class E {\n  @ManyToOne(() => Category) c: Category;\n}\n"
       "xs.map(y => y + 1);\n"
       "describe('x', () => {\n  it('y', function () {});\n  const inner = () => 2;\n});\n",
       {{"pkg.mod.E", "class", 2, 4, "export class E {"},
        {"pkg.mod.E.c", "variable", 3, 3, "@ManyToOne(() => Category) c: Category;"},
        {"pkg.mod.inner", "function", 8, 8, "const inner = () => 2;"}}},
      {"javascript class fields and generator expressions", "javascript",
       "exports.run = function* () {};\nclass K { #p = function () {}; static s = () => 1; }\n",
       {{"pkg.mod.run", "function", 1, 1, "exports.run = function* () {};"},
        {"pkg.mod.K", "class", 2, 2, "class K { #p = function () {}; static s = () => 1; }"},
        {"pkg.mod.K.#p", "function", 2, 2, "class K { #p = function () {}; static s = () => 1; }"},
        {"pkg.mod.K.s", "function", 2, 2, "class K { #p = function () {}; static s = () => 1; }"}}},
  });
  // A doc comment above an exported const arrow must land on its one symbol, stripped of its
  // comment markers, and the export keyword must set is_export.
  TreeSitterEngine engine;
  ParseResult r = engine.parse_content("/** Serves. */\nexport const handler = async (req) => req;\n",
                                       "typescript", "h.ts");
  ASSERT_EQ(r.symbols.size(), 1u);
  EXPECT_EQ(r.symbols[0].docstring, std::optional<std::string>("Serves."));
  EXPECT_TRUE(r.symbols[0].is_export);
}

// Overload stubs before an implementation leave the name to it; stubs alone
// (a stub file, a protocol) keep the first of them.
TEST(TreeSitterSymbols, PythonOverloadStubsGiveWayToTheImplementation) {
  // The kept row is the implementation's, with its lines and signature rather than the first
  // stub's. This holds whether the decorator is written bare or as typing.overload, and when the
  // implementation carries another decorator such as staticmethod. With stubs alone, the first
  // stub stays and the later ones add nothing.
  check_cases({
      {"module functions and methods", "python",
       "from typing import overload\nimport typing\n"
       "@overload\ndef conv(a: int) -> int: ...\n"
       "@typing.overload\ndef conv(a: str) -> str: ...\n"
       "def conv(a):\n    return helper(a)\n"
       "class C:\n    @overload\n    def m(self, x: int) -> int: ...\n"
       "    @staticmethod\n    def m(x):\n        return x\n",
       {{"pkg.mod.conv", "function", 7, 8, "def conv(a):"},
        {"pkg.mod.C", "class", 9, 14, "class C:"},
        {"pkg.mod.C.m", "function", 13, 14, "def m(x):"}}},
      {"stubs without an implementation", "python",
       "@overload\ndef only(a: int) -> int: ...\n@overload\ndef only(a: str) -> str: ...\n",
       {{"pkg.mod.only", "function", 2, 2, "def only(a: int) -> int: ..."}}},
  });
  // The docstring is read from the surviving implementation's body; the stub before it has none to
  // give.
  TreeSitterEngine engine;
  ParseResult r = engine.parse_content(
      "@overload\ndef f(a: int) -> int: ...\ndef f(a):\n    \"\"\"Real.\"\"\"\n    return a\n", "python", "m.py");
  ASSERT_EQ(r.symbols.size(), 1u);
  EXPECT_EQ(r.symbols[0].docstring, std::optional<std::string>("Real."));
}

// The signature is the declaration's own first line: decorators, annotations
// and attributes above it are passed over, and a byte-order mark is dropped.
TEST(TreeSitterSymbols, SignaturesSkipLeadingAnnotationsAndByteOrderMarks) {
  // In the Java and C# rows the start line includes the annotations or attributes above the
  // declaration: toString starts at its @Override line, while its signature is the declaration's
  // own line. Python differs, as the decorated-method case shows. The markdown, json and python
  // cases begin with the three UTF-8 byte-order-mark bytes, and none of the expected signatures
  // contains them.
  check_cases({
      {"java annotations, also alone among the modifiers", "java",
       "\xEF\xBB\xBFpublic class A {\n  @Override\n  public String toString() { return \"\"; }\n"
       "  @Deprecated\n  @SuppressWarnings(\"x\")\n  void run() {}\n}\n",
       {{"pkg.mod.A", "class", 1, 7, "public class A {"},
        {"pkg.mod.A.toString", "method", 2, 3, "public String toString() { return \"\"; }"},
        {"pkg.mod.A.run", "method", 4, 6, "void run() {}"}}},
      {"c# attributes", "csharp",
       "public class C {\n  [HttpGet]\n  [Route(\"x\")]\n  public IActionResult Get() { return null; }\n}\n",
       {{"pkg.mod.C", "class", 1, 5, "public class C {"},
        {"pkg.mod.C.Get", "method", 2, 4, "public IActionResult Get() { return null; }"}}},
      {"typescript class decorator", "typescript", "@Entity()\nclass E {}\n",
       {{"pkg.mod.E", "class", 1, 2, "class E {}"}}},
      {"byte-order mark in markdown", "markdown", "\xEF\xBB\xBF# Title\n",
       {{"pkg.mod.Title", "function", 1, 2, "# Title"}}},
      {"byte-order mark in json", "json", "\xEF\xBB\xBF{\"k\": 1}\n", {{"pkg.mod.k", "variable", 1, 1, "{\"k\": 1}"}}},
      {"byte-order mark in python", "python", "\xEF\xBB\xBF" "def f():\n    pass\n",
       {{"pkg.mod.f", "function", 1, 2, "def f():"}}},
  });
}

// Java constructors appear as methods named after their class (A.A). Each run overload gets its
// own row and qualifies its own local classes, a field named run after them is still emitted, and
// the second nested class L adds no row. In C#, a dotted namespace becomes one module symbol N.M,
// a struct is reported as a class and a property as a variable.
TEST(TreeSitterSymbols, JavaAndCSharp) {
  check_cases({
      {"java: declared names, not return or field types", "java",
       "public class A {\n  private String name;\n  public User getUser() { return null; }\n"
       "  public A(int x) {}\n}\n",
       {{"pkg.mod.A", "class", 1, 5, "public class A {"},
        {"pkg.mod.A.name", "variable", 2, 2, "private String name;"},
        {"pkg.mod.A.getUser", "method", 3, 3, "public User getUser() { return null; }"},
        {"pkg.mod.A.A", "method", 4, 4, "public A(int x) {}"}}},
      {"java: each overload's local class is its own; a field after a method of its name is a member too, "
       "a class of a taken name is not",
       "java",
       "class O {\n  void run() { class L {} }\n  void run(int x) { class L {} class M {} }\n  int run;\n"
       "  class L {}\n  class L {}\n}\n",
       {{"pkg.mod.O", "class", 1, 7, "class O {"},
        {"pkg.mod.O.run", "method", 2, 2, "void run() { class L {} }"},
        {"pkg.mod.O.run.L", "class", 2, 2, "void run() { class L {} }"},
        {"pkg.mod.O.run", "method", 3, 3, "void run(int x) { class L {} class M {} }"},
        {"pkg.mod.O.run.L", "class", 3, 3, "void run(int x) { class L {} class M {} }"},
        {"pkg.mod.O.run.M", "class", 3, 3, "void run(int x) { class L {} class M {} }"},
        {"pkg.mod.O.run", "variable", 4, 4, "int run;"},
        {"pkg.mod.O.L", "class", 5, 5, "class L {}"}}},
      {"csharp", "csharp",
       "namespace N.M {\n public class C {\n  private List<int> items;\n"
       "  public User Get() => null;\n  public int P { get; set; }\n  interface J {}\n"
       "  struct S {}\n  enum K { A }\n }\n}\n",
       {{"pkg.mod.N.M", "module", 1, 10, "namespace N.M {"},
        {"pkg.mod.N.M.C", "class", 2, 9, "public class C {"},
        {"pkg.mod.N.M.C.items", "variable", 3, 3, "private List<int> items;"},
        {"pkg.mod.N.M.C.Get", "method", 4, 4, "public User Get() => null;"},
        {"pkg.mod.N.M.C.P", "variable", 5, 5, "public int P { get; set; }"},
        {"pkg.mod.N.M.C.J", "interface", 6, 6, "interface J {}"},
        {"pkg.mod.N.M.C.S", "class", 7, 7, "struct S {}"},
        {"pkg.mod.N.M.C.K", "enum", 8, 8, "enum K { A }"}}},
  });
}

// Go methods are qualified by the receiver's type with the pointer and type parameters removed, so
// *List[T] gives List.Push, and an unnamed receiver works the same way. Each spec of a grouped
// type declaration is its own type, with its own line as signature. Rust impl blocks yield no row
// themselves but qualify their functions under the implemented type, trait impls included. Those
// functions keep the kind function. Const and static items are variables, and enum variants are
// constants.
TEST(TreeSitterSymbols, GoAndRust) {
  check_cases({
      {"go: each type spec, an interface's methods, methods under their receiver's type", "go",
       "package m\ntype Point struct { X int }\ntype Reader interface { Read() }\n"
       "func (p *Point) Move() {}\nfunc New() *Point { return nil }\n"
       "type (\n\tA int\n\tB = A\n)\nfunc (l *List[T]) Push() {}\nfunc (Point) Stop() {}\n",
       {{"pkg.mod.Point", "type", 2, 2, "type Point struct { X int }"},
        {"pkg.mod.Point.X", "variable", 2, 2, "type Point struct { X int }"},
        {"pkg.mod.Reader", "interface", 3, 3, "type Reader interface { Read() }"},
        {"pkg.mod.Reader.Read", "method", 3, 3, "type Reader interface { Read() }"},
        {"pkg.mod.Point.Move", "method", 4, 4, "func (p *Point) Move() {}"},
        {"pkg.mod.New", "function", 5, 5, "func New() *Point { return nil }"},
        {"pkg.mod.A", "type", 7, 7, "A int"},
        {"pkg.mod.B", "type", 8, 8, "B = A"},
        {"pkg.mod.List.Push", "method", 10, 10, "func (l *List[T]) Push() {}"},
        {"pkg.mod.Point.Stop", "method", 11, 11, "func (Point) Stop() {}"}}},
      {"rust: impl blocks are named by their type and keep their methods; a trait's bodiless methods are symbols", "rust",
       "struct Point<T> { x: T }\nimpl<T> Point<T> {\n    fn new() -> Self { todo!() }\n}\n"
       "impl std::fmt::Display for Point<i32> { fn fmt(&self) {} }\n"
       "mod m { pub const X: i32 = 1; static Y: u8 = 0; type Z = u8; }\n"
       "trait Tr { fn t(&self); }\nenum En { A }\n",
       {{"pkg.mod.Point", "class", 1, 1, "struct Point<T> { x: T }"},
        {"pkg.mod.Point.x", "variable", 1, 1, "struct Point<T> { x: T }"},
        {"pkg.mod.Point.new", "function", 3, 3, "fn new() -> Self { todo!() }"},
        {"pkg.mod.Point.fmt", "function", 5, 5,
         "impl std::fmt::Display for Point<i32> { fn fmt(&self) {} }"},
        {"pkg.mod.m", "module", 6, 6,
         "mod m { pub const X: i32 = 1; static Y: u8 = 0; type Z = u8; }"},
        {"pkg.mod.m.X", "variable", 6, 6,
         "mod m { pub const X: i32 = 1; static Y: u8 = 0; type Z = u8; }"},
        {"pkg.mod.m.Y", "variable", 6, 6,
         "mod m { pub const X: i32 = 1; static Y: u8 = 0; type Z = u8; }"},
        {"pkg.mod.m.Z", "type", 6, 6,
         "mod m { pub const X: i32 = 1; static Y: u8 = 0; type Z = u8; }"},
        {"pkg.mod.Tr", "interface", 7, 7, "trait Tr { fn t(&self); }"},
        {"pkg.mod.Tr.t", "function", 7, 7, "trait Tr { fn t(&self); }"},
        {"pkg.mod.En", "enum", 8, 8, "enum En { A }"},
        {"pkg.mod.En.A", "constant", 8, 8, "enum En { A }"}}},
  });
}

// Ruby singleton methods (def self.s) qualify like instance methods, and a constant bound to a
// hash yields no row at all. PHP drops the $ from property names and reports a trait as an
// interface. SQL tables are classes and indexes are variables. Markdown headings are functions
// named by their raw text, inline markup included.
TEST(TreeSitterSymbols, RubyPhpSqlMarkdown) {
  check_cases({
      {"ruby", "ruby",
       "module M\n  class C < B\n    def m; end\n    def self.s; end\n  end\nend\n",
       {{"pkg.mod.M", "module", 1, 6, "module M"},
        {"pkg.mod.M.C", "class", 2, 5, "class C < B"},
        {"pkg.mod.M.C.m", "method", 3, 3, "def m; end"},
        {"pkg.mod.M.C.s", "method", 4, 4, "def self.s; end"}}},
      {"a hash's entries declare nothing", "ruby",
       "class P\n  CONV = { run: helper, \"x\" => helper }\n  def go; { key: helper }; end\nend\n",
       {{"pkg.mod.P", "class", 1, 4, "class P"},
        {"pkg.mod.P.go", "method", 3, 3, "def go; { key: helper }; end"}}},
      {"php", "php",
       "<?php\nclass K {\n  private $a = 1;\n  public function f() {}\n}\n"
       "interface I {}\ntrait T {}\nfunction g() {}\n",
       {{"pkg.mod.K", "class", 2, 5, "class K {"},
        {"pkg.mod.K.a", "variable", 3, 3, "private $a = 1;"},
        {"pkg.mod.K.f", "method", 4, 4, "public function f() {}"},
        {"pkg.mod.I", "interface", 6, 6, "interface I {}"},
        {"pkg.mod.T", "interface", 7, 7, "trait T {}"},
        {"pkg.mod.g", "function", 8, 8, "function g() {}"}}},
      {"sql", "sql", "CREATE TABLE users (id INT);\nCREATE INDEX i ON users(id);\n",
       {{"pkg.mod.users", "class", 1, 1, "CREATE TABLE users (id INT);"},
        {"pkg.mod.i", "variable", 2, 2, "CREATE INDEX i ON users(id);"}}},
      {"markdown headings", "markdown", "# Title\n\ntext\n\n## Sub *x*\n",
       {{"pkg.mod.Title", "function", 1, 2, "# Title"},
        {"pkg.mod.Sub *x*", "function", 5, 6, "## Sub *x*"}}},
  });
}

// XML elements qualify under their parent element, and JSON keys keep their escape sequences as
// written. A YAML anchor on a key's value adds a constant, named by the anchor, under that key,
// and quoted keys are unquoted. TOML table headers, dotted and array-of-tables alike, are classes
// whose keys qualify under the header path; a quoted key keeps its inner space.
TEST(TreeSitterSymbols, ConfigurationLanguages) {
  check_cases({
      {"xml", "xml", "<root><item id=\"1\">x</item><br/></root>\n",
       {{"pkg.mod.root", "variable", 1, 1, "<root><item id=\"1\">x</item><br/></root>"},
        {"pkg.mod.root.item", "variable", 1, 1, "<root><item id=\"1\">x</item><br/></root>"},
        {"pkg.mod.root.br", "variable", 1, 1, "<root><item id=\"1\">x</item><br/></root>"}}},
      {"json", "json", "{\n  \"title\": {\"a\\\"b\": [1]}\n}\n",
       {{"pkg.mod.title", "variable", 2, 2, "\"title\": {\"a\\\"b\": [1]}"},
        {"pkg.mod.title.a\\\"b", "variable", 2, 2, "\"title\": {\"a\\\"b\": [1]}"}}},
      {"yaml", "yaml",
       "base: &base\n  k: 1\n\"q\": 2\n's': 3\n? |\n  alpha\n  beta\n: v\n? |2\n  z\n: w\nf: {x: 1}\n",
       {{"pkg.mod.base", "variable", 1, 2, "base: &base"},
        {"pkg.mod.base.base", "constant", 1, 1, "base: &base"},
        {"pkg.mod.base.k", "variable", 2, 2, "k: 1"},
        {"pkg.mod.q", "variable", 3, 3, "\"q\": 2"},
        {"pkg.mod.s", "variable", 4, 4, "'s': 3"},
        {"pkg.mod.alpha beta", "variable", 5, 8, "? |"},
        {"pkg.mod.|2\n  z", "variable", 9, 11, "? |2"},
        {"pkg.mod.f", "variable", 12, 12, "f: {x: 1}"},
        {"pkg.mod.f.x", "variable", 12, 12, "f: {x: 1}"}}},
      {"toml", "toml", "[server]\nport = 1\n[a.b]\n\"q k\" = 2\n[[items]]\nn = 1\n",
       {{"pkg.mod.server", "class", 1, 3, "[server]"},
        {"pkg.mod.server.port", "variable", 2, 2, "port = 1"},
        {"pkg.mod.a.b", "class", 3, 5, "[a.b]"},
        {"pkg.mod.a.b.q k", "variable", 4, 4, "\"q k\" = 2"},
        {"pkg.mod.items", "class", 5, 7, "[[items]]"},
        {"pkg.mod.items.n", "variable", 6, 6, "n = 1"}}},
      {"a language word without special rules takes the general rule", "python",
       "def f():\n    pass\n", {{"pkg.mod.f", "function", 1, 2, "def f():"}}},
  });
}

// The walk asks for doc comments only for the kinds that carry them, and for an
// export flag on every symbol.
TEST(TreeSitterSymbols, DocCommentsAndExportFlagsReachTheSymbols) {
  // Python function and class docstrings reach their symbols, and the annotated constant gets
  // none. The leading underscore in _H clears is_export while f keeps it. In the TypeScript part
  // the enum gets no docstring even though a doc comment sits right above it, while the function
  // does.
  TreeSitterEngine engine;
  ParseResult py = engine.parse_content(
      "def f():\n    \"\"\"Does f.\"\"\"\nclass _H:\n    \"\"\"Hidden.\"\"\"\n    L_X: int = 1\n", "python", "m.py");
  ASSERT_EQ(py.symbols.size(), 3u);
  EXPECT_EQ(py.symbols[0].docstring, std::optional<std::string>("Does f."));
  EXPECT_TRUE(py.symbols[0].is_export);
  EXPECT_EQ(py.symbols[1].docstring, std::optional<std::string>("Hidden."));
  EXPECT_FALSE(py.symbols[1].is_export);
  EXPECT_EQ(py.symbols[2].docstring, std::nullopt);

  ParseResult ts = engine.parse_content("/** F doc. */\nfunction f() {}\n/** E doc. */\nenum E { A }\n",
                                        "typescript", "m.ts");
  ASSERT_EQ(ts.symbols.size(), 2u);
  EXPECT_EQ(ts.symbols[0].docstring, std::optional<std::string>("F doc."));
  EXPECT_EQ(ts.symbols[1].kind, "enum");
  EXPECT_EQ(ts.symbols[1].docstring, std::nullopt);
}

// Both helpers strip one pair of matching quotes. A lone quote character, mismatched quotes and
// unquoted text come back unchanged, an empty quoted string gives the empty string, and a doubled
// pair loses only its outer layer.
TEST(TreeSitterSymbols, UnquotingHelpers) {
  struct U {
    std::string in, out;
  };
  for (const U& u : std::vector<U>{{"\"a\"", "a"},
                                   {"'a'", "a"},
                                   {"\"\"", ""},
                                   {"\"", "\""},
                                   {"'a\"", "'a\""},
                                   {"\"\"x\"\"", "\"x\""},
                                   {"plain", "plain"}}) {
    EXPECT_EQ(TreeSitterEngine::unquote_yaml_string(u.in), u.out) << u.in;
    EXPECT_EQ(TreeSitterEngine::unquote_toml_string(u.in), u.out) << u.in;
  }
}

// Worked number: "def " (4) plus 194 letters plus "():" (3) is one past the limit. So 197 code
// points are kept, "def " and 193 letters, and three dots bring the result back to exactly 200.
TEST(TreeSitterSymbols, SignatureIsTheWholeFirstLineCutAt200) {
  TreeSitterEngine engine;
  // "def " + 194 letters + "():" is 201 characters.
  ParseResult r = engine.parse_content("def " + std::string(194, 'a') + "():\n    pass\n", "python", "m.py");
  ASSERT_EQ(r.symbols.size(), 1u);
  EXPECT_EQ(*r.symbols[0].signature, "def " + std::string(193, 'a') + "...");

  // 200 characters (388 bytes) stay whole: lengths count code points.
  std::string line200 = "class K:  # ";
  while (quarno::utf8::length(line200) < 200) line200 += "\xc3\xa9";
  // The prefix is 12 code points, so the loop appends 188 two-byte é to reach exactly 200; at the
  // limit itself nothing is cut.
  ParseResult w = engine.parse_content(line200 + "\n    pass\n", "python", "m.py");
  ASSERT_EQ(w.symbols.size(), 1u);
  EXPECT_EQ(*w.symbols[0].signature, line200);

  // The node's whole first line is taken, and its carriage return is stripped.
  ParseResult crlf = engine.parse_content("x = 1; MAX_Q = 2\r\n", "python", "m.py");
  // There is only one row because x is lower case and no constant. Its text before MAX_Q still
  // appears in the signature because the whole first line is taken.
  ASSERT_EQ(crlf.symbols.size(), 1u);
  EXPECT_EQ(*crlf.symbols[0].signature, "x = 1; MAX_Q = 2");
}

// Backslashes count as separators, and leading ./, ../ and / are dropped. Empty and . segments are
// skipped, and only the last extension goes, so archive.tar.gz gives archive.tar. A leading dot on
// a directory is dropped (.github gives github), but the file name .env is kept whole, hence the
// double dot in config..env. A name without an extension and a trailing dot stay as written.
TEST(TreeSitterSymbols, PathToFqn) {
  struct P {
    std::string path, fqn;
  };
  for (const P& p : std::vector<P>{{"src/app/models.py", "src.app.models"},
                                   {"src\\app\\models.py", "src.app.models"},
                                   {"./web/index.ts", "web.index"},
                                   {"lib/archive.tar.gz", "lib.archive.tar"},
                                   {".github/workflows/ci.yml", "github.workflows.ci"},
                                   {"config/.env", "config..env"},
                                   {"../shared/util.go", "shared.util"},
                                   {"Makefile", "Makefile"},
                                   {"a//b/./c.", "a.b.c."},
                                   {"/abs/x.py", "abs.x"}}) {
    EXPECT_EQ(TreeSitterEngine::path_to_fqn(p.path), p.fqn) << p.path;
  }
  // Each of these leaves no segment to name, and path_to_fqn throws ValueError instead of
  // returning an empty name.
  for (const char* bad : {"", ".", "/", "./"}) {
    EXPECT_THROW(TreeSitterEngine::path_to_fqn(bad), quarno::ValueError) << bad;
  }
  TreeSitterEngine engine;
  // An empty path makes parse_content itself throw, instead of returning a result that carries an
  // error.
  EXPECT_THROW(engine.parse_content("x = 1", "python", ""), quarno::ValueError);
  // The result keeps the caller's path text; only the qualified names normalise it.
  ParseResult r = engine.parse_content("class A: pass\n", "python", ".\\src//a.py");
  EXPECT_EQ(r.path, ".\\src//a.py");
  ASSERT_EQ(r.symbols.size(), 1u);
  EXPECT_EQ(r.symbols[0].fqn, "src.a.A");
}

// A class declared again keeps the first; what it nests still counts, and
// every definition of a function stays a symbol of its own.
TEST(TreeSitterSymbols, DuplicateClassesKeepTheFirstAndFunctionsEachDefinition) {
  // The second class A is not a row, yet its f and g still qualify under m.A, and both definitions
  // of f and of h keep rows of their own. The prefix m comes from the path m.py.
  TreeSitterEngine engine;
  ParseResult r = engine.parse_content(
      "class A:\n    def f(self): pass\nclass A:\n    def f(self): pass\n    def g(self): pass\n"
      "def h(): pass\ndef h(): pass\n",
      "python", "m.py");
  EXPECT_EQ(rows_of(r), (std::vector<Row>{{"m.A", "class", 1, 2, "class A:"},
                                          {"m.A.f", "function", 2, 2, "def f(self): pass"},
                                          {"m.A.f", "function", 4, 4, "def f(self): pass"},
                                          {"m.A.g", "function", 5, 5, "def g(self): pass"},
                                          {"m.h", "function", 6, 6, "def h(): pass"},
                                          {"m.h", "function", 7, 7, "def h(): pass"}}));
  EXPECT_TRUE(r.errors.empty());
}

TEST(TreeSitterSymbols, RefusedSymbolsBecomeErrorsAndKeepTheirName) {
  TreeSitterEngine engine;
  // The fourth argument is the file id copied onto each symbol. The first empty key is refused: it
  // becomes an error and no row, yet its child still gets a row whose qualified name keeps the
  // empty segment, c..a.
  ParseResult r = engine.parse_content("{\"\": {\"a\": 1}, \"\": 2, \"b\": 3}", "json", "c.json", 7);
  ASSERT_EQ(r.errors.size(), 1u);  // the second "" key is a dropped duplicate, not an error
  EXPECT_EQ(r.errors[0].rfind("Invalid symbol : ", 0), 0u) << r.errors[0];
  ASSERT_EQ(r.symbols.size(), 2u);
  EXPECT_EQ(r.symbols[0].fqn, "c..a");
  EXPECT_EQ(r.symbols[1].fqn, "c.b");
  EXPECT_EQ(r.symbols[1].file_id, 7);
  // Emitted symbols leave the id field empty; only file_id is filled from the argument.
  EXPECT_FALSE(r.symbols[1].id.has_value());
}

// Even empty content is hashed, here against a fixed digest, and yields no symbols, references or
// errors. A syntax error in def f( adds no error entry, and the class B after it is still found. A
// language with no parser gets one error naming it, with the language and content hash still
// filled in.
TEST(TreeSitterSymbols, EmptyAndBrokenSources) {
  TreeSitterEngine engine;
  ParseResult empty = engine.parse_content("", "python", "e.py");
  EXPECT_EQ(empty.content_hash, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_TRUE(empty.symbols.empty());
  EXPECT_TRUE(empty.references.empty());
  EXPECT_TRUE(empty.errors.empty());

  ParseResult broken = engine.parse_content("def f(:\n    pass\nclass B:\n    pass\n", "python", "b.py");
  EXPECT_TRUE(broken.errors.empty());
  bool has_b = false;
  // The qualified name starts with b because the path is b.py.
  for (const auto& s : broken.symbols) has_b |= s.fqn == "b.B";
  EXPECT_TRUE(has_b);

  for (int i = 0; i < 2; ++i) {  // asked again each time: nothing is remembered as missing
    ParseResult none = engine.parse_content("x", "cobol", "x.cob");
    EXPECT_EQ(none.language, "cobol");
    EXPECT_EQ(none.content_hash, quarno::sha256_hex("x"));
    EXPECT_EQ(none.errors, std::vector<std::string>{"No parser available for cobol"});
    EXPECT_TRUE(none.symbols.empty());
  }
}

// An unknown extension gives no result at all. A .py path that cannot be read still gives a
// result, whether it is missing or a directory. That result takes its language from the extension
// and has an empty hash, the path as given, and one error starting "Failed to read file: ".
TEST(TreeSitterSymbols, ParseFile) {
  quarno::testing::TempDir dir;
  TreeSitterEngine engine;
  EXPECT_FALSE(engine.parse_file(dir.write("notes.unknownext", "x")).has_value());

  auto missing = engine.parse_file(dir.path() / "gone.py");
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->language, "python");
  EXPECT_EQ(missing->content_hash, "");
  EXPECT_EQ(missing->path, (dir.path() / "gone.py").native());
  ASSERT_EQ(missing->errors.size(), 1u);
  EXPECT_EQ(missing->errors[0].rfind("Failed to read file: ", 0), 0u);

  // A directory with a .py name passes the extension lookup and then fails at the read, like the
  // missing file.
  std::filesystem::create_directory(dir.path() / "folder.py");
  auto folder = engine.parse_file(dir.path() / "folder.py");
  ASSERT_TRUE(folder.has_value());
  ASSERT_EQ(folder->errors.size(), 1u);
  EXPECT_EQ(folder->errors[0].rfind("Failed to read file: ", 0), 0u);

  // Invalid bytes outside names: the raw bytes are hashed and parsed, the
  // source text carries U+FFFD.
  std::string raw = "class A:  # caf\xff\n    pass\n";
  // The second argument is the file id. The invalid 0xFF byte sits in a comment, so the hash
  // covers the raw bytes, the signature shows the replacement character's three UTF-8 bytes, and
  // no error is recorded.
  auto ok = engine.parse_file(dir.write("src/bad.py", raw), 3);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->content_hash, quarno::sha256_hex(raw));
  ASSERT_EQ(ok->symbols.size(), 1u);
  EXPECT_EQ(*ok->symbols[0].signature, "class A:  # caf\xef\xbf\xbd");
  EXPECT_EQ(ok->symbols[0].file_id, 3);
  EXPECT_TRUE(ok->errors.empty());

  // Invalid bytes inside a name fail the strict decode; the error reaches the caller.
  EXPECT_THROW(engine.parse_file(dir.write("k.json", "{\"k\xff\": 1}")), quarno::DecodeError);
}

// Each part nests far deeper than a recursive walk could follow on an ordinary stack. 100000
// levels of JSON arrays around one object must still yield d.deep. 100000 parentheses around a
// Python value must still leave X_Y and the function after it.
TEST(TreeSitterSymbols, DeeplyNestedSourcesDoNotExhaustTheStack) {
  constexpr int kDepth = 100000;
  TreeSitterEngine engine;
  std::string json = std::string(kDepth, '[') + "{\"deep\": 1}" + std::string(kDepth, ']');
  ParseResult r = engine.parse_content(json, "json", "d.json");
  ASSERT_EQ(r.symbols.size(), 1u);
  EXPECT_EQ(r.symbols[0].fqn, "d.deep");

  std::string python = "X_Y = " + std::string(kDepth, '(') + "1" + std::string(kDepth, ')') +
                       "\ndef after(): pass\n";
  ParseResult p = engine.parse_content(python, "python", "d.py");
  std::vector<std::string> fqns;
  for (const auto& s : p.symbols) fqns.push_back(s.fqn);
  // The order matters too: the walk must come back out of the deep expression and still reach the
  // function after it.
  EXPECT_EQ(fqns, (std::vector<std::string>{"d.X_Y", "d.after"}));

  // Each declaration's export is judged by a walk up to its module; a walk
  // that searched the whole path at each step kept this file for hours.
  constexpr int kNestedFunctions = 10000;
  std::string script;
  for (int i = 0; i < kNestedFunctions; ++i) script += "const h = () => {\n";
  script += std::string(kNestedFunctions, '}') + "\n";
  // At 10000 nested arrow functions the parse gives up entirely. The one error mentions the
  // nesting depth, and no symbol is kept, not even the outermost h at module level.
  ParseResult s = engine.parse_content(script, "javascript", "d.js");
  EXPECT_TRUE(s.symbols.empty());
  ASSERT_EQ(s.errors.size(), 1u);
  EXPECT_NE(s.errors[0].find("nested too deeply"), std::string::npos);
}

TEST(TreeSitterSymbols, MinifiedSourcesKeepShortSignaturesOrAreNotParsed) {
  TreeSitterEngine engine;
  // Each function adds "function f" (10 bytes), its number's digits and "(a){return a}" (13
  // bytes), all on one line. For 2000 functions that is 46000 plus 6890 digit bytes, about 53 KB.
  // For 40000 it is 920000 plus 188890, about 1.1 MB, past a megabyte.
  auto bundle = [](int functions) {
    std::string text;
    for (int i = 0; i < functions; ++i) text += "function f" + std::to_string(i) + "(a){return a}";
    return text + "\n";
  };
  // Every symbol of a long line shares its signature, cut to 200 characters.
  ParseResult parsed = engine.parse_content(bundle(2000), "javascript", "b.js");
  ASSERT_EQ(parsed.symbols.size(), 2000u);
  // 197 characters of the shared line plus three dots make the 200-character cut, and every
  // symbol's signature must equal it.
  const std::string expected = bundle(2000).substr(0, 197) + "...";
  for (const auto& symbol : parsed.symbols) EXPECT_EQ(symbol.signature, expected);
  // A bundle past a megabyte is indexed without a syntax tree.
  ParseResult skipped = engine.parse_content(bundle(40000), "javascript", "big.js");
  EXPECT_TRUE(skipped.symbols.empty());
  ASSERT_EQ(skipped.errors.size(), 1u);
  EXPECT_EQ(skipped.errors[0].rfind("Parse skipped: minified source of ", 0), 0u) << skipped.errors[0];
  // Skipping the parse still leaves the content hash set.
  EXPECT_FALSE(skipped.content_hash.empty());
}

// The expected rows come from a first serial run on this thread. Four threads then each repeat all
// 80 parses on the same engine at once, and every thread's output must match.
TEST(TreeSitterSymbols, ThreadsShareOneEngineAndGetIdenticalResults) {
  const std::vector<std::pair<std::string, std::string>> sources = {
      {"python", "class A:\n    def f(self): pass\nMAX_N = 1\n"},
      {"json", "{\"a\": {\"b\": 1}}"},
      {"go", "package m\ntype P struct{}\nfunc (p P) M() {}\n"},
      {"rust", "struct S;\nimpl S { fn n() {} }\n"},
  };
  TreeSitterEngine engine;
  auto run_all = [&] {
    std::vector<std::vector<Row>> out;
    for (int round = 0; round < 20; ++round) {
      // Each round parses every language in turn, so one thread switches grammars many times and
      // must reuse its parser per language.
      for (const auto& [language, text] : sources) {
        out.push_back(rows_of(engine.parse_content(text, language, "t/x.src")));
      }
    }
    return out;
  };
  auto expected = run_all();
  std::vector<std::vector<std::vector<Row>>> results(4);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so no two threads share an output vector.
  for (auto& slot : results) threads.emplace_back([&slot, &run_all] { slot = run_all(); });
  for (auto& t : threads) t.join();
  // The joins above finish every thread before this point, so each slot is fully written when it
  // is compared.
  for (const auto& got : results) EXPECT_EQ(got, expected);

  // One parser per language on this thread, kept across languages.
  EXPECT_EQ(engine.get_thread_local_storage().parsers.size(), sources.size());
}

// The cache is seeded by hand on this thread. A JSON parse, which involves no Ruby, must still
// leave it empty, so the cache is reset at the start of every parse whatever the language.
TEST(TreeSitterSymbols, EveryParseStartsWithAnEmptyRubyCache) {
  TreeSitterEngine engine;
  engine.get_thread_local_storage().ruby_visibility_cache[{1, 2}].changes.push_back({3, "private"});
  engine.parse_content("{}", "json", "a.json");
  EXPECT_TRUE(engine.get_thread_local_storage().ruby_visibility_cache.empty());

  // Engines keep separate per-thread state.
  TreeSitterEngine other;
  // A second engine on the same thread starts with no parsers even though the first already holds
  // a JSON one, so each engine keeps its own per-thread storage.
  EXPECT_TRUE(other.get_thread_local_storage().parsers.empty());
}

}  // namespace
