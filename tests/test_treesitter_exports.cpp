// Export flags per language, checked through parse results.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "quarno/common/errors.h"
#include "quarno/engines/treesitter.h"
#include "support/test_support.h"

namespace quarno::engines {
namespace {

// One expectation row: parse source as language, then check the is_export flag of the symbol named
// symbol. All four fields are plain C strings or a bool, so each list below can be written as
// brace-initialised rows.
struct ExportCase {
  const char* language;
  const char* source;
  const char* symbol;  // symbol name; must be unique in the source
  bool exported;
};

// Parses every row with one shared engine and the same path, so a result must not depend on what
// an earlier row's parse left behind. The symbol is found by scanning all parsed symbols by name.
// When a name repeats, the last match wins, which is why each row's symbol must be unique in its
// source.
void run_cases(const std::vector<ExportCase>& cases) {
  TreeSitterEngine engine;
  for (const ExportCase& c : cases) {
    ParseResult result = engine.parse_content(c.source, c.language, "pkg/sample.src");
    const models::Symbol* found = nullptr;
    for (const models::Symbol& symbol : result.symbols) {
      if (symbol.name == c.symbol) found = &symbol;
    }
    // ASSERT_NE returns from run_cases when it fails. A symbol that was not found therefore also
    // skips the remaining rows of the same list. The message prints the source so the parse input
    // is visible.
    ASSERT_NE(found, nullptr) << c.language << ": no symbol " << c.symbol << " in\n" << c.source;
    EXPECT_EQ(found->is_export, c.exported) << c.language << " " << c.symbol << " in\n" << c.source;
  }
}

// Python hides a name with a leading underscore, single or double. This holds for a function, a
// class or an annotated class-level attribute. Go decides by the first letter: an upper-case
// initial exports, while a lower-case one or an underscore does not. The last two rows check the
// same rule for names whose first letter is given as escaped bytes rather than ASCII.
TEST(ExportFlags, PythonAndGoByName) {
  run_cases({
      {"python", "def run(): pass\n", "run", true},
      {"python", "class Model: pass\n", "Model", true},
      {"python", "def _helper(): pass\n", "_helper", false},
      {"python", "def __private(): pass\n", "__private", false},
      {"python", "class _Base: pass\n", "_Base", false},
      {"python", "class C:\n    _LIMIT: int = 3\n", "_LIMIT", false},
      {"go", "package p\nfunc Handler() {}\n", "Handler", true},
      {"go", "package p\nfunc handler() {}\n", "handler", false},
      {"go", "package p\nfunc _h() {}\n", "_h", false},
      {"go", "package p\nfunc \xC3\x84rger() {}\n", "\xC3\x84rger", true},
      {"go", "package p\nfunc \xC3\xA4rger() {}\n", "\xC3\xA4rger", false},
  });
}

// Visibility written on declarations. A Java or C# member with no modifier is not exported, but
// some annotations or attributes export it anyway. In these rows that means Java's @Tag with a
// "public" argument, and C#'s ApiController, HttpGet, HttpPost, Route and MyControllerBase;
// HttpPut does not. Rust counts pub(crate) as exported. PHP exports classes, interfaces, traits,
// top-level functions and members without a modifier. A PHP class stays exported even when it
// holds a private method.
TEST(ExportFlags, ModifierLanguages) {
  run_cases({
      {"java", "public static class Svc {}\n", "Svc", true},
      {"java", "class A { void plain() {} }\n", "plain", false},
      {"java", "class A { private void hidden() {} }\n", "hidden", false},
      {"java", "class A { @Tag(\"public\") void tagged() {} }\n", "tagged", true},
      {"csharp", "class A { public void Open() {} }\n", "Open", true},
      {"csharp", "internal class Inner {}\n", "Inner", false},
      {"csharp", "class A { private int count; void Closed() {} }\n", "Closed", false},
      {"csharp", "[ApiController]\nclass UsersApi {}\n", "UsersApi", true},
      {"csharp", "class A { [HttpGet] void Get() {} }\n", "Get", true},
      {"csharp", "class A { [HttpPost(\"x\")] void Post() {} }\n", "Post", true},
      {"csharp", "class A { [Route(\"api\")] void Routed() {} }\n", "Routed", true},
      {"csharp", "class A { [HttpPut] void Put() {} }\n", "Put", false},
      {"csharp", "[MyControllerBase]\nclass Named {}\n", "Named", true},
      {"rust", "pub fn open() {}\n", "open", true},
      {"rust", "pub(crate) fn crate_only() {}\n", "crate_only", true},
      {"rust", "fn hidden() {}\n", "hidden", false},
      {"php", "<?php\nclass Model { private function secret() {} }\n", "Model", true},
      {"php", "<?php\ninterface Shape {}\n", "Shape", true},
      {"php", "<?php\ntrait Loggable {}\n", "Loggable", true},
      {"php", "<?php\nclass A { private function secret() {} }\n", "secret", false},
      {"php", "<?php\nclass A { protected $guarded; }\n", "guarded", false},
      {"php", "<?php\nclass A { public function open() {} }\n", "open", true},
      {"php", "<?php\nclass A { function bare() {} }\n", "bare", true},
      {"php", "<?php\nfunction top() {}\n", "top", true},
  });
}

// Exports found by walking up to an export statement. A method or nested function inside an
// exported declaration is exported too. A function inside an exported TypeScript module is not.
// The inner comments cover the rows for export lists, object keys handed to other code and ambient
// declarations.
TEST(ExportFlags, JavaScriptFamilyWalksToExportStatement) {
  run_cases({
      {"javascript", "export function open() {}\n", "open", true},
      {"javascript", "function closed() {}\n", "closed", false},
      {"javascript", "export class Api { call() {} }\n", "call", true},
      {"javascript", "export function outer() { function inner() {} }\n", "inner", true},
      {"javascript", "export default class Main {}\n", "Main", true},
      {"typescript", "export interface Shape { x: number }\n", "Shape", true},
      {"typescript", "interface Hidden { x: number }\n", "Hidden", false},
      {"typescript", "export module Outer { function deep() {} }\n", "deep", false},
      // A module's export list and default export name its own declarations,
      // with what they nest; a list re-exporting another module names none.
      {"tsx", "const Page = () => <div />;\nexport default Page;\n", "Page", true},
      {"typescript", "function other() {}\nexport { other as renamed };\n", "other", true},
      {"typescript", "const a = 1, b = 2;\nexport { a };\n", "b", false},
      {"typescript", "const config = { theme: { dark: 1 } };\nexport default config;\n", "dark", true},
      {"typescript", "class Api { call() {} }\nexport = Api;\n", "call", true},
      {"typescript", "function mine() {}\nexport { mine } from './elsewhere';\n", "mine", false},
      {"typescript", "function f() { const mine = { k: 1 }; }\nexport { mine };\n", "k", false},
      {"tsx", "export function View() { return <div />; }\n", "View", true},
      // A key of an object handed to code of another module (an import, a
      // global, some object's method, an element's attribute) is read
      // there; one handed to the module's own function or method is not.
      {"typescript", "import { parse } from 'args';\nconst a = parse(argv, { alias: { f: 'force' } });\n", "f", true},
      {"javascript", "Object.defineProperty(o, 'v', { configurable: false });\n", "configurable", true},
      {"typescript", "el.addEventListener('down', go, { capture: true });\n", "capture", true},
      {"typescript", "import P from 'p';\nconst q = new P([{ clientId: 1 }]);\n", "clientId", true},
      {"typescript", "import P from 'p';\nP({ onDone: () => {} });\n", "onDone", true},
      {"tsx", "const v = <div style={{ WebkitMask: m }} />;\n", "WebkitMask", true},
      {"typescript", "function own(o) {}\nown({ local: 1 });\n", "local", false},
      {"typescript", "const own = (o) => o;\nown({ local: 1 });\n", "local", false},
      {"typescript", "class C { f(o) {} g() { this.f({ local: 1 }); } }\n", "local", false},
      {"typescript", "import P from 'p';\nP(() => { const kept = { local: 1 }; });\n", "local", false},
      // What an ambient declaration holds merges with what it describes.
      {"typescript", "declare module 'react' { interface HTMLProps<T> { id?: string } }\n", "HTMLProps", true},
      {"typescript", "declare global { interface Window { tool: number } }\n", "Window", true},
  });
}

// Languages answered by kind alone. SQL tables, Markdown headings and Ruby classes and modules are
// exported. JSON, YAML and TOML keys are not. The first Ruby row shows that a class stays exported
// when a bare private follows inside it.
TEST(ExportFlags, FixedAnswers) {
  run_cases({
      {"sql", "CREATE TABLE users (id INT);\n", "users", true},
      {"markdown", "# Title\n\ntext\n", "Title", true},
      {"json", "{\"key\": 1}\n", "key", false},
      {"yaml", "key: 1\n", "key", false},
      {"toml", "[server]\nport = 1\n", "server", false},
      {"ruby", "class Model\n  private\nend\n", "Model", true},
      {"ruby", "module Helpers\nend\n", "Helpers", true},
  });
}

TEST(ExportFlags, RubyVisibilityKeywords) {
  // The trailing numbers are the zero-based rows of the source. A bare keyword sets the visibility
  // of every def after it in the same class until the next keyword, including def self. methods.
  // private followed by a semicolon applies to the def on the same row. Class B starts over as
  // public, so the setting does not cross into the next class.
  const char* source =
      "class A\n"                        // 0
      "  def before; end\n"              // 1
      "  private\n"                      // 2
      "  def hidden; end\n"              // 3
      "  def self.klass_hidden; end\n"   // 4
      "  protected\n"                    // 5
      "  def guarded; end\n"             // 6
      "  public\n"                       // 7
      "  def again; end\n"               // 8
      "  private; def same_row; end\n"   // 9
      "end\n"
      "class B\n"
      "  def open; end\n"
      "end\n";
  run_cases({
      {"ruby", source, "before", true},
      {"ruby", source, "hidden", false},
      {"ruby", source, "klass_hidden", false},
      {"ruby", source, "guarded", false},
      {"ruby", source, "again", true},
      {"ruby", source, "same_row", false},
      {"ruby", source, "open", true},
  });
}

TEST(ExportFlags, RubyVisibilityCallsWithArguments) {
  // `private def x` and `private :x` make x itself private; as a row change the
  // call also applies to the methods defined after it.
  const char* source =
      "class A\n"
      "  def first; end\n"
      "  def named; end\n"
      "  private :named\n"
      "  def later; end\n"
      "  public\n"
      "  private def inline_def; end\n"
      "  public def inline_public; end\n"
      "end\n";
  // named is hidden by its symbol argument. later is hidden too, because private :named also
  // switched the rows after it until the bare public. inline_public shows that the next visibility
  // call switches back.
  run_cases({
      {"ruby", source, "first", true},
      {"ruby", source, "named", false},
      {"ruby", source, "later", false},
      {"ruby", source, "inline_def", false},
      {"ruby", source, "inline_public", true},
  });
}

TEST(ExportFlags, RubyMapIsRebuiltForEveryParse) {
  // Both class bodies start at the same point; the second parse must not reuse
  // the first one's visibility map.
  TreeSitterEngine engine;
  ParseResult first = engine.parse_content("class A\n  private\n  def m; end\nend\n", "ruby", "a.rb");
  ParseResult second = engine.parse_content("class A\n  def x; end\n  def m; end\nend\n", "ruby", "a.rb");
  // The first parse yields A and m; the second yields A, x and m. So index 1 of the first and
  // index 2 of the second are both m.
  ASSERT_EQ(first.symbols.size(), 2u);
  ASSERT_EQ(second.symbols.size(), 3u);
  // m sits on row 2 in both sources. In the first source, private on row 1 covers it. A map kept
  // from the first parse would mark the second parse's m on row 2 private as well.
  EXPECT_FALSE(first.symbols[1].is_export);
  EXPECT_TRUE(second.symbols[2].is_export);

  // Each thread keeps its own map.
  bool other_thread_export = false;
  // The worker parses through the same engine object. The flag is written inside the thread and
  // read only after join, which orders the write before the read.
  std::thread worker([&] {
    ParseResult other = engine.parse_content("class A\n  def x; end\n  def m; end\nend\n", "ruby", "a.rb");
    other_thread_export = other.symbols.at(2).is_export;
  });
  worker.join();
  EXPECT_TRUE(other_thread_export);
}

TEST(ExportFlags, VisibilityTextsAreDecodedStrictly) {
  // Unlike comments, texts read by the visibility rules are not repaired.
  testing::TempDir dir;
  // The Route attribute's string holds the byte 0xFF, which no UTF-8 text contains. Route is one
  // of the attributes the C# export rules read.
  auto path = dir.write("Api.cs", "[Route(\"\xff\")]\nclass Api {}\n");
  TreeSitterEngine engine;
  // parse_file reads the file from disk, unlike parse_content in the other tests. The parse as a
  // whole throws DecodeError instead of returning a result.
  EXPECT_THROW(engine.parse_file(path), DecodeError);
}

}  // namespace
}  // namespace quarno::engines
