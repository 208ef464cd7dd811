#pragma once
// The files and lines that changed between two points of a repository's git
// history, or between one point and the working tree, for the composite
// context tools.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarno::tools {

struct ChangedFile {
  std::string path;      // repository-relative, on the new side
  std::string status;    // "added", "modified", "deleted", "renamed", "type_changed", ...
  std::string old_path;  // a renamed file's path on the base side, else empty
  // Changed line ranges on the new side (1-based, inclusive).
  std::vector<std::pair<int, int>> ranges;
  bool untracked = false;  // new in the working tree, every line counts as changed
  // git's ids of the two sides' contents; zeros where a side is missing or
  // is a working-tree file that differs from the index.
  std::string old_id = {};
  std::string new_id = {};
  // Why the working tree's side cannot be diffed ("a named pipe, not a
  // file, ..."), else empty: such a file has no changed lines.
  std::string unreadable = {};
};

struct ChangeSet {
  std::string base;         // the ref the changes are measured from, as named or as detected
  std::string base_commit;  // the commit compared with (git's empty tree before any commit)
  bool base_detected = false;  // the base was found, not named: the default branch's merge base
  std::string target;       // the ref compared, or "working tree"
  std::optional<std::string> target_commit;  // none for the working tree
  std::vector<ChangedFile> files;
  std::optional<std::string> error;  // set when git could not answer; files empty
};

// With a target, the changes on it since its merge base with `base` (HEAD
// when none). Without one, the working tree (staged, unstaged and untracked
// files) against the merge base of `base` and HEAD; with no base either, on a
// branch other than the default one (main, master or the remote's HEAD)
// against the merge base with the default branch, else against HEAD itself.
// The store's own files (`store_path`, its journal files and its directory
// when under the root, and the default store directory) never count. The
// files come without their changed lines: see add_line_ranges.
ChangeSet collect_changes(const std::filesystem::path& repo_root,
                          const std::optional<std::string>& base,
                          const std::optional<std::string>& target,
                          const std::filesystem::path& store_path);

// The changed lines of every tracked file of the set: git's line diff, by
// far the longest part of a large change set, made only for the files whose
// two sides were not diffed before. A working-tree file that is no file (a
// pipe in its place) is left out and marked unreadable, since git refuses
// to diff it; on any other git failure the set is emptied and its error set.
void add_line_ranges(const std::filesystem::path& repo_root, ChangeSet& set);

// Whether git named a side's content by an id: zeros stand for a missing side
// or for a working-tree file that differs from the index.
bool names_object(const std::string& id);

// Whether a repository-relative path belongs to the index's own store.
bool is_store_file(const std::string& path, const std::filesystem::path& repo_root,
                   const std::filesystem::path& store_path);

}  // namespace quarno::tools
