#include "quarno/storage/test_evidence.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <set>
#include <unordered_map>

#include "quarno/common/bounded_cache.h"
#include "quarno/common/json_text.h"
#include "quarno/storage/database.h"
#include "quarno/storage/symbol_files.h"
#include "quarno/storage/test_paths.h"

namespace quarno::storage {

namespace {

// Targets by their numbers. A large change reaches a file along thousands of
// links, and the walk unites the targets of each: as bits, that costs a few
// words a link.
class TargetSet {
 public:
  // False when `i` was in already.
  bool insert(std::size_t i) {
    if (words_.size() <= i / 64) words_.resize(i / 64 + 1);
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    const bool fresh = (words_[i / 64] & bit) == 0;
    words_[i / 64] |= bit;
    return fresh;
  }
  bool contains(std::size_t i) const {
    return i / 64 < words_.size() && (words_[i / 64] & (std::uint64_t{1} << (i % 64))) != 0;
  }
  void unite(const TargetSet& other) {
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

std::string_view folder_of(std::string_view path) {
  const auto cut = path.find_last_of('/');
  return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
}

// Folder names the two paths' folders end with alike: tests/puzzle/ and
// src/poetry/puzzle/ share one, src/test/java/org/x/ and src/main/java/org/x/
// share two.
int mirrored_folders(std::string_view a, std::string_view b) {
  a = folder_of(a);
  b = folder_of(b);
  int shared = 0;
  while (!a.empty() && !b.empty()) {
    const auto ca = a.find_last_of('/');
    const auto cb = b.find_last_of('/');
    const std::string_view la = ca == std::string_view::npos ? a : a.substr(ca + 1);
    const std::string_view lb = cb == std::string_view::npos ? b : b.substr(cb + 1);
    if (la != lb) break;
    ++shared;
    a = ca == std::string_view::npos ? std::string_view() : a.substr(0, ca);
    b = cb == std::string_view::npos ? std::string_view() : b.substr(0, cb);
  }
  return shared;
}

bool is_package_entry(std::string_view path) {
  const std::string stem = path_stem(path);
  return stem == "__init__" || stem == "index" || stem == "mod";
}

bool is_conftest(std::string_view path) { return path == "conftest.py" || path.ends_with("/conftest.py"); }

// Links of other files' symbols into the given files' symbols: one row per
// linking file, linked symbol and whether the link is an import.
struct Link {
  std::int64_t file_id;  // the linking file
  std::string path;
  std::int64_t target_file;
  std::string fqn;
  std::string name;
  bool import;
  std::int64_t line;
};

std::vector<Link> links_into(Database& db, const std::vector<std::int64_t>& file_ids) {
  std::vector<Link> links;
  Statement st = db.prepare(
      "SELECT sf.id, sf.path, t.file_id, t.fqn, t.name, e.kind = 'import', MIN(COALESCE(e.line, src.start_line)) "
      "FROM symbols t JOIN edges e ON e.target_id = t.id "
      "JOIN symbols src ON src.id = e.source_id JOIN files sf ON sf.id = src.file_id "
      "WHERE t.file_id IN (SELECT value FROM json_each(?1)) AND src.file_id <> t.file_id "
      "GROUP BY sf.id, t.id, e.kind = 'import'");
  st.bind(1, Json(file_ids).dump());
  while (st.step()) {
    links.push_back({st.int64(0), st.text(1), st.int64(2), st.text(3), st.text(4), st.int64(5) != 0, st.int64(6)});
  }
  return links;
}

// Which files link to each file, by links of any kind between their
// symbols, with every file's path: read once per state of the index, as the
// walk to the tests that reach a change visits most of a repository, and
// its links stay the same until the index changes.
struct FileLinks {
  std::unordered_map<std::int64_t, std::vector<std::int64_t>> linking;
  std::unordered_map<std::int64_t, std::string> paths;
};

constexpr std::size_t kKeptFileLinks = 4;

std::shared_ptr<const FileLinks> file_links(Database& db) {
  static BoundedCache<std::shared_ptr<const FileLinks>> cache(kKeptFileLinks);
  const std::string key = db.change_stamp();
  if (const auto known = cache.get(key)) return *known;
  auto links = std::make_shared<FileLinks>();
  {
    Statement st = db.prepare("SELECT id, path FROM files");
    while (st.step()) links->paths.emplace(st.int64(0), st.text(1));
  }
  // Edges are read bare and joined here: joining each edge to both of its
  // symbols' rows in SQL costs a lookup per end.
  const SymbolFiles file_of(db);
  {
    Statement st = db.prepare("SELECT source_id, target_id FROM edges");
    while (st.step()) {
      const std::int64_t from = file_of(st.int64(0));
      const std::int64_t to = file_of(st.int64(1));
      if (from == 0 || to == 0 || from == to) continue;
      links->linking[to].push_back(from);
    }
  }
  for (auto& [file, from] : links->linking) {
    std::sort(from.begin(), from.end());
    from.erase(std::unique(from.begin(), from.end()), from.end());
  }
  std::shared_ptr<const FileLinks> done = std::move(links);
  cache.put(key, done);
  return done;
}

void add_symbol(std::vector<LinkedSymbol>& symbols, const std::string& fqn, const std::string& name,
                std::int64_t line, int owners = 1) {
  for (auto& s : symbols) {
    if (s.fqn == fqn) {
      s.line = std::min(s.line, line);
      return;
    }
  }
  symbols.push_back({fqn, name, line, owners});
}

bool holds(const std::vector<LinkedSymbol>& symbols, const std::string& fqn) {
  return std::any_of(symbols.begin(), symbols.end(), [&](const LinkedSymbol& s) { return s.fqn == fqn; });
}

// The runnable tests of the tree, and the tests named for each subject
// ((stem, extension) -> tests): read once per state of the index, as every
// question looks among all tests for those named for a file, and a small
// answer should not pay for reading them all again.
struct TestCatalog {
  std::unordered_set<std::int64_t> runnable;
  std::map<std::pair<std::string, std::string>, std::vector<std::pair<std::int64_t, std::string>>> by_subject;

  bool holds(std::int64_t id) const { return runnable.count(id) != 0; }
  const std::vector<std::pair<std::int64_t, std::string>>& named_for(const std::string& path) const {
    static const std::vector<std::pair<std::int64_t, std::string>> none;
    const auto it = by_subject.find({path_stem(path), path_extension(path)});
    return it == by_subject.end() ? none : it->second;
  }
};

constexpr std::size_t kKeptCatalogs = 4;

std::shared_ptr<const TestCatalog> test_catalog(Database& db) {
  static BoundedCache<std::shared_ptr<const TestCatalog>> cache(kKeptCatalogs);
  const std::string key = db.change_stamp();
  if (const auto known = cache.get(key)) return *known;
  auto catalog = std::make_shared<TestCatalog>();
  std::vector<std::pair<std::int64_t, std::string>> all;
  {
    Statement st = db.prepare("SELECT id, path FROM files WHERE " + test_path_sql("path"));
    while (st.step()) all.emplace_back(st.int64(0), st.text(1));
  }
  std::vector<std::int64_t> ids;
  for (const auto& [id, path] : all) ids.push_back(id);
  catalog->runnable = runnable_tests(db, ids);
  for (auto& [id, path] : all) {
    if (catalog->holds(id)) catalog->by_subject[{test_subject(path), path_extension(path)}].emplace_back(id, path);
  }
  std::shared_ptr<const TestCatalog> done = std::move(catalog);
  cache.put(key, done);
  return done;
}

// The runnable tests under a folder ("" the whole tree).
std::vector<std::int64_t> tests_under(Database& db, const TestCatalog& tests, std::string_view folder) {
  std::vector<std::int64_t> runnable;
  Statement st = db.prepare("SELECT id FROM files WHERE path GLOB ?1 AND " + test_path_sql("path"));
  st.bind(1, folder.empty() ? std::string("*") : escape_glob(folder) + "/*");
  while (st.step()) {
    if (tests.holds(st.int64(0))) runnable.push_back(st.int64(0));
  }
  return runnable;
}

}  // namespace

std::unordered_set<std::int64_t> runnable_tests(Database& db, const std::vector<std::int64_t>& file_ids) {
  std::unordered_set<std::int64_t> runnable;
  if (file_ids.empty()) return runnable;
  // The rest need a look inside.
  std::vector<std::int64_t> inside;
  {
    Statement st = db.prepare("SELECT id, path FROM files WHERE id IN (SELECT value FROM json_each(?1))");
    st.bind(1, Json(file_ids).dump());
    while (st.step()) {
      const std::string path = st.text(1);
      if (!is_test_path(path) || is_conftest(path)) continue;
      if (named_like_test(path)) {
        runnable.insert(st.int64(0));
      } else if (path_extension(path) == ".rs" && path_stem(path) != "mod") {
        // Cargo runs every file of a tests folder as an integration test.
        runnable.insert(st.int64(0));
      } else {
        inside.push_back(st.int64(0));
      }
    }
  }
  {
    // An abstract test class runs only through the classes extending it.
    // "+kind" here and below keeps SQLite on the file index: by kind, it
    // would read every class of the tree for a few files.
    Statement st = db.prepare(
        "SELECT f.id, f.path, s.name FROM files f JOIN symbols s ON s.file_id = f.id "
        "WHERE f.id IN (SELECT value FROM json_each(?1)) AND +s.kind = 'class' "
        "AND s.signature GLOB '*abstract class *'");
    st.bind(1, Json(std::vector<std::int64_t>(runnable.begin(), runnable.end())).dump());
    while (st.step()) {
      if (st.text(2) == path_stem(st.text(1))) runnable.erase(st.int64(0));
    }
  }
  if (inside.empty()) return runnable;
  Statement st = db.prepare(
      "SELECT f.value FROM json_each(?1) f WHERE "
      "EXISTS (SELECT 1 FROM symbols s WHERE s.file_id = f.value AND s.kind IN ('function', 'method') "
      "AND s.name GLOB 'test*') "
      "OR EXISTS (SELECT 1 FROM pending_references p WHERE p.file_id = f.value AND "
      "((p.kind IN ('call', 'reference') AND p.target_name IN ('test', 'it', 'describe', 'suite', 'specify')) "
      "OR (p.kind = 'import' AND p.target_name IN ('Test', 'expectTypeOf', 'expectType', 'assertType')))) "
      "OR EXISTS (SELECT 1 FROM symbols s JOIN edges e ON e.source_id = s.id JOIN symbols t ON t.id = e.target_id "
      "WHERE s.file_id = f.value AND e.kind = 'call' AND t.name IN ('test', 'it', 'describe', 'suite', 'specify'))");
  st.bind(1, Json(inside).dump());
  while (st.step()) runnable.insert(st.int64(0));
  return runnable;
}

std::vector<NameUse> tests_calling_names(Database& db, const std::vector<std::string>& names) {
  std::vector<NameUse> uses;
  if (names.empty()) return uses;
  Statement st = db.prepare(
      "WITH named(name, owners) AS (SELECT DISTINCT n.value, "
      "(SELECT COUNT(*) FROM (SELECT 1 FROM symbols o WHERE o.name = n.value LIMIT ?2)) "
      "FROM json_each(?1) n WHERE length(n.value) >= 3), "
      "telling(name, owners) AS (SELECT name, owners FROM named WHERE owners < ?2) "
      "SELECT p.file_id, f.path, p.target_name, MIN(p.line), telling.owners FROM telling "
      "JOIN pending_references p ON p.target_name = telling.name AND p.kind IN ('call', 'reference') "
      "JOIN files f ON f.id = p.file_id WHERE " +
      test_path_sql("f.path") + " GROUP BY p.file_id, p.target_name");
  st.bind(1, Json(names).dump());
  st.bind(2, static_cast<std::int64_t>(kMaxNameOwners + 1));
  while (st.step()) {
    uses.push_back({st.int64(0), st.text(1), st.text(2), st.int64(3), static_cast<int>(st.int64(4))});
  }
  return uses;
}

std::map<std::string, TestEvidence> find_test_evidence(Database& db, const std::vector<TestTarget>& targets,
                                                       bool through_other_files) {
  struct Found {
    TestEvidence evidence;
    std::map<std::size_t, DirectTie> direct;
    TargetSet reached;
  };
  std::map<std::string, Found> found;
  if (targets.empty()) return {};
  const auto catalog = test_catalog(db);
  const TestCatalog& tests = *catalog;
  const auto tie_of = [&](const std::string& path, std::size_t target) -> DirectTie& {
    auto& ties = found[path].direct;
    auto [it, fresh] = ties.try_emplace(target);
    if (fresh) it->second.target = target;
    return it->second;
  };
  const auto named_for = [&](const std::string& path) -> const auto& { return tests.named_for(path); };

  std::unordered_map<std::int64_t, TargetSet> origins;  // file id -> the targets that lead to it
  std::vector<std::int64_t> frontier;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const auto& target = targets[i];
    for (const auto& [id, path] : named_for(target.path)) {
      if (id == target.file_id) continue;
      auto& tie = tie_of(path, i);
      found[path].evidence.file_id = id;
      tie.named = true;
      tie.mirrored = mirrored_folders(path, target.path);
    }
    if (target.file_id == 0) continue;
    if (origins.try_emplace(target.file_id).second) frontier.push_back(target.file_id);
    origins[target.file_id].insert(i);
  }

  // Calls of the targets' names on receivers of unknown type.
  {
    std::map<std::string, std::vector<std::pair<std::size_t, std::string>>> owners;  // name -> (target, fqn)
    // Fields of classes and types count, as tests read them off objects
    // whose type nothing told; a function's locals are no one's to read.
    Statement st = db.prepare(
        "SELECT s.file_id, s.name, s.fqn FROM symbols s WHERE s.file_id IN (SELECT value FROM json_each(?1)) "
        "AND (+s.kind IN ('function', 'method', 'class') OR (+s.kind = 'variable' AND EXISTS ("
        "SELECT 1 FROM symbols c WHERE c.file_id = s.file_id AND c.kind IN ('class', 'interface', 'type') "
        "AND c.fqn = substr(s.fqn, 1, length(s.fqn) - length(s.name) - 1)))) ORDER BY s.start_line");
    st.bind(1, Json(frontier).dump());
    while (st.step()) {
      origins.at(st.int64(0)).for_each([&](std::size_t i) { owners[st.text(1)].emplace_back(i, st.text(2)); });
    }
    std::vector<std::string> names;
    for (const auto& [name, owned] : owners) names.push_back(name);
    for (const auto& use : tests_calling_names(db, names)) {
      if (!tests.holds(use.file_id)) continue;
      found[use.path].evidence.file_id = use.file_id;
      for (const auto& [i, fqn] : owners.at(use.name)) {
        if (use.file_id == targets[i].file_id) continue;
        add_symbol(tie_of(use.path, i).called_by_name, fqn, use.name, use.line, use.owners);
      }
    }
  }

  // Straight links first: they tell which symbols each test links to.
  std::unordered_map<std::int64_t, TargetSet> next;  // files met on the way, at distance 1
  {
    const auto links = links_into(db, frontier);
    // Import and use rows of one (test, symbol) come apart.
    std::map<std::pair<std::string, std::size_t>, std::set<std::string>> used_here;
    for (const auto& link : links) {
      const TargetSet& from = origins.at(link.target_file);
      if (tests.holds(link.file_id)) {
        found[link.path].evidence.file_id = link.file_id;
        from.for_each([&](std::size_t i) {
          DirectTie& tie = tie_of(link.path, i);
          if (link.import) {
            add_symbol(tie.imported, link.fqn, link.name, link.line);
          } else {
            add_symbol(tie.used, link.fqn, link.name, link.line);
            used_here[{link.path, i}].insert(link.fqn);
          }
        });
      } else if (through_other_files && !origins.count(link.file_id)) {
        next[link.file_id].unite(from);
      }
    }
    // A symbol imported and used is used, since its first link.
    for (const auto& [key, fqns] : used_here) {
      DirectTie& tie = found[key.first].direct.at(key.second);
      for (const auto& s : tie.imported) {
        if (fqns.count(s.fqn)) add_symbol(tie.used, s.fqn, s.name, s.line);
      }
      std::erase_if(tie.imported, [&](const LinkedSymbol& s) { return fqns.count(s.fqn) != 0; });
    }
  }
  if (through_other_files && !next.empty()) {
    const auto graph = file_links(db);
    const auto path_of = [&](std::int64_t id) -> const std::string& { return graph->paths.at(id); };
    // `via`: the file on the way it links to, none (0) for a test tied by
    // its name or its folder.
    const auto reach = [&](std::int64_t id, const TargetSet& from, int distance, std::int64_t via) {
      Found& test = found[path_of(id)];
      test.evidence.file_id = id;
      from.for_each([&](std::size_t i) {
        if (test.direct.count(i) || !test.reached.insert(i)) return;
        test.evidence.reached.emplace_back(i, distance);
      });
      auto& vias = test.evidence.reached_via;
      if (via != 0 && test.evidence.nearest() == distance && std::find(vias.begin(), vias.end(), via) == vias.end()) {
        vias.push_back(via);
      }
    };
    std::unordered_map<std::int64_t, TargetSet> held;  // package entries, walked one level late
    for (int distance = 2; !next.empty() || !held.empty(); ++distance) {
      // A package entry (__init__.py, index.ts) re-exports all of its
      // package: a test reaching a file only through it reaches it one link
      // later than through the code that uses the file.
      std::vector<std::int64_t> frontier;
      auto joining = std::move(held);
      held.clear();
      for (auto& [id, from] : next) {
        if (is_package_entry(path_of(id))) {
          held[id] = std::move(from);
        } else {
          frontier.push_back(id);
          origins[id] = std::move(from);
        }
      }
      for (auto& [id, from] : joining) {
        if (origins.try_emplace(id, std::move(from)).second) frontier.push_back(id);
      }
      next.clear();

      for (const std::int64_t id : frontier) {
        const TargetSet& from = origins.at(id);
        // The tests named for a file on the way, and those a conftest.py on
        // the way serves, reach on through it.
        for (const auto& [test, path] : named_for(path_of(id))) reach(test, from, distance, 0);
        if (is_conftest(path_of(id))) {
          for (const std::int64_t test : tests_under(db, tests, folder_of(path_of(id)))) reach(test, from, distance, 0);
        }
        const auto it = graph->linking.find(id);
        if (it == graph->linking.end()) continue;
        for (const std::int64_t linking : it->second) {
          if (tests.holds(linking)) {
            reach(linking, from, distance, id);
          } else if (!origins.count(linking) && !held.count(linking)) {
            next[linking].unite(from);
          }
        }
      }
    }
  }
  // The tests touching each linked symbol: linked to it, or naming it on
  // a receiver of unknown type however many symbols carry the name. A
  // method every test calls tells little of which test is about it, even
  // where only one test's call of it was followed to its class. A name of
  // one letter (x, f) says nothing of which symbol it means.
  std::unordered_map<std::string, std::unordered_set<std::int64_t>> touching;  // fqn -> tests
  std::map<std::string, std::set<std::string>> fqns_named;                      // name -> fqns
  for (auto& [path, test] : found) {
    for (auto& [i, tie] : test.direct) {
      // A symbol used is not also listed as called by name.
      std::erase_if(tie.called_by_name, [&](const LinkedSymbol& s) { return holds(tie.used, s.fqn); });
      for (const auto* symbols : {&tie.used, &tie.imported, &tie.called_by_name}) {
        for (const auto& s : *symbols) {
          touching[s.fqn].insert(test.evidence.file_id);
          fqns_named[s.name].insert(s.fqn);
        }
      }
    }
  }
  {
    std::vector<std::string> names;
    for (const auto& [name, fqns] : fqns_named) names.push_back(name);
    Statement st = db.prepare(
        "SELECT DISTINCT p.target_name, p.file_id FROM pending_references p JOIN files f ON f.id = p.file_id "
        "WHERE p.target_name IN (SELECT value FROM json_each(?1) WHERE length(value) >= 2) "
        "AND p.kind IN ('call', 'reference') AND " +
        test_path_sql("f.path"));
    st.bind(1, Json(names).dump());
    while (st.step()) {
      if (!tests.holds(st.int64(1))) continue;
      for (const auto& fqn : fqns_named.at(st.text(0))) touching[fqn].insert(st.int64(1));
    }
  }
  const auto weight = [&](const std::vector<LinkedSymbol>& symbols) {
    double sum = 0.0;
    for (const auto& s : symbols) {
      sum += 1.0 / std::sqrt(static_cast<double>(touching.at(s.fqn).size())) / static_cast<double>(s.owners);
    }
    return sum;
  };
  std::map<std::string, TestEvidence> out;
  for (auto& [path, test] : found) {
    for (auto& [i, tie] : test.direct) {
      tie.strength = weight(tie.used) + 0.5 * weight(tie.imported) + weight(tie.called_by_name);
      test.evidence.direct.push_back(std::move(tie));
    }
    std::erase_if(test.evidence.reached,
                  [&](const std::pair<std::size_t, int>& r) { return test.direct.count(r.first) != 0; });
    out.emplace(path, std::move(test.evidence));
  }
  return out;
}

std::vector<std::string> tests_affected_by(Database& db, const TestTarget& file,
                                           const std::vector<ReachedSymbol>& reached) {
  // Ranks: 2d for a link to a symbol of depth d, 2d + 1 for a call by its name.
  std::map<std::string, std::int64_t> rank_of_fqn;
  std::map<std::string, std::int64_t> rank_of_name;
  for (const auto& symbol : reached) {
    auto [fqn, fresh_fqn] = rank_of_fqn.try_emplace(symbol.fqn, 2 * symbol.depth);
    if (!fresh_fqn) fqn->second = std::min(fqn->second, 2 * symbol.depth);
    auto [name, fresh_name] = rank_of_name.try_emplace(symbol.name, 2 * symbol.depth + 1);
    if (!fresh_name) name->second = std::min(name->second, 2 * symbol.depth + 1);
  }
  std::map<std::int64_t, std::pair<std::int64_t, std::string>> tests;  // id -> (rank, path)
  const auto add = [&](std::int64_t id, const std::string& path, std::int64_t rank) {
    auto [it, fresh] = tests.try_emplace(id, rank, path);
    if (!fresh) it->second.first = std::min(it->second.first, rank);
  };
  {
    std::vector<std::string> fqns;
    for (const auto& [fqn, rank] : rank_of_fqn) fqns.push_back(fqn);
    Statement st = db.prepare(
        "SELECT DISTINCT f.id, f.path, t.fqn FROM symbols t JOIN edges e ON e.target_id = t.id "
        "JOIN symbols s ON s.id = e.source_id JOIN files f ON f.id = s.file_id "
        "WHERE t.fqn IN (SELECT value FROM json_each(?1)) AND " + test_path_sql("f.path"));
    st.bind(1, Json(fqns).dump());
    while (st.step()) add(st.int64(0), st.text(1), rank_of_fqn.at(st.text(2)));
  }
  {
    std::vector<std::string> names;
    for (const auto& [name, rank] : rank_of_name) names.push_back(name);
    for (const auto& use : tests_calling_names(db, names)) add(use.file_id, use.path, rank_of_name.at(use.name));
  }
  const auto catalog = test_catalog(db);
  for (const auto& [id, path] : catalog->named_for(file.path)) {
    if (id != file.file_id) add(id, path, 1);
  }

  std::vector<std::pair<std::int64_t, std::string>> ranked;
  for (auto& [id, test] : tests) {
    if (catalog->holds(id)) ranked.push_back(std::move(test));
  }
  std::sort(ranked.begin(), ranked.end());
  std::vector<std::string> out;
  for (auto& [rank, path] : ranked) out.push_back(std::move(path));
  return out;
}

double evidence_score(const TestEvidence& evidence) {
  double best = 0.0;
  double strength = 0.0;
  for (const auto& tie : evidence.direct) {
    strength += tie.strength;
    if (tie.named && (tie.strength > 0 || tie.mirrored > 0)) {
      best = std::max(best, 0.93 + 0.01 * std::min(tie.mirrored, 3) + (tie.strength > 0 ? 0.02 : 0.0));
    } else if (tie.named) {
      best = std::max(best, 0.6);
    }
  }
  // Saturating: the first symbols used tell most.
  if (strength > 0) best = std::max(best, 0.70 + 0.19 * (1.0 - std::exp(-strength / 2.0)));
  if (best == 0.0 && !evidence.reached.empty()) best = std::max(0.2, 0.5 - 0.05 * (evidence.nearest() - 2));
  const std::size_t tied = evidence.direct.size() + evidence.reached.size();
  const double further = 0.01 * static_cast<double>(std::min<std::size_t>(tied > 0 ? tied - 1 : 0, 4));
  return std::min(0.99, best + further);
}

}  // namespace quarno::storage
