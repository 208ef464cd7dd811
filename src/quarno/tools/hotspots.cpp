// The files (or components) a period of history changed most often.

#include <algorithm>
#include <set>
#include <unordered_map>

#include "quarno/storage/repository.h"
#include "quarno/tools/git_history.h"
#include "quarno/tools/git_history_parts.h"

namespace quarno::tools {

namespace {

// Running totals for one key, a path or a component. Each commit counts once as a change, lines
// are summed over every file change, and authors and paths are kept distinct.
struct Churn {
  std::string key;
  std::int64_t changes = 0;
  std::int64_t lines_added = 0;
  std::int64_t lines_deleted = 0;
  std::set<std::string> authors;
  std::set<std::string> files;
  // Compared by address, not text, so this holds only while the history whose commits own these
  // hashes is alive.
  const std::string* last_commit = nullptr;  // counts a commit once per key
};

// Most changes first, then most lines changed. `key_of` names a path's key,
// or none to leave the path out.
template <class KeyOf>
std::vector<Churn> rank_churn(const git::History& history, const std::vector<std::vector<std::string>>& names,
                              KeyOf key_of) {
  std::unordered_map<std::string, Churn> by_key;
  for (std::size_t c = 0; c < history.commits.size(); ++c) {
    const auto& commit = *history.commits[c];
    for (std::size_t f = 0; f < commit.files.size(); ++f) {
      // names must match history.commits and each commit's files one for one; the name, not the
      // commit's own path, becomes the key.
      const std::string& path = names[c][f];
      const std::string* key = key_of(path);
      if (key == nullptr) continue;
      auto& churn = by_key[*key];
      churn.key = *key;
      // Files of one commit are visited together, so checking only the last counted commit
      // suffices. A commit touching a.cpp and b.cpp of component core adds one change and two
      // files.
      if (churn.last_commit != &commit.hash) {
        churn.changes += 1;
        churn.last_commit = &commit.hash;
      }
      churn.lines_added += commit.files[f].added;
      churn.lines_deleted += commit.files[f].deleted;
      churn.authors.insert(commit.author);
      churn.files.insert(path);
    }
  }
  std::vector<Churn> ranked;
  ranked.reserve(by_key.size());
  for (auto& [key, churn] : by_key) ranked.push_back(std::move(churn));
  // Ties on changes and lines fall back to the key, so the order does not depend on the hash map's
  // iteration order.
  std::sort(ranked.begin(), ranked.end(), [](const Churn& a, const Churn& b) {
    if (a.changes != b.changes) return a.changes > b.changes;
    const auto lines_a = a.lines_added + a.lines_deleted;
    const auto lines_b = b.lines_added + b.lines_deleted;
    if (lines_a != lines_b) return lines_a > lines_b;
    return a.key < b.key;
  });
  return ranked;
}

}  // namespace

Json handle_get_hotspots(storage::Repository& repository, const std::filesystem::path& repo_root,
                         const std::string& since, const std::optional<std::string>& branch,
                         const std::string& group_by, std::int64_t limit, std::int64_t offset) {
  // This echo of the request is the base of every answer shape: error, empty page or result.
  const Json empty{{"since", since},
                   {"branch", branch ? Json(*branch) : Json(nullptr)},
                   {"group_by", group_by},
                   {"hotspots", Json::array()}};
  const auto window = history::read_window(repo_root, since, branch, empty, offset);
  // An error, or the empty page of a repository without commits, is returned as read_window built
  // it.
  if (window.answer) return *window.answer;
  const auto names = git::latest_paths(*window.history);

  const bool by_component = group_by == "component";
  std::vector<Churn> ranked;
  if (by_component) {
    std::set<std::string> touched;
    // Each distinct path is collected once, so components are looked up in a single batch.
    for (const auto& list : names) touched.insert(list.begin(), list.end());
    // A file in no indexed component is left out.
    const auto component_of =
        repository.get_component_names_of_paths(std::vector<std::string>(touched.begin(), touched.end()));
    ranked = rank_churn(*window.history, names, [&](const std::string& path) -> const std::string* {
      const auto it = component_of.find(path);
      return it == component_of.end() ? nullptr : &it->second;
    });
  } else {
    // Each path is its own key; the pointer into names stays valid for the whole ranking.
    ranked = rank_churn(*window.history, names, [](const std::string& path) { return &path; });
  }
  // The page is cut after the full ranking, and the total is the number of ranked keys.
  const auto page = history::page_of(ranked, limit, offset);
  Json hotspots = Json::array();
  for (const auto& c : page) {
    Json entry;
    if (by_component) {
      entry["component"] = c.key;
      entry["changes"] = c.changes;
      // Only component mode reports files_changed, since a path key always covers a single file.
      entry["files_changed"] = static_cast<std::int64_t>(c.files.size());
    } else {
      entry["path"] = c.key;
      entry["changes"] = c.changes;
    }
    entry["authors"] = static_cast<std::int64_t>(c.authors.size());
    entry["lines_added"] = c.lines_added;
    entry["lines_deleted"] = c.lines_deleted;
    hotspots.push_back(std::move(entry));
  }
  return history::period_answer(empty, "hotspots", std::move(hotspots), static_cast<std::int64_t>(ranked.size()),
                                offset, repo_root, window, since);
}

}  // namespace quarno::tools
