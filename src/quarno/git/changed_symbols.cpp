/*
 * Runs a zero-context git diff between the two revisions on a second thread while the symbols of
 * the new revision's files are read, keeps each symbol overlapping a changed line range, and then
 * adds every symbol that deleted files had at the old revision.
 */
#include "quarno/git/changed_symbols.h"

#include <algorithm>
#include <future>

#include "quarno/git/git.h"
#include "quarno/git/git_revision.h"

namespace quarno::git {

std::unordered_map<std::string, std::vector<models::Symbol>> changed_symbols(
    const std::filesystem::path& root, const std::string& from, const std::string& to,
    const std::vector<SymbolTarget>& targets) {
  std::unordered_map<std::string, std::vector<models::Symbol>> result;
  std::vector<std::string> present;
  std::vector<std::string> gone;
  std::vector<std::string> pathspec;
  for (const auto& t : targets) {
    // Creates an empty entry so that every target appears in the result, even with nothing
    // touched.
    result[t.path];
    (t.deleted ? gone : present).push_back(t.path);
    // Names are names, not patterns: a backslash or a bracket in one is part of it.
    if (!t.deleted) {
      pathspec.push_back(":(literal)" + t.path);
      // The old path of a renamed file joins the path list so that -M can pair the two sides of
      // the rename.
      if (!t.old_path.empty() && t.old_path != t.path) pathspec.push_back(":(literal)" + t.old_path);
    }
  }
  // git's line diff runs while the files are read and parsed.
  auto diffing = std::async(std::launch::async, [&] {
    HunkRanges ranges;
    // With only deleted targets there is nothing to diff.
    if (pathspec.empty()) return ranges;
    std::vector<std::string> args{"diff", "-U0", "-M", "--src-prefix=a/", "--dst-prefix=b/", "--end-of-options", from, to, "--"};
    args.insert(args.end(), pathspec.begin(), pathspec.end());
    // A failed diff leaves the ranges empty, so no symbol of a present file is reported.
    if (const auto r = run(root, args); r.ok) ranges = parse_hunks(r.out);
    return ranges;
  });
  auto now = symbols_at(root, to, present);
  // The task captures locals by reference, so it must finish here, before they go out of scope.
  const HunkRanges ranges = diffing.get();
  for (auto& [path, symbols] : now) {
    const auto it = ranges.find(path);
    if (it == ranges.end()) continue;
    for (auto& s : symbols) {
      const bool touched = std::any_of(it->second.begin(), it->second.end(), [&](const auto& r) {
        return s.start_line <= r.second && r.first <= s.end_line;
      });
      if (touched) result[path].push_back(std::move(s));
    }
  }
  // The empty tree holds no files, so there is nothing to read at `from`.
  if (from != kEmptyTree) {
    for (auto& [path, symbols] : symbols_at(root, from, gone)) {
      for (auto& s : symbols) result[path].push_back(std::move(s));
    }
  }
  return result;
}

}  // namespace quarno::git
