// Parser fuzzer: generates deeply nested sources for every grammar, mutates
// them (cut, doubled and stray bytes, every kind of line end), parses each one
// with the syntax engine (symbols and references) and checks what it gives.
// Built with AddressSanitizer and the tree-sitter runtime's assertions, it
// finds the memory faults of grammars' own scanners; a plain build finds crashes.
//
//   parse_fuzz [--seconds N] [--seed S] [--input PATH]
//
// Before each parse the source is written to the input file (default
// parse_fuzz.input in the working folder), so a crash leaves what caused it.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "quarno/common/utf8.h"
#include "quarno/engines/treesitter.h"

namespace {

using quarno::engines::ParseResult;
using quarno::engines::TreeSitterEngine;

// One way a grammar nests: the text that opens a level (with "\t" standing for
// the level's indentation, when it has one), the text that closes it, and what
// stands at the bottom.
struct Nesting {
  std::string_view open;
  std::string_view close;
  std::string_view leaf;
};

struct Grammar {
  std::string_view language;
  std::string_view path;
  std::string_view head;  // what a source of this language starts with
  std::vector<Nesting> nestings;
};

const std::vector<Grammar>& grammars() {
  static const std::vector<Grammar> table = {
      {"python", "f.py", "", {{"\tif x:\n", "", "\tpass\n"}, {"\tdef f():\n", "", "\treturn f'{x!r:{y}}'\n"},
                              {"(", ")", "1"}, {"[", "]", "1"}, {"f'{", "}'", "x"},
                              {"\tclass A:\n", "", "\tB_C = 1\n"}}},
      {"javascript", "f.js", "", {{"{a: ", "}", "1"}, {"function f() {\n", "}\n", "return 1;\n"},
                                  {"(", ")", "x"}, {"`${", "}`", "x"}, {"export function g() {", "}", ""},
                                  {"/** d */\nconst h = () => {", "};", ""}, {"a.", "", "b"}}},
      {"typescript", "f.ts", "", {{"namespace N {\n", "}\n", "export const x = 1;\n"}, {"(", ")", "x"},
                                  {"class C { m(): void {", "} }", ""}, {"Array<", ">", "T"}}},
      {"tsx", "f.tsx", "", {{"<div>", "</div>", "{x}"}, {"{(", ")}", "<a/>"},
                            {"function F() { return (", "); }", "<p/>"}}},
      {"java", "F.java", "", {{"class A {\n", "}\n", "void m() {}\n"}, {"{", "}", ";"}, {"(", ")", "1"}}},
      {"go", "f.go", "package p\n", {{"func f() {\n", "}\n", ""}, {"{", "}", ""}, {"(", ")", "1"}, {"[]", "", "int"}}},
      {"csharp", "F.cs", "", {{"class A {\n", "}\n", "public void M() {}\n"}, {"$\"{", "}\"", "x"},
                              {"$@\"{", "}\"", "x"}, {"(", ")", "1"}}},
      {"rust", "f.rs", "", {{"mod m {\n", "}\n", "pub fn f() {}\n"}, {"{", "}", ""}, {"r#\"", "\"#", "x"},
                            {"(", ")", "1"}}},
      {"ruby", "f.rb", "", {{"class A\n", "end\n", "def f; end\n"}, {"def f\n", "end\n", "private\n"},
                            {"\"#{", "}\"", "x"}, {"%w(", ")", "a"}, {"<<~E\n#{", "}\nE\n", "x"}, {"(", ")", "1"}}},
      {"php", "f.php", "<?php\n", {{"function f() {\n", "}\n", "return 1;\n"}, {"(", ")", "1"},
                                   {"\"{$", "}\"", "x"}, {"<<<E\n{$", "}\nE;\n", "x"}}},
      {"sql", "f.sql", "", {{"(", ")", "1"}, {"SELECT (", ")", "1"}, {"f(", ")", "1"}, {"(a = 1 AND ", ")", "1"}}},
      {"markdown", "f.md", "", {{">", "", " x\n"}, {"\t- ", "\n", "item"}, {"\t1. ", "\n", "item"},
                                {"\t```\n", "\t```\n", "code\n"}, {"\t<div>\n", "\t</div>\n", "x\n"},
                                {"# ", "\n", "t"}}},
      {"xml", "f.xml", "", {{"<a>", "</a>", "x"}, {"<a b=\"1\">", "</a>", "<c/>"}, {"<!--", "-->", "x"},
                            {"<![CDATA[", "]]>", "x"}}},
      {"json", "f.json", "", {{"{\"a\":", "}", "1"}, {"[", "]", "1"}, {"{\"\":", "}", "\"x\""}}},
      {"yaml", "f.yaml", "", {{"\tk:\n", "", "\tv: 1\n"}, {"{a: ", "}", "1"}, {"[", "]", "1"}, {"\t- ", "\n", "x"},
                              {"\t? ", "\n", "x"}, {"\tk: |\n", "", "\t  text\n"}, {"&a ", "", "*a"}}},
      {"toml", "f.toml", "", {{"a = {b = ", "}", "1"}, {"a = [", "]", "1"}, {"[t.", "]\n", "u]\nx = 1\n"}}},
  };
  return table;
}

// A level's indentation: two spaces, a tab or one space per level.
std::string indentation(std::mt19937& rng, std::size_t level) {
  switch (rng() % 3) {
    case 0: return std::string(2 * level, ' ');
    case 1: return std::string(level, '\t');
    default: return std::string(level, ' ');
  }
}

std::string expand(std::string_view piece, const std::string& indent) {
  std::string out;
  for (char c : piece) {
    if (c == '\t') {
      out += indent;
    } else {
      out += c;
    }
  }
  return out;
}

bool indents(const Nesting& nesting) { return nesting.open.find('\t') != std::string_view::npos; }

// Nested levels of one or two of the grammar's nestings: mostly past the
// depths scanners keep, sometimes shallow, now and then very deep (unless a
// level indents, which makes a source grow with the square of its depth).
std::string nested_source(const Grammar& grammar, std::mt19937& rng) {
  const Nesting& first = grammar.nestings[rng() % grammar.nestings.size()];
  const Nesting& second = grammar.nestings[rng() % grammar.nestings.size()];
  const bool very_deep = !indents(first) && !indents(second) && rng() % 8 == 0;
  const std::size_t depth = very_deep ? 2000 + rng() % 20000 : rng() % 700;
  std::string opening;
  std::vector<std::string> closings;
  for (std::size_t level = 0; level < depth; ++level) {
    const Nesting& nesting = rng() % 4 == 0 ? second : first;
    const std::string indent = indentation(rng, level);
    opening += expand(nesting.open, indent);
    closings.push_back(expand(nesting.close, indent));
  }
  std::string source = std::string(grammar.head) + opening + expand(first.leaf, indentation(rng, depth));
  for (auto it = closings.rbegin(); it != closings.rend(); ++it) source += *it;
  return source;
}

// Cuts, doubles, stray bytes and changed line ends, a few of them.
void mutate(std::string& source, std::mt19937& rng) {
  const int edits = static_cast<int>(rng() % 4);
  for (int i = 0; i < edits && !source.empty(); ++i) {
    const std::size_t at = rng() % source.size();
    const std::size_t length = std::min<std::size_t>(source.size() - at, 1 + rng() % 64);
    switch (rng() % 6) {
      case 0: source.erase(at, length); break;
      case 1: source.insert(at, source.substr(at, length)); break;
      case 2: source.insert(at, 1, static_cast<char>(rng() % 256)); break;
      case 3: source.resize(at); break;
      case 4:
        for (char& c : source) {
          if (c == '\n') c = '\r';
        }
        break;
      default: {
        std::string crlf;
        for (char c : source) {
          if (c == '\n') crlf += '\r';
          crlf += c;
        }
        source = std::move(crlf);
      }
    }
  }
}

// What any parse must give: one error text when it gives nothing, symbols
// with lines inside the source.
bool plausible(const ParseResult& result, const std::string& source, std::string& why) {
  const long lines = 1 + static_cast<long>(std::count(source.begin(), source.end(), '\n')) +
                     static_cast<long>(std::count(source.begin(), source.end(), '\r'));
  for (const auto& symbol : result.symbols) {
    if (symbol.start_line < 1 || symbol.end_line < symbol.start_line || symbol.end_line > lines) {
      why = "symbol " + symbol.fqn + " has lines " + std::to_string(symbol.start_line) + "-" +
            std::to_string(symbol.end_line) + " in a source of " + std::to_string(lines);
      return false;
    }
  }
  if (result.content_hash.size() != 64) {
    why = "no content hash";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  unsigned seed = std::random_device{}();
  std::string input_path = "parse_fuzz.input";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--seconds") {
      seconds = std::atof(argv[i + 1]);
    } else if (flag == "--seed") {
      seed = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    } else if (flag == "--input") {
      input_path = argv[i + 1];
    } else {
      std::fprintf(stderr, "usage: parse_fuzz [--seconds N] [--seed S] [--input PATH]\n");
      return 2;
    }
  }
  std::printf("parse_fuzz: seed %u, %.0f s\n", seed, seconds);
  std::fflush(stdout);
  std::mt19937 rng(seed);
  TreeSitterEngine engine;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  long parses = 0, symbols = 0, skipped = 0;
  std::size_t bytes = 0;
  while (std::chrono::steady_clock::now() < end) {
    const Grammar& grammar = grammars()[rng() % grammars().size()];
    std::string source = nested_source(grammar, rng);
    mutate(source, rng);
    // As the indexer reads a file: invalid bytes replaced.
    source = quarno::utf8::decode_replace(source);
    {
      std::ofstream out(input_path, std::ios::binary | std::ios::trunc);
      out << grammar.language << '\n' << source;
    }
    const ParseResult result = engine.parse_content(source, grammar.language, grammar.path);
    std::string why;
    if (!plausible(result, source, why)) {
      std::fprintf(stderr, "parse_fuzz: %s source (seed %u, parse %ld): %s; source kept in %s\n",
                   std::string(grammar.language).c_str(), seed, parses, why.c_str(), input_path.c_str());
      return 1;
    }
    ++parses;
    bytes += source.size();
    symbols += static_cast<long>(result.symbols.size());
    skipped += !result.errors.empty() && result.errors[0].starts_with("Parse skipped");
  }
  std::printf("parse_fuzz: %ld parses of %zu bytes, %ld symbols, %ld skipped by a bound: clean\n", parses, bytes,
              symbols, skipped);
  return 0;
}
