// Tests to run for a change set: the changed tests themselves, the tests that
// import a changed file or are named after it, and, when asked, the tests
// that reach a changed file through the files importing it.

#include <algorithm>
#include <map>
#include <set>

#include "quarno/host/composite_changes.h"
#include "quarno/host/composite_handlers.h"
#include "quarno/host/composite_support.h"
#include "quarno/storage/repository.h"
#include "quarno/storage/test_paths.h"

namespace quarno::host {

namespace {

// How strongly each kind of link ties a test to a change; a test covering
// several changed files gains a little for each further one.
constexpr double kChangedTest = 1.0;
constexpr double kDirect = 0.9;
constexpr double kNamed = 0.8;
constexpr double kTransitive = 0.5;
constexpr double kPerExtraFile = 0.02;

// score is the strongest link seen for the test, not a sum. reasons keeps first-seen order without
// repeats. covers is the set of changed files linked to the test, and its size drives the bonus.
struct Recommendation {
  double score = 0.0;
  std::vector<std::string> reasons;
  std::set<std::string> covers;
};

void recommend(std::map<std::string, Recommendation>& tests, const std::string& test,
               const std::string& changed, double score, std::string reason) {
  // operator[] creates the entry on first use. Keeping the max means a test that is both imported
  // (0.9) and reached transitively (0.5) stays at 0.9, while the changed file still joins covers.
  auto& r = tests[test];
  r.score = std::max(r.score, score);
  if (std::find(r.reasons.begin(), r.reasons.end(), reason) == r.reasons.end()) {
    r.reasons.push_back(std::move(reason));
  }
  r.covers.insert(changed);
}

// Joins the symbols' "name" fields with ", ". A symbol without a name adds an empty text, so
// [{name:a},{}] gives "a, ".
std::string imported_names(const Json& imported) {
  std::string names;
  for (const auto& symbol : imported) {
    if (!names.empty()) names += ", ";
    names += symbol.value("name", std::string());
  }
  return names;
}

}  // namespace

Json handle_get_recommended_tests(storage::Repository& repository,
                                  const std::filesystem::path& repo_root,
                                  const std::optional<std::vector<std::string>>& changed_files,
                                  const std::optional<std::string>& base_branch,
                                  bool include_transitive, std::int64_t limit) {
  // An explicit list keeps its first-seen order with repeats dropped, and drops paths index_path
  // maps to empty. deleted is filled only from a collected change set, so explicit lists never
  // mark deletions.
  std::vector<std::string> changed;
  std::set<std::string> deleted;
  if (changed_files) {
    for (const auto& path : *changed_files) {
      std::string p = composite::index_path(path, repo_root);
      if (!p.empty() && std::find(changed.begin(), changed.end(), p) == changed.end()) {
        changed.push_back(std::move(p));
      }
    }
  } else {
    const ChangeSet set = collect_changes(repo_root, base_branch, std::nullopt, repository.db_path());
    // Failing to collect changes answers empty lists with the error, and this shape has no
    // "truncated" key.
    if (set.error) {
      Json out = Json::object();
      out["error"] = *set.error;
      out["tests"] = Json::array();
      out["total_count"] = 0;
      out["changed_files"] = Json::array();
      return out;
    }
    for (const auto& file : set.files) {
      changed.push_back(file.path);
      if (file.status == "deleted") deleted.insert(file.path);
    }
  }

  std::map<std::string, Recommendation> tests;
  std::vector<std::string> not_indexed;
  for (const auto& path : changed) {
    if (storage::is_test_path(path)) {
      // A deleted test has nothing left to run.
      if (!deleted.count(path)) recommend(tests, path, path, kChangedTest, "changed test");
      continue;
    }
    if (!repository.get_file_by_path(path)) {
      // Gone or never indexed: tests can still be named after it.
      not_indexed.push_back(path);
      for (const auto& test : storage::tests_named_after(repository.db(), {path})) {
        recommend(tests, test, path, kNamed, "named after " + path);
      }
      continue;
    }
    // Directly linked tests only. One with no imported symbols is linked by name alone, so it
    // scores 0.8 rather than 0.9.
    const Json direct = repository.get_tests_for(path, false);
    std::set<std::string> direct_paths;
    for (const auto& test : direct.at("tests")) {
      const std::string test_path = test.at("path").get<std::string>();
      direct_paths.insert(test_path);
      const Json& imported = test.at("imported_symbols");
      if (imported.empty()) {
        recommend(tests, test_path, path, kNamed, "named after " + path);
      } else {
        recommend(tests, test_path, path, kDirect,
                  "imports " + imported_names(imported) + " from " + path);
      }
    }
    if (!include_transitive) continue;
    const Json reachable = repository.get_tests_for(path, true);
    for (const auto& test : reachable.at("tests")) {
      const std::string test_path = test.at("path").get<std::string>();
      // Skipping tests already found directly for this same path keeps them from gaining a weaker
      // transitive reason. A test direct for another changed file can still gain one here.
      if (direct_paths.count(test_path)) continue;
      recommend(tests, test_path, path, kTransitive, "depends on " + path + " through other files");
    }
  }

  struct Ranked {
    std::string path;
    double score;
    const Recommendation* r;
  };
  std::vector<Ranked> ranked;
  for (const auto& [path, r] : tests) {
    // covers holds at least the file recommend was called with, so size()-1 cannot wrap. Example:
    // 0.9 covering 3 files gives 0.9 + 2 × 0.02 = 0.94, and a changed test stays capped at 1.0.
    const double bonus = kPerExtraFile * static_cast<double>(r.covers.size() - 1);
    ranked.push_back({path, std::min(1.0, r.score + bonus), &r});
  }
  // The map iterates in path order and the sort is stable, so equal scores stay ordered by path.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Ranked& a, const Ranked& b) { return a.score > b.score; });

  Json list = Json::array();
  // A limit of zero or less yields an empty list, while total_count still counts every test and
  // truncated reports true.
  for (std::size_t i = 0; i < ranked.size() && static_cast<std::int64_t>(i) < limit; ++i) {
    const auto& t = ranked[i];
    Json entry = Json::object();
    entry["path"] = t.path;
    // Two decimals are all a ranking needs, and keep the text stable.
    entry["score"] = static_cast<double>(static_cast<std::int64_t>(t.score * 100 + 0.5)) / 100;
    entry["reasons"] = t.r->reasons;
    // covers is a std::set, so the listed files come out sorted.
    entry["covers"] = std::vector<std::string>(t.r->covers.begin(), t.r->covers.end());
    list.push_back(std::move(entry));
  }
  Json out = Json::object();
  const auto total = static_cast<std::int64_t>(ranked.size());
  out["tests"] = std::move(list);
  out["total_count"] = total;
  out["changed_files"] = changed;
  out["truncated"] = total > limit;
  if (!not_indexed.empty()) out["skipped_files"] = not_indexed;
  return out;
}

}  // namespace quarno::host
