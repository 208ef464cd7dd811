#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quarno/common/json_text.h"

using quarno::dumps_compact;
using quarno::dumps_indent2;
using quarno::Json;

namespace {

struct FloatCase {
  double value;
  const char* text;
};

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
      // Bytes that are not UTF-8 are written as U+FFFD, one per maximal invalid subpart.
      {"a\xff", "\"a\\ufffd\""},
      {"a\xe2\x82" "b\xc3\xa9", "\"a\\ufffdb\\u00e9\""},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(dumps_compact(Json(in)), out);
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
  EXPECT_EQ(dumps_indent2(Json::array()), "[]");
  EXPECT_EQ(dumps_indent2(Json::object()), "{}");
  EXPECT_EQ(dumps_indent2(Json(3)), "3");
  EXPECT_EQ(dumps_indent2(Json::object({{"k\xe2\x82\xac", 1.0}})), "{\n  \"k\\u20ac\": 1.0\n}");
}

}  // namespace
