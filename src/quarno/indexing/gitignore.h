#pragma once
// Ignore rules in git's .gitignore syntax, evaluated the way git evaluates one
// ignore file: the last matching pattern decides, and nothing below an
// ignored directory can be re-included. Each pattern is compiled once into a
// regular expression, so asking about a path takes time linear in its length,
// whatever the patterns hold.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace quarno::indexing {

// What one set of rules says about one path, its parent directories aside.
enum class IgnoreVerdict { unmatched, ignored, included };

class GitignoreSpec {
 public:
  // One pattern per line, in file order; blank and comment lines are allowed.
  static GitignoreSpec from_lines(const std::vector<std::string>& lines);
  // An ignore file's bytes as git reads them: lines end at "\n" only (a "\r"
  // before it is dropped), and the bytes need not be UTF-8.
  static GitignoreSpec from_file_bytes(std::string_view bytes);

  // path is relative to the root, written with "/"; a trailing "/" marks a
  // directory. True when git would ignore the path.
  bool match_file(std::string_view path) const;
  // The same for a path whose parent directories are known not to be
  // ignored (a walk from the root that leaves ignored directories out): only
  // the path's own patterns are asked.
  bool match_entry(std::string_view path) const;

  // The last pattern matching `path` itself (relative to the rules' own
  // directory, no trailing "/"): is_dir lets directory-only patterns match.
  IgnoreVerdict verdict(std::string_view path, bool is_dir) const;

  bool empty() const { return patterns_.empty(); }

 private:
  struct Pattern {
    // The wildcard without "!", the leading "/" and the trailing "/"; none
    // when `plain` alone decides (most lines of an ignore file: a name, or
    // "*" and an ending), which is compared without a regular expression.
    std::shared_ptr<const re2::RE2> regex;
    std::string plain;
    bool plain_is_ending = false;
    bool negated = false;
    bool dir_only = false;
    bool basename = false;  // no "/" inside: matches the last component at any depth

    bool matches(std::string_view text) const;
  };

  std::vector<Pattern> patterns_;
};

// The root ignore file's rules, plus whether any line re-includes with "!"
// (which makes pruning whole directories by these rules unsafe).
struct GitignoreRules {
  GitignoreSpec spec;
  bool has_negation = false;
};
// text is the decoded file content; it is split at every line break.
GitignoreRules parse_gitignore(std::string_view text);
// The rules of the .gitignore at `root`, read safely; nullopt when there is
// none, or it cannot be read or is not UTF-8 text (logged as a warning).
std::optional<GitignoreRules> read_root_gitignore(const std::filesystem::path& root);

}  // namespace quarno::indexing
