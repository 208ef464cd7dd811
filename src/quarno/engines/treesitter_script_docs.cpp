#include "quarno/engines/treesitter_script_docs.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace quarno::engines {

namespace {

bool name_char(char c, bool first) {
  return c == '_' || c == '$' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (!first && c >= '0' && c <= '9');
}

// A plain dotted name: `Suite`, `lib.Runner`; no unions, generics or arrays.
bool dotted_name(std::string_view text) {
  bool first = true;
  for (char c : text) {
    if (c == '.' && !first) {
      first = true;
      continue;
    }
    if (!name_char(c, first)) return false;
    first = false;
  }
  return !text.empty() && !first;
}

// The language's own types: a value documented as one of them may be
// anything of the tree, so the doc comment tells nothing.
bool built_in_type(std::string_view type) {
  static constexpr std::string_view names[] = {
      "Object", "object", "Function", "function", "String", "string", "Number", "number", "Boolean", "boolean",
      "Array",  "any",    "Promise",  "Error",    "RegExp", "Date",   "Map",    "Set",    "Symbol",  "symbol"};
  for (std::string_view name : names) {
    if (type == name) return true;
  }
  return false;
}

void skip_spaces(std::string_view text, std::size_t& at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r' ||
                              text[at] == '*')) {
    ++at;
  }
}

// The `{...}` at `at` (braces may nest: `{{a: T}}`), without its braces.
std::optional<std::string_view> braced(std::string_view text, std::size_t& at) {
  skip_spaces(text, at);
  if (at >= text.size() || text[at] != '{') return std::nullopt;
  int depth = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    if (text[i] == '}' && --depth == 0) {
      std::string_view inside = text.substr(at + 1, i - at - 1);
      at = i + 1;
      return inside;
    }
  }
  return std::nullopt;
}

// The name after a tag's type; `[name=default]` marks it optional.
std::string_view tag_name(std::string_view text, std::size_t& at) {
  skip_spaces(text, at);
  if (at < text.size() && text[at] == '[') ++at;
  const std::size_t start = at;
  while (at < text.size() && (name_char(text[at], at == start) || text[at] == '.')) ++at;
  return text.substr(start, at - start);
}

// Each `tag` of the comment with its braced type and the name after it.
template <typename Take>
void each_tag(std::string_view comment, std::string_view tag, Take take) {
  for (std::size_t at = comment.find(tag); at != std::string_view::npos; at = comment.find(tag, at)) {
    at += tag.size();
    if (at < comment.size() && name_char(comment[at], false)) continue;  // `@parameter`
    std::optional<std::string_view> type = braced(comment, at);
    if (!type) continue;
    take(*type, tag_name(comment, at));
  }
}

// How far back a doc comment is looked for: the words that hold a function
// (`export const f =`, `Foo.prototype.bar =`, `key:`) are short, and so must
// the look be, or every function of a deep nest would read the file again.
constexpr std::size_t kHolderReach = 256;
constexpr std::size_t kCommentReach = 8 * 1024;

// Only words, dots, `=`, `:` and `(` stand between a doc comment and the
// function it documents: the declaration, assignment, property, export or
// parentheses that hold it.
bool holder_text(std::string_view between) {
  for (char c : between) {
    if (!name_char(c, false) && c != '.' && c != '=' && c != ':' && c != '(' && c != ' ' && c != '\t' &&
        c != '\n' && c != '\r') {
      return false;
    }
  }
  return true;
}

// The doc comment of a function: above it, or above the declaration,
// assignment, property or export that holds it. Read from the text rather
// than by climbing the tree: climbing costs a walk from the root per step.
std::optional<std::string_view> doc_comment_of(TSNode function, const ParseSource& src) {
  const std::string_view text = src.bytes();
  const std::size_t begin = std::min<std::size_t>(ts_node_start_byte(function), text.size());
  const std::size_t reach = begin > kHolderReach ? begin - kHolderReach : 0;
  const std::size_t last = text.substr(reach, begin - reach).rfind("*/");
  if (last == std::string_view::npos) return std::nullopt;
  const std::size_t close = reach + last;
  if (!holder_text(text.substr(close + 2, begin - close - 2))) return std::nullopt;
  const std::size_t floor = close > kCommentReach ? close - kCommentReach : 0;
  const std::size_t open = text.substr(floor, close - floor).rfind("/*");
  if (open == std::string_view::npos || !text.substr(floor + open).starts_with("/**")) return std::nullopt;
  return text.substr(floor + open, close + 2 - floor - open);
}

}  // namespace

std::unordered_map<std::string, std::string> documented_parameter_types(TSNode function, const ParseSource& src) {
  std::unordered_map<std::string, std::string> types;
  const std::optional<std::string_view> comment = doc_comment_of(function, src);
  if (!comment) return types;
  each_tag(*comment, "@param", [&](std::string_view type, std::string_view name) {
    if (!dotted_name(name) || name.find('.') != std::string_view::npos) return;
    // An array of T is written "[]T": an item of it is a T.
    std::string held;
    if (type.ends_with("[]") && dotted_name(type.substr(0, type.size() - 2))) {
      held = "[]" + std::string(type.substr(0, type.size() - 2));
    } else if (type.starts_with("Array<") && type.ends_with(">") && dotted_name(type.substr(6, type.size() - 7))) {
      held = "[]" + std::string(type.substr(6, type.size() - 7));
    } else if (dotted_name(type) && !built_in_type(type)) {
      held = type;
    }
    if (!held.empty()) types.emplace(std::string(name), std::move(held));
  });
  return types;
}

std::string documented_return_type(TSNode function, const ParseSource& src) {
  const std::optional<std::string_view> comment = doc_comment_of(function, src);
  if (!comment) return {};
  std::string found;
  for (std::string_view tag : {"@returns", "@return"}) {
    each_tag(*comment, tag, [&](std::string_view type, std::string_view /*name*/) {
      if (found.empty() && dotted_name(type) && !built_in_type(type)) found = type;
    });
  }
  return found;
}

std::vector<DocumentedImport> documented_imports(std::string_view comment) {
  std::vector<DocumentedImport> out;
  each_tag(comment, "@typedef", [&](std::string_view type, std::string_view name) {
    constexpr std::string_view open = "import(";
    if (!type.starts_with(open) || !dotted_name(name)) return;
    const std::size_t close = type.find(')');
    if (close == std::string_view::npos || close < open.size() + 2) return;
    std::string_view quoted = type.substr(open.size(), close - open.size());
    const char quote = quoted.front();
    if ((quote != '\'' && quote != '"' && quote != '`') || quoted.back() != quote) return;
    std::string_view rest = type.substr(close + 1);
    if (!rest.empty() && (rest.front() != '.' || !dotted_name(rest.substr(1)) ||
                          rest.find('.', 1) != std::string_view::npos)) {
      return;
    }
    out.push_back({std::string(quoted.substr(1, quoted.size() - 2)), std::string(rest.empty() ? rest : rest.substr(1)),
                   std::string(name)});
  });
  return out;
}

}  // namespace quarno::engines
