#pragma once
// The files and lines that changed between two points of a repository's git
// history, or between one point and the working tree, for the composite
// context tools.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarno::host {

struct ChangedFile {
  std::string path;    // repository-relative
  std::string status;  // "added", "modified", "deleted", "type_changed", ...
  // Changed line ranges on the new side (1-based, inclusive).
  std::vector<std::pair<int, int>> ranges;
  bool untracked = false;  // new in the working tree, every line counts as changed
};

struct ChangeSet {
  std::string base;    // what the changes are measured from, as the caller named it
  std::string target;  // the ref compared, or "working tree"
  std::vector<ChangedFile> files;
  std::optional<std::string> error;  // set when git could not answer; files empty
};

// With a target, the changes on it since its merge base with `base` (HEAD
// when none). Without one, the working tree (staged, unstaged and untracked
// files) against the merge base of `base` and HEAD, or against HEAD itself.
ChangeSet collect_changes(const std::filesystem::path& repo_root,
                          const std::optional<std::string>& base,
                          const std::optional<std::string>& target);

}  // namespace quarno::host
