#include "quarno/indexing/gitignore.h"

#include <re2/re2.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <utility>

#include "quarno/common/logging.h"
#include "quarno/common/utf8.h"
#include "quarno/files/safe_reader.h"

namespace quarno::indexing {

namespace {

enum class Wild { Match, NoMatch, AbortAll };

// Character class names allowed inside a bracket set, as "[:name:]".
bool in_named_class(std::string_view name, unsigned char ch, bool& known) {
  known = true;
  if (name == "alnum") return std::isalnum(ch);
  if (name == "alpha") return std::isalpha(ch);
  if (name == "blank") return ch == ' ' || ch == '\t';
  if (name == "cntrl") return std::iscntrl(ch);
  if (name == "digit") return std::isdigit(ch);
  if (name == "graph") return std::isgraph(ch);
  if (name == "lower") return std::islower(ch);
  if (name == "print") return std::isprint(ch);
  if (name == "punct") return std::ispunct(ch);
  if (name == "space") return std::isspace(ch);
  if (name == "upper") return std::isupper(ch);
  if (name == "xdigit") return std::isxdigit(ch);
  known = false;
  return false;
}

// Matches the bracket set that starts just after "[" at p. On return p is past
// the closing "]". An unterminated set aborts the whole match, as in git.
Wild match_bracket(std::string_view pat, std::size_t& p, unsigned char ch) {
  bool negated = false;
  if (p < pat.size() && (pat[p] == '!' || pat[p] == '^')) {
    negated = true;
    ++p;
  }
  bool matched = false;
  unsigned char prev = 0;
  bool have_prev = false;
  bool first = true;
  for (;; first = false) {
    if (p >= pat.size()) return Wild::AbortAll;
    unsigned char c = static_cast<unsigned char>(pat[p]);
    if (c == ']' && !first) {
      ++p;
      break;
    }
    if (c == '\\') {
      if (++p >= pat.size()) return Wild::AbortAll;
      c = static_cast<unsigned char>(pat[p]);
      if (c == ch) matched = true;
      prev = c;
      have_prev = true;
      ++p;
      continue;
    }
    if (c == '-' && have_prev && p + 1 < pat.size() && pat[p + 1] != ']') {
      ++p;
      unsigned char hi = static_cast<unsigned char>(pat[p]);
      if (hi == '\\') {
        if (++p >= pat.size()) return Wild::AbortAll;
        hi = static_cast<unsigned char>(pat[p]);
      }
      if (ch >= prev && ch <= hi) matched = true;
      have_prev = false;
      ++p;
      continue;
    }
    if (c == '[' && p + 1 < pat.size() && pat[p + 1] == ':') {
      const auto close = pat.find(']', p + 2);
      if (close == std::string_view::npos) return Wild::AbortAll;
      if (close >= p + 3 && pat[close - 1] == ':') {
        bool known = false;
        if (in_named_class(pat.substr(p + 2, close - p - 3), ch, known)) matched = true;
        if (!known) return Wild::AbortAll;
        p = close + 1;
        have_prev = false;
        continue;
      }
      // No ":]": the "[" is an ordinary member of the set.
    }
    if (c == ch) matched = true;
    prev = c;
    have_prev = true;
    ++p;
  }
  if (matched == negated || ch == '/') return Wild::NoMatch;
  return Wild::Match;
}

// A byte as a member of a regular expression: always escaped, so no byte of
// a pattern can mean anything to the regular-expression syntax.
void append_byte(std::string& regex, unsigned char byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  regex += "\\x";
  regex.push_back(kHex[byte >> 4]);
  regex.push_back(kHex[byte & 15]);
}

// git's wildcard pattern as an equivalent regular expression over bytes:
// "?", "*" and bracket sets never match "/"; a "**" that is a whole path
// component spans directories ("**/" also none). Nullopt for a pattern that
// can never match: an unterminated bracket set, an unknown class name, or a
// trailing backslash.
std::optional<std::string> wildcard_regex(std::string_view pat) {
  std::string regex;
  for (std::size_t p = 0; p < pat.size(); ++p) {
    const char pc = pat[p];
    switch (pc) {
      case '\\':
        if (++p >= pat.size()) return std::nullopt;
        append_byte(regex, static_cast<unsigned char>(pat[p]));
        break;
      case '?':
        regex += "[^/]";
        break;
      case '[': {
        // The set's members, byte by byte; where the set ends does not
        // depend on the byte asked about.
        std::string members;
        std::size_t end = p + 1;
        for (int byte = 0; byte < 256; ++byte) {
          std::size_t at = p + 1;
          const Wild answer = match_bracket(pat, at, static_cast<unsigned char>(byte));
          if (answer == Wild::AbortAll) return std::nullopt;
          end = at;
          if (answer == Wild::Match) append_byte(members, static_cast<unsigned char>(byte));
        }
        if (members.empty()) return std::nullopt;
        regex += "[" + members + "]";
        p = end - 1;
        break;
      }
      case '*': {
        const std::size_t star = p;
        while (p + 1 < pat.size() && pat[p + 1] == '*') ++p;
        const bool whole_component = p > star && (star == 0 || pat[star - 1] == '/') &&
                                     (p + 1 == pat.size() || pat[p + 1] == '/');
        if (!whole_component) {
          regex += "[^/]*";
        } else if (p + 1 == pat.size()) {
          regex += ".*";
        } else {
          regex += "(?:.*/)?";
          ++p;  // the "/" is part of the group
        }
        break;
      }
      default:
        append_byte(regex, static_cast<unsigned char>(pc));
    }
  }
  return regex;
}

// Compiled once per pattern. Matching a compiled expression takes time linear
// in the path, whatever the pattern: no backtracking over "*" or "**".
std::shared_ptr<const RE2> compile_wildcard(std::string_view pattern) {
  const auto regex = wildcard_regex(pattern);
  if (!regex) return nullptr;
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);  // git compares bytes
  options.set_dot_nl(true);
  options.set_log_errors(false);
  auto compiled = std::make_shared<const RE2>(*regex, options);
  if (!compiled->ok()) {
    get_logger("indexer")->warn("Ignore pattern passed over (too large to compile): {}",
                                log_excerpt(pattern));
    return nullptr;
  }
  return compiled;
}

// Lines end at any of \n \r \r\n \v \f \x1c \x1d \x1e U+0085 U+2028 U+2029.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  bool pending = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t brk = 0;
    if (c == '\r') {
      brk = (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    } else if (c == '\n' || c == '\v' || c == '\f' || c == 0x1c || c == 0x1d || c == 0x1e) {
      brk = 1;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
      brk = 2;
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      brk = 3;
    }
    if (brk) {
      lines.push_back(std::move(current));
      current.clear();
      pending = false;
      i += brk - 1;
    } else {
      current.push_back(static_cast<char>(c));
      pending = true;
    }
  }
  if (pending) lines.push_back(std::move(current));
  return lines;
}

// git drops trailing spaces unless the last one is escaped with a backslash.
std::string trim_trailing_spaces(std::string_view line) {
  std::size_t keep = line.size();
  std::size_t last_space = std::string_view::npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') {
      if (last_space == std::string_view::npos) last_space = i;
    } else if (line[i] == '\\') {
      ++i;
      if (i >= line.size()) return std::string(line);
      last_space = std::string_view::npos;
    } else {
      last_space = std::string_view::npos;
    }
  }
  if (last_space != std::string_view::npos) keep = last_space;
  return std::string(line.substr(0, keep));
}

}  // namespace

GitignoreSpec GitignoreSpec::from_lines(const std::vector<std::string>& lines) {
  GitignoreSpec spec;
  bool first = true;
  for (std::string_view line : lines) {
    if (first && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    first = false;
    if (line.empty() || line.front() == '#') continue;
    std::string text = trim_trailing_spaces(line);
    Pattern pattern;
    std::string_view body = text;
    if (!body.empty() && body.front() == '!') {
      pattern.negated = true;
      body.remove_prefix(1);
    }
    if (!body.empty() && body.back() == '/') {
      pattern.dir_only = true;
      body.remove_suffix(1);
    }
    pattern.basename = body.find('/') == std::string_view::npos;
    if (!body.empty() && body.front() == '/') body.remove_prefix(1);
    if (body.empty()) continue;
    constexpr std::string_view kSpecial = "*?[\\";
    if (body.find_first_of(kSpecial) == std::string_view::npos) {
      pattern.plain = body;
    } else if (pattern.basename && body.front() == '*' &&
               body.find_first_of(kSpecial, 1) == std::string_view::npos) {
      // A name holds no "/", so "*" before an ending spans whatever precedes it.
      pattern.plain = body.substr(1);
      pattern.plain_is_ending = true;
    } else {
      pattern.regex = compile_wildcard(body);
      if (!pattern.regex) continue;
    }
    spec.patterns_.push_back(std::move(pattern));
  }
  return spec;
}

bool GitignoreSpec::Pattern::matches(std::string_view text) const {
  if (!regex) return plain_is_ending ? text.ends_with(plain) : text == plain;
  return RE2::FullMatch(re2::StringPiece(text.data(), text.size()), *regex);
}

GitignoreSpec GitignoreSpec::from_file_bytes(std::string_view bytes) {
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const auto end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
  }
  return from_lines(lines);
}

IgnoreVerdict GitignoreSpec::verdict(std::string_view path, bool is_dir) const {
  const auto slash = path.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->dir_only && !is_dir) continue;
    const std::string_view text = it->basename ? base : path;
    if (it->matches(text)) {
      return it->negated ? IgnoreVerdict::included : IgnoreVerdict::ignored;
    }
  }
  return IgnoreVerdict::unmatched;
}

namespace {

// The path without its trailing "/"s, and whether it had one.
std::pair<std::string_view, bool> split_directory_mark(std::string_view path) {
  bool is_dir = false;
  while (!path.empty() && path.back() == '/') {
    path.remove_suffix(1);
    is_dir = true;
  }
  return {path, is_dir};
}

}  // namespace

bool GitignoreSpec::match_entry(std::string_view path) const {
  const auto [own, is_dir] = split_directory_mark(path);
  return !patterns_.empty() && !own.empty() && verdict(own, is_dir) == IgnoreVerdict::ignored;
}

bool GitignoreSpec::match_file(std::string_view path) const {
  const auto [own, is_dir] = split_directory_mark(path);
  if (patterns_.empty() || own.empty()) return false;
  // An ignored directory hides everything below it, whatever later patterns say.
  for (std::size_t pos = own.find('/'); pos != std::string_view::npos; pos = own.find('/', pos + 1)) {
    if (verdict(own.substr(0, pos), true) == IgnoreVerdict::ignored) return true;
  }
  return verdict(own, is_dir) == IgnoreVerdict::ignored;
}

GitignoreRules parse_gitignore(std::string_view text) {
  GitignoreRules rules;
  const auto lines = split_lines(text);
  for (const auto& line : lines) {
    if (utf8::lstrip(line).starts_with('!')) {
      rules.has_negation = true;
      break;
    }
  }
  rules.spec = GitignoreSpec::from_lines(lines);
  return rules;
}

std::optional<GitignoreRules> read_root_gitignore(const std::filesystem::path& root) {
  const std::filesystem::path path = root / ".gitignore";
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::exists(status)) return std::nullopt;
  try {
    const auto content = quarno::files::read_file_in_root(path, root);
    if (!utf8::is_valid(content.bytes)) {
      get_logger("indexer")->warn("Failed to read .gitignore: not valid UTF-8 text");
      return std::nullopt;
    }
    return parse_gitignore(content.bytes);
  } catch (const std::exception& e) {
    get_logger("indexer")->warn("Failed to read .gitignore: {}", e.what());
    return std::nullopt;
  }
}

}  // namespace quarno::indexing
