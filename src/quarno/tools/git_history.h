#pragma once
// Answers of the git history tools: recent changes, churn hotspots and branch
// differences of the repository at the server's root. git runs with an
// argument vector and a time-out; every ref that comes from a request follows
// --end-of-options, so it can never be read as an option.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "quarno/common/json_text.h"

namespace quarno::storage {
class Repository;
}

namespace quarno::tools {

// Problems (no git, unknown branch, unreadable period) are answered as an
// "error" key beside empty data. A period that holds no commit at all is
// answered with a "hint" that names one reaching the last commit.
Json handle_get_recent_changes(const std::filesystem::path& repo_root, const std::string& since,
                               const std::optional<std::string>& branch, bool include_symbols,
                               std::int64_t limit, std::int64_t offset);
// group_by "component" counts the files of each indexed component together.
Json handle_get_hotspots(storage::Repository& repository, const std::filesystem::path& repo_root,
                         const std::string& since, const std::optional<std::string>& branch,
                         const std::string& group_by, std::int64_t limit, std::int64_t offset);
// Without a base, the repository's default branch. A branch that names no
// commit, or no default branch to be found, is a ValueError: the call failed.
Json handle_get_branch_diff(const std::filesystem::path& repo_root,
                            const std::optional<std::string>& base_branch,
                            const std::optional<std::string>& head_branch, bool include_symbols,
                            std::int64_t limit, std::int64_t offset);

}  // namespace quarno::tools
