// A file's kept references: which symbol each one comes from, and the record
// they are stored in.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "quarno/common/errors.h"
#include "quarno/indexing/file_references.h"
#include "quarno/indexing/symbol_words.h"

using namespace quarno;
using namespace quarno::indexing;

namespace {

models::Symbol symbol(std::int64_t id, int start, int end, const char* kind = "function") {
  return models::Symbol(std::nullopt, 1, "s" + std::to_string(id), kind, "m.s" + std::to_string(id), start, end,
                        std::nullopt, false, std::nullopt);
}

// Positions in the parse's list. The rule stated plainly: the containing symbol of fewest lines, the later
// start among equals, then the earlier in the list, variables and constants left out; outside every
// symbol, none.
std::uint32_t innermost(const std::vector<models::Symbol>& symbols, int line) {
  const models::Symbol* best = nullptr;
  for (const auto& s : symbols) {
    if (s.start_line > line || line > s.end_line || s.kind == "variable") continue;
    if (best == nullptr) {
      best = &s;
      continue;
    }
    const int size = s.end_line - s.start_line;
    const int best_size = best->end_line - best->start_line;
    if (size < best_size || (size == best_size && s.start_line > best->start_line)) best = &s;
  }
  return best ? static_cast<std::uint32_t>(best - symbols.data()) : OUTSIDE_SYMBOLS;
}

}  // namespace

TEST(AssignSources, NestedTiedAndOutsideReferences) {
  engines::ParseResult parsed;
  parsed.symbols = {
      symbol(10, 1, 40),   // class
      symbol(11, 3, 9),    // method
      symbol(12, 5, 6),    // nested function
      symbol(13, 20, 25),  // two symbols of the same lines: the first listed wins
      symbol(14, 20, 25),
      symbol(15, 30, 32),  // same size as the next, which starts later
      symbol(16, 31, 33),
      symbol(17, 5, 5, "variable"),  // a variable runs no code of its own
  };
  struct Case {
    int line;
    std::int64_t source;
  };
  const Case cases[] = {{1, 10}, {4, 11}, {5, 12}, {6, 12}, {7, 11}, {22, 13}, {31, 16},
                        {30, 15}, {33, 16}, {40, 10}, {41, 10}, {0, 10}, {12, 10}};
  for (const auto& c : cases) parsed.references.push_back({"name", c.line, "call"});
  // The stored symbols carry ids in the parse's order.
  std::vector<models::Symbol> stored = parsed.symbols;
  for (auto& s : stored) s.id = std::stoll(s.name.substr(1));
  const auto out = stored_references(parsed.references, reference_sources(parsed), stored);
  ASSERT_EQ(out.size(), parsed.references.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i].source_id, cases[i].source) << "line " << cases[i].line;
    EXPECT_EQ(out[i].line, cases[i].line);
  }
  EXPECT_TRUE(stored_references(parsed.references, reference_sources(parsed), {}).empty());
}

TEST(AssignSources, AgreesWithThePlainRuleOnRandomFiles) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    engines::ParseResult parsed;
    const int count = 1 + static_cast<int>(random() % 30);
    for (int i = 0; i < count; ++i) {
      const int start = 1 + static_cast<int>(random() % 60);
      parsed.symbols.push_back(symbol(100 + i, start, start + static_cast<int>(random() % 20),
                                      random() % 5 == 0 ? "variable" : "function"));
    }
    for (int i = 0; i < 40; ++i) parsed.references.push_back({"n", static_cast<int>(random() % 90), "call"});
    const auto sources = reference_sources(parsed);
    ASSERT_EQ(sources.size(), parsed.references.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
      ASSERT_EQ(sources[i], innermost(parsed.symbols, parsed.references[i].line))
          << "round " << round << " line " << parsed.references[i].line;
    }
  }
}

TEST(FileReferences, RecordRoundTripsAndRejectsDamage) {
  const std::vector<StoredReference> refs = {
      {7, "helper", 12, "call"},
      {300000, "Base", 1, "inherits", "..pkg.mod", "B", "pkg"},
      {8, "", 0, "import", "./x"},
      {9, "add", 4, "call", "", "", ":Order", "", "", "(:int;count;?)"},
  };
  const std::string record = encode_references(refs);
  EXPECT_EQ(decode_references(record), refs);
  EXPECT_TRUE(decode_references("").empty());
  EXPECT_THROW(decode_references(record.substr(0, record.size() - 2)), ValueError);
  // A record kept before arguments were: source 7, line 12, kind, name, then
  // module, alias, qualifier, binds and form, all empty.
  const std::string earlier = std::string("\x02\x07\x0c\x04" "call" "\x06" "helper", 15) + std::string(5, '\0');
  EXPECT_EQ(decode_references(earlier), (std::vector<StoredReference>{{7, "helper", 12, "call"}}));
}

TEST(SymbolWords, GoToTheInnermostSymbolOnceEachUpToTheCap) {
  engines::ParseResult parsed;
  parsed.language = "python";
  parsed.symbols = {symbol(1, 1, 20, "class"), symbol(2, 3, 6, "method"), symbol(3, 10, 12, "method")};
  parsed.words = {{"release", 2}, {"empty", 4}, {"Empty", 5}, {"stack", 11}, {"module", 30}};
  for (int i = 0; i < 60; ++i) parsed.words.push_back({"w" + std::to_string(i), 15});
  const auto words = symbol_words(parsed);
  ASSERT_EQ(words.size(), 3u);
  EXPECT_TRUE(words[0].starts_with("release w0 w1 ")) << words[0];
  EXPECT_EQ(std::count(words[0].begin(), words[0].end(), ' ') + 1, static_cast<long>(MAX_SYMBOL_WORDS));
  EXPECT_EQ(words[1], "empty");  // one case of a word; code at module level keeps none
  EXPECT_EQ(words[2], "stack");
}
