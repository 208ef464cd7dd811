// Tests to run for a change set, best first: the changed tests themselves,
// then the tests tied to a changed file by the evidence of
// storage/test_evidence.h (named for it, using its symbols, importing them),
// and, when asked, the tests that reach a changed file through other files.

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_set>

#include "quarno/files/request_path.h"
#include "quarno/storage/database.h"
#include "quarno/storage/repository.h"
#include "quarno/storage/test_evidence.h"
#include "quarno/storage/test_paths.h"
#include "quarno/tools/change_naming.h"
#include "quarno/tools/composite_changes.h"
#include "quarno/tools/composite_handlers.h"
#include "quarno/tools/composite_support.h"

namespace quarno::tools {

namespace {

constexpr double kChangedTest = 1.0;
// A test named for what the changed lines name rises above tests its links
// tie as closely (a band of the link scores), not above one named for a
// changed file that it does not also match.
constexpr double kNamedByChange = 0.1;
constexpr double kMaxEvidenceScore = 0.99;
// A reason names this many symbols, and counts the rest.
constexpr std::size_t kNamesInReason = 5;

// Each name once: two methods of one name read as one.
std::string name_list(const std::vector<storage::LinkedSymbol>& symbols) {
  std::vector<std::string> names;
  for (const auto& s : symbols) {
    if (std::find(names.begin(), names.end(), s.name) == names.end()) names.push_back(s.name);
  }
  std::string list;
  for (std::size_t i = 0; i < names.size() && i < kNamesInReason; ++i) list += (i == 0 ? "" : ", ") + names[i];
  if (names.size() > kNamesInReason) list += " and " + std::to_string(names.size() - kNamesInReason) + " more";
  return list;
}

struct Recommendation {
  double score = 0.0;
  std::vector<std::string> reasons;
  std::set<std::string> covers;
};

// The evidence told as reasons: each changed file once, its strongest
// ties first.
Recommendation recommendation(const storage::TestEvidence& evidence,
                              const std::vector<storage::TestTarget>& targets) {
  Recommendation r;
  r.score = storage::evidence_score(evidence);
  for (const auto& tie : evidence.direct) {
    const std::string& changed = targets[tie.target].path;
    r.covers.insert(changed);
    if (tie.named) r.reasons.push_back("named after " + changed);
    if (!tie.used.empty()) r.reasons.push_back("uses " + name_list(tie.used) + " from " + changed);
    if (!tie.imported.empty()) r.reasons.push_back("imports " + name_list(tie.imported) + " from " + changed);
    if (!tie.called_by_name.empty()) {
      r.reasons.push_back("calls " + name_list(tie.called_by_name) + " of " + changed + " by name");
    }
  }
  for (const auto& [target, distance] : evidence.reached) {
    const std::string& changed = targets[target].path;
    r.covers.insert(changed);
    r.reasons.push_back("depends on " + changed + " through other files");
  }
  return r;
}

// The tests named for words that one changed code line of the sources
// writes together (test/retry.ts for a line reading `enforceRetryRules`).
void add_named_by_change(const std::filesystem::path& repo_root, const std::string& base,
                         const std::vector<storage::TestTarget>& targets,
                         std::map<std::string, Recommendation>& tests) {
  std::vector<std::string> sources;
  for (const auto& target : targets) {
    if (target.file_id != 0 && !storage::is_test_path(target.path)) sources.push_back(target.path);
  }
  if (tests.empty()) return;
  const auto lines = changed_line_stems(repo_root, base, sources);
  if (lines.empty()) return;
  for (auto& [path, r] : tests) {
    if (r.score >= kChangedTest || !names_all(lines, test_name_stems(path))) continue;
    r.score = std::min(kMaxEvidenceScore, r.score + kNamedByChange);
    r.reasons.push_back("named for what the changed lines name");
  }
}

}  // namespace

Json handle_get_recommended_tests(storage::Repository& repository,
                                  const std::filesystem::path& repo_root,
                                  const std::optional<std::vector<std::string>>& changed_files,
                                  const std::optional<std::string>& base_branch,
                                  bool include_transitive, std::int64_t limit) {
  const std::filesystem::path store_path = repository.db_path();
  std::vector<std::string> changed;
  std::set<std::string> deleted;
  // The working tree's changed lines are read against this commit.
  std::string base = "HEAD";
  if (changed_files) {
    // First mention kept, in request order; a set keeps this linear.
    std::unordered_set<std::string> seen;
    for (const auto& path : *changed_files) {
      std::string p = quarno::files::request_path(path, repo_root);
      if (p.empty() || is_store_file(p, repo_root, store_path)) continue;
      if (seen.insert(p).second) changed.push_back(std::move(p));
    }
  } else {
    const ChangeSet set = collect_changes(repo_root, base_branch, std::nullopt, store_path);
    if (set.error) {
      Json out = Json::object();
      out["error"] = *set.error;
      out["tests"] = Json::array();
      out["total_count"] = 0;
      out["changed_files"] = Json::array();
      return out;
    }
    base = set.base_commit;
    for (const auto& file : set.files) {
      changed.push_back(file.path);
      if (file.status == "deleted") deleted.insert(file.path);
    }
  }

  storage::Database& db = repository.db();
  std::map<std::string, Recommendation> tests;
  std::vector<std::string> not_indexed;
  std::vector<storage::TestTarget> targets;
  std::set<std::int64_t> targeted;
  std::vector<std::int64_t> changed_tests;
  std::vector<std::string> changed_test_paths;
  for (const auto& path : changed) {
    const auto file = repository.get_file_by_path(path);
    // A deleted test has nothing left to run.
    if (deleted.count(path) && storage::is_test_path(path)) continue;
    if (!file || !file->id()) {
      // Gone or never indexed: a test named like one still runs, and only
      // the tests named for a source can be found.
      if (storage::named_like_test(path)) {
        tests[path] = {kChangedTest, {"changed test"}, {path}};
      } else {
        not_indexed.push_back(path);
        targets.push_back({0, path});
      }
      continue;
    }
    if (storage::is_test_path(path)) {
      changed_tests.push_back(*file->id());
      changed_test_paths.push_back(path);
    } else if (targeted.insert(*file->id()).second) {
      targets.push_back({*file->id(), path});
    }
  }
  // A changed test runs first; a changed helper, fixture or conftest.py is
  // run through the tests that use it.
  const auto runnable = storage::runnable_tests(db, changed_tests);
  for (std::size_t i = 0; i < changed_tests.size(); ++i) {
    const std::string& path = changed_test_paths[i];
    if (runnable.count(changed_tests[i])) {
      tests[path] = {kChangedTest, {"changed test"}, {path}};
    } else if (targeted.insert(changed_tests[i]).second) {
      targets.push_back({changed_tests[i], path});
    }
  }

  for (const auto& [path, evidence] : storage::find_test_evidence(db, targets, include_transitive)) {
    if (!tests.count(path)) tests[path] = recommendation(evidence, targets);
  }
  add_named_by_change(repo_root, base, targets, tests);

  struct Ranked {
    std::string path;
    double score;
    const Recommendation* r;
  };
  std::vector<Ranked> ranked;
  for (const auto& [path, r] : tests) ranked.push_back({path, r.score, &r});
  // Only the answer's page is put in order: a long tail costs no sorting.
  const auto shown =
      std::min<std::size_t>(ranked.size(), static_cast<std::size_t>(std::max<std::int64_t>(limit, 0)));
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(shown), ranked.end(),
                    [](const Ranked& a, const Ranked& b) {
                      return a.score != b.score ? a.score > b.score : a.path < b.path;
                    });

  Json list = Json::array();
  for (std::size_t i = 0; i < shown; ++i) {
    const auto& t = ranked[i];
    Json entry = Json::object();
    entry["path"] = t.path;
    // Two decimals are all a ranking needs, and keep the text stable.
    entry["score"] = static_cast<double>(static_cast<std::int64_t>(t.score * 100 + 0.5)) / 100;
    entry["reasons"] = t.r->reasons;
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

}  // namespace quarno::tools
