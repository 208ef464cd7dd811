// The trigram filter of the text search may only pass over a file that holds
// no match: checked against RE2's own answer, line by line as the search
// matches, on texts where case folding leaves ASCII.

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <set>
#include <string>

#include "quarno/common/utf8.h"
#include "quarno/tools/text_trigrams.h"

namespace quarno::testing {
namespace {

using tools::TrigramFilter;
using tools::TrigramNeeds;

RE2::Options options_for(bool is_regex, bool case_sensitive) {
  RE2::Options options;
  options.set_case_sensitive(case_sensitive);
  options.set_literal(!is_regex);
  options.set_log_errors(false);
  return options;
}

bool some_line_matches(const std::string& text, const RE2& pattern) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = std::min(text.find('\n', begin), text.size());
    std::string_view line(text.data() + begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (RE2::PartialMatch(line, pattern)) return true;
    begin = end + 1;
  }
  return false;
}

TEST(TextTrigrams, AFileIsPassedOverOnlyWhenItHoldsNoMatch) {
  struct Case {
    std::string text;
    std::string pattern;
    bool is_regex;
    bool case_sensitive;
    bool matches;  // what RE2 says, written down so the table shows it
  };
  const std::string kelvin = "\xe2\x84\xaa";  // K as the Kelvin sign
  const std::string long_s = "\xc5\xbf";
  const std::string dotted_i = "\xc4\xb0";
  const Case cases[] = {
      {"x = fooBar(1)\n", "fooBar(", false, true, true},
      {"x = fooBar(1)\n", "FOOBAR(", false, false, true},
      {"x = fooBar(1)\n", "FOOBAR(", false, true, false},
      {"x = fooBar(1)\n", "greet(self", false, true, false},
      {"x = fooBar(1)\n", R"(foo(Bar|Baz)\()", true, true, true},
      {"x = fooBaz(1)\n", R"(foo(Bar|Qux)\()", true, true, false},
      {"a\r\nfoo(bar)\r\n", R"(foo\(bar\)$)", true, true, true},
      {"colour and color\n", "colou?r", true, true, true},
      {"the key\n", "[Kk]ey", true, true, true},
      {"a.b\n", R"(\Qa.b\E)", true, true, true},
      {"ABC\n", R"(\101BC)", true, true, true},
      {"ab\n", "ab", false, true, true},
      {"hello world\n", "^hello", true, true, true},
      {"alpha beta gamma\n", "del+ta|epsilon", true, true, false},
      // Case folding that leaves ASCII: the Kelvin sign and the long s are
      // matched by k and s, and the other way round.
      {"func " + kelvin + "elvin() {}\n", "kelvin", false, false, true},
      {"func " + kelvin + "elvin() {}\n", "(?i)KELVIN", true, true, true},
      {"func " + kelvin + "elvin() {}\n", "(?i:k)elvin", true, true, true},
      {"func " + kelvin + "elvin() {}\n", R"(\x{212A}elvin)", true, true, true},
      {"func kelvin() {}\n", kelvin + "ELVIN", false, false, true},
      {"func kelvin() {}\n", R"(\x{212A}ELVIN)", true, false, true},
      {"func kelvin() {}\n", kelvin + "elvin", false, true, false},
      {long_s + "ome text\n", "SOME", false, false, true},
      {"some text\n", long_s + "OME", false, false, true},
      {dotted_i + "stanbul\n", dotted_i + "STANBUL", false, false, true},
      {dotted_i + "stanbul\n", "ISTANBUL", false, false, false},
      {"Stra\xc3\x9f" "e\n", "STRASSE", false, false, false},
      {"\xc3\x89" "COLE\n", "\xc3\xa9" "cole", false, false, true},
  };
  for (const Case& c : cases) {
    const auto options = options_for(c.is_regex, c.case_sensitive);
    const RE2 pattern(c.pattern, options);
    ASSERT_TRUE(pattern.ok()) << c.pattern;
    const bool matches = some_line_matches(c.text, pattern);
    ASSERT_EQ(matches, c.matches) << c.pattern << " on " << c.text;
    const TrigramNeeds needs(c.pattern, options);
    const bool may = needs.may_match(TrigramFilter::of(c.text));
    if (matches) EXPECT_TRUE(may) << c.pattern << " on " << c.text;
  }

  // And it does pass over files: one that lacks what the pattern needs.
  struct Absent {
    std::string pattern;
    bool is_regex;
    bool case_sensitive;
  };
  const std::string text = "alpha beta gamma\nreturn fooBar(x);\n";
  for (const Absent& a : {Absent{"delta", false, true}, Absent{"delta|epsi+lon", true, true},
                          Absent{"GAMMA DELTA", false, false}, Absent{R"(fooBaz\(\w+\))", true, true},
                          Absent{"(?i)FOOBAZ", true, true}}) {
    const TrigramNeeds needs(a.pattern, options_for(a.is_regex, a.case_sensitive));
    EXPECT_TRUE(needs.filters()) << a.pattern;
    EXPECT_FALSE(needs.may_match(TrigramFilter::of(text))) << a.pattern;
  }
  // Patterns that need no three characters in a row rule out nothing.
  for (const std::string pattern : {"ab", "^$", "a.c", R"(\w+)"}) {
    EXPECT_FALSE(TrigramNeeds(pattern, options_for(true, true)).filters()) << pattern;
  }
}

TEST(TextTrigrams, OnlyTheLettersNamedFoldFromBeyondAscii) {
  // Every character beyond ASCII, each once; a case-insensitive ASCII letter
  // that matches any of them must be among those whose trigrams are not
  // trusted.
  std::string beyond;
  for (std::uint32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    utf8::append_code_point(beyond, static_cast<char32_t>(c));
  }
  std::string folded;
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    RE2::Options options;
    options.set_case_sensitive(false);
    const RE2 pattern(std::string(1, letter), options);
    if (RE2::PartialMatch(beyond, pattern)) folded += letter;
  }
  EXPECT_EQ(folded, tools::kLettersFoldedFromBeyondAscii);
}

}  // namespace
}  // namespace quarno::testing
