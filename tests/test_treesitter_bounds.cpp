// Sources a repository may hold that would crash a grammar or cost far more
// than their size: deep blocks and elements, keys nested thousands deep, code
// nested so deep that looking up the tree costs the depth, long comment runs,
// NUL bytes, lines ended by carriage returns, and a source whose parse needs
// more memory than the process may have. Every source here is generated.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "quarno/common/address_space.h"
#include "quarno/common/sha256.h"
#include "quarno/common/utf8.h"
#include "quarno/engines/treesitter.h"

namespace {

using quarno::engines::Ancestry;
using quarno::engines::ParseResult;
using quarno::engines::SiblingsBefore;
using quarno::engines::TreeSitterEngine;
using quarno::engines::enclosing_nodes;

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Each level on a line of its own, two spaces deeper: list items, or mapping
// keys down to a last value.
std::string list_items(int levels) {
  std::string out;
  for (int i = 0; i < levels; ++i) out += std::string(2 * i, ' ') + "- item\n";
  return out;
}

std::string mappings(int levels) {
  std::string out;
  for (int i = 0; i < levels; ++i) out += std::string(2 * i, ' ') + "k" + std::to_string(i) + ":\n";
  return out + std::string(2 * levels, ' ') + "v: 1\n";
}

std::vector<std::string> fqns(const ParseResult& result) {
  std::vector<std::string> out;
  for (const auto& symbol : result.symbols) out.push_back(symbol.fqn);
  return out;
}

TEST(TreeSitterBounds, DeepBlocksAndElementsStayWithinWhatTheScannersKeep) {
  // A Markdown line of 255 or more ">" and blocks 400 deep overran the state
  // the Markdown and YAML scanners hand to the runtime; elements deeper than
  // the XML scanner keeps are not recognised, and Python keeps its indentation
  // state whole up to its last byte.
  struct Case {
    const char* label;
    const char* language;
    std::string source;
    std::size_t symbols;
  };
  std::string python_lines;
  for (int i = 0; i < 600; ++i) python_lines += std::string(i, ' ') + "if x:\n";
  const std::vector<Case> cases = {
      {"block quote 300 deep", "markdown", "# Top\n" + std::string(300, '>') + " x\n\n# After\n", 2},
      {"lists 400 deep", "markdown", "# Top\n" + list_items(400) + "\n# After\n", 2},
      {"mappings 150 deep", "yaml", mappings(150), 151},
      {"mappings 400 deep (past the bound, not recognised)", "yaml", mappings(400), 0},
      {"indentation 600 deep, a string open at the bottom", "python",
       "def first(): pass\n" + python_lines + std::string(600, ' ') + "y = f'{x}' + \"a\n", 1},
      {"elements 100 deep", "xml", repeat("<a>", 100) + "x" + repeat("</a>", 100), 100},
      {"elements 200 deep", "xml", repeat("<a>", 200) + "x" + repeat("</a>", 200), 128},
  };
  TreeSitterEngine engine;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ParseResult result = engine.parse_content(c.source, c.language, "d.src");
    EXPECT_EQ(result.symbols.size(), c.symbols);
    EXPECT_TRUE(result.errors.empty());
  }
  const ParseResult quote = engine.parse_content(cases[0].source, "markdown", "d.md");
  EXPECT_EQ(fqns(quote), (std::vector<std::string>{"d.Top", "d.After"}));
}

TEST(TreeSitterBounds, NestedKeysWhoseNamesOutgrowTheSourceSkipIt) {
  struct Case {
    const char* language;
    std::string open;
    std::string close;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {"json", "{\"a\":", "}", ""},
      {"yaml", "{a: ", "}", "r: "},
      {"toml", "{a = ", "}", "r = "},
  };
  TreeSitterEngine engine;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    // 16,000 levels: each name repeats the path above it, gigabytes in all.
    const std::string deep = c.prefix + repeat(c.open, 16000) + "1" + repeat(c.close, 16000);
    const ParseResult skipped = engine.parse_content(deep, c.language, "d.src");
    EXPECT_TRUE(skipped.symbols.empty());
    EXPECT_TRUE(skipped.references.empty());
    ASSERT_EQ(skipped.errors.size(), 1u);
    EXPECT_EQ(skipped.errors[0].rfind("Parse skipped: qualified names of more than ", 0), 0u) << skipped.errors[0];
    EXPECT_EQ(skipped.content_hash, quarno::sha256_hex(deep));

    const std::string shallow = c.prefix + repeat(c.open, 50) + "1" + repeat(c.close, 50);
    const ParseResult kept = engine.parse_content(shallow, c.language, "d.src");
    EXPECT_TRUE(kept.errors.empty());
    ASSERT_FALSE(kept.symbols.empty());
    EXPECT_TRUE(kept.symbols.back().fqn.ends_with(repeat(".a", 50))) << kept.symbols.back().fqn;
  }
}

TEST(TreeSitterBounds, ValuesNestedThousandsDeepAreReadWithinTheStack) {
  // What a local holds was read one level of the value per frame: calls of
  // calls, items of items, members of members 30,000 deep overflowed it.
  const std::string calls = "f" + repeat("()", 30000);
  const std::string items = "a" + repeat("[0]", 30000);
  const std::string chain = "a" + repeat(".b()", 30000);
  const std::vector<std::tuple<const char*, const char*, std::string>> cases = {
      {"python", "a.py", "def g():\n    x = " + calls + "\n    x.run()\n"},
      {"python", "a.py", "def g():\n    x = " + items + "\n    x.run()\n"},
      {"typescript", "a.ts", "function g() {\n  const x = " + calls + ";\n  x.run();\n}\n"},
      {"go", "a.go", "package p\nfunc g() {\n  x := " + items + "\n  x.run()\n}\n"},
      {"go", "a.go", "package p\nfunc g() {\n  x := " + chain + "\n  x.run()\n}\n"},
      {"java", "A.java", "class A { void g() {\n  var x = " + chain + ";\n  x.run();\n} }\n"},
  };
  TreeSitterEngine engine;
  for (const auto& [language, path, source] : cases) {
    const ParseResult result = engine.parse_content(source, language, path);
    EXPECT_TRUE(std::any_of(result.references.begin(), result.references.end(),
                            [](const auto& r) { return r.name == "run"; }))
        << language << ": " << source.substr(0, 40);
  }
}

TEST(TreeSitterBounds, DeeplyNestedFunctionsKeepTheirExportFlagsDocCommentsAndNames) {
  // Rules that look up the tree (export statements, bindings, the comment
  // above) at 300 levels of functions, each a level of its own.
  constexpr int kDepth = 300;
  auto nest = [](const std::string& head) {
    std::string source = head + "function f0() {\n";
    for (int i = 1; i < kDepth; ++i) {
      source += "/** doc " + std::to_string(i) + " */\nconst f" + std::to_string(i) + " = () => {\n";
    }
    return source + repeat("};\n", kDepth - 1) + "}\n";
  };
  TreeSitterEngine engine;
  for (const bool exported : {true, false}) {
    SCOPED_TRACE(exported ? "exported" : "not exported");
    const ParseResult result = engine.parse_content(nest(exported ? "export " : ""), "javascript", "d.js");
    ASSERT_EQ(result.symbols.size(), static_cast<std::size_t>(kDepth));
    for (int i = 0; i < kDepth; ++i) {
      const auto& symbol = result.symbols[i];
      EXPECT_EQ(symbol.name, "f" + std::to_string(i));
      EXPECT_EQ(symbol.is_export, exported) << symbol.fqn;
      if (i > 0) EXPECT_EQ(symbol.docstring, "doc " + std::to_string(i));
    }
  }
}

TEST(TreeSitterBounds, FunctionsReturningFunctionsThousandsDeepParseAsAShallowFileDoes) {
  // Each function written in place looks out for a type stated where it
  // stands; thousands of them nested would each walk out the whole way.
  constexpr int kDepth = 4000;
  const std::string source = "function F() { return " + repeat("(function F() { return ", kDepth) + "1" +
                             repeat("; })", kDepth) + "; }\n";
  TreeSitterEngine engine;
  const ParseResult result = engine.parse_content(source, "tsx", "deep.tsx");
  ASSERT_FALSE(result.symbols.empty());
  EXPECT_EQ(result.symbols.front().name, "F");
}

TEST(TreeSitterBounds, TheWalksPathAnswersAsTreeSitterDoes) {
  const std::vector<std::pair<const char*, std::string>> sources = {
      {"typescript",
       "/** a */\nexport namespace N { export function f() { const g = () => 1; } }\n"
       "declare module 'm' { export class C { m() {} } }\nexport default class D {}\n// c\nfunction h() {}\n"},
      {"javascript", "export const a = (() => { function b() { return {c: () => 2}; } })();\nexport * from './x';\n"},
      {"ruby", "# doc\nclass A\n  private\n  def x; end\n  private def y; end\nend\n"},
      {"go", "package p\n\n// F does.\n// More.\nfunc F() {}\n\ntype T struct{}\n"},
      // Past 255 children of one hidden node, where the runtime's cursor steps back wrongly.
      {"go", "package p\n" + repeat("// line\n", 300) + "func G() {}\n"},
      {"php", "<?php\nclass A { function f($x) { if ($x instanceof B && $x->m()) { return $this; } } }\n"},
      {"rust", "fn f<V: T>(v: V) where V: U { if a { v.m(); } }\n"},
  };
  TreeSitterEngine engine;
  for (const auto& [language, source] : sources) {
    SCOPED_TRACE(language);
    TSTree* tree = ts_parser_parse_string(engine.get_parser(language), nullptr, source.data(),
                                          static_cast<uint32_t>(source.size()));
    const TSNode root = ts_tree_root_node(tree);
    // Pre-order, the path kept as the symbol walk keeps it.
    Ancestry ancestry(root);
    TSTreeCursor cursor = ts_tree_cursor_new(root);
    int depth = ts_tree_cursor_goto_first_child(&cursor) ? 1 : 0;
    int visited = 0;
    while (depth > 0) {
      const TSNode node = ts_tree_cursor_current_node(&cursor);
      ancestry.push(node);
      ++visited;
      // The nodes around it, found by descending from the root, are its
      // parents in order (a node of no width is not looked for).
      if (ts_node_end_byte(node) > ts_node_start_byte(node)) {
        std::vector<TSNode> parents;
        for (TSNode up = ts_node_parent(node); !ts_node_is_null(up); up = ts_node_parent(up)) parents.push_back(up);
        const std::vector<TSNode> around = enclosing_nodes(node, parents.size());
        ASSERT_EQ(around.size(), parents.size()) << ts_node_type(node);
        for (std::size_t i = 0; i < parents.size(); ++i) EXPECT_TRUE(ts_node_eq(around[i], parents[i]));
      }
      // The node and each node above it: the same parent, the same export reach.
      for (TSNode up = node; !ts_node_is_null(ts_node_parent(up)); up = ts_node_parent(up)) {
        EXPECT_TRUE(ts_node_eq(*ancestry.parent(up), ts_node_parent(up)));
        bool exported = false;
        for (TSNode above = ts_node_parent(up); !ts_node_is_null(above); above = ts_node_parent(above)) {
          const std::string_view type = ts_node_type(above);
          if (type == "export_statement") exported = true;
          if (exported || type == "program" || type == "module") break;
        }
        EXPECT_EQ(ancestry.inside_export_statement(up), exported) << ts_node_type(up);
      }
      SiblingsBefore before(node, ancestry.parent(node));
      for (TSNode expected = ts_node_prev_sibling(node);; expected = ts_node_prev_sibling(expected)) {
        const std::optional<TSNode> got = before.next();
        ASSERT_EQ(got.has_value(), !ts_node_is_null(expected));
        if (!got) break;
        EXPECT_TRUE(ts_node_eq(*got, expected));
      }
      if (ts_tree_cursor_goto_first_child(&cursor)) {
        ++depth;
        continue;
      }
      ancestry.pop();
      while (depth > 0 && !ts_tree_cursor_goto_next_sibling(&cursor)) {
        ts_tree_cursor_goto_parent(&cursor);
        if (--depth > 0) ancestry.pop();
      }
    }
    EXPECT_GT(visited, 10);
    ts_tree_cursor_delete(&cursor);
    ts_tree_delete(tree);
  }
}

TEST(TreeSitterBounds, ACarriageReturnAloneEndsALine) {
  const std::string lf = "class A:\n    pass\n\n\ndef f():\n    return 1\n";
  auto ended = [&](std::string_view end) {
    std::string out;
    for (char c : lf) {
      if (c == '\n') {
        out += end;
      } else {
        out += c;
      }
    }
    return out;
  };
  std::string mixed = lf;
  mixed[mixed.find("\ndef")] = '\r';  // one line ended by a return alone
  TreeSitterEngine engine;
  // (fqn, start, end, signature)
  using Row = std::tuple<std::string, int, int, std::string>;
  auto rows = [](const ParseResult& result) {
    std::vector<Row> out;
    for (const auto& s : result.symbols) out.emplace_back(s.fqn, s.start_line, s.end_line, s.signature.value_or(""));
    return out;
  };
  const std::vector<Row> expected = {{"d.A", 1, 2, "class A:"}, {"d.f", 5, 6, "def f():"}};
  for (const std::string& source : {lf, ended("\r\n"), ended("\r"), mixed}) {
    const ParseResult result = engine.parse_content(source, "python", "d.py");
    EXPECT_EQ(rows(result), expected);
    EXPECT_EQ(result.content_hash, quarno::sha256_hex(source));
  }
}

// Two thousand comment lines, each with the given indentation.
std::string comment_run(std::string_view indent) {
  std::string out;
  for (int i = 0; i < 2000; ++i) out += std::string(indent) + "# note " + std::to_string(i) + "\n";
  return out;
}

TEST(TreeSitterBounds, LongCommentRunsKeepTheBlocksAroundThem) {
  // Each newline of a comment run looks ahead past the run to the next code
  // line; the answer is taken once per run, and must stay what reading the
  // whole run from every newline gave, at any indentation and after an error.
  using Row = std::tuple<std::string, int, int>;  // (fqn, start, end)
  struct Case {
    const char* label;
    std::string source;
    std::vector<Row> symbols;
  };
  const std::vector<Case> cases = {
      {"below the block", "def f():\n    x = 1\n" + comment_run("") + "    return x\ndef g():\n    pass\n",
       {{"d.f", 1, 2003}, {"d.g", 2004, 2005}}},
      {"between the blocks",
       "class A:\n    def f(self):\n        x = 1\n" + comment_run("    ") +
           "        return x\n    def h(self):\n        pass\n",
       {{"d.A", 1, 2006}, {"d.A.f", 2, 2004}, {"d.A.h", 2005, 2006}}},
      {"closing the block",
       "class A:\n    def f(self):\n        x = 1\n" + comment_run("        ") +
           "    def h(self):\n        pass\ndef g():\n    pass\n",
       {{"d.A", 1, 2005}, {"d.A.f", 2, 2003}, {"d.A.h", 2004, 2005}, {"d.g", 2006, 2007}}},
      {"to the end of the file", "def f():\n    x = 1\n" + comment_run("    "), {{"d.f", 1, 2002}}},
      {"before a string", "def f():\n    x = 1\n" + comment_run("") + "'''doc'''\ndef g():\n    pass\n",
       {{"d.f", 1, 2}, {"d.g", 2004, 2005}}},
      {"after an error", "def f(:\n" + comment_run("    ") + "    return 1\ndef g():\n    pass\n",
       {{"d.f", 1, 2002}, {"d.g", 2003, 2004}}},
  };
  TreeSitterEngine engine;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Row> rows;
    for (const auto& s : engine.parse_content(c.source, "python", "d.py").symbols) {
      rows.emplace_back(s.fqn, s.start_line, s.end_line);
    }
    EXPECT_EQ(rows, c.symbols);
  }
}

// A Python line in UTF-16 with its byte-order mark, little or big end first.
std::string utf16(bool little_end) {
  std::string out = little_end ? "\xFF\xFE" : "\xFE\xFF";
  for (char c : std::string_view("class A: pass\n")) {
    out += little_end ? std::string{c, '\0'} : std::string{'\0', c};
  }
  return out;
}

TEST(TreeSitterBounds, NulBytesSkipTheSourceWithTheirReason) {
  std::string binary = "\x7F" "ELF\x02\x01\x01";
  binary += std::string(9, '\0') + "def f(): pass\n";
  TreeSitterEngine engine;
  for (const std::string& bytes : {utf16(true), utf16(false), binary}) {
    // As the indexer reads a file: invalid bytes replaced.
    const std::string source = quarno::utf8::decode_replace(bytes);
    const ParseResult result = engine.parse_content(source, "python", "d.py");
    EXPECT_TRUE(result.symbols.empty());
    EXPECT_EQ(result.errors,
              std::vector<std::string>{"Parse skipped: NUL bytes in the source (binary or UTF-16 content)"});
    EXPECT_EQ(result.content_hash, quarno::sha256_hex(source));
  }
}

// A file's macro called at item level makes its items for every call or for
// none, whatever budget the calls would use up: which test functions exist
// never hangs on where a cap ran out. A revision read (symbols only) makes
// the same ones.
TEST(TreeSitterBounds, AMacroCalledAtItemLevelMakesItsItemsForEveryCallOrNone) {
  const std::string macro =
      "macro_rules! mat {\n    ($name:ident, $re:expr) => {\n        #[test]\n        fn $name() {\n"
      "            let r = Regex::new($re);\n            assert!(r.is_match(\"" + std::string(200, 'a') + "\"));\n"
      "        }\n    };\n}\n";
  TreeSitterEngine engine;
  for (const int calls : {3, 2000}) {
    SCOPED_TRACE(calls);
    std::string source = macro;
    for (int i = 0; i < calls; ++i) source += "mat!(t" + std::to_string(i) + ", \"a\");\n";
    const auto made = [&](quarno::engines::ParseScope scope) {
      std::vector<std::pair<std::string, int>> out;
      for (const auto& s : engine.parse_content(source, "rust", "tests/api.rs", 0, scope).symbols) {
        if (s.kind == "function") out.emplace_back(s.fqn, s.start_line);
      }
      return out;
    };
    const auto symbols = made(quarno::engines::ParseScope::symbols_and_references);
    if (calls == 3) {
      EXPECT_EQ(symbols, (std::vector<std::pair<std::string, int>>{
                             {"tests.api.mat", 1}, {"tests.api.t0", 10}, {"tests.api.t1", 11}, {"tests.api.t2", 12}}));
    } else {
      EXPECT_EQ(symbols, (std::vector<std::pair<std::string, int>>{{"tests.api.mat", 1}}));
    }
    EXPECT_EQ(made(quarno::engines::ParseScope::symbols_only), symbols);
  }
}

}  // namespace

// Under an address space limit a parse that cannot have the memory it needs
// fails alone, and the next parse of its language runs on a new parser. Told
// by a child process, since the limit holds for the whole process.
TEST(TreeSitterBounds, AParseThatRunsOutOfMemoryFailsAloneWithItsCause) {
  std::string big;
  for (int i = 0; i < 60000; ++i) {
    big += "def f" + std::to_string(i) + "(a):\n    return [a, a + 1, (a, a), {'k': a}, g(a)]\n";
  }
  TreeSitterEngine engine;
  engine.parse_content("def warm(a):\n    return a\n", "python", "warm.py");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // About 250 MB would parse the big source; 64 MB more than the child
    // holds now will not.
    const rlimit limit{quarno::address_space_in_use() + (64u << 20), RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
    try {
      engine.parse_content(big, "python", "big.py");
      ::_exit(3);  // parsed after all: the limit did not bite
    } catch (const std::bad_alloc& e) {
      // In the runtime or in the reading of the tree, the cause is told.
      if (quarno::failure_cause(e).find("ulimit -v") == std::string::npos) ::_exit(4);
    }
    const ParseResult small = engine.parse_content("def after(a):\n    return a\n", "python", "after.py");
    ::_exit(small.symbols.size() == 1 && small.symbols[0].name == "after" ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
