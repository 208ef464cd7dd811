#pragma once
// What the file watcher looks at: the directories and files that file
// discovery would take (no skipped folder, not the store's own directory, no
// link, an indexable name, not ignored by git's rules). In a git work tree the
// rules are git's whole set (work_tree_ignores.h), else those of the root
// .gitignore, as discovery has them; either way they are judged in process,
// so no batch waits for a git command.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quarno/indexing/gitignore.h"
#include "quarno/indexing/work_tree_ignores.h"

namespace quarno::indexing {

class WatchFilter {
 public:
  // `root` resolved; `excluded` are directories never looked into (the store's).
  WatchFilter(std::filesystem::path root, std::vector<std::filesystem::path> excluded);

  const std::filesystem::path& root() const { return root_; }
  // A directory worth watching by its name and place (ignore rules aside).
  bool enter_directory(const std::filesystem::path& dir) const;
  // A vendored folder (whose marker may go) in no skipped folder: watched
  // itself, not entered.
  bool watch_alone(const std::filesystem::path& dir) const;
  // A file whose name discovery would index, in no skipped folder.
  bool indexable_name(const std::filesystem::path& file) const;
  // The members of `paths` (absolute, under the root) that the ignore rules
  // leave out; a directory is asked with is_dir set.
  std::set<std::filesystem::path> ignored(const std::vector<std::filesystem::path>& paths,
                                          bool is_dir);
  // Reads the ignore rules again (an ignore file changed).
  void reload_ignore_rules();

 private:
  std::filesystem::path root_;
  std::vector<std::filesystem::path> excluded_;
  std::optional<WorkTreeIgnores> work_tree_;
  std::optional<GitignoreRules> root_rules_;
};

// Regular, not a link, and small enough to read: what the indexer can take.
bool readable_source_file(const std::filesystem::path& file);

}  // namespace quarno::indexing
