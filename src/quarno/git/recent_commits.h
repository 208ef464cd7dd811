#pragma once
// The latest commits of HEAD, each with its subject and the files it changed:
// work goes on where it went on just before, and the words of past subjects
// tell which files a task in the same words is likely to change.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace quarno::git {

struct RecentCommit {
  std::string subject;
  std::vector<std::string> paths;  // relative to the root asked about
};

// The last `commits` non-merge commits of HEAD in the work tree at `root`,
// newest first, read by one git process (renames as a removal and an
// addition). Empty when `root` is in no repository, there is no commit yet,
// or git fails.
std::vector<RecentCommit> read_recent_commits(const std::filesystem::path& root, std::size_t commits);

}  // namespace quarno::git
