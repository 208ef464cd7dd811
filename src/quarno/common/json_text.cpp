/*
 * Serializes a Json value to text by hand. write walks the value recursively, write_string escapes
 * every non-ASCII or control character, and write_float prints doubles in Python's repr form.
 * Compact and indented output share one path and differ only in the separators and newlines that
 * indent selects.
 */
#include "quarno/common/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "quarno/common/utf8.h"

namespace quarno {

namespace {

void append_u_escape(std::string& out, unsigned unit) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u%04x", unit);
  out += buf;
}

void write_escaped_code_point(std::string& out, char32_t cp) {
  if (cp < 0x10000) {
    append_u_escape(out, cp);
  } else {
    const char32_t v = cp - 0x10000;
    append_u_escape(out, 0xD800 | (v >> 10));
    append_u_escape(out, 0xDC00 | (v & 0x3FF));
  }
}

void write_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // Decode the whole non-ASCII run at once. A byte that is not UTF-8 (a
      // file name's) is written as a lone surrogate escape, so the name
      // stays itself and a client can send it back (json_parse.h).
      std::size_t end = i;
      while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) ++end;
      // Each code point is escaped rather than written raw, so the output stays ASCII.
      for (const char32_t cp : utf8::to_code_points_escaping(text.substr(i, end - i))) {
        write_escaped_code_point(out, cp);
      }
      i = end;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          out.push_back(static_cast<char>(c));
        } else {
          append_u_escape(out, c);
        }
    }
    ++i;
  }
  out.push_back('"');
}

// float.__repr__: the shortest digits that round-trip, fixed notation while the
// decimal exponent lies in [-4, 16), scientific with a signed two-digit
// exponent otherwise, and ".0" on integral values.
void write_float(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-Infinity" : "Infinity";
    return;
  }
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  char buf[64];
  // Scientific format without a precision asks to_chars for the shortest digits that read back to
  // the same double, e.g. 1234.5 gives "1.2345e+03".
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (const char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  // Skips a leading '+' on the exponent, since from_chars accepts only '-'.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0),
                  sci.data() + sci.size(), exponent);
  const int n = static_cast<int>(digits.size());
  // Example: 1e16 has digits "1" and exponent 16, so it prints "1e+16"; 1.5e-5 prints "1.5e-05".
  if (exponent < -4 || exponent >= 16) {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    char ebuf[16];
    std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out += ebuf;
  } else if (exponent < 0) {
    // Example: 0.00123 has digits "123" and exponent -3, so "0." is followed by two zeros and then
    // the digits.
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else if (exponent + 1 >= n) {
    // Example: 1200.0 has digits "12" and exponent 3, giving "12", then two zeros, then ".0".
    out += digits;
    out.append(static_cast<std::size_t>(exponent + 1 - n), '0');
    out += ".0";
  } else {
    // Example: 12.5 has digits "125" and exponent 1, so the point goes after "12".
    out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(exponent + 1));
  }
}

void write(std::string& out, const Json& value, int indent, int depth) {
  // An indent of 0 means one line: items are then separated by ", " and no newline is written.
  const bool pretty = indent > 0;
  auto newline = [&](int level) {
    out.push_back('\n');
    out.append(static_cast<std::size_t>(indent * level), ' ');
  };
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      write_float(out, value.get<double>());
      return;
    case Json::value_t::string:
      write_string(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::binary: {
      // Not produced by this system; written as the list of its byte values.
      Json list = Json::array();
      for (const auto b : value.get_binary()) list.push_back(static_cast<int>(b));
      write(out, list, indent, depth);
      return;
    }
    case Json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& item : value) {
        // The separator goes before every item but the first; when pretty, the comma ends the line
        // and the indentation starts the next.
        if (!first) out += pretty ? "," : ", ";
        first = false;
        if (pretty) newline(depth + 1);
        write(out, item, indent, depth + 1);
      }
      // The closing bracket goes back to the container's own depth.
      if (pretty) newline(depth);
      out.push_back(']');
      return;
    }
    case Json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out.push_back('{');
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += pretty ? "," : ", ";
        first = false;
        if (pretty) newline(depth + 1);
        // Keys pass through write_string too, so a key's non-UTF-8 bytes are escaped the same way
        // as a value's.
        write_string(out, it.key());
        out += ": ";
        write(out, it.value(), indent, depth + 1);
      }
      if (pretty) newline(depth);
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

std::string dumps_indent2(const Json& value) {
  std::string out;
  write(out, value, 2, 0);
  return out;
}

std::string dumps_compact(const Json& value) {
  std::string out;
  write(out, value, 0, 0);
  return out;
}

}  // namespace quarno
