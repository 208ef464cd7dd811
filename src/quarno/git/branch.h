#pragma once
// Which branch a working tree has checked out, as the tool status reports it.

#include <filesystem>
#include <string>

namespace quarno::git {

// The branch checked out in the repository, "HEAD detached at <short hash>"
// on a detached head, or "" (no git, git failing or too slow).
std::string current_git_branch(const std::filesystem::path& repo_root);

}  // namespace quarno::git
