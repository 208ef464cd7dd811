#pragma once
// A diff against the working tree, read without writing the index. git
// tells a working-tree file from its indexed version by stat data first: a
// file touched but not changed shows as modified, with no object id on its
// new side. git diff would read such files and then write their fresh stat
// data into .git/index, racing a user's own git for its lock; it is told not
// to (git.h), and such files are compared by content here instead.

#include <filesystem>
#include <vector>

#include "quarno/git/git_log.h"

namespace quarno::git {

// Drops from `changes` (the raw records of a diff from a revision to the
// working tree) the files whose working-tree content and mode are those of
// their old side: modified in stat data only. A file git cannot hash (gone,
// not a regular file) stays listed as changed; a failing git leaves
// `changes` as it was.
void drop_unchanged_work_files(const std::filesystem::path& root, std::vector<FileChange>& changes);

}  // namespace quarno::git
