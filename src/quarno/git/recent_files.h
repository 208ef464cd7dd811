#pragma once
// How lately and how often the latest commits of HEAD changed each file: work
// goes on where it went on just before, so a file changed lately is likelier
// to be changed next than one left alone for years.

#include <cstddef>
#include <filesystem>
#include <string>
#include <unordered_map>

namespace quarno::git {

// Path (relative to the root asked about) -> the sum, over the commits that
// changed it, of 2^(-age / half_life), age counted in commits before HEAD's
// (HEAD's own is 0).
using RecentFiles = std::unordered_map<std::string, double>;

// Reads the last `commits` non-merge commits of HEAD in the work tree at
// `root` by one git process (renames as a removal and an addition). Empty
// when `root` is in no repository, there is no commit yet, or git fails.
RecentFiles read_recent_files(const std::filesystem::path& root, std::size_t commits, double half_life);

}  // namespace quarno::git
