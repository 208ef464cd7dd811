// References (calls, imports, type uses) per language family: kinds, lines,
// de-duplication and walk order, checked through parse results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarno/common/errors.h"
#include "quarno/engines/treesitter.h"

namespace quarno::engines {
namespace {

using Refs = std::vector<ReferenceInfo>;

Refs refs_of(const std::string& language, const std::string& source) {
  TreeSitterEngine engine;
  return engine.parse_content(source, language, "src/sample.x").references;
}

std::string show(const Refs& refs) {
  std::string out;
  for (const ReferenceInfo& r : refs) {
    out += "(" + r.name + "," + std::to_string(r.line) + "," + r.kind;
    if (!r.module.empty() || !r.alias.empty() || !r.qualifier.empty()) {
      out += ",\"" + r.module + "\",\"" + r.alias + "\",\"" + r.qualifier + "\"";
    }
    out += ") ";
  }
  return out;
}

struct RefCase {
  const char* label;
  const char* language;
  const char* source;
  Refs expected;
};

void run_cases(const std::vector<RefCase>& cases) {
  for (const RefCase& c : cases) {
    Refs got = refs_of(c.language, c.source);
    EXPECT_EQ(got, c.expected) << c.label << "\n got: " << show(got) << "\nwant: " << show(c.expected);
  }
}

TEST(References, PythonCallsOrderAndDeduplication) {
  run_cases({
      {"pre-order", "python", "foo(bar())\n", {{"foo", 1, "call"}, {"bar", 1, "call"}}},
      {"same line once", "python", "foo(); foo()\n", {{"foo", 1, "call"}}},
      {"two lines twice", "python", "foo()\nfoo()\n", {{"foo", 1, "call"}, {"foo", 2, "call"}}},
      {"multi-line call starts its line", "python", "x = 1\nfoo(\n    1,\n)\n", {{"foo", 2, "call"}}},
      {"self call", "python", "self.run()\n", {{"run", 1, "call", "", "", "self"}}},
      {"uncalled member", "python", "d = {'k': self.on_key}\n", {{"on_key", 1, "call", "", "", "self"}}},
      {"nested member", "python", "self.a.b()\n", {{"b", 1, "call"}, {"a", 1, "call", "", "", "self"}}},
      {"import and call on one line", "python", "from m import f; f()\n",
       {{"f", 1, "import", "m"},
        {"f", 1, "call"}}},
      {"nothing to record", "python", "x = 1 + 2\n", {}},
      {"empty file", "python", "", {}},
  });
}

TEST(References, PythonImports) {
  run_cases({
      {"from import", "python", "from pkg.mod import A, B as C\n", {{"A", 1, "import", "pkg.mod"},
        {"B", 1, "import", "pkg.mod", "C"}}},
      {"dotted import", "python", "import pkg.mod\n", {{"pkg.mod", 1, "import", "pkg.mod"},
        {"mod", 1, "import", "pkg.mod"}}},
      {"aliased module", "python", "import numpy as np\n", {{"np", 1, "import", "numpy"}}},
      {"wildcard names module", "python", "from pkg.mod import *\n",
       {{"pkg.mod", 1, "import", "pkg.mod"},
        {"mod", 1, "import", "pkg.mod"}}},
      {"parenthesised", "python", "from x import (a,\n    b)\n", {{"a", 1, "import", "x"},
        {"b", 1, "import", "x"}}},
  });
}

TEST(References, JavaScriptFamily) {
  run_cases({
      {"named imports under the clause", "javascript", "import { a, b as c } from \"x\";\n",
       {{"a", 1, "import", "x"},
        {"b", 1, "import", "x", "c"}}},
      {"default and namespace imports", "javascript", "import d from \"y\";\nimport * as ns from \"z\";\n",
       {{"d", 1, "import", "y"},
        {"ns", 2, "import", "z"}}},
      {"ts default plus named", "typescript", "import type { A } from \"a\";\nimport D, { B } from \"b\";\n",
       {{"A", 1, "import", "a"},
        {"D", 2, "import", "b"},
        {"B", 2, "import", "b"}}},
      {"object identifier is the callee name", "javascript", "x.run();\n", {{"x", 1, "call"}}},
      {"this call", "javascript", "this.run();\n", {{"run", 1, "call"}}},
      {"chained call", "javascript", "a.b.run();\n", {{"run", 1, "call"}, {"b", 1, "call", "", "", "a"}}},
      {"uncalled property", "javascript", "let v = obj.prop;\n", {{"prop", 1, "call", "", "", "obj"}}},
      {"require call", "javascript", "const r = require(\"q\");\n", {{"require", 1, "call"}}},
      {"heritage and generics", "typescript",
       "class K extends L implements M, N {}\nlet v: Map<K2, V2>;\n",
       {{"L", 1, "type"},
        {"M", 1, "type"},
        {"N", 1, "type"},
        {"K", 1, "type"},
        {"Map", 2, "type"},
        {"K2", 2, "type"},
        {"V2", 2, "type"}}},
  });
}

// What import resolution needs: each import's module as written, the local
// alias it binds, re-exports as imports, every heritage base with what a
// dotted base is reached through, and the module object of a member use.
TEST(References, ModulesAliasesAndBases) {
  run_cases({
      {"ts alias and side-effect import", "typescript", "import { A as B } from './x';\nimport './y';\n",
       {{"A", 1, "import", "./x", "B"}}},
      {"ts re-exports", "typescript",
       "export { F, G as H } from './z';\nexport * from './w';\nexport * as Q from './q';\nexport { L };\n",
       {{"F", 1, "import", "./z"}, {"G", 1, "import", "./z", "H"}, {"./w", 2, "import", "./w"},
        {"Q", 3, "import", "./q"}}},
      {"python relative and package imports", "python",
       "from ..pkg.mod import a as b, c\nfrom . import d\nimport x.y as z, w\n",
       {{"a", 1, "import", "..pkg.mod", "b"}, {"c", 1, "import", "..pkg.mod"}, {"d", 2, "import", "."},
        {"z", 3, "import", "x.y"}, {"w", 3, "import", "w"}}},
      {"python dotted base and module call", "python", "class App(flask.Flask):\n    x = json.dumps(1)\n",
       {{"Flask", 1, "type", "", "", "flask"}, {"Flask", 1, "call", "", "", "flask"}, {"dumps", 2, "call", "", "", "json"}}},
      {"multi-line generic header", "typescript",
       "class P<T extends E = E>\n  extends Base<T>\n  implements R, ns.N<T> {}\n",
       {{"Base", 2, "type"}, {"R", 3, "type"}, {"N", 3, "type", "", "", "ns"}, {"P", 1, "type"}, {"T", 1, "type"},
        {"E", 1, "type"}, {"T", 2, "type"}, {"T", 3, "type"}}},
  });
}

TEST(References, GoCSharpPhpJavaRustRuby) {
  run_cases({
      {"go selector calls", "go", "package p\nfunc f() {\n\tfmt.Println(a)\n\tobj.Method()\n\tfoo()\n}\n",
       {{"Println", 3, "call", "", "", "fmt"}, {"Method", 4, "call", "", "", "obj"}, {"foo", 5, "call"}}},
      {"csharp using", "csharp", "using System.Text;\n", {{"System.Text", 1, "import", "System.Text"},
        {"Text", 1, "import", "System.Text"}}},
      {"csharp calls and member access", "csharp",
       "class A : B, IC {\n  void M() {\n    Foo();\n    obj.Run();\n    var x = a.b;\n  }\n}\n",
       {{"B", 1, "type"},
        {"IC", 1, "type"},
        {"Foo", 3, "call"},
        {"obj", 4, "call"},
        {"b", 5, "call"}}},
      {"php calls", "php", "<?php\nfoo();\n$this->bar();\n$o->baz();\n$this->p;\n",
       {{"foo", 2, "call"}, {"bar", 3, "call"}, {"baz", 4, "call"}, {"p", 5, "call"}}},
      {"php require of a string names nothing", "php", "<?php\nrequire_once 'x.php';\n", {}},
      {"java receiver recorded", "java", "class A { void m() { foo(); a.b(); this.c(); } }\n",
       {{"foo", 1, "call"}, {"a", 1, "call"}, {"c", 1, "call"}}},
      {"rust calls, macros, generics", "rust", "fn f() {\n    foo();\n    println!(\"x\");\n    let v: Vec<Foo> = 1;\n}\n",
       {{"foo", 2, "call"}, {"println", 3, "call"}, {"Vec", 4, "type"}, {"Foo", 4, "type"}}},
      {"ruby calls", "ruby", "foo(1)\nobj.bar\n", {{"foo", 1, "call"}, {"obj", 2, "call"}}},
  });
}

// Imports whose names sit below the import node's direct children: the path as
// written plus the name it brings in; aliases and shared list prefixes are not named.
TEST(References, NestedImportsOfJavaGoRustPhp) {
  run_cases({
      {"java dotted, wildcard, static", "java", "import a.b.C;\nimport a.b.*;\nimport static a.B.m;\n",
       {{"a.b.C", 1, "import", "a.b.C"},
        {"C", 1, "import", "a.b.C"},
        {"a.b", 2, "import", "a.b"},
        {"b", 2, "import", "a.b"},
        {"a.B.m", 3, "import", "a.B.m"},
        {"m", 3, "import", "a.B.m"}}},
      {"go single, grouped, aliased, raw", "go",
       "package p\nimport \"fmt\"\nimport (\n\t\"net/http\"\n\tf \"os\"\n\t_ \"x/y\"\n\t`raw/z`\n)\n",
       {{"fmt", 2, "import", "fmt"},
        {"net/http", 3, "import", "net/http"},
        {"http", 3, "import", "net/http"},
        {"os", 3, "import", "os"},
        {"x/y", 3, "import", "x/y"},
        {"y", 3, "import", "x/y"},
        {"raw/z", 3, "import", "raw/z"},
        {"z", 3, "import", "raw/z"}}},
      {"rust path, alias, glob", "rust", "use a::b::c;\nuse a::d as e;\nuse std::io::*;\nuse m;\n",
       {{"a::b::c", 1, "import", "a::b::c"},
        {"c", 1, "import", "a::b::c"},
        {"a::d", 2, "import", "a::d"},
        {"d", 2, "import", "a::d"},
        {"std::io", 3, "import", "std::io"},
        {"io", 3, "import", "std::io"},
        {"m", 4, "import", "m"}}},
      {"rust use lists, nested", "rust", "pub use a::b::{c, d::e, f as g, self, h::{i}};\n",
       {{"c", 1, "import", "c"},
        {"d::e", 1, "import", "d::e"},
        {"e", 1, "import", "d::e"},
        {"f", 1, "import", "f"},
        {"i", 1, "import", "i"}}},
      {"php use, alias, group, function", "php",
       "<?php\nuse App\\X;\nuse App\\Y as Z, W;\nuse App\\{P, Q as R};\nuse function App\\fn1;\n",
       {{"App\\X", 2, "import", "App\\X"},
        {"X", 2, "import", "App\\X"},
        {"App\\Y", 3, "import", "App\\Y"},
        {"Y", 3, "import", "App\\Y"},
        {"W", 3, "import", "W"},
        {"P", 4, "import", "P"},
        {"Q", 4, "import", "Q"},
        {"App\\fn1", 5, "import", "App\\fn1"},
        {"fn1", 5, "import", "App\\fn1"}}},
      {"php trait use stays a plain name", "php", "<?php\nclass A { use T; }\n", {{"T", 2, "import", "T"}}},
  });
}

TEST(References, RustMethodCallRecordsTheMethod) {
  run_cases({
      {"method, chain, tuple field", "rust", "fn f() {\n    a.b();\n    x.y.z();\n    t.0();\n}\n",
       {{"b", 2, "call"}, {"z", 3, "call"}}},
  });
}

TEST(References, YamlAliasOnlyUnderYaml) {
  run_cases({
      {"alias", "yaml", "base: &base\n  a: 1\nother: *base\n", {{"base", 3, "call"}}},
  });
}

TEST(References, DeepNestingDoesNotExhaustTheStack) {
  std::string source = "x = ";
  const int depth = 20000;
  for (int i = 0; i < depth; ++i) source += "f(";
  for (int i = 0; i < depth; ++i) source += ")";
  source += "\n";
  Refs refs = refs_of("python", source);
  ASSERT_EQ(refs.size(), 1u);  // every call is f on line 1
  EXPECT_EQ(refs[0], (ReferenceInfo{"f", 1, "call"}));
}

TEST(References, NamesAreDecodedStrictly) {
  // Grammars' lexers keep invalid bytes out of identifiers, so the tree is built
  // from valid text and then read against bytes that differ inside the name.
  TreeSitterEngine engine;
  TSParser* parser = engine.get_parser("python");
  ASSERT_NE(parser, nullptr);
  const std::string valid = "ab()\n";
  TSTree* tree = ts_parser_parse_string(parser, nullptr, valid.data(), static_cast<uint32_t>(valid.size()));
  ASSERT_NE(tree, nullptr);
  const std::string broken = "a\xff()\n";
  ParseSource src(broken, broken);
  EXPECT_THROW(engine.extract_references(ts_tree_root_node(tree), src, "python"), DecodeError);
  ParseSource good(valid, valid);
  EXPECT_EQ(engine.extract_references(ts_tree_root_node(tree), good, "python"), (Refs{{"ab", 1, "call"}}));
  ts_tree_delete(tree);
}

}  // namespace
}  // namespace quarno::engines
