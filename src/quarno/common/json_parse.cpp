#include "quarno/common/json_parse.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace quarno {

namespace {

// U+FDD0, a noncharacter, marks a byte while the text is parsed: followed by
// U+0080..U+00FF (the byte's value), or doubled for a U+FDD0 of the text.
constexpr std::string_view kMark = "\xEF\xB7\x90";
constexpr std::string_view kMarkEscape = "\\ufdd0";

std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t k = at; k < at + 4; ++k) {
    const char c = text[k];
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
    value = value << 4 | digit;
  }
  return value;
}

// The text with each lone byte escape and each U+FDD0 marked; none when the
// text holds neither. Escapes and the mark occur only inside strings, so the
// text is read as a run of escapes and other characters.
std::optional<std::string> marked(std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  bool after_high = false;  // the escape before was a high surrogate
  const auto replace = [&](std::size_t at, std::size_t length, std::string_view with) {
    out.append(text.substr(copied, at - copied));
    out.append(with);
    copied = at + length;
  };
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const auto unit = text[i + 1] == 'u' ? hex4(text, i + 2) : std::nullopt;
      if (!unit) {
        after_high = false;
        i += 2;
        continue;
      }
      if (*unit >= 0xDC80 && *unit <= 0xDCFF && !after_high) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "\\u00%02x", *unit & 0xFF);
        replace(i, 6, std::string(kMarkEscape) + byte);
      } else if (*unit == 0xFDD0) {
        replace(i, 6, std::string(kMarkEscape) + std::string(kMarkEscape));
      }
      after_high = *unit >= 0xD800 && *unit <= 0xDBFF;
      i += 6;
      continue;
    }
    after_high = false;
    if (text.substr(i, kMark.size()) == kMark) {
      replace(i, kMark.size(), std::string(kMark) + std::string(kMark));
      i += kMark.size();
      continue;
    }
    ++i;
  }
  if (copied == 0) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

// The marks of one parsed string taken back; false when it has none.
bool unmark(std::string& text) {
  if (text.find(kMark) == std::string::npos) return false;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, kMark.size(), kMark) != 0) {
      out.push_back(text[i++]);
      continue;
    }
    i += kMark.size();
    if (text.compare(i, kMark.size(), kMark) == 0) {
      out.append(kMark);
      i += kMark.size();
    } else if (i + 1 < text.size()) {
      // U+0080..U+00FF in UTF-8: C2 or C3, then the low six bits.
      const auto lead = static_cast<unsigned char>(text[i]);
      const auto tail = static_cast<unsigned char>(text[i + 1]);
      out.push_back(static_cast<char>((lead & 0x03) << 6 | (tail & 0x3F)));
      i += 2;
    }
  }
  text = std::move(out);
  return true;
}

void unmark_all(Json& root) {
  std::vector<Json*> pending{&root};
  while (!pending.empty()) {
    Json& value = *pending.back();
    pending.pop_back();
    if (value.is_string()) {
      unmark(value.get_ref<std::string&>());
    } else if (value.is_array()) {
      for (auto& item : value) pending.push_back(&item);
    } else if (value.is_object()) {
      bool keys_marked = false;
      for (auto it = value.begin(); it != value.end(); ++it) {
        keys_marked = keys_marked || it.key().find(kMark) != std::string::npos;
      }
      if (keys_marked) {
        Json rebuilt = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
          std::string key = it.key();
          unmark(key);
          rebuilt[key] = std::move(it.value());
        }
        value = std::move(rebuilt);
      }
      for (auto& [key, item] : value.items()) pending.push_back(&item);
    }
  }
}

}  // namespace

Json parse_json_text(std::string_view text, const Json::parser_callback_t& callback) {
  const std::optional<std::string> shielded = marked(text);
  if (!shielded) return Json::parse(text.begin(), text.end(), callback);
  Json value = Json::parse(shielded->begin(), shielded->end(), callback);
  unmark_all(value);
  return value;
}

}  // namespace quarno
