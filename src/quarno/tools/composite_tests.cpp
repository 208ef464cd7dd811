// Tests to run for a change set: the changed tests themselves, the tests that
// import a changed file or are named after it, and, when asked, the tests
// that reach a changed file through the files importing it.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "quarno/files/request_path.h"
#include "quarno/storage/database.h"
#include "quarno/storage/repository.h"
#include "quarno/storage/test_paths.h"
#include "quarno/tools/composite_changes.h"
#include "quarno/tools/composite_handlers.h"
#include "quarno/tools/composite_support.h"

namespace quarno::tools {

namespace {

// How strongly each kind of link ties a test to a change; a test covering
// several changed files gains a little for each further one.
constexpr double kChangedTest = 1.0;
constexpr double kDirect = 0.9;
constexpr double kNamed = 0.8;
constexpr double kTransitive = 0.5;
constexpr double kPerExtraFile = 0.02;

// Changed files by their numbers, which follow the paths' order. A large
// change reaches a file along thousands of import links, and the walk unites
// the changed files of each: as bits, that costs a few words a link.
class ChangedSet {
 public:
  // False when `i` was in already.
  bool insert(std::size_t i) {
    if (words_.size() <= i / 64) words_.resize(i / 64 + 1);
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    const bool fresh = (words_[i / 64] & bit) == 0;
    words_[i / 64] |= bit;
    return fresh;
  }
  void unite(const ChangedSet& other) {
    if (words_.size() < other.words_.size()) words_.resize(other.words_.size());
    for (std::size_t w = 0; w < other.words_.size(); ++w) words_[w] |= other.words_[w];
  }
  // Calls f(i) for each number in, in growing order.
  template <class F>
  void for_each(const F& f) const {
    for (std::size_t w = 0; w < words_.size(); ++w) {
      for (std::uint64_t bits = words_[w]; bits != 0; bits &= bits - 1) {
        f(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
      }
    }
  }

 private:
  std::vector<std::uint64_t> words_;
};

struct Recommendation {
  double score = 0.0;
  std::vector<std::string> reasons;
  std::set<std::string> covers;
  // Changed files it already reaches through other files.
  ChangedSet reached_from;
};

void add(Recommendation& r, const std::string& changed, double score, std::string reason, bool fresh_reason) {
  r.score = std::max(r.score, score);
  if (fresh_reason || std::find(r.reasons.begin(), r.reasons.end(), reason) == r.reasons.end()) {
    r.reasons.push_back(std::move(reason));
  }
  r.covers.insert(changed);
}

void recommend(std::map<std::string, Recommendation>& tests, const std::string& test,
               const std::string& changed, double score, std::string reason) {
  add(tests[test], changed, score, std::move(reason), false);
}

// The reason names the changed file, and each changed file is told once per
// test, so it is never there already.
void recommend_transitive(std::map<std::string, Recommendation>& tests, const std::string& test,
                          const std::vector<std::string>& numbered, std::size_t changed) {
  auto& r = tests[test];
  if (!r.reached_from.insert(changed)) return;
  add(r, numbered[changed], kTransitive, "depends on " + numbered[changed] + " through other files", true);
}

// The test files of the index by the subject they are named after
// ((stem, extension) -> paths), read in one pass.
std::map<std::pair<std::string, std::string>, std::vector<std::string>> tests_by_subject(
    storage::Database& db) {
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> tests;
  storage::Statement st = db.prepare("SELECT path FROM files WHERE " + storage::test_path_sql("path"));
  while (st.step()) {
    std::string path = st.text(0);
    tests[{storage::test_subject(path), storage::path_extension(path)}].push_back(std::move(path));
  }
  return tests;
}

struct Import {
  std::int64_t importer_id;
  std::string importer_path;
  std::int64_t imported_file_id;
  std::string name;  // the imported symbol
};

// Imports from other files into the symbols of the given files; one statement.
std::vector<Import> imports_into(storage::Database& db, const std::vector<std::int64_t>& file_ids) {
  std::vector<Import> imports;
  storage::Statement st = db.prepare(
      "SELECT sf.id, sf.path, t.file_id, t.name FROM symbols t "
      "JOIN edges e ON e.target_id = t.id AND e.kind = 'import' "
      "JOIN symbols src ON src.id = e.source_id JOIN files sf ON sf.id = src.file_id "
      "WHERE t.file_id IN (SELECT value FROM json_each(?1)) AND src.file_id <> t.file_id "
      "GROUP BY sf.id, t.id ORDER BY sf.path, MIN(src.start_line), t.name");
  st.bind(1, Json(file_ids).dump());
  while (st.step()) imports.push_back({st.int64(0), st.text(1), st.int64(2), st.text(3)});
  return imports;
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
    for (const auto& file : set.files) {
      changed.push_back(file.path);
      if (file.status == "deleted") deleted.insert(file.path);
    }
  }

  storage::Database& db = repository.db();
  const auto named_tests = tests_by_subject(db);
  const auto tests_named_after = [&](const std::string& path) -> const std::vector<std::string>& {
    static const std::vector<std::string> none;
    const auto it = named_tests.find({storage::path_stem(path), storage::path_extension(path)});
    return it == named_tests.end() ? none : it->second;
  };

  std::map<std::string, Recommendation> tests;
  std::vector<std::string> not_indexed;
  std::vector<std::string> numbered(changed.begin(), changed.end());
  std::sort(numbered.begin(), numbered.end());
  numbered.erase(std::unique(numbered.begin(), numbered.end()), numbered.end());
  const auto number = [&](const std::string& path) {
    return static_cast<std::size_t>(std::lower_bound(numbered.begin(), numbered.end(), path) - numbered.begin());
  };
  // The walk over importers starts at every changed source file at once;
  // each file reached remembers which changed files lead to it.
  std::map<std::int64_t, ChangedSet> origins;  // file id -> changed files
  std::vector<std::int64_t> frontier;
  for (const auto& path : changed) {
    if (storage::is_test_path(path)) {
      // A deleted test has nothing left to run.
      if (!deleted.count(path)) recommend(tests, path, path, kChangedTest, "changed test");
      continue;
    }
    for (const auto& test : tests_named_after(path)) {
      if (test != path) recommend(tests, test, path, kNamed, "named after " + path);
    }
    const auto file = repository.get_file_by_path(path);
    if (!file || !file->id()) {
      // Gone or never indexed: only tests named after it can be found.
      not_indexed.push_back(path);
      continue;
    }
    if (origins.try_emplace(*file->id()).second) frontier.push_back(*file->id());
    origins[*file->id()].insert(number(path));
  }

  // What a file's path says of it, worked out once for its many links.
  struct Importer {
    bool is_test;
    const std::vector<std::string>* named_tests;
  };
  std::unordered_map<std::int64_t, Importer> importers;
  for (bool direct = true; !frontier.empty(); direct = false) {
    std::map<std::int64_t, ChangedSet> reached;  // importers first seen at this level
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> imported;  // (test, changed) -> names
    for (const auto& link : imports_into(db, frontier)) {
      const auto& from = origins.at(link.imported_file_id);
      auto [known, fresh] = importers.try_emplace(link.importer_id);
      if (fresh) {
        known->second = {storage::is_test_path(link.importer_path), &tests_named_after(link.importer_path)};
      }
      const Importer& importer = known->second;
      if (importer.is_test) {
        from.for_each([&](std::size_t changed_file) {
          if (direct) {
            auto& names = imported[{link.importer_path, numbered[changed_file]}];
            if (std::find(names.begin(), names.end(), link.name) == names.end()) names.push_back(link.name);
          } else {
            recommend_transitive(tests, link.importer_path, numbered, changed_file);
          }
        });
      } else if (include_transitive && !origins.count(link.importer_id)) {
        reached[link.importer_id].unite(from);
        // Tests named after a file in between cover the change as well.
        for (const auto& test : *importer.named_tests) {
          from.for_each([&](std::size_t changed_file) { recommend_transitive(tests, test, numbered, changed_file); });
        }
      }
    }
    for (const auto& [key, names] : imported) {
      std::string list;
      for (const auto& name : names) list += (list.empty() ? "" : ", ") + name;
      recommend(tests, key.first, key.second, kDirect, "imports " + list + " from " + key.second);
    }
    if (!include_transitive) break;
    frontier.clear();
    for (auto& [id, from] : reached) {
      frontier.push_back(id);
      origins[id] = std::move(from);
    }
  }

  struct Ranked {
    std::string path;
    double score;
    const Recommendation* r;
  };
  std::vector<Ranked> ranked;
  for (const auto& [path, r] : tests) {
    const double bonus = kPerExtraFile * static_cast<double>(r.covers.size() - 1);
    ranked.push_back({path, std::min(1.0, r.score + bonus), &r});
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Ranked& a, const Ranked& b) { return a.score > b.score; });

  Json list = Json::array();
  for (std::size_t i = 0; i < ranked.size() && static_cast<std::int64_t>(i) < limit; ++i) {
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
