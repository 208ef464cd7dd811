/*
 * Validates, repairs, measures and slices UTF-8, and converts it to and from code points. next()
 * decodes a single well-formed sequence or a maximal invalid subpart, and almost every scanning
 * routine here is built on it. skip_ascii lets the validators jump over ASCII eight bytes at a
 * time. Trimming and splitting test white space with is_space, and lower-casing uses case_of,
 * which covers only a few scripts. Invalid bytes are never dropped: depending on the routine, they
 * throw, become U+FFFD, become escaped code points, or pass through unchanged.
 */
#include "quarno/common/utf8.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "quarno/common/errors.h"

namespace quarno::utf8 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One step of decoding at bytes[i]: a well-formed sequence, or the maximal
// invalid subpart there (at least one byte). The accepted second-byte ranges
// follow the Unicode table of well-formed UTF-8 byte sequences, which is what
// makes replacement produce one U+FFFD per maximal subpart.
struct Step {
  // True when the bytes form a well-formed sequence; cp is meaningful only then.
  bool ok;
  // The number of bytes consumed: the whole sequence, or the length of the invalid subpart, which
  // is always at least 1.
  std::size_t size;
  char32_t cp;
};

Step next(std::string_view bytes, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(bytes[i]);
  if (b0 < 0x80) return {true, 1, b0};
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp;
  // 0xC0 and 0xC1 can only begin overlong two-byte forms, so they fall through to the invalid
  // start case.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    // A second byte of at least 0xA0 after 0xE0 rules out overlong forms; a second byte of at most
    // 0x9F after 0xED rules out the surrogates U+D800..U+DFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    // After 0xF0, the floor of 0x90 rules out overlong forms; after 0xF4, the ceiling of 0x8F
    // keeps code points at or below U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Stray continuation bytes and bytes 0xF5..0xFF form a one-byte invalid subpart.
    return {false, 1, 0};
  }
  std::size_t used = 1;
  for (std::size_t k = 0; k < need; ++k) {
    // A sequence cut short by the end of the input is invalid, with size equal to the bytes read
    // so far. Example: "E2 82" at the end gives size 2.
    if (i + used >= bytes.size()) return {false, used, 0};
    const auto b = static_cast<unsigned char>(bytes[i + used]);
    const unsigned char low = k == 0 ? lo : 0x80;
    const unsigned char high = k == 0 ? hi : 0xBF;
    // The bad byte is not consumed, so the next step starts on it. Example: "E2 41" gives an
    // invalid subpart of size 1, followed by 'A'.
    if (b < low || b > high) return {false, used, 0};
    // Example: for E2 82 AC, cp goes 0x2, then 0x82, then 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
    ++used;
  }
  return {true, used, cp};
}

std::string invalid_reason(std::string_view bytes, std::size_t i, const Step& s) {
  const auto b0 = static_cast<unsigned char>(bytes[i]);
  std::string where;
  if (s.size == 1) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02x", b0);
    where = std::string("byte ") + hex + " in position " + std::to_string(i);
  } else {
    where = "bytes in position " + std::to_string(i) + "-" + std::to_string(i + s.size - 1);
  }
  // A start byte outside 0xC2..0xF4 is an invalid start byte. A subpart that reaches the end of
  // the input is an unexpected end. Anything else failed on a continuation byte.
  const char* reason = (b0 < 0xC2 || b0 > 0xF4) ? "invalid start byte"
                       : i + s.size >= bytes.size() ? "unexpected end of data"
                                                    : "invalid continuation byte";
  return "'utf-8' codec can't decode " + where + ": " + reason;
}

// Continuation bytes have the form 10xxxxxx.
bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The first index at or after `i` that holds a byte of 0x80 or above: most
// source text is ASCII, so whole words are passed over at once.
std::size_t skip_ascii(std::string_view bytes, std::size_t i) {
  // This mask holds the top bit of each of the eight bytes; memcpy reads the word without an
  // unaligned access. The byte-wise loop that follows finds the exact index inside the first word
  // that has a high bit.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    if (word & kHighBits) break;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

}  // namespace

// The loop stops at the first invalid subpart and reports its position; valid input is copied
// unchanged.
std::string decode_strict(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Step s = next(bytes, i);
    if (!s.ok) throw DecodeError(invalid_reason(bytes, i, s));
    i += s.size;
  }
  return std::string(bytes);
}

bool is_valid(std::string_view bytes) {
  // skip_ascii moves straight to the next byte of 0x80 or above, and next() then consumes one
  // sequence. Empty input is valid.
  for (std::size_t i = skip_ascii(bytes, 0); i < bytes.size(); i = skip_ascii(bytes, i)) {
    const Step s = next(bytes, i);
    if (!s.ok) return false;
    i += s.size;
  }
  return true;
}

std::string decode_replace(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Valid runs are copied whole: most texts have no invalid byte at all.
  std::size_t run = 0;
  for (std::size_t i = skip_ascii(bytes, 0); i < bytes.size(); i = skip_ascii(bytes, i)) {
    const Step s = next(bytes, i);
    if (!s.ok) {
      // The pending valid run is flushed, then U+FFFD is added, and the run restarts after the
      // subpart. Example: "a FF b" appends "a", U+FFFD, and finally "b".
      out.append(bytes.substr(run, i - run));
      append_code_point(out, kReplacement);
      run = i + s.size;
    }
    i += s.size;
  }
  out.append(bytes.substr(run));
  return out;
}

// Every byte that is not a continuation byte starts a code point, so "C3 A9" counts as 1. In
// invalid text, stray lead bytes are counted too.
std::size_t length(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) {
    if (!is_continuation(static_cast<unsigned char>(c))) ++n;
  }
  return n;
}

std::string take(std::string_view text, std::size_t n) { return std::string(prefix(text, n)); }

// The function returns at the lead byte of the code point with index n. Example: for "aéb" with n
// = 2, it stops at 'b' (byte 3) and returns "aé". If the text holds n or fewer code points, the
// whole text is returned.
std::string_view prefix(std::string_view text, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!is_continuation(static_cast<unsigned char>(text[i]))) {
      if (seen == n) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

std::string_view cut(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // Step back over continuation bytes so no code point is split.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::vector<char32_t> to_code_points(std::string_view text) {
  std::vector<char32_t> cps;
  // The byte count bounds the number of code points from above.
  cps.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Step s = next(text, i);
    // One U+FFFD per maximal invalid subpart, as in decode_replace.
    cps.push_back(s.ok ? s.cp : kReplacement);
    i += s.size;
  }
  return cps;
}

std::vector<char32_t> to_code_points_escaping(std::string_view bytes) {
  std::vector<char32_t> cps;
  cps.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Step s = next(bytes, i);
    if (s.ok) {
      cps.push_back(s.cp);
    } else {
      for (std::size_t k = 0; k < s.size; ++k) {
        // Every byte of an invalid subpart is 0x80 or above, so it lands in U+DC80..U+DCFF.
        // Example: the byte FF gives U+DCFF.
        cps.push_back(0xDC00 | static_cast<unsigned char>(bytes[i + k]));
      }
    }
    i += s.size;
  }
  return cps;
}

void append_code_point(std::string& out, char32_t cp) {
  // This includes the lone surrogates that to_code_points_escaping produces: here they come out as
  // U+FFFD.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // Example: for U+00E9, 0xE9 >> 6 is 3 and 0xE9 & 0x3F is 0x29, giving C3 A9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string from_code_points(const std::vector<char32_t>& cps) {
  std::string out;
  // Each code point takes at least one byte, so this is a lower bound.
  out.reserve(cps.size());
  for (const char32_t cp : cps) append_code_point(out, cp);
  return out;
}

bool is_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      // The spaces of varying width, U+2000..U+200A.
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

namespace {

// Byte offsets of the first and one-past-last non-space code points. Only the
// white space at each end is read, so trimming a long line costs what its
// margins cost.
std::pair<std::size_t, std::size_t> trimmed_range(std::string_view text, bool left, bool right) {
  // begin is computed even when the left end is kept, because it shows whether the text is all
  // white space and bounds the backward scan. An invalid byte stops trimming on either side.
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Step s = next(text, begin);
    if (!s.ok || !is_space(s.cp)) break;
    begin += s.size;
  }
  // Empty or all-space text gives (0, 0).
  if (begin == text.size()) return {0, 0};
  std::size_t end = text.size();
  while (right && end > begin) {
    std::size_t start = end - 1;
    // The scan steps back at most three continuation bytes to find the lead byte of the last code
    // point.
    while (start > begin && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) {
      --start;
    }
    const Step s = next(text, start);
    // The sequence must end exactly at end. Example: for "a" followed by U+3000 (E3 80 80), start
    // reaches 1, next() consumes 3 bytes, and end becomes 1.
    if (!s.ok || start + s.size != end || !is_space(s.cp)) break;
    end = start;
  }
  return {left ? begin : 0, end};
}

}  // namespace

std::string strip(std::string_view text) { return std::string(strip_view(text)); }

std::string_view strip_view(std::string_view text) {
  const auto [b, e] = trimmed_range(text, true, true);
  return text.substr(b, e - b);
}

std::string lstrip(std::string_view text) {
  const auto [b, e] = trimmed_range(text, true, false);
  // (0, 0) arises only for empty or all-space text; without this check, substr(0) would return
  // that text whole.
  if (b == 0 && e == 0) return {};
  return std::string(text.substr(b));
}

std::string rstrip(std::string_view text) {
  const auto [b, e] = trimmed_range(text, false, true);
  // For all-space text, e is 0, so the result is empty.
  return std::string(text.substr(0, e));
}

std::vector<std::string> split_whitespace(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < text.size()) {
    const Step s = next(text, i);
    // Invalid bytes count as non-space and stay inside their token.
    const bool space = s.ok && is_space(s.cp);
    if (space) {
      if (start != std::string_view::npos) {
        parts.emplace_back(text.substr(start, i - start));
        start = std::string_view::npos;
      }
    } else if (start == std::string_view::npos) {
      // start holds npos while between tokens, or the byte offset where the current token began.
      start = i;
    }
    i += s.size;
  }
  if (start != std::string_view::npos) parts.emplace_back(text.substr(start));
  return parts;
}

std::vector<std::string> split(std::string_view text, std::string_view sep) {
  if (sep.empty()) throw ValueError("empty separator");
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t pos = text.find(sep, start);
    if (pos == std::string_view::npos) break;
    parts.emplace_back(text.substr(start, pos - start));
    start = pos + sep.size();
  }
  // Example: "a,,b" split on "," gives "a", "", "b"; empty text gives one empty piece.
  parts.emplace_back(text.substr(start));
  return parts;
}

namespace {

enum class Case { none, upper, lower };

// Case of a letter and its lower-case mapping, for ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic; other scripts count as uncased.
Case case_of(char32_t cp, char32_t& lowered) {
  // For lower and uncased code points, lowered keeps the input.
  lowered = cp;
  if (cp >= 'A' && cp <= 'Z') { lowered = cp + 32; return Case::upper; }
  if (cp >= 'a' && cp <= 'z') return Case::lower;
  if (cp < 0x80) return Case::none;
  // These code points are lower-case letters with no upper-case form in this block.
  if (cp == 0xAA || cp == 0xB5 || cp == 0xBA || cp == 0xDF || cp == 0xFF) return Case::lower;
  // 0xD7 and 0xF7 are not letters.
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) { lowered = cp + 32; return Case::upper; }
  if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return Case::lower;
  if (cp >= 0x100 && cp <= 0x17F) {
    // U+0130 lowers only to 'i' here; lower() appends the dot.
    if (cp == 0x130) { lowered = 'i'; return Case::upper; }
    if (cp == 0x131 || cp == 0x138 || cp == 0x149 || cp == 0x17F) return Case::lower;
    if (cp == 0x178) { lowered = 0xFF; return Case::upper; }
    // Pairs start on even code points except in 0x139..0x148 and 0x179..0x17E.
    const bool odd_upper = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
    // Example: 0x100 is even, so it is upper and lowers to 0x101; 0x139 lies in an odd range, so
    // it is upper and lowers to 0x13A.
    const bool upper = odd_upper ? (cp % 2 == 1) : (cp % 2 == 0);
    if (upper) { lowered = cp + 1; return Case::upper; }
    return Case::lower;
  }
  // 0x3A2 is skipped, and the accented capitals below 0x391 fall through as uncased.
  if (cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2) { lowered = cp + 32; return Case::upper; }
  if (cp >= 0x3AC && cp <= 0x3CE) return Case::lower;
  // Capitals 0x410..0x42F map 32 up to 0x430..0x44F; capitals 0x400..0x40F map 80 up to
  // 0x450..0x45F.
  if (cp >= 0x410 && cp <= 0x42F) { lowered = cp + 32; return Case::upper; }
  if (cp >= 0x400 && cp <= 0x40F) { lowered = cp + 80; return Case::upper; }
  if (cp >= 0x430 && cp <= 0x45F) return Case::lower;
  return Case::none;
}

}  // namespace

std::string lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Step s = next(text, i);
    if (!s.ok) {
      // Invalid bytes are copied as they stand.
      out.append(text.substr(i, s.size));
    } else if (s.cp < 0x80) {
      const char c = text[i];
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    } else {
      char32_t lowered;
      case_of(s.cp, lowered);
      append_code_point(out, lowered);
      // U+0130 lowers to "i" followed by a combining dot above (its full
      // lower-case mapping), so the dot is not lost.
      if (s.cp == 0x130) append_code_point(out, 0x307);
    }
    i += s.size;
  }
  return out;
}

bool has_upper_no_lower(std::string_view text) {
  bool upper = false;
  // Uncased code points are ignored. Example: "AB1" gives true, "Ab" gives false, and "12" gives
  // false.
  for (const char32_t cp : to_code_points(text)) {
    char32_t lowered;
    const Case c = case_of(cp, lowered);
    if (c == Case::lower) return false;
    if (c == Case::upper) upper = true;
  }
  return upper;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    // Bytes of 0x80 and above are left untouched, so multibyte UTF-8 passes through unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

}  // namespace quarno::utf8
