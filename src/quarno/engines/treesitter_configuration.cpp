/*
 * Finds the line ranges that `#if`/`#elif`/`#else`/`#endif` directives leave unbuilt in a default
 * configuration, where only DEBUG, TRACE and `true` hold. unbuilt_lines reads the text line by
 * line and keeps a stack of open conditionals. Condition evaluates each branch's condition by
 * recursive descent. note_unbuilt_code records each range as a reference. It also marks every
 * symbol whose first line falls inside a range, apart from variables, constants, modules and
 * files.
 */
#include "quarno/engines/treesitter_configuration.h"

#include <cctype>
#include <optional>
#include <string>

namespace quarno::engines {

namespace {

// A directive's condition (`!(NET20 || PORTABLE)`) in the default
// configuration; none for one it cannot read.
class Condition {
 public:
  explicit Condition(std::string_view text) : text_(text) {}
  std::optional<bool> value() {
    std::optional<bool> out = either();
    skip();
    // Text left over, as in `A B` or an unmatched `)`, makes the condition unreadable, and it
    // yields none.
    return at_ == text_.size() ? out : std::nullopt;
  }

 private:
  void skip() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  bool take(std::string_view token) {
    skip();
    if (!text_.substr(at_).starts_with(token)) return false;
    at_ += token.size();
    return true;
  }
  static std::optional<bool> both(std::optional<bool> a, std::optional<bool> b, bool (*op)(bool, bool)) {
    if (!a.has_value() || !b.has_value()) return std::nullopt;
    return op(a.value(), b.value());
  }
  std::optional<bool> either() {
    // Precedence from loosest to tightest: `||`, then `&&`, then `==`/`!=`, then `!` and
    // parentheses. So `A || B && C` reads as A || (B && C).
    std::optional<bool> out = all();
    while (take("||")) out = both(out, all(), [](bool a, bool b) { return a || b; });
    return out;
  }
  std::optional<bool> all() {
    std::optional<bool> out = equal();
    while (take("&&")) out = both(out, equal(), [](bool a, bool b) { return a && b; });
    return out;
  }
  std::optional<bool> equal() {
    std::optional<bool> out = single();
    for (;;) {
      if (take("==")) {
        out = both(out, single(), [](bool a, bool b) { return a == b; });
      } else if (take("!=")) {
        out = both(out, single(), [](bool a, bool b) { return a != b; });
      } else {
        return out;
      }
    }
  }
  std::optional<bool> single() {
    if (take("!")) {
      std::optional<bool> inner = single();
      // `!` applies to the single operand after it, so `!A && B` reads as (!A) && B.
      return inner.has_value() ? std::optional<bool>(!inner.value()) : std::nullopt;
    }
    if (take("(")) {
      std::optional<bool> inner = either();
      return take(")") ? inner : std::nullopt;
    }
    skip();
    const std::size_t start = at_;
    while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_')) ++at_;
    const std::string_view name = text_.substr(start, at_ - start);
    if (name.empty()) return std::nullopt;
    if (name == "true") return true;
    // Any other name is false. So `!(NET20 || PORTABLE)` evaluates to true and `NET20` to false.
    return name == "DEBUG" || name == "TRACE";
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// The directive a line holds ("if", "elif", "else", "endif") and what
// follows it, comments cut; none for any other line.
std::optional<std::pair<std::string_view, std::string_view>> directive(std::string_view line) {
  const std::size_t hash = line.find_first_not_of(" \t");
  if (hash == std::string_view::npos || line[hash] != '#') return std::nullopt;
  std::string_view rest = line.substr(hash + 1);
  // Blanks are allowed between `#` and the word. When rest is all blanks, find returns npos, and
  // min keeps remove_prefix within its size.
  rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(" \t")));
  std::size_t end = 0;
  while (end < rest.size() && std::isalpha(static_cast<unsigned char>(rest[end]))) ++end;
  const std::string_view word = rest.substr(0, end);
  // Only these four words count. `#ifdef` reads as the word "ifdef" and is passed over like
  // `#define`.
  if (word != "if" && word != "elif" && word != "else" && word != "endif") return std::nullopt;
  std::string_view condition = rest.substr(end);
  // A trailing `//` comment is cut, then trailing whitespace and carriage returns.
  condition = condition.substr(0, condition.find("//"));
  while (!condition.empty() && (condition.back() == '\r' || std::isspace(static_cast<unsigned char>(condition.back())))) {
    condition.remove_suffix(1);
  }
  return std::make_pair(word, condition);
}

}  // namespace

std::vector<std::pair<int, int>> unbuilt_lines(std::string_view text) {
  struct Branch {
    bool outer_built;  // the code around the `#if`
    bool taken;        // a branch before (or this one) is built
    bool built;        // this branch is
    int start;         // its directive's line
  };
  // One Branch per unclosed `#if`, with the innermost last.
  std::vector<Branch> open;
  std::vector<std::pair<int, int>> out;
  const auto close = [&](const Branch& b, int line) {
    if (b.outer_built && !b.built) out.emplace_back(b.start, line);
  };
  int line = 0;
  for (std::size_t start = 0; start < text.size();) {
    // Lines are counted from 1, and text after the last newline counts as a final line.
    ++line;
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const auto found = directive(text.substr(start, end - start));
    start = end + 1;
    if (!found) continue;
    const auto& [word, condition] = *found;
    // A branch can be built only if every enclosing branch is; the innermost one's built flag
    // already carries that.
    const bool around = open.empty() || open.back().built;
    // A condition it cannot read is taken as built: its code stays linked.
    const auto holds = [&]() { return Condition(condition).value().value_or(true); };
    if (word == "if") {
      const bool h = holds();
      open.push_back({around, h, around && h, line});
    } else if (open.empty()) {
      // An `#elif`, `#else` or `#endif` with no open `#if` is ignored.
      continue;  // a stray directive
    } else if (word == "elif" || word == "else") {
      Branch& b = open.back();
      close(b, line - 1);
      const bool h = word == "else" || holds();
      // Only the first branch whose condition holds is built. Once taken is set, later branches,
      // `#else` included, are not built.
      b.built = b.outer_built && !b.taken && h;
      b.taken = b.taken || h;
      b.start = line;
    } else {
      close(open.back(), line);
      open.pop_back();
    }
  }
  return out;
}

void note_unbuilt_code(std::string_view text, const std::vector<models::Symbol>& symbols,
                       std::vector<ReferenceInfo>& references) {
  // Text without a '#' can hold no directive, so the scan is skipped.
  if (text.find('#') == std::string_view::npos) return;
  const std::vector<std::pair<int, int>> lines = unbuilt_lines(text);
  for (const auto& [first, last] : lines) {
    ReferenceInfo range{"#if", first, "declaration"};
    range.form = "unbuilt_lines";
    range.arguments = std::to_string(first) + "-" + std::to_string(last);
    references.push_back(std::move(range));
  }
  for (const models::Symbol& s : symbols) {
    // A field's record would fall to the class around it.
    if (s.kind == "variable" || s.kind == "constant" || s.kind == "module" || s.kind == "file") continue;
    for (const auto& [first, last] : lines) {
      // Both ends are inclusive. The break keeps each symbol to one record.
      if (s.start_line < first || s.start_line > last) continue;
      ReferenceInfo unbuilt{s.name, s.start_line, "declaration"};
      unbuilt.form = "unbuilt";
      references.push_back(std::move(unbuilt));
      break;
    }
  }
}

}  // namespace quarno::engines
