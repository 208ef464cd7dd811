/*
 * Tests the UTF-8 helpers: lenient and strict decoding, validity checks, code-point counting and
 * prefixes, conversion to and from code points, stripping and splitting on Unicode white space,
 * and the case helpers. Each test feeds literal byte strings to one group of functions and
 * compares the result with expected bytes, vectors or error messages. The tests share only the
 * encoded replacement character and the repeat helper below.
 */
#include <gtest/gtest.h>

#include "quarno/common/errors.h"
#include "quarno/common/utf8.h"

namespace utf8 = quarno::utf8;

namespace {

// The UTF-8 encoding of U+FFFD, which lenient decoding writes once for each maximal invalid
// subpart.
const std::string kFffd = "\xef\xbf\xbd";

// Repeats s n times, so an expected output such as three replacements reads as times(kFffd, 3); n
// of zero or less gives an empty string.
std::string times(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Utf8, ReplaceGivesOneReplacementPerMaximalInvalidSubpart) {
  // In "\xf0\x80\x80\x41", F0 may not be followed by 80 because that would be an overlong form. So
  // F0 is a subpart on its own, each 80 is another, and the result is three replacements and then
  // A. A truncated but well-formed prefix such as E2 82 counts as a single subpart instead.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {"a\xff" "b", "a" + kFffd + "b"},
      {"\xe2\x82\x41", kFffd + "A"},                  // truncated 3-byte sequence: one
      {"\xe2\x82", kFffd},                            // truncated at the end: one
      {"\xf0\x80\x80\x41", times(kFffd, 3) + "A"},    // overlong lead: each byte
      {"\xed\xa0\x80", times(kFffd, 3)},              // surrogate: each byte
      {"\xc0\xaf", times(kFffd, 2)},                  // never-valid leads
      {"\xf4\x90\x80\x80", times(kFffd, 4)},          // above U+10FFFF
      {"\xf1\x80\x80\xe1\x80\xc2", times(kFffd, 3)},  // Unicode's worked example
      {"\x80\x80", times(kFffd, 2)},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(utf8::decode_replace(in), out);
    // is_valid has to agree with lenient decoding: input counts as valid exactly when
    // decode_replace leaves it unchanged, so the table needs no separate validity column.
    EXPECT_EQ(utf8::is_valid(in), in == out);
  }
}

TEST(Utf8, StrictDecodeNamesTheBadBytesAndTheirPosition) {
  EXPECT_EQ(utf8::decode_strict("ok \xc3\xa9"), "ok \xc3\xa9");
  // A sequence cut off at the end is reported as a byte range ("position 2-3"). A bad continuation
  // or bad start byte names only that one byte and its offset.
  const std::pair<std::string, std::string> cases[] = {
      {"ab\xe2\x82", "'utf-8' codec can't decode bytes in position 2-3: unexpected end of data"},
      {"ab\xe2\x41", "'utf-8' codec can't decode byte 0xe2 in position 2: invalid continuation byte"},
      {"ab\xc0", "'utf-8' codec can't decode byte 0xc0 in position 2: invalid start byte"},
  };
  for (const auto& [in, message] : cases) {
    try {
      utf8::decode_strict(in);
      // Reached only when decode_strict returns instead of throwing.
      ADD_FAILURE() << "no error for " << message;
    } catch (const quarno::ValueError& e) {
      // The exception is caught as ValueError, but its run-time type must be DecodeError, so
      // callers catching either type see it.
      EXPECT_NE(dynamic_cast<const quarno::DecodeError*>(&e), nullptr);
      EXPECT_EQ(e.what(), message);
    }
  }
}

TEST(Utf8, LengthsAndPrefixesCountCodePoints) {
  // The four characters take 1, 2, 3 and 4 bytes, so the string has 10 bytes and 4 code points.
  const std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";  // a é € 😀
  EXPECT_EQ(utf8::length(text), 4u);
  // take counts code points, not bytes: two code points here are 'a' plus the two bytes of é,
  // three bytes in all.
  EXPECT_EQ(utf8::take(text, 2), "a\xc3\xa9");
  // A count past the end returns the whole string, and a count of zero returns an empty one.
  EXPECT_EQ(utf8::take(text, 10), text);
  EXPECT_EQ(utf8::take(text, 0), "");
  const auto cps = utf8::to_code_points(text);
  EXPECT_EQ(cps, (std::vector<char32_t>{U'a', 0xE9, 0x20AC, 0x1F600}));
  // Encoding the decoded code points gives the same bytes back, so the conversion round-trips on
  // valid input.
  EXPECT_EQ(utf8::from_code_points(cps), text);
}

TEST(Utf8, StripAndSplitUseUnicodeWhiteSpace) {
  // U+00A0, U+2003, U+3000, U+001C and U+0085 are white space; U+200B is not.
  const std::string ws = " \t\n\x0b\x0c\r\x1c\xc2\x85\xc2\xa0\xe2\x80\x83\xe3\x80\x80";
  EXPECT_EQ(utf8::strip(ws + "x y" + ws), "x y");
  EXPECT_EQ(utf8::lstrip(ws + "x "), "x ");
  EXPECT_EQ(utf8::rstrip(" x" + ws), " x");
  EXPECT_EQ(utf8::strip(ws), "");
  EXPECT_EQ(utf8::lstrip(ws), "");
  // A zero-width space at the start is kept, because strip removes only white space.
  EXPECT_EQ(utf8::strip("\xe2\x80\x8bx"), "\xe2\x80\x8bx");
  // Invalid bytes and lone continuation bytes at either end are content.
  EXPECT_EQ(utf8::strip(ws + "\xff" + ws), "\xff");
  EXPECT_EQ(utf8::strip("x\x80" + ws), "x\x80");
  EXPECT_EQ(utf8::strip("x\xe3\x80" + ws), "x\xe3\x80");
  EXPECT_EQ(utf8::strip_view(ws + "x" + ws), "x");
  // Runs of white space, including two no-break spaces, act as one separator, and no empty fields
  // are produced.
  EXPECT_EQ(utf8::split_whitespace("  a b\xc2\xa0\xc2\xa0" "c\n"),
            (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(utf8::split_whitespace(ws).empty());
  // Splitting on an explicit separator keeps empty fields: "a,,b," gives four fields, and an empty
  // input gives one empty field.
  EXPECT_EQ(utf8::split("a,,b,", ","), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(utf8::split("", ","), (std::vector<std::string>{""}));
  EXPECT_EQ(utf8::split("a::b", "::"), (std::vector<std::string>{"a", "b"}));
  // An empty separator is rejected with ValueError.
  EXPECT_THROW(utf8::split("a", ""), quarno::ValueError);
}

TEST(Utf8, CaseHelpers) {
  EXPECT_EQ(utf8::lower("HeLLo \xc3\x89\xc3\x9c \xd0\x96 \xce\xa3"), "hello \xc3\xa9\xc3\xbc \xd0\xb6 \xcf\x83");
  // has_upper_no_lower needs at least one upper-case letter and no lower-case letter. Digits and
  // underscores count as neither, so "123" and "" give false, while "_X" and "HTTP2" give true.
  const std::pair<std::string, bool> upper_cases[] = {
      {"MAX_SIZE", true}, {"HTTP2", true}, {"_X", true}, {"Max", false},
      {"123", false},     {"", false},     {"\xc3\x89T\xc3\x89", true}, {"\xc3\x89t\xc3\xa9", false},
  };
  for (const auto& [text, expected] : upper_cases) {
    EXPECT_EQ(utf8::has_upper_no_lower(text), expected) << text;
  }
}

}  // namespace
