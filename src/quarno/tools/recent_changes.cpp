// The files a period of history changed, one entry per file as it is named
// at the tip, its older names folded in.

#include <set>
#include <unordered_map>

#include "quarno/git/changed_symbols.h"
#include "quarno/git/git.h"
#include "quarno/git/period.h"
#include "quarno/tools/git_history.h"
#include "quarno/tools/git_history_parts.h"

namespace quarno::tools {

namespace {

struct FileChangeSummary {
  std::string path;
  char newest = 'M';       // status of the newest commit in the window
  char oldest = 'M';       // status of the oldest one
  std::string first_path;  // its name at the oldest commit
  std::int64_t commits = 0;
  std::set<std::string> authors;
  const git::Commit* last_commit = nullptr;
};

std::vector<FileChangeSummary> summarise(const git::History& history) {
  std::vector<FileChangeSummary> changes;
  std::unordered_map<std::string, std::size_t> index_of;
  const auto names = git::latest_paths(history);
  for (std::size_t c = 0; c < history.commits.size(); ++c) {
    const auto& commit = *history.commits[c];
    for (std::size_t f = 0; f < commit.files.size(); ++f) {
      const git::FileChange& file = commit.files[f];
      auto [it, fresh] = index_of.emplace(names[c][f], changes.size());
      if (fresh) {
        changes.push_back({names[c][f], file.status, file.status, "", 0, {}, &commit});
      }
      auto& change = changes[it->second];
      change.commits += 1;
      change.authors.insert(commit.author);
      change.oldest = file.status;
      change.first_path = file.status == 'R' ? file.old_path : file.path;
    }
  }
  return changes;
}

// A file is added when the window's first change created it and deleted
// when its last one removed it; a file created and removed inside the
// window is gone at its end, so it counts as deleted.
std::string window_change(const FileChangeSummary& c) {
  if (c.newest == 'D') return "deleted";
  if (c.oldest == 'A') return "added";
  return "modified";
}

// A deleted file's symbols are those it had under its first name.
std::string symbols_path(const FileChangeSummary& c) { return c.newest == 'D' ? c.first_path : c.path; }

}  // namespace

Json handle_get_recent_changes(const std::filesystem::path& repo_root, const std::string& since,
                               const std::optional<std::string>& branch, bool include_symbols,
                               std::int64_t limit, std::int64_t offset) {
  const Json empty{{"since", since}, {"branch", branch ? Json(*branch) : Json(nullptr)},
                   {"files", Json::array()}};
  const auto window = history::read_window(repo_root, since, branch, empty, offset);
  if (window.answer) return *window.answer;
  const auto changes = summarise(*window.history);
  const auto page = history::page_of(changes, limit, offset);

  std::unordered_map<std::string, Json> symbols;
  if (include_symbols && !page.empty()) {
    // The state just before the period; a history that begins inside it
    // starts from the empty tree.
    const std::string base =
        git::last_commit_before(repo_root, window.tip_commit, window.since_at).value_or(git::kEmptyTree);
    std::vector<git::SymbolTarget> targets;
    for (const auto& c : page) targets.push_back({symbols_path(c), c.first_path, c.newest == 'D'});
    symbols = history::symbol_entries(git::changed_symbols(repo_root, base, window.tip_commit, targets));
  }

  Json files = Json::array();
  for (const auto& c : page) {
    Json entry{{"path", c.path},
               {"change_type", window_change(c)},
               {"commits", c.commits},
               {"authors", Json(std::vector<std::string>(c.authors.begin(), c.authors.end()))},
               {"last_commit", Json{{"hash", c.last_commit->hash},
                                    {"author", c.last_commit->author},
                                    {"date", c.last_commit->date},
                                    {"message", c.last_commit->subject}}}};
    if (c.first_path != c.path) entry["old_path"] = c.first_path;
    if (include_symbols) entry["changed_symbols"] = symbols[symbols_path(c)];
    files.push_back(std::move(entry));
  }
  return history::period_answer(empty, "files", std::move(files), static_cast<std::int64_t>(changes.size()), offset,
                                repo_root, window, since);
}

}  // namespace quarno::tools
