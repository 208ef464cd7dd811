// Doc comments: truncation, Python docstrings, and the comment conventions of
// the other languages, checked through parse results.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quarno/common/utf8.h"
#include "quarno/engines/treesitter.h"
#include "support/test_support.h"

namespace quarno::engines {
namespace {

// Returns the first symbol whose bare name matches, or null when none does; the pointer points
// into `result.symbols`, so it is only valid while that result lives.
const models::Symbol* find_symbol(const ParseResult& result, const std::string& name) {
  for (const models::Symbol& symbol : result.symbols) {
    if (symbol.name == name) return &symbol;
  }
  return nullptr;
}

// Each call parses with a fresh engine under the path "src/sample.x". Parse errors and a missing
// symbol are recorded as failures without stopping the test. A missing symbol gives nullopt, so a
// case expecting nullopt has already failed through the EXPECT_NE above rather than passing by
// accident.
std::optional<std::string> doc_of(const std::string& language, const std::string& source, const std::string& name) {
  TreeSitterEngine engine;
  ParseResult result = engine.parse_content(source, language, "src/sample.x");
  EXPECT_TRUE(result.errors.empty()) << source;
  const models::Symbol* symbol = find_symbol(result, name);
  EXPECT_NE(symbol, nullptr) << "no symbol " << name << " in:\n" << source;
  if (symbol == nullptr) return std::nullopt;
  return symbol->docstring;
}

// With n of zero the result is empty.
std::string repeat(const std::string& unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// An `expected` of nullopt means the symbol must exist and carry no documentation, not that it may
// be absent.
struct DocCase {
  const char* label;
  const char* language;
  std::string source;
  const char* symbol;
  std::optional<std::string> expected;
};

// The label is streamed into each failure, so a failing row can be found among the many cases run
// in one test.
void run_cases(const std::vector<DocCase>& cases) {
  for (const DocCase& c : cases) {
    EXPECT_EQ(doc_of(c.language, c.source, c.symbol), c.expected) << c.label;
  }
}

// The cut keeps the total at 500: 501 characters become 497 plus "...", which is 500 again, with
// the flag set. Exactly 500 is kept whole. Empty input gives an empty string, not nullopt.
TEST(TruncateDocstring, CutsPast500CodePoints) {
  EXPECT_EQ(truncate_docstring(""), std::make_pair(std::string(), false));
  std::string exact = repeat("a", 500);
  EXPECT_EQ(truncate_docstring(exact), std::make_pair(exact, false));
  EXPECT_EQ(truncate_docstring(repeat("a", 501)), std::make_pair(repeat("a", 497) + "...", true));
  // Code points, not bytes, are counted and cut.
  std::string accented = repeat("\xC3\xA9", 500);
  // Five hundred two-byte characters make 1000 bytes but only 500 code points, so they are kept
  // whole. One more character cuts them to 497 of them (994 bytes) plus "...".
  EXPECT_EQ(truncate_docstring(accented), std::make_pair(accented, false));
  EXPECT_EQ(truncate_docstring(accented + "x"), std::make_pair(repeat("\xC3\xA9", 497) + "...", true));
}

// Any mix of the r, f, b and u prefixes, in either case, is stripped with the quotes, and so is
// outer whitespace. Inner lines keep their indentation. An empty or blank literal gives nullopt.
// An unknown prefix such as x leaves the text exactly as given.
TEST(CleanPythonDocstring, PrefixesAndQuoteForms) {
  struct Row {
    const char* text;
    std::optional<std::string> expected;
  };
  const std::vector<Row> rows = {
      {R"("""Doc.""")", "Doc."},
      {R"('''Doc.''')", "Doc."},
      {R"("Doc.")", "Doc."},
      {R"('Doc.')", "Doc."},
      {R"(R"""Raw \d""")", R"(Raw \d)"},
      {R"(f"Formatted")", "Formatted"},
      {R"(Rb'Bytes')", "Bytes"},
      {R"(fR"Both")", "Both"},
      {R"(u'Uni')", "Uni"},
      {R"("""  padded  """)", "padded"},
      {"\"\"\"Line one.\n    indented\n    \"\"\"", "Line one.\n    indented"},
      {R"("""""")", std::nullopt},
      {R"('')", std::nullopt},
      {"'''   \n  '''", std::nullopt},
      {R"(x"not a prefix")", R"(x"not a prefix")"},
  };
  // None of these rows is long enough to be cut, so each must report the flag unset.
  for (const Row& row : rows) {
    auto [text, truncated] = TreeSitterEngine::clean_python_docstring(row.text);
    EXPECT_EQ(text, row.expected) << row.text;
    EXPECT_FALSE(truncated) << row.text;
  }
  // The single-quoted form is cut by the same 500-code-point rule as triple quotes: 501 characters
  // become 497 plus "...".
  auto [text, truncated] = TreeSitterEngine::clean_python_docstring("\"" + repeat("d", 501) + "\"");
  EXPECT_EQ(text, repeat("d", 497) + "...");
  EXPECT_TRUE(truncated);
}

TEST(CleanBlockComment, StarsDelimitersAndLines) {
  struct Row {
    const char* text;
    std::optional<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"/**\n * Returns the user.\n *\n * Cached for one minute.\n */", "Returns the user.  Cached for one minute."},
      {"/** Single line. */", "Single line."},
      {"/**\r\n * Windows line ends.\r\n */", "Windows line ends."},
      {"/* plain */", "plain"},
      {"/**\n *\n */", std::nullopt},
      {"/*****/", "*"},
      {"/** ** two stars */", "* two stars"},
  };
  for (const Row& row : rows) {
    auto [text, truncated] = TreeSitterEngine::clean_block_comment(row.text);
    EXPECT_EQ(text, row.expected) << row.text;
    EXPECT_FALSE(truncated);
  }
  // A 600-character body is cut to 497 plus "...", so the flag is set.
  auto [text, truncated] = TreeSitterEngine::clean_block_comment("/** " + repeat("z", 600) + " */");
  EXPECT_EQ(text, repeat("z", 497) + "...");
  EXPECT_TRUE(truncated);
}

// Only a string that is the first statement of the body counts; anything before it, such as an
// assignment or call, means no docstring. Adjacent literals and empty or blank ones also give
// none. An f-string keeps its braces as written. The non-ASCII case checks that multibyte text
// above the function does not shift where the docstring is read.
TEST(PythonDocstrings, FoundOnlyAsFirstStatement) {
  run_cases({
      {"function", "python", "def f():\n    \"\"\"Does f.\"\"\"\n    return 1\n", "f", "Does f."},
      {"class", "python", "class C:\n    'Holds.'\n    x = 1\n", "C", "Holds."},
      {"method", "python", "class C:\n    def m(self):\n        r'''Raw.'''\n", "m", "Raw."},
      {"inner lines keep indentation", "python", "def f():\n    \"\"\"Top.\n\n    Indented.\n    \"\"\"\n", "f",
       "Top.\n\n    Indented."},
      {"assignment first", "python", "def f():\n    x = 1\n    \"\"\"Late.\"\"\"\n", "f", std::nullopt},
      {"call first", "python", "def f():\n    g()\n    \"\"\"Late.\"\"\"\n", "f", std::nullopt},
      {"adjacent literals", "python", "def f():\n    \"a\" \"b\"\n", "f", std::nullopt},
      {"empty literal", "python", "def f():\n    \"\"\n", "f", std::nullopt},
      {"blank triple", "python", "def f():\n    '''  \n    '''\n", "f", std::nullopt},
      {"f-string", "python", "def f():\n    f\"Fmt {x}\"\n", "f", "Fmt {x}"},
      {"non-ASCII before", "python", "# \xC3\xA9t\xC3\xA9\ndef f():\n    \"\"\"\xC3\x9C" "ber \xE2\x82\xAC.\"\"\"\n", "f",
       "\xC3\x9C" "ber \xE2\x82\xAC."},
      {"no body statement string", "python", "def f(): pass\n", "f", std::nullopt},
  });
  // Both sides of the limit through a real parse: 501 characters are cut to 497 plus "...", and
  // exactly 500 are kept as is.
  std::string long_doc = repeat("w", 501);
  EXPECT_EQ(doc_of("python", "def f():\n    \"\"\"" + long_doc + "\"\"\"\n", "f"), repeat("w", 497) + "...");
  std::string exact_doc = repeat("w", 500);
  EXPECT_EQ(doc_of("python", "def f():\n    \"\"\"" + exact_doc + "\"\"\"\n", "f"), exact_doc);
}

TEST(BlockCommentDocs, JavaScriptFamilyJavaAndPhp) {
  run_cases({
      {"js through plain comment", "javascript", "/** Loads. */\n// note\nfunction load() {}\n", "load", "Loads."},
      {"js plain block only", "javascript", "/* plain */\nfunction f() {}\n", "f", std::nullopt},
      {"js blank lines invisible", "javascript", "/** Far. */\n\n\nfunction f() {}\n", "f", "Far."},
      {"js nearest empty doc stops", "javascript", "/** Upper. */\n/**\n *\n */\nfunction f() {}\n", "f",
       std::nullopt},
      {"js other statement between", "javascript", "/** Doc. */\nlet x = 1;\nfunction f() {}\n", "f", std::nullopt},
      {"js method", "javascript", "class A {\n  /** Runs. */\n  run() {}\n}\n", "run", "Runs."},
      {"js export function", "javascript", "/** Exported. */\nexport function f() {}\n", "f", "Exported."},
      {"js export default class", "javascript", "/** Main. */\nexport default class Main {}\n", "Main", "Main."},
      {"ts export class", "typescript", "/**\n * Service.\n */\nexport class Svc {}\n", "Svc", "Service."},
      {"ts export interface", "typescript", "/** Shape. */\nexport interface Shape { x: number }\n", "Shape",
       "Shape."},
      {"tsx function", "tsx", "/** View. */\nfunction View() { return <div />; }\n", "View", "View."},
      {"java class javadoc", "java", "/** Holds users. */\npublic class Users {}\n", "Users", "Holds users."},
      {"java method behind line comment and annotation", "java",
       "class A {\n  /** Saves. */\n  // why\n  @Override\n  public void save() {}\n}\n", "save", "Saves."},
      {"java plain comment", "java", "class A {\n  // not doc\n  void m() {}\n}\n", "m", std::nullopt},
      {"php class", "php", "<?php\n/** Model. */\nclass User {}\n", "User", "Model."},
      {"php method", "php", "<?php\nclass U {\n  /** Finds. */\n  public function find() {}\n}\n", "find",
       "Finds."},
  });
}

TEST(LineCommentDocs, GoRustCSharp) {
  run_cases({
      {"go mixed", "go",
       "package p\nvar x = 1\n// Add returns the sum\n// of a and b.\n/* Deprecated. */\nfunc Add(a, b int) int { return a + "
       "b }\n",
       "Add", "Add returns the sum of a and b. Deprecated."},
      {"go empty line keeps two spaces", "go", "package p\n// One\n//\n// Two\nfunc F() {}\n", "F", "One  Two"},
      {"go only empty lines", "go", "package p\n//\n//\nfunc F() {}\n", "F", std::nullopt},
      {"go none", "go", "package p\nfunc F() {}\n", "F", std::nullopt},
      {"go method", "go", "package p\n// Run runs.\nfunc (s *S) Run() {}\n", "Run", "Run runs."},
      {"rust doc lines over plain", "rust", "/// Parses the\n/// header.\n// later\nfn parse() {}\n", "parse",
       "Parses the header."},
      {"rust inner and block", "rust", "//! Crate.\n/** Block. */\nfn f() {}\n", "f", "Crate. Block."},
      {"rust attribute between", "rust", "/// Doc.\n#[inline]\nfn f() {}\n", "f", std::nullopt},
      {"rust struct", "rust", "/// Point.\npub struct P { x: i32 }\n", "P", "Point."},
      {"csharp xml tags", "csharp",
       "class A {\n/// <summary>\n/// Gets the <see cref='User'/> by id.\n/// </summary>\n/// <param "
       "name='id'>The key.</param>\npublic void Get(int id) {}\n}\n",
       "Get", "Gets the  by id. name='id'>The key."},
      {"csharp unmatched brackets", "csharp", "class A {\n/// a < b\n/// x > y <z\nvoid M() {}\n}\n", "M",
       "a < b x > y <z"},
      {"csharp plain comment ignored", "csharp", "// plain\nclass B {}\n", "B", std::nullopt},
  });
}

// Rows are counted from zero: five empty rows, then "# Unrelated" on row 5. A blank row between
// comment lines ends the block, while blank rows between the comment and the method do not, as the
// later case shows. Shebang lines and lines marked with `-*-` are skipped, but a magic comment
// without those markers is kept as text.
TEST(RubyDocs, RowGapsAndSkippedLines) {
  // Rows 8 and 9 collected; row 5 is three rows above the block.
  std::string rows;
  for (int i = 0; i < 5; ++i) rows += "\n";
  rows += "# Unrelated\n\n\n# First line\n# Second line\ndef m; end\n";
  run_cases({
      {"gap ends the block", "ruby", rows, "m", "First line Second line"},
      {"empty hash line keeps block", "ruby", "# Intro\n#\n# Doc\ndef m; end\n", "m", "Intro  Doc"},
      {"magic and shebang skipped", "ruby", "#!/usr/bin/env ruby\n# -*- coding: utf-8 -*-\n# Real.\ndef m; end\n",
       "m", "Real."},
      {"magic without markers collected", "ruby", "# frozen_string_literal: true\ndef m; end\n", "m",
       "frozen_string_literal: true"},
      {"blank lines before the method", "ruby", "# Doc.\n\n\ndef m; end\n", "m", "Doc."},
      {"class", "ruby", "# A model.\nclass Model\nend\n", "Model", "A model."},
      {"statement between", "ruby", "# Doc.\nputs 1\ndef m; end\n", "m", std::nullopt},
      // The grammar puts comments above a body's first statement outside the body.
      {"first method of a class", "ruby", "class A\n  # Adds.\n  # Twice.\n  def add; end\nend\n", "add",
       "Adds. Twice."},
      {"first class of a module", "ruby", "module Shop\n  # A cart.\n  class Cart\n  end\nend\n", "Cart",
       "A cart."},
      {"first method without comment", "ruby", "# Class doc.\nclass A\n  def add; end\nend\n", "add",
       std::nullopt},
      {"wrapped in a visibility call", "ruby", "class A\n  # Secret.\n  private def hide; end\nend\n", "hide",
       "Secret."},
      {"second method", "ruby", "class A\n  def a; end\n  # B.\n  def b; end\nend\n", "b", "B."},
  });
}

// Even a comment directly above a Go type is not taken, since the symbol's kind does not carry
// documentation.
TEST(DocDispatch, OnlyDocKindsAndKnownLanguages) {
  // Variables and constants never carry doc comments; markdown has no extractor.
  run_cases({
      {"python constant", "python", "# c\nMAX_SIZE = 1\n", "MAX_SIZE", std::nullopt},
      {"go type", "go", "package p\n// T doc.\ntype T int\n", "T", std::nullopt},
      {"markdown heading", "markdown", "# Title\n\ntext\n", "Title", std::nullopt},
  });
}

// Files are read from disk here, so the invalid 0xFF byte is replaced by U+FFFD in the Go comment.
// In the JavaScript file, the valid multibyte line comment above the block is passed over, and the
// doc comes from the block alone.
TEST(DocEncoding, CommentsAreDecodedWithReplacement) {
  testing::TempDir dir;
  auto go_path = dir.write("bad.go", "package p\n// Bad \xff byte\nfunc F() {}\n");
  auto js_path = dir.write("a.js", "// \xC3\xA9\xC3\xA9\n/** \xC3\x9C" "ber. */\nfunction f() {}\n");
  TreeSitterEngine engine;
  std::optional<ParseResult> go = engine.parse_file(go_path);
  ASSERT_TRUE(go.has_value());
  const models::Symbol* f = find_symbol(*go, "F");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->docstring, "Bad \xEF\xBF\xBD byte");
  std::optional<ParseResult> js = engine.parse_file(js_path);
  ASSERT_TRUE(js.has_value());
  const models::Symbol* g = find_symbol(*js, "f");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->docstring, "\xC3\x9C" "ber.");
}

// The flag travels with the text: true exactly when the documentation was cut,
// whichever convention wrote it, and also when one long block among several
// comment lines was cut on its own.
TEST(DocTruncationFlag, TrueExactlyWhenCut) {
  struct FlagCase {
    const char* label;
    const char* language;
    std::string source;
    const char* symbol;
    bool truncated;
  };
  // `long_text` is 600 code points, so every case using it must be cut. `exact` is 500, so it must
  // not be.
  const std::string long_text = repeat("w ", 300);
  const std::string exact = repeat("x", 500);
  // The Python case ending in dots is 497 characters plus "...", which is 500 in all. It must
  // report false, so the flag comes from an actual cut and not from how the text ends. The Go
  // block of 520 characters is cut on its own and sets the flag.
  const std::vector<FlagCase> cases = {
      {"python, long", "python", "def f():\n    \"\"\"" + long_text + "\"\"\"\n", "f", true},
      {"python, 500 characters", "python", "def f():\n    \"\"\"" + exact + "\"\"\"\n", "f", false},
      {"python, ends in dots but whole", "python", "def f():\n    \"\"\"" + repeat("y", 497) + "...\"\"\"\n",
       "f", false},
      {"javascript block", "javascript", "/** " + long_text + " */\nfunction f() {}\n", "f", true},
      {"go line comments", "go", "package p\n// " + long_text + "\n// more\nfunc F() {}\n", "F", true},
      {"go long block among short lines", "go", "package p\n/* " + repeat("z", 520) + " */\nfunc F() {}\n", "F",
       true},
      {"rust short", "rust", "/// Short.\nfn f() {}\n", "f", false},
      {"ruby long", "ruby", "# " + long_text + "\ndef m; end\n", "m", true},
  };
  TreeSitterEngine engine;
  for (const FlagCase& c : cases) {
    ParseResult result = engine.parse_content(c.source, c.language, "src/sample.x");
    const models::Symbol* symbol = find_symbol(result, c.symbol);
    ASSERT_NE(symbol, nullptr) << c.label;
    ASSERT_TRUE(symbol->docstring.has_value()) << c.label;
    EXPECT_EQ(symbol->docstring_truncated, c.truncated) << c.label;
    // Cut or not, no docstring may exceed MAX_DOCSTRING_LENGTH, counted in code points by
    // `utf8::length`, not in bytes.
    EXPECT_LE(utf8::length(*symbol->docstring), MAX_DOCSTRING_LENGTH) << c.label;
  }
}

}  // namespace
}  // namespace quarno::engines
