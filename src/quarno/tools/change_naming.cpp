#include "quarno/tools/change_naming.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include "quarno/common/bounded_cache.h"
#include "quarno/files/stamp_set.h"
#include "quarno/git/git.h"
#include "quarno/git/ref_stamp.h"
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

// What one diff gave, kept while the commit its base names and the changed
// files stay as they were: an agent asks again and again between edits.
struct KeptLines {
  git::RefStamp refs;
  files::StampSet files;
  std::vector<std::vector<std::string>> lines;
};

// By root, base and paths: a client asks about a few change sets.
constexpr std::size_t kKeptDiffs = 16;

BoundedCache<std::shared_ptr<const KeptLines>>& kept_lines() {
  static BoundedCache<std::shared_ptr<const KeptLines>> cache(kKeptDiffs);
  return cache;
}

// None where git could not answer.
std::optional<std::vector<std::vector<std::string>>> read_changed_lines(const std::filesystem::path& root,
                                                                        const std::string& base,
                                                                        const std::vector<std::string>& paths) {
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> args = {"diff", "--no-color", "--no-renames", "-U0", base, "--"};
  args.insert(args.end(), paths.begin(), paths.end());
  git::GitResult diff;
  try {
    diff = git::run(root, args);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
  if (!diff.ok) return std::nullopt;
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

}  // namespace

std::vector<std::vector<std::string>> changed_line_stems(const std::filesystem::path& root,
                                                         const std::string& base,
                                                         const std::vector<std::string>& paths) {
  std::error_code ec;
  // Outside a work tree no git is started: a tree without history has no
  // changed lines to read.
  if (paths.empty() || paths.size() > kMaxChangedFiles || !std::filesystem::exists(root / ".git", ec)) return {};
  std::string key = root.string() + '\0' + base;
  for (const auto& path : paths) key += '\0' + path;
  if (const auto kept = kept_lines().get(key); kept && (*kept)->refs.holds() && (*kept)->files.holds()) {
    return (*kept)->lines;
  }
  // Stamped before git reads: a change from here on moves a stamp.
  const auto started = std::chrono::system_clock::now();
  auto refs = git::RefStamp::take(root, {base}, started);
  files::StampSet changed;
  std::vector<std::filesystem::path> files;
  for (const auto& path : paths) files.push_back(root / path);
  changed.add(std::move(files));
  auto lines = read_changed_lines(root, base, paths);
  // The recommendation stands on the code's links without them.
  if (!lines) return {};
  const auto started_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(started.time_since_epoch()).count();
  if (refs && changed.settled_before(started_ns)) {
    kept_lines().put(key, std::make_shared<const KeptLines>(KeptLines{std::move(*refs), std::move(changed), *lines}));
  }
  return *std::move(lines);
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
