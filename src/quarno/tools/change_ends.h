#pragma once
// Where a change set starts and ends: the commits that git's refs name and
// the merge base they meet at, found as composite_changes.h describes. The
// answers are kept while the refs and what shapes the history stay as they
// were (git/ref_stamp.h), so asking again while nothing moved runs no git.

#include <filesystem>
#include <optional>
#include <string>

namespace quarno::tools {

struct ChangeEnds {
  std::string base;  // the ref the changes are measured from, as named or as detected
  bool base_detected = false;
  std::string base_commit;                   // empty when `error` is set
  std::optional<std::string> target_commit;  // none for the working tree
  std::optional<std::string> error;          // why git could not answer
};

ChangeEnds find_change_ends(const std::filesystem::path& repo_root, const std::optional<std::string>& base,
                            const std::optional<std::string>& target);

}  // namespace quarno::tools
