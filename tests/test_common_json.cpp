/*
 * These tests check how JSON text is written and read back. Floats are written in the shortest
 * form that reads back the same. Strings are escaped to ASCII, and each byte outside UTF-8 becomes
 * a lone low surrogate escape that parses back to that very byte. The compact form uses ", " and
 * ": " separators and keeps keys in insertion order. The indented form puts one member on each
 * line, two spaces deeper per level.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quarno/common/json_parse.h"
#include "quarno/common/json_text.h"

using quarno::dumps_compact;
using quarno::dumps_indent2;
using quarno::Json;

namespace {

struct FloatCase {
  double value;
  const char* text;
};

// Integral values keep a ".0" so they read back as floats. From 1e16 up and below 1e-4 the
// exponent form is used, with at least two exponent digits. Values that are not finite are written
// as NaN and Infinity.
TEST(JsonText, FloatsAreWrittenInShortestRoundTripForm) {
  const double inf = std::numeric_limits<double>::infinity();
  const FloatCase cases[] = {
      {1.0, "1.0"},
      {-2.0, "-2.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e16, "1e+16"},
      {1e15, "1000000000000000.0"},
      {123456789012345680.0, "1.2345678901234568e+17"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.5e-5, "1.5e-05"},
      {1e100, "1e+100"},
      {1.234e-300, "1.234e-300"},
      {12.5, "12.5"},
      {100.0, "100.0"},
      {std::nan(""), "NaN"},
      {inf, "Infinity"},
      {-inf, "-Infinity"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dumps_compact(Json(c.value)), c.text) << c.text;
  }
}

TEST(JsonText, StringsAreEscapedAsciiOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"caf\xc3\xa9", "\"caf\\u00e9\""},
      {"\xe2\x82\xac", "\"\\u20ac\""},
      {"\xf0\x9f\x98\x80", "\"\\ud83d\\ude00\""},
      {"/ <>&'", "\"/ <>&'\""},
      // Each byte that is not UTF-8 (a file name's) is a lone surrogate escape.
      {"a\xff", "\"a\\udcff\""},
      {"a\xe2\x82" "b\xc3\xa9", "\"a\\udce2\\udc82b\\u00e9\""},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(dumps_compact(Json(in)), out);
  }
}

// What a client sends back of an answer names the same bytes: names that are
// not UTF-8 come back as they were, and no other text is taken for one.
TEST(JsonText, NamesThatAreNotUtf8ComeBackAsTheirBytes) {
  const std::string names[] = {"caf\xe9.py", "caf\xe8.py", "\xff\xfe", "a\xe2\x82" "b",
                               "caf\xc3\xa9.py", "\xef\xb7\x90 mark", "\xef\xb7\x90\xc3\xa9",
                               "\xf0\x9f\x98\x80", "plain \\udce9 text"};
  for (const std::string& name : names) {
    // Each name is used both as a value and as a key, so escaping and parsing are checked on both
    // paths.
    const Json sent{{"path", name}, {name, 1}};
    const Json back = quarno::parse_json_text(dumps_compact(sent));
    EXPECT_EQ(back["path"].get<std::string>(), name) << dumps_compact(sent);
    EXPECT_TRUE(back.contains(name)) << dumps_compact(sent);
  }
  // Escapes that stand for characters keep doing so.
  EXPECT_EQ(quarno::parse_json_text(R"("\ud83d\ude00 \ufdd0 \u00e9")").get<std::string>(),
            "\xf0\x9f\x98\x80 \xef\xb7\x90 \xc3\xa9");
  // A lone surrogate that stands for no byte is still no JSON.
  for (const char* text : {R"("\udc41")", R"("\ud83d")", R"("\ud83dx")"}) {
    // A low surrogate for an ASCII byte, a high surrogate alone, and a high surrogate followed by
    // plain text all have to be refused.
    EXPECT_THROW(quarno::parse_json_text(text), Json::parse_error) << text;
  }
}

TEST(JsonText, CompactSeparatesWithSpacesAndKeepsKeyOrder) {
  Json v = Json::object();
  v["zeta"] = 1;
  v["alpha"] = Json::array({1, 2.0, "x", nullptr, true, false});
  v["empty_list"] = Json::array();
  v["empty_obj"] = Json::object();
  v["big"] = std::uint64_t(18446744073709551615ULL);
  v["neg"] = -5;
  // The largest uint64 is written in full and not turned into a float. The output keeps zeta ahead
  // of alpha, as inserted.
  EXPECT_EQ(dumps_compact(v),
            "{\"zeta\": 1, \"alpha\": [1, 2.0, \"x\", null, true, false], \"empty_list\": [], "
            "\"empty_obj\": {}, \"big\": 18446744073709551615, \"neg\": -5}");
  EXPECT_EQ(dumps_compact(Json{{"error", "Unknown tool: x"}, {"tool", "x"}}),
            "{\"error\": \"Unknown tool: x\", \"tool\": \"x\"}");
}

TEST(JsonText, IndentTwoPutsOneMemberPerLine) {
  Json v = Json::object();
  v["a"] = Json::array({1, Json::object({{"b", Json::array()}, {"c", Json::object()}})});
  v["d"] = "\xc3\xa9";
  const std::string expected =
      "{\n"
      "  \"a\": [\n"
      "    1,\n"
      "    {\n"
      "      \"b\": [],\n"
      "      \"c\": {}\n"
      "    }\n"
      "  ],\n"
      "  \"d\": \"\\u00e9\"\n"
      "}";
  EXPECT_EQ(dumps_indent2(v), expected);
  // Empty arrays and objects stay on one line as [] and {}, and a scalar at the top level is
  // written bare.
  EXPECT_EQ(dumps_indent2(Json::array()), "[]");
  EXPECT_EQ(dumps_indent2(Json::object()), "{}");
  EXPECT_EQ(dumps_indent2(Json(3)), "3");
  // Keys are escaped like any other string.
  EXPECT_EQ(dumps_indent2(Json::object({{"k\xe2\x82\xac", 1.0}})), "{\n  \"k\\u20ac\": 1.0\n}");
}

}  // namespace
