/*
 * Turns manifest texts in three formats (TOML, INI and JSON) into one flat list of settings, each
 * a path of keys with a string value. TomlReader walks the text with a single cursor and keeps the
 * path of the current table. Each leaf value it finds is stored under that path joined to its own
 * key, and array items add "0", "1" and so on as path parts. JSON is parsed by nlohmann and
 * flattened the same way, while INI gives [section, key] paths. `under` then picks settings by the
 * start of their path.
 */
#include "quarno/indexing/manifest_settings.h"

#include <cctype>
#include <map>

#include <nlohmann/json.hpp>

namespace quarno::indexing {

namespace {

// Thrown on malformed TOML; read() catches it and keeps whatever settings came before it.
struct Fault {};

// Whitespace is tested through unsigned char, since std::isspace is undefined for negative chars;
// an all-blank text gives an empty string.
std::string trimmed(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> joined(const std::vector<std::string>& path, const std::vector<std::string>& more) {
  std::vector<std::string> out = path;
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

// The TOML a manifest uses: tables, arrays of tables, dotted and quoted keys,
// strings of the four kinds, arrays and inline tables over several lines.
// Escapes other than \" and \\ are kept as written.
class TomlReader {
 public:
  explicit TomlReader(std::string_view text) : text_(text) {}

  // Each pass reads either a table header or one `key = value`. The table path persists until the
  // next header, so `[a]` followed by `b = 1` stores path [a, b].
  ManifestSettings read() {
    try {
      std::vector<std::string> table;
      while (true) {
        skip_blank(true);
        if (done()) break;
        if (peek() == '[') {
          table = header();
        } else {
          const std::vector<std::string> key = dotted_key();
          skip_blank(false);
          expect('=');
          value(joined(table, key));
        }
        skip_blank(false);
        // Only blanks or a comment may follow on the line, so with `x = 1 y = 2` reading stops at
        // y and keeps x.
        if (!done() && peek() != '\n') throw Fault{};
      }
    } catch (const Fault&) {
    }
    return std::move(out_);
  }

 private:
  bool done() const { return pos_ >= text_.size(); }
  char peek() const { return done() ? '\0' : text_[pos_]; }
  bool starts(std::string_view s) const { return text_.substr(pos_, s.size()) == s; }
  void expect(char c) {
    if (peek() != c) throw Fault{};
    ++pos_;
  }

  // Spaces and comments, and line ends too when `lines`.
  void skip_blank(bool lines) {
    while (!done()) {
      const char c = peek();
      if (c == '#') {
        while (!done() && peek() != '\n') ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r' || (lines && c == '\n')) {
        ++pos_;
      } else {
        break;
      }
    }
  }

  // For an array of tables, the parts are joined with \x1f as the counter key, so the quoted key
  // "a.b" and the dotted key a.b count apart. The first [[bin]] gives path [bin, 0] and the second
  // gives [bin, 1].
  std::vector<std::string> header() {
    const bool array = starts("[[");
    pos_ += array ? 2 : 1;
    skip_blank(false);
    std::vector<std::string> path = dotted_key();
    skip_blank(false);
    expect(']');
    if (array) {
      expect(']');
      std::string joined_path;
      for (const auto& part : path) joined_path += part + '\x1f';
      path.push_back(std::to_string(tables_[joined_path]++));
    }
    return path;
  }

  std::vector<std::string> dotted_key() {
    std::vector<std::string> key;
    while (true) {
      skip_blank(false);
      const char c = peek();
      if (c == '"' || c == '\'') {
        key.push_back(quoted());
      } else {
        const std::size_t start = pos_;
        while (!done() && (std::isalnum(static_cast<unsigned char>(peek())) || peek() == '_' || peek() == '-')) ++pos_;
        if (pos_ == start) throw Fault{};
        key.emplace_back(text_.substr(start, pos_ - start));
      }
      skip_blank(false);
      if (peek() != '.') return key;
      ++pos_;
    }
  }

  // A triple quote opens a multi-line string, and a line end right after it is skipped. A
  // single-line string that meets a line end or the end of the text throws.
  std::string quoted() {
    const char quote = peek();
    const std::string triple(3, quote);
    const bool multi = starts(triple);
    pos_ += multi ? 3 : 1;
    if (multi && peek() == '\n') ++pos_;
    std::string out;
    while (true) {
      if (done() || (!multi && peek() == '\n')) throw Fault{};
      if (multi ? starts(triple) : peek() == quote) {
        pos_ += multi ? 3 : 1;
        return out;
      }
      if (quote == '"' && peek() == '\\' && pos_ + 1 < text_.size() &&
          (text_[pos_ + 1] == '"' || text_[pos_ + 1] == '\\')) {
        ++pos_;
      }
      out += text_[pos_++];
    }
  }

  // Arrays recurse with index parts, so `a = ["x", "y"]` stores [a, 0] = x and [a, 1] = y. Arrays
  // may span lines, but inline tables skip only spaces, so a line end inside one throws.
  void value(const std::vector<std::string>& path) {
    skip_blank(false);
    const char c = peek();
    if (c == '"' || c == '\'') {
      out_.push_back({path, quoted()});
    } else if (c == '[') {
      ++pos_;
      for (int i = 0;; ++i) {
        skip_blank(true);
        // Checked after a comma too, so a trailing comma before `]` is accepted.
        if (peek() == ']') break;
        value(joined(path, {std::to_string(i)}));
        skip_blank(true);
        if (peek() != ',') break;
        ++pos_;
      }
      skip_blank(true);
      expect(']');
    } else if (c == '{') {
      ++pos_;
      while (true) {
        skip_blank(false);
        if (peek() == '}') break;
        const std::vector<std::string> key = dotted_key();
        skip_blank(false);
        expect('=');
        value(joined(path, key));
        skip_blank(false);
        if (peek() != ',') break;
        ++pos_;
      }
      skip_blank(false);
      expect('}');
    } else {
      // Numbers, booleans and dates are kept as their raw text, trimmed, up to a delimiter or a
      // comment; nothing there throws.
      const std::size_t start = pos_;
      while (!done() && peek() != ',' && peek() != ']' && peek() != '}' && peek() != '\n' && peek() != '#') ++pos_;
      const std::string scalar = trimmed(text_.substr(start, pos_ - start));
      if (scalar.empty()) throw Fault{};
      out_.push_back({path, scalar});
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  ManifestSettings out_;
  std::map<std::string, int> tables_;  // an array of tables' path -> its next index
};

// Non-string leaves are stored as their JSON text, so true becomes "true", 3 becomes "3" and null
// becomes "null".
void flatten(const nlohmann::json& value, std::vector<std::string>& path, ManifestSettings& out) {
  if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      path.push_back(key);
      flatten(item, path, out);
      path.pop_back();
    }
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      path.push_back(std::to_string(i));
      flatten(value[i], path, out);
      path.pop_back();
    }
  } else {
    out.push_back({path, value.is_string() ? value.get<std::string>() : value.dump()});
  }
}

}  // namespace

ManifestSettings toml_settings(std::string_view text) { return TomlReader(text).read(); }

// Works line by line, skipping # and ; comments, which also leave a continuation open. Keys before
// any section get an empty section. A setting `deps =` followed by the indented lines `a` and `b`
// gives the value "a\nb".
ManifestSettings ini_settings(std::string_view text) {
  ManifestSettings out;
  std::string section;
  bool open = false;  // whether a more indented line continues the last setting
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const std::string content = trimmed(line);
    if (content.empty() || content[0] == '#' || content[0] == ';') continue;
    // This is safe because a non-empty trimmed content implies a non-empty line.
    const bool indented = line[0] == ' ' || line[0] == '\t';
    if (indented && open) {
      std::string& value = out.back().value;
      value += value.empty() ? content : "\n" + content;
      continue;
    }
    open = false;
    if (content.front() == '[' && content.back() == ']') {
      section = trimmed(std::string_view(content).substr(1, content.size() - 2));
      continue;
    }
    const std::size_t cut = content.find_first_of("=:");
    // Lines with no separator, or one at the start, are skipped; `open` was already cleared above,
    // so they also end any continuation.
    if (cut == std::string::npos || cut == 0) continue;
    out.push_back({{section, trimmed(std::string_view(content).substr(0, cut))},
                   trimmed(std::string_view(content).substr(cut + 1))});
    open = true;
  }
  return out;
}

ManifestSettings json_settings(std::string_view text) {
  // Parses without exceptions and with comments allowed; text that fails to parse yields no
  // settings.
  const auto parsed = nlohmann::json::parse(text, nullptr, false, true);
  ManifestSettings out;
  if (parsed.is_discarded()) return out;
  std::vector<std::string> path;
  flatten(parsed, path, out);
  return out;
}

// An empty prefix matches every setting.
bool under(const ManifestSetting& setting, const std::vector<std::string_view>& prefix) {
  if (setting.path.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (setting.path[i] != prefix[i]) return false;
  }
  return true;
}

}  // namespace quarno::indexing
