#pragma once
// Two commits compared: where their histories meet, how far the head went
// since, and the files changed between them. What comparing two commits gives
// never changes, so paging through a comparison, or asking again, reads git
// once.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarno/git/git_log.h"

namespace quarno::git {

struct BranchComparison {
  bool common_history = true;  // false: no merge base, nothing else is set
  std::string merge_base;
  std::optional<std::int64_t> ahead;      // commits on the head since the merge base
  std::vector<FileChange> files;          // from the merge base to the head
  std::optional<std::string> diff_error;  // the diff failed: no files
};

// Only a comparison read whole is kept for the next call.
std::shared_ptr<const BranchComparison> compare_commits(const std::filesystem::path& root,
                                                        const std::string& base, const std::string& head);

}  // namespace quarno::git
