#pragma once
// What the git history answers share: their paging fields and error form, the
// window of history a period names, and the entries of changed symbols.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "quarno/common/json_text.h"
#include "quarno/git/git_log.h"
#include "quarno/models/symbol.h"

namespace quarno::tools::history {

// The answer with "total_count", "truncated", "has_more" and "offset" set.
Json with_page(Json answer, std::int64_t total, std::size_t shown, std::int64_t offset);
// The empty answer as a page of nothing, with "error".
Json with_error(Json empty, const std::string& message, std::int64_t offset);

// The items from offset on, at most limit of them.
template <class T>
std::vector<T> page_of(const std::vector<T>& all, std::int64_t limit, std::int64_t offset) {
  const auto first = std::min<std::size_t>(all.size(), static_cast<std::size_t>(offset));
  const auto last = std::min<std::size_t>(all.size(), first + static_cast<std::size_t>(limit));
  return std::vector<T>(all.begin() + static_cast<std::ptrdiff_t>(first),
                        all.begin() + static_cast<std::ptrdiff_t>(last));
}

// The commits of a period on a branch (HEAD without one), or the whole
// answer when there are none to read: an unreadable period, no git, an
// unknown branch (an error each), or a repository without a commit (an empty
// page).
struct Window {
  std::optional<Json> answer;
  std::int64_t since_at = 0;
  std::string tip_name;
  std::string tip_commit;
  std::shared_ptr<const git::History> history;
};
Window read_window(const std::filesystem::path& root, const std::string& since,
                   const std::optional<std::string>& branch, const Json& empty, std::int64_t offset);

// The answer of a period: the empty answer with the page of items under
// `key` and the paging fields. A period that changed nothing also gets a
// "hint": how old the tip's last commit is and a period that reaches it
// (none when the last commit lies inside the period, its commits changing no
// file, or cannot be read).
Json period_answer(const Json& empty, const char* key, Json items, std::int64_t total, std::int64_t offset,
                   const std::filesystem::path& root, const Window& window, const std::string& since);

// path -> [{"fqn", "name", "kind", "line"}] of each changed file's symbols.
std::unordered_map<std::string, Json> symbol_entries(
    const std::unordered_map<std::string, std::vector<models::Symbol>>& symbols);

}  // namespace quarno::tools::history
