/*
 * Reads integers and on/off switches from environment variables. parse_int does the strict parse.
 * env_int and env_switch look the variable up and try it as an integer first, and env_switch then
 * falls back to a fixed set of words.
 */
#include "quarno/common/env.h"

#include <cstdlib>
#include <limits>

#include "quarno/common/utf8.h"

namespace quarno {

std::optional<std::int64_t> parse_int(std::string_view text) {
  const std::string stripped = utf8::strip(text);
  std::string_view s = stripped;
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Magnitude accumulated as unsigned so INT64_MIN parses; larger values are
  // treated as unset since no caller can use them.
  std::uint64_t value = 0;
  // A negative number may reach one more than INT64_MAX in magnitude, as INT64_MIN does.
  const std::uint64_t limit =
      negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
               : std::uint64_t(std::numeric_limits<std::int64_t>::max());
  bool prev_digit = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '_') {
      // "_" only between two digits.
      if (!prev_digit || i + 1 >= s.size() || s[i + 1] < '0' || s[i + 1] > '9') {
        return std::nullopt;
      }
      prev_digit = false;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned digit = unsigned(c - '0');
    // Checked before multiplying, so value never passes limit. Example: "9223372036854775808"
    // holds 922337203685477580 before its last digit, and (limit - 8) / 10 is 922337203685477579,
    // so the parse stops there.
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
    prev_digit = true;
  }
  if (negative) {
    // INT64_MIN's magnitude cannot be negated as a signed value, so it is returned directly.
    if (value == std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1) {
      return std::numeric_limits<std::int64_t>::min();
    }
    return -static_cast<std::int64_t>(value);
  }
  return static_cast<std::int64_t>(value);
}

std::optional<std::int64_t> env_int(const char* name) {
  const char* raw = std::getenv(name);
  if (raw == nullptr) return std::nullopt;
  return parse_int(raw);
}

std::optional<bool> env_switch(const char* name) {
  const char* raw = std::getenv(name);
  if (raw == nullptr) return std::nullopt;
  // An integer reading wins, so " 2 " is true and "-0" is false; an empty value fails both tests
  // and is unset.
  if (const auto number = parse_int(raw)) return *number != 0;
  const std::string word = utf8::ascii_lower(utf8::strip(raw));
  for (const char* off : {"false", "off", "no"}) {
    if (word == off) return false;
  }
  for (const char* on : {"true", "on", "yes"}) {
    if (word == on) return true;
  }
  return std::nullopt;
}

}  // namespace quarno
