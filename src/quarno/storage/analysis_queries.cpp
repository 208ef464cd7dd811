// Read queries behind the analysis tools: dead symbols, dependency cycles and
// the impact of changing one symbol. Sets of ids or names travel as one JSON
// array parameter (json_each), so each answer takes a fixed number of
// statements whatever its size.

#include <algorithm>
#include <deque>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "quarno/common/bounded_cache.h"
#include "quarno/engines/languages.h"
#include "quarno/storage/query_support.h"
#include "quarno/storage/repository.h"
#include "quarno/storage/symbol_files.h"
#include "quarno/storage/test_evidence.h"
#include "quarno/storage/test_paths.h"

namespace quarno::storage {

namespace {

// More cycles than this are no answer to act on, and enumerating every
// elementary cycle of a dense graph can take exponential time.
constexpr std::size_t kMaxCycles = 1000;
// About a second of work on any graph.
constexpr std::size_t kCycleSearchSteps = 20'000'000;

// Names that run without a reference in the index: program and module entry
// points, constructors, test fixtures and hooks that frameworks call by name.
constexpr const char* kEntryPointNames =
    "'main', 'Main', 'init', '__init__', '__new__', '__main__', 'constructor', 'new', "
    "'setUp', 'tearDown', 'setUpClass', 'tearDownClass', 'setup', 'teardown', "
    "'setup_module', 'teardown_module', 'setup_method', 'teardown_method'";

std::string entry_point_sql(std::string_view column) {
  const std::string c(column);
  return "(" + c + " IN (" + kEntryPointNames + ") OR " + c + " GLOB '__*__' OR " + c +
         " GLOB 'test*' OR " + c + " GLOB 'Test*')";
}

// Whether a script symbol's first line declares it with a keyword (`let`,
// `var`, `const`, `declare`, `export`, `function`), as no object key's does.
std::string declaration_line_sql(std::string_view column) {
  const std::string line = "ltrim(coalesce(" + std::string(column) + ", ''), ' ' || char(9))";
  std::string sql = "(";
  for (const char* keyword : {"let", "var", "const", "declare", "export", "function", "async function"}) {
    if (sql.size() > 1) sql += " OR ";
    sql += line + " GLOB '" + keyword + "[ (*]*'";
  }
  return sql + ")";
}

template <class T>
std::string json_list(const T& values) {
  return Json(std::vector<typename T::value_type>(values.begin(), values.end())).dump();
}

// ---- cycles ----

// Cycles by level and the state of the data they were found in: asking again
// before the index changes reads no edge, on whichever thread. A few, as a
// connection inside a transaction names a state of its own.
constexpr std::size_t kKeptCycleAnswers = 8;

BoundedCache<std::shared_ptr<const Repository::DependencyCycles>>& found_cycles() {
  static BoundedCache<std::shared_ptr<const Repository::DependencyCycles>> cache(kKeptCycleAnswers);
  return cache;
}

// Every dead symbol by component and the state of the data it was found
// in: a whole tree's judgement takes seconds, and a client pages through it.
constexpr std::size_t kKeptDeadCode = 4;

BoundedCache<std::shared_ptr<const std::vector<Repository::DeadSymbol>>>& found_dead_code() {
  static BoundedCache<std::shared_ptr<const std::vector<Repository::DeadSymbol>>> cache(kKeptDeadCode);
  return cache;
}

// Strongly connected components (Tarjan, without recursion); comp[v] is the
// component of v.
std::vector<int> strong_components(const std::vector<std::vector<int>>& adj) {
  const int n = static_cast<int>(adj.size());
  std::vector<int> index(n, -1), low(n, 0), comp(n, -1);
  std::vector<bool> on_stack(n, false);
  std::vector<int> stack;
  int next_index = 0;
  int next_comp = 0;
  for (int root = 0; root < n; ++root) {
    if (index[root] >= 0) continue;
    std::vector<std::pair<int, std::size_t>> work{{root, 0}};
    index[root] = low[root] = next_index++;
    stack.push_back(root);
    on_stack[root] = true;
    while (!work.empty()) {
      auto& [v, edge] = work.back();
      if (edge < adj[v].size()) {
        const int w = adj[v][edge++];
        if (index[w] < 0) {
          index[w] = low[w] = next_index++;
          stack.push_back(w);
          on_stack[w] = true;
          work.emplace_back(w, 0);
        } else if (on_stack[w]) {
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      if (low[v] == index[v]) {
        int w;
        do {
          w = stack.back();
          stack.pop_back();
          on_stack[w] = false;
          comp[w] = next_comp;
        } while (w != v);
        ++next_comp;
      }
      const int done = v;
      work.pop_back();
      if (!work.empty()) low[work.back().first] = std::min(low[work.back().first], low[done]);
    }
  }
  return comp;
}

// Elementary cycles, shortest first: every cycle of two nodes, then of three,
// and so on, each starting at its smallest node (node numbers follow the
// order of the names). Enumerating all cycles of a dense graph takes
// exponential time and yields long cycles no one can act on, so the search
// stops at kMaxCycles cycles or after kCycleSearchSteps steps; a strongly
// connected group still without a cycle then gets its shortest one.
class ShortCycleSearch {
 public:
  ShortCycleSearch(const std::vector<std::vector<int>>& adj, const std::vector<int>& comp)
      : adj_(adj), comp_(comp), dist_(adj.size(), -1), on_path_(adj.size(), false) {
    for (int c : comp_) ++comp_size_[c];
  }

  // False when the cap or the step budget cut the search short.
  bool run() {
    std::size_t largest = 0;
    for (const auto& [c, size] : comp_size_) largest = std::max<std::size_t>(largest, size);
    for (std::size_t length = 2; length <= largest; ++length) {
      for (int start = 0; start < static_cast<int>(adj_.size()); ++start) {
        if (comp_size_[comp_[start]] < 2) continue;
        if (!cycles_of_length(start, length)) {
          add_missing_components();
          return false;
        }
      }
    }
    return true;
  }

  std::vector<std::vector<int>> take() { return std::move(cycles_); }

 private:
  bool in_scope(int start, int w) const { return w >= start && comp_[w] == comp_[start]; }

  bool spend(std::size_t steps) {
    steps_ += steps;
    return steps_ <= kCycleSearchSteps;
  }

  // Edges from each node in scope back to `start` (breadth-first on the
  // reversed edges); -1 where start cannot be reached.
  bool distances_to(int start) {
    std::fill(dist_.begin(), dist_.end(), -1);
    if (reverse_.empty()) {
      reverse_.resize(adj_.size());
      for (std::size_t v = 0; v < adj_.size(); ++v) {
        for (int w : adj_[v]) reverse_[w].push_back(static_cast<int>(v));
      }
    }
    std::deque<int> queue{start};
    dist_[start] = 0;
    while (!queue.empty()) {
      const int v = queue.front();
      queue.pop_front();
      if (!spend(reverse_[v].size() + 1)) return false;
      for (int u : reverse_[v]) {
        if (dist_[u] < 0 && in_scope(start, u)) {
          dist_[u] = dist_[v] + 1;
          queue.push_back(u);
        }
      }
    }
    return true;
  }

  // Every cycle of exactly `length` nodes from `start`; a branch is followed
  // only while it can still close within the length.
  bool cycles_of_length(int start, std::size_t length) {
    if (!distances_to(start)) return false;
    std::vector<std::pair<int, std::size_t>> work{{start, 0}};
    std::vector<int> path{start};
    on_path_[start] = true;
    bool ok = true;
    while (!work.empty() && ok) {
      auto& [v, edge] = work.back();
      if (edge == adj_[v].size()) {
        on_path_[v] = false;
        path.pop_back();
        work.pop_back();
        continue;
      }
      const int w = adj_[v][edge++];
      if (!spend(1)) {
        ok = false;
      } else if (w == start) {
        if (path.size() == length) {
          cycles_.push_back(path);
          if (cycles_.size() >= kMaxCycles) ok = false;
        }
      } else if (in_scope(start, w) && !on_path_[w] && dist_[w] > 0 &&
                 path.size() + static_cast<std::size_t>(dist_[w]) <= length) {
        on_path_[w] = true;
        path.push_back(w);
        work.emplace_back(w, 0);
      }
    }
    for (int v : path) on_path_[v] = false;
    return ok;
  }

  // The shortest cycle through the smallest node of every group that has
  // none yet, so a cut-short search still names each tangle.
  void add_missing_components() {
    std::set<int> covered;
    for (const auto& cycle : cycles_) covered.insert(comp_[cycle.front()]);
    std::set<int> seen;
    for (int start = 0; start < static_cast<int>(adj_.size()); ++start) {
      const int c = comp_[start];
      if (comp_size_[c] < 2 || covered.count(c) || !seen.insert(c).second) continue;
      // Breadth-first from start; the first edge back to start closes the cycle.
      std::vector<int> parent(adj_.size(), -2);
      std::deque<int> queue{start};
      parent[start] = -1;
      while (!queue.empty()) {
        const int v = queue.front();
        queue.pop_front();
        bool closed = false;
        for (int w : adj_[v]) {
          if (w == start) {
            std::vector<int> cycle;
            for (int x = v; x != -1; x = parent[x]) cycle.push_back(x);
            std::reverse(cycle.begin(), cycle.end());
            cycles_.push_back(std::move(cycle));
            closed = true;
            break;
          }
          if (parent[w] == -2 && comp_[w] == c) {
            parent[w] = v;
            queue.push_back(w);
          }
        }
        if (closed) break;
      }
    }
  }

  const std::vector<std::vector<int>>& adj_;
  const std::vector<int>& comp_;
  std::map<int, std::size_t> comp_size_;
  std::vector<std::vector<int>> reverse_;
  std::vector<int> dist_;
  std::vector<bool> on_path_;
  std::vector<std::vector<int>> cycles_;
  std::size_t steps_ = 0;
};

}  // namespace

Repository::Page<Repository::DeadSymbol> Repository::get_dead_code(std::optional<std::int64_t> component_id,
                                                                  std::int64_t limit, std::int64_t offset) {
  const std::string key = (component_id ? std::to_string(*component_id) : "") + "\n" + db().change_stamp();
  auto known = found_dead_code().get(key);
  if (!known) {
    known = std::make_shared<const std::vector<DeadSymbol>>(find_dead_code(component_id));
    found_dead_code().put(key, *known);
  }
  const auto& candidates = **known;
  Page<DeadSymbol> page;
  page.total_count = static_cast<std::int64_t>(candidates.size());
  for (std::size_t i = static_cast<std::size_t>(std::max<std::int64_t>(offset, 0));
       i < candidates.size() && static_cast<std::int64_t>(page.items.size()) < limit; ++i) {
    page.items.push_back(candidates[i]);
  }
  page.truncated = offset + static_cast<std::int64_t>(page.items.size()) < page.total_count;
  return page;
}

std::vector<Repository::DeadSymbol> Repository::find_dead_code(std::optional<std::int64_t> component_id) {
  // Symbols of documents and configuration files are never the target of an
  // edge, so only code files can hold dead code. A symbol's use of itself (a
  // recursive call) does not count; nor does a name some code uses that no
  // link could place when that code is the symbol itself. Variables of a
  // function are its locals, not code anyone else could use. A member of a
  // class whose name the tree defines again elsewhere (another class's
  // method of that name: an override, or one reached through a name a
  // printer or a registry builds) is not known unused; any other symbol is
  // judged by its own links, whatever its namesakes have.
  // Files come first (CROSS JOIN keeps that order): their language and
  // test-path tests then run once a file, not once a symbol, and a test
  // file's symbols reach none of the link lookups below.
  const std::string code_languages = json_list(engines::CODE_LANGUAGES());
  const std::string sql =
      "SELECT s.fqn, s.name, s.kind, f.path, s.start_line"
      " FROM files f CROSS JOIN symbols s ON s.file_id = f.id"
      " WHERE s.is_export = 0 AND s.kind NOT IN ('file', 'module')"
      " AND f.language IN (SELECT value FROM json_each(?1))"
      " AND (?2 IS NULL OR f.component_id = ?2)"
      " AND NOT " + test_path_sql("f.path") + " AND NOT " + entry_point_sql("s.name") +
      " AND NOT EXISTS (SELECT 1 FROM edges e WHERE e.target_id = s.id AND e.source_id <> s.id)"
      " AND NOT EXISTS (SELECT 1 FROM pending_references p WHERE p.target_name = s.name AND p.source_id <> s.id)"
      " AND NOT (EXISTS (SELECT 1 FROM symbols o WHERE o.name = s.name AND o.fqn <> s.fqn)"
      "   AND EXISTS (SELECT 1 FROM symbols c WHERE c.fqn = substr(s.fqn, 1, length(s.fqn) - length(s.name) - 1)"
      "     AND c.file_id = s.file_id AND c.kind IN ('class', 'interface', 'type', 'enum')))"
      " AND NOT (s.kind IN ('variable', 'constant') AND EXISTS (SELECT 1 FROM symbols o WHERE o.file_id = s.file_id"
      "   AND o.kind IN ('function', 'method') AND o.fqn = substr(s.fqn, 1, length(s.fqn) - length(s.name) - 1)))"
      // A script's object keys, fields and interface members are read as
      // properties: one is used while its name is read through another
      // object's member (`planner.toResult()` typed by an interface whose
      // member the key fills), and a module variable that aliases what its
      // file calls (`var escape = utils.escape`) while its file reaches that
      // namesake.
      " AND NOT (f.language IN ('javascript', 'typescript', 'tsx') AND EXISTS (SELECT 1 FROM symbols o"
      "   JOIN edges e ON e.target_id = o.id WHERE o.name = s.name AND o.id <> s.id AND e.source_id <> o.id"
      "   AND (EXISTS (SELECT 1 FROM symbols r WHERE r.id = e.source_id AND r.file_id = s.file_id)"
      "     OR EXISTS (SELECT 1 FROM symbols c WHERE c.file_id = o.file_id AND c.kind NOT IN ('file', 'module')"
      "       AND c.fqn = substr(o.fqn, 1, length(o.fqn) - length(o.name) - 1)))))"
      // A script's interface member is the shape its implementations fill,
      // read as a property where the index keeps no reference; an object's key
      // is read so too, so one is judged unused only while no other
      // declaration names it.
      " AND NOT (f.language IN ('javascript', 'typescript', 'tsx') AND EXISTS (SELECT 1 FROM symbols c"
      "   WHERE c.file_id = s.file_id AND c.kind IN ('interface', 'type')"
      "   AND c.fqn = substr(s.fqn, 1, length(s.fqn) - length(s.name) - 1)))"
      // A key of an object literal anywhere is read as a property of
      // whatever the object is handed to, so it too is judged unused only
      // while no other declaration names it. A key is a member no class,
      // interface or type holds: a method, a value whose line (its
      // signature) starts with no declaring keyword, or a function whose
      // line writes its name as a key or sets it on an object other than a
      // prototype (a prototype's method is its class's, judged by its links).
      " AND NOT (f.language IN ('javascript', 'typescript', 'tsx') AND s.kind IN ('variable', 'function', 'method')"
      "   AND (s.kind = 'method' OR (NOT " + declaration_line_sql("s.signature") + " AND (s.kind = 'variable'"
      "     OR instr(coalesce(s.signature, ''), s.name || ':') > 0"
      "     OR instr(coalesce(s.signature, ''), s.name || ''':') > 0"
      "     OR instr(coalesce(s.signature, ''), s.name || '\":') > 0"
      "     OR (instr(coalesce(s.signature, ''), '.' || s.name || ' =') > 0"
      "       AND instr(coalesce(s.signature, ''), '.prototype.' || s.name || ' =') = 0))))"
      "   AND NOT EXISTS (SELECT 1 FROM symbols c WHERE c.file_id = s.file_id"
      "     AND c.kind IN ('class', 'interface', 'type', 'enum')"
      "     AND c.fqn = substr(s.fqn, 1, length(s.fqn) - length(s.name) - 1))"
      "   AND EXISTS (SELECT 1 FROM symbols o WHERE o.name = s.name AND o.id <> s.id))"
      // Two Rust functions of one type and name are impls of two traits: what
      // runs them through the trait (a library's generic code) is unseen.
      " AND NOT (f.language = 'rust' AND EXISTS (SELECT 1 FROM symbols o"
      "   WHERE o.file_id = s.file_id AND o.fqn = s.fqn AND o.id <> s.id AND o.kind = s.kind))"
      // An object read through a computed key (`sizes[size]`, kept as the
      // built name "sizes.*") may read any of its keys: those of the key or
      // the variable that holds them.
      " AND NOT (f.language IN ('javascript', 'typescript', 'tsx') AND EXISTS (SELECT 1 FROM symbols h"
      "   WHERE h.file_id = s.file_id AND h.id <> s.id AND h.kind NOT IN ('file', 'module')"
      "   AND (h.fqn = substr(s.fqn, 1, length(s.fqn) - length(s.name) - 1)"
      "     OR (h.kind IN ('variable', 'constant') AND h.start_line <= s.start_line AND h.end_line >= s.end_line))"
      "   AND EXISTS (SELECT 1 FROM pending_references p WHERE p.target_name = h.name || '.*')))"
      " AND NOT (f.language IN ('javascript', 'typescript', 'tsx') AND s.kind IN ('variable', 'function', 'method')"
      "   AND EXISTS (SELECT 1 FROM symbols c WHERE c.file_id = s.file_id AND c.id <> s.id"
      "     AND c.kind IN ('variable', 'constant') AND c.start_line <= s.start_line AND c.end_line >= s.end_line)"
      "   AND EXISTS (SELECT 1 FROM symbols o WHERE o.name = s.name AND o.id <> s.id))"
      // A function assigned to a name declared elsewhere (`onResult = () =>
      // {}` on a parameter or a `let`) is what that binding holds: it runs
      // wherever the binding is called, and the binding is judged as
      // itself. A key whose name the code computes (`[fn.name]() {}`) is
      // reached by a computed key, by no name to find.
      " AND NOT (f.language IN ('javascript', 'typescript', 'tsx') AND s.kind = 'function'"
      "   AND substr(ltrim(coalesce(s.signature, '')), 1, length(s.name)) = s.name"
      "   AND ltrim(substr(ltrim(coalesce(s.signature, '')), length(s.name) + 1)) GLOB '=[^=>]*')"
      " AND NOT (f.language IN ('javascript', 'typescript', 'tsx') AND s.name GLOB '[[]*')"
      // A Rust impl block runs wherever its type or trait is used; it is no
      // code of its own that anything calls.
      " AND NOT (f.language = 'rust' AND s.kind = 'class' AND (coalesce(s.signature, '') GLOB 'impl[ <]*'"
      "   OR coalesce(s.signature, '') GLOB 'unsafe impl[ <]*'))"
      // A Go type has an interface by its methods' names alone: a method an
      // interface of the tree names runs where that interface's method is
      // called, and an interface's method that some type has is what makes
      // the type that interface.
      // (A kind is compared as "+kind": the planner, knowing no counts,
      // would otherwise walk every method or interface of the tree through
      // the kind index for each candidate, where the name or file index
      // finds a handful.)
      " AND NOT (f.language = 'go' AND s.kind = 'method' AND EXISTS (SELECT 1 FROM symbols m JOIN symbols i"
      "   ON i.file_id = m.file_id AND +i.kind = 'interface' AND m.fqn = i.fqn || '.' || m.name"
      "   WHERE m.name = s.name AND +m.kind = 'method' AND m.id <> s.id))"
      " AND NOT (f.language = 'go' AND s.kind = 'method' AND EXISTS (SELECT 1 FROM symbols i WHERE i.file_id = s.file_id"
      "   AND +i.kind = 'interface' AND s.fqn = i.fqn || '.' || s.name) AND EXISTS (SELECT 1 FROM symbols o"
      "   WHERE o.name = s.name AND +o.kind = 'method' AND o.id <> s.id))"
      " ORDER BY f.path, s.start_line, s.id";
  std::vector<DeadSymbol> candidates;
  {
    Statement st = db().prepare(sql);
    st.bind_all(code_languages, component_id);
    while (st.step()) candidates.push_back(DeadSymbol{st.text(0), st.text(1), st.text(2), st.text(3), st.int64(4)});
  }
  // Names code builds from a prefix ('_eval_is_%s' % fact) are reached by
  // their prefix.
  std::vector<std::string> prefixes;
  {
    Statement st = db().prepare("SELECT DISTINCT target_name FROM pending_references WHERE target_name GLOB '*[*]'");
    while (st.step()) {
      std::string name = st.text(0);
      name.pop_back();
      prefixes.push_back(std::move(name));
    }
  }
  std::erase_if(candidates, [&](const DeadSymbol& c) {
    for (const auto& prefix : prefixes) {
      if (c.name.starts_with(prefix)) return true;
    }
    return false;
  });
  return candidates;
}

Repository::DependencyCycles Repository::find_circular_dependencies(CycleLevel level) {
  const bool by_file = level == CycleLevel::file;
  const std::string key = (by_file ? "file\n" : "component\n") + db().change_stamp();
  if (const auto known = found_cycles().get(key)) return **known;

  // Each symbol's node (its file's path, or its file's component), then the
  // links between two different nodes: import edges between files, edges of
  // any kind between components. The edges are read bare and joined here:
  // every edge would otherwise look up both its symbols' rows. A node without
  // links is in no cycle, so numbering every node changes no answer.
  std::unordered_map<std::int64_t, std::string> node_of_file;
  {
    Statement st = db().prepare(by_file ? "SELECT id, path FROM files"
                                        : "SELECT f.id, c.name FROM files f JOIN components c "
                                          "ON c.id = f.component_id");
    while (st.step()) node_of_file.emplace(st.int64(0), st.text(1));
  }
  std::vector<std::string> node_names;
  {
    std::set<std::string> names;
    for (const auto& [file, name] : node_of_file) names.insert(name);
    node_names.assign(names.begin(), names.end());
  }
  std::unordered_map<std::string, int> number;
  for (std::size_t i = 0; i < node_names.size(); ++i) number[node_names[i]] = static_cast<int>(i);
  // Each file's node by its id (-1 for none), looked up at each edge's two ends.
  std::vector<int> node_of_file_id;
  for (const auto& [file, name] : node_of_file) {
    if (file <= 0) continue;
    if (static_cast<std::size_t>(file) >= node_of_file_id.size()) node_of_file_id.resize(static_cast<std::size_t>(file) + 1, -1);
    node_of_file_id[static_cast<std::size_t>(file)] = number.at(name);
  }
  const SymbolFiles file_of(db());
  const auto node_of_symbol = [&](std::int64_t symbol) {
    const auto file = static_cast<std::size_t>(file_of(symbol));
    return file < node_of_file_id.size() ? node_of_file_id[file] : -1;
  };
  std::vector<std::vector<int>> adj(node_names.size());
  {
    // Files link only through imports; components through any edge.
    Statement st = db().prepare(by_file ? "SELECT source_id, target_id FROM edges WHERE kind = 'import'"
                                        : "SELECT source_id, target_id FROM edges");
    while (st.step()) {
      const int from = node_of_symbol(st.int64(0));
      const int to = node_of_symbol(st.int64(1));
      if (from < 0 || to < 0 || from == to) continue;
      adj[from].push_back(to);
    }
  }
  for (auto& targets : adj) {
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  }
  const std::vector<int> comp = strong_components(adj);
  ShortCycleSearch search(adj, comp);
  DependencyCycles result;
  result.truncated = !search.run();
  std::vector<std::vector<int>> found = search.take();
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  result.cycles.reserve(found.size());
  for (const auto& cycle : found) {
    DependencyCycle item;
    for (int v : cycle) item.nodes.push_back(node_names[v]);
    result.cycles.push_back(std::move(item));
  }
  found_cycles().put(key, std::make_shared<const DependencyCycles>(result));
  return result;
}

std::optional<Repository::ImpactAnalysis> Repository::analyze_impact(const std::string& fqn, std::int64_t depth,
                                                                     bool include_tests) {
  const auto symbol = get_symbol_by_fqn(fqn);
  if (!symbol || !symbol->id) return std::nullopt;

  ImpactAnalysis impact;
  impact.fqn = symbol->fqn;
  impact.depth = depth;
  // A negative limit lifts the page limit: the whole walk is wanted here.
  // A change reaches the code that runs the symbol, and the code that takes
  // it to run elsewhere (a method handed to a wrapper that calls it).
  Page<Caller> callers = get_callers(*symbol->id, depth, -1, 0, true);

  // Test files are no affected source; which tests a change affects is
  // told by their own evidence.
  std::set<std::string> files;
  std::optional<TestTarget> own;
  if (const auto file = get_file_by_id(symbol->file_id)) {
    own = TestTarget{symbol->file_id, file->path()};
    if (!is_test_path(file->path())) files.insert(file->path());
  }
  std::vector<ReachedSymbol> reached{{symbol->fqn, symbol->name, 0}};
  for (auto& caller : callers.items) {
    if (caller.file && !is_test_path(*caller.file)) files.insert(*caller.file);
    reached.push_back({caller.fqn, caller.name, caller.depth});
    (caller.depth == 1 ? impact.direct_callers : impact.transitive_callers).push_back(std::move(caller));
  }

  if (include_tests && own) impact.affected_tests = tests_affected_by(db(), *own, reached);
  impact.affected_files.assign(files.begin(), files.end());
  {
    Statement st = db().prepare(
        "SELECT DISTINCT c.name FROM files f JOIN components c ON c.id = f.component_id "
        "WHERE f.path IN (SELECT value FROM json_each(?1)) ORDER BY c.name");
    st.bind(1, json_list(files));
    while (st.step()) impact.affected_components.push_back(st.text(0));
  }

  // Direct callers weigh most, farther ones half; crossing into other
  // components weighs like two callers each. Ten direct callers saturate.
  const double weight = static_cast<double>(impact.direct_callers.size()) +
                        0.5 * static_cast<double>(impact.transitive_callers.size()) +
                        2.0 * static_cast<double>(std::max<std::size_t>(impact.affected_components.size(), 1) - 1);
  impact.impact_score = std::round(std::min(1.0, weight / 10.0) * 1000.0) / 1000.0;
  return impact;
}

}  // namespace quarno::storage
