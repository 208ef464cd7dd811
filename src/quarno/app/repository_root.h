#pragma once
// Folders that serve and index refuse to take as a repository's root.

#include <filesystem>
#include <optional>
#include <string>

namespace quarno::app {

// Why `root` (an existing folder) is no repository root to index, or none:
// the file system's root, whose walk would cross every mounted file system
// (/proc among them) and whose store would be made at /memory; or a git
// folder (a bare repository, or the .git folder of a work tree), which holds
// no working tree to index and whose store would be written among git's own
// files.
std::optional<std::string> refused_root(const std::filesystem::path& root);

}  // namespace quarno::app
