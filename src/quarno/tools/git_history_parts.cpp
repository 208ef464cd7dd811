/*
 * Shared pieces of the git history answers. with_page and with_error stamp paging and error fields
 * onto a JSON answer. read_window checks the period, then the work tree, then the branch, and
 * reads the commits, stopping with a ready answer at the first failure. Callers must check
 * Window::answer before touching history. period_answer pages the items and adds a reach hint when
 * the period found nothing. symbol_entries turns each path's symbols into JSON lists.
 */
#include "quarno/tools/git_history_parts.h"

#include "quarno/common/utf8.h"
#include "quarno/git/git.h"
#include "quarno/git/period.h"

namespace quarno::tools::history {

namespace fs = std::filesystem;

Json with_page(Json answer, std::int64_t total, std::size_t shown, std::int64_t offset) {
  // Offset 10, 5 shown and total 20 gives 15 < 20, so more is true; truncated and has_more always
  // agree.
  const bool more = offset + static_cast<std::int64_t>(shown) < total;
  answer["total_count"] = total;
  answer["truncated"] = more;
  answer["has_more"] = more;
  answer["offset"] = offset;
  return answer;
}

Json with_error(Json empty, const std::string& message, std::int64_t offset) {
  empty = with_page(std::move(empty), 0, 0, offset);
  empty["error"] = message;
  return empty;
}

Window read_window(const fs::path& root, const std::string& since, const std::optional<std::string>& branch,
                   const Json& empty, std::int64_t offset) {
  Window window;
  // The period is parsed first, so a bad since reports that error even outside a git repository.
  const auto since_at = git::period_start(since);
  if (!since_at) {
    window.answer = with_error(empty,
                               "Invalid time spec '" + since +
                                   "': use a number with h, d, w, mo or y (e.g. '24h', '7d', '2w'), or an "
                                   "ISO date (e.g. '2024-01-31')",
                               offset);
    return window;
  }
  window.since_at = *since_at;
  if (!git::is_work_tree(root)) {
    window.answer = with_error(empty, "Not a git repository: " + root.string(), offset);
    return window;
  }
  // Without a branch, HEAD is resolved.
  window.tip_name = branch.value_or("HEAD");
  const auto tip_commit = git::resolve_commit(root, window.tip_name);
  if (!tip_commit) {
    // Without a branch: a repository with no commit yet.
    window.answer = branch ? with_error(empty, "Branch not found: " + *branch, offset) : with_page(empty, 0, 0, offset);
    return window;
  }
  window.tip_commit = *tip_commit;
  std::string failure;
  window.history = git::read_history(root, window.tip_commit, utf8::strip(since), since_at, failure);
  // A failed read answers with the message read_history left in failure; otherwise answer stays
  // empty and history is set.
  if (!window.history) window.answer = with_error(empty, failure, offset);
  return window;
}

namespace {

std::optional<std::string> reach_hint(const fs::path& root, const Window& window, const std::string& since) {
  const auto last = git::commit_time(root, window.tip_commit);
  // No hint when the tip's commit time cannot be read, or when it lies at or after the period
  // start.
  if (!last || last->at >= window.since_at) return std::nullopt;
  const std::int64_t age = std::max<std::int64_t>(0, git::now_seconds() - last->at);
  // Whole units past the age, so the period still reaches the commit a
  // while after this answer.
  const bool in_days = age >= 86400;
  // One unit past the whole age. 90000 s is days: 90000/86400 = 1, so amount 2 and the hint says
  // "1 day old; since='2d'". 1800 s is hours: amount 1, shown 0, so it says "less than an hour"
  // and since='1h'.
  const std::int64_t amount = age / (in_days ? 86400 : 3600) + 1;
  const std::string unit = in_days ? "day" : "hour";
  const std::int64_t shown = amount - 1;
  return "No commit on " + window.tip_name + " since '" + since + "': its last commit (" + last->day + ") is " +
         (shown == 0 ? "less than an " + unit : std::to_string(shown) + " " + unit + (shown == 1 ? "" : "s")) +
         " old; since='" + std::to_string(amount) + (in_days ? "d" : "h") + "' reaches it.";
}

}  // namespace

Json period_answer(const Json& empty, const char* key, Json items, std::int64_t total, std::int64_t offset,
                   const fs::path& root, const Window& window, const std::string& since) {
  const std::size_t shown = items.size();
  Json result = empty;
  result[key] = std::move(items);
  result = with_page(std::move(result), total, shown, offset);
  // Tests the total over all pages, so an empty page past the end gets no hint.
  if (total == 0) {
    if (auto hint = reach_hint(root, window, since)) result["hint"] = *hint;
  }
  return result;
}

std::unordered_map<std::string, Json> symbol_entries(
    const std::unordered_map<std::string, std::vector<models::Symbol>>& symbols) {
  std::unordered_map<std::string, Json> entries;
  for (const auto& [path, list] : symbols) {
    // Every path gets an array, even one whose symbol list is empty.
    Json& out = entries[path] = Json::array();
    for (const auto& s : list) {
      out.push_back(Json{{"fqn", s.fqn}, {"name", s.name}, {"kind", s.kind}, {"line", s.start_line}});
    }
  }
  return entries;
}

}  // namespace quarno::tools::history
