#pragma once
// Which branch a working tree has checked out, as the tool status reports it,
// and which branch work is merged into.

#include <filesystem>
#include <optional>
#include <string>

namespace quarno::git {

// The branch checked out in the repository, "HEAD detached at <short hash>"
// on a detached head, or "" (no git, git failing or too slow).
std::string current_git_branch(const std::filesystem::path& repo_root);

// The branch work is merged into: a local main or master, else the branch
// the remote's HEAD names; none when the repository has none of them.
std::optional<std::string> default_branch(const std::filesystem::path& repo_root);

}  // namespace quarno::git
