/*
 * Checks two lookups: every tree-sitter grammar named in kSamples must load through get_language
 * and parse its sample with no error, and detect_language must map paths to language names or to
 * no value. The two lookups differ: "dockerfile" is a detected name with no grammar behind it.
 */
#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <string>

#include "quarno/engines/languages.h"

using quarno::engines::detect_language;
using quarno::engines::get_language;

namespace {

struct GrammarSample {
  const char* language;
  const char* source;
};

// One tiny valid source per compiled grammar: each must link and parse cleanly.
const GrammarSample kSamples[] = {
    {"python", "def f(x):\n    return x\n"},
    {"javascript", "function f(x) { return x; }\n"},
    {"typescript", "interface A { x: number }\n"},
    {"tsx", "const a = <div>hi</div>;\n"},
    {"java", "class A { void f() {} }\n"},
    {"go", "package main\nfunc f() {}\n"},
    {"csharp", "class A { void F() {} }\n"},
    {"rust", "fn f() -> i32 { 1 }\n"},
    {"ruby", "class A\n  def f; end\nend\n"},
    {"php", "<?php function f() { return 1; }\n"},
    {"sql", "CREATE TABLE t (id INTEGER);\n"},
    {"markdown", "# Title\n\ntext\n"},
    {"xml", "<a><b x=\"1\"/></a>\n"},
    {"json", "{\"a\": [1, 2]}\n"},
    {"yaml", "a: 1\nb:\n  - c\n"},
    {"toml", "[server]\nport = 1\n"},
};

TEST(Languages, EveryGrammarLinksAndParsesASample) {
  for (const auto& sample : kSamples) {
    // Tags any failure inside this iteration with the language name, so a broken grammar is named
    // in the output.
    SCOPED_TRACE(sample.language);
    const TSLanguage* grammar = get_language(sample.language);
    ASSERT_NE(grammar, nullptr);
    TSParser* parser = ts_parser_new();
    ASSERT_TRUE(ts_parser_set_language(parser, grammar));
    std::string source = sample.source;
    TSTree* tree = ts_parser_parse_string(parser, nullptr, source.data(),
                                          static_cast<uint32_t>(source.size()));
    ASSERT_NE(tree, nullptr);
    // The root reports an error if any ERROR or MISSING node sits anywhere in the tree, so each
    // sample must be wholly valid.
    EXPECT_FALSE(ts_node_has_error(ts_tree_root_node(tree)));
    ts_tree_delete(tree);
    ts_parser_delete(parser);
  }
}

TEST(Languages, DetectsByFileNameThenExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"src/app.py", "python"},     {"a/b/c.tsx", "tsx"},        {"x.ts", "typescript"},
      {"Dockerfile", "dockerfile"}, {"sub/go.mod", "gomod"},     {"win\\path\\A.cs", "csharp"},
      {"conf.yml", "yaml"},         {"README.md", "markdown"},
  };
  for (const auto& [path, language] : cases) {
    EXPECT_EQ(detect_language(path).value_or("<none>"), language) << path;
  }
  // Upper-case extensions, files with no extension, dot-files, key files and images all get no
  // language.
  for (const char* path : {"a.PY", "noext", ".env", "secret.pem", "image.png", ".hidden"}) {
    EXPECT_FALSE(detect_language(path).has_value()) << path;
  }
  // Detection names a file language that has no grammar, and grammar names must match case
  // exactly.
  EXPECT_EQ(get_language("dockerfile"), nullptr);
  EXPECT_EQ(get_language("Python"), nullptr);
}

}  // namespace
