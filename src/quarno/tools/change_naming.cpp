#include "quarno/tools/change_naming.h"

#include <algorithm>
#include <stdexcept>

#include "quarno/git/git.h"
#include "quarno/storage/test_paths.h"
#include "quarno/tools/context_terms.h"

namespace quarno::tools {

namespace {

// More changed files than this is a sweep (a rename, a reformat, a
// dependency bump): its lines name everything.
constexpr std::size_t kMaxChangedFiles = 100;
constexpr std::size_t kMinWordLength = 3;

bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

bool is_comment(std::string_view line) {
  const auto start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return true;
  line.remove_prefix(start);
  return line.starts_with("//") || line.starts_with("#") || line.starts_with("*") || line.starts_with("/*") ||
         line.starts_with("\"\"\"");
}

std::vector<std::string> stems_of(std::string_view text) {
  std::vector<std::string> stems;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_identifier_char(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && is_identifier_char(text[end])) ++end;
    for (const auto& word : identifier_words(text.substr(i, end - i))) {
      if (word.size() >= kMinWordLength) stems.push_back(word_stem(word));
    }
    i = end;
  }
  std::sort(stems.begin(), stems.end());
  stems.erase(std::unique(stems.begin(), stems.end()), stems.end());
  return stems;
}

}  // namespace

std::vector<std::vector<std::string>> changed_line_stems(const std::filesystem::path& root,
                                                         const std::string& base,
                                                         const std::vector<std::string>& paths) {
  std::vector<std::vector<std::string>> lines;
  std::error_code ec;
  // Outside a work tree no git is started: a tree without history has no
  // changed lines to read.
  if (paths.empty() || paths.size() > kMaxChangedFiles || !std::filesystem::exists(root / ".git", ec)) return lines;
  std::vector<std::string> args = {"diff", "--no-color", "--no-renames", "-U0", base, "--"};
  args.insert(args.end(), paths.begin(), paths.end());
  git::GitResult diff;
  try {
    diff = git::run(root, args);
  } catch (const std::runtime_error&) {
    // The recommendation stands on the code's links without it.
    return lines;
  }
  if (!diff.ok) return lines;
  std::string_view rest = diff.out;
  bool in_header = false;
  while (!rest.empty()) {
    const auto cut = rest.find('\n');
    const std::string_view line = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    // A file's header lines run from "diff" to its first hunk; after it, a
    // changed line may itself read "+++ ..." or "--- ...".
    if (line.starts_with("diff ")) {
      in_header = true;
    } else if (line.starts_with("@@")) {
      in_header = false;
    } else if (!in_header && (line.starts_with("+") || line.starts_with("-")) && !is_comment(line.substr(1))) {
      auto stems = stems_of(line.substr(1));
      if (!stems.empty()) lines.push_back(std::move(stems));
    }
  }
  return lines;
}

std::vector<std::string> test_name_stems(std::string_view test_path) {
  return stems_of(storage::test_subject(test_path));
}

bool names_all(const std::vector<std::vector<std::string>>& lines, const std::vector<std::string>& stems) {
  if (stems.empty()) return false;
  return std::any_of(lines.begin(), lines.end(), [&](const std::vector<std::string>& line) {
    return std::includes(line.begin(), line.end(), stems.begin(), stems.end());
  });
}

}  // namespace quarno::tools
