// Read queries behind the lookup tools: symbols by name and qualified name,
// definitions, callers, references, file listings and component summaries.
// Each answers with a bounded number of statements whatever the size of the
// result (ids are looked up in chunks, never one statement per row).

#include <re2/re2.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "quarno/common/utf8.h"
#include "quarno/engines/languages.h"
#include "quarno/storage/query_support.h"
#include "quarno/storage/repository.h"
#include "quarno/storage/schema.h"

namespace quarno::storage {

namespace {

using namespace query;

// A name can be defined in many places; more than this is no answer to act on.
constexpr std::size_t kMaxDefinitions = 100;

// Every path that starts with `prefix` sorts in [prefix, prefix + 0xFF): no
// UTF-8 text holds the byte 0xFF. A range keeps the path index usable, which a
// LIKE (case-insensitive) would not.
std::string prefix_upper_bound(const std::string& prefix) { return prefix + '\xFF'; }

std::vector<Repository::ComponentDependency> compute_component_dependencies(Database& db) {
  // One pass over every edge, with the component of each symbol held in
  // memory: joining four tables per edge in SQL costs far more.
  std::unordered_map<std::int64_t, std::string> component_names;
  {
    Statement st = db.prepare("SELECT id, name FROM components");
    while (st.step()) component_names[st.int64(0)] = st.text(1);
  }
  // Symbol ids are dense, so a vector indexed by id (0 = no component) beats
  // hashing on the hot loop below.
  std::vector<std::int64_t> component_of_symbol;
  {
    Statement st = db.prepare(
        "SELECT s.id, f.component_id FROM symbols s JOIN files f ON f.id = s.file_id "
        "WHERE f.component_id IS NOT NULL");
    while (st.step()) {
      const auto id = static_cast<std::size_t>(st.int64(0));
      if (id >= component_of_symbol.size()) component_of_symbol.resize(id + 1 + id / 2, 0);
      component_of_symbol[id] = st.int64(1);
    }
  }
  auto component_of = [&](std::int64_t symbol_id) -> std::int64_t {
    const auto id = static_cast<std::size_t>(symbol_id);
    return id < component_of_symbol.size() ? component_of_symbol[id] : 0;
  };
  std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> counts;
  {
    Statement st = db.prepare("SELECT source_id, target_id FROM edges");
    while (st.step()) {
      const std::int64_t source = component_of(st.int64(0));
      if (source == 0) continue;
      const std::int64_t target = component_of(st.int64(1));
      if (target == 0 || target == source) continue;
      ++counts[{source, target}];
    }
  }
  struct Row {
    const std::string* source;
    const std::string* target;
    std::int64_t count;
  };
  std::vector<Row> rows;
  for (const auto& [pair, count] : counts) {
    rows.push_back({&component_names.at(pair.first), &component_names.at(pair.second), count});
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.count != b.count) return a.count > b.count;
    if (*a.source != *b.source) return *a.source < *b.source;
    return *a.target < *b.target;
  });
  std::vector<Repository::ComponentDependency> result;
  result.reserve(rows.size());
  for (const auto& row : rows) result.push_back({*row.source, *row.target, row.count});
  return result;
}

// Ranking within one match tier: symbols of code before those of
// documentation and configuration files (a Markdown heading or a JSON key
// named like a class is rarely what the agent is after), definitions before
// variables, exported before private, shorter names first, then by place.
// The code languages as an SQL list of texts.
std::string code_language_list() {
  std::string out;
  for (const auto& language : engines::CODE_LANGUAGES()) {
    if (!out.empty()) out += ", ";
    out += "'" + language + "'";
  }
  return out;
}

const std::string& rank_order() {
  static const std::string order =
      "f.language NOT IN (" + code_language_list() + "), "
      "CASE WHEN s.kind IN ('class', 'interface', 'function', 'method', 'type', 'enum', 'module') "
      "THEN 0 ELSE 1 END, s.is_export DESC, length(s.name), f.path, s.start_line, s.id";
  return order;
}

// The substring index holds trigrams: shorter queries are matched by a scan.
// The index keeps no positions (which makes it a third of the cost to
// build), so a query takes a few of its trigrams as candidates and the rows
// are checked with the index's own case folding (folded_holds), which folds
// every cased letter where LIKE folds only ASCII.
constexpr std::size_t kTrigram = 3;
constexpr std::size_t kSampledTrigrams = 4;
// Tiers of at most this many rows past the offset are sorted with whole rows.
constexpr std::int64_t kWholeRowTier = 64;

// An FTS5 query for the literal text (a quoted phrase).
std::string fts_phrase(std::string_view text) {
  std::string phrase = "\"";
  for (char c : text) {
    phrase += c;
    if (c == '"') phrase += '"';
  }
  phrase += '"';
  return phrase;
}

// Every row holding `text` holds these trigrams of it (first, last and
// spread between), all of them quoted and joined, so FTS5 ANDs them.
std::string fts_sampled_trigrams(std::string_view text) {
  const std::vector<char32_t> cps = utf8::to_code_points(text);
  const std::size_t last = cps.size() - kTrigram;
  std::string query;
  std::size_t previous = std::string::npos;
  for (std::size_t i = 0; i < kSampledTrigrams; ++i) {
    const std::size_t at = last * i / (kSampledTrigrams - 1);
    if (at == previous) continue;
    previous = at;
    if (!query.empty()) query += ' ';
    query += fts_phrase(utf8::from_code_points({cps.begin() + at, cps.begin() + at + kTrigram}));
  }
  return query;
}

// Whether symbol `s` is declared directly in a class: its qualified name is a
// class's of the same file and its own name. `+kind` keeps the lookup on the
// qualified-name index: through the kind index every row checked would walk
// all the classes of the store.
constexpr const char* kInClassBody =
    "EXISTS (SELECT 1 FROM symbols c WHERE c.fqn = substr(s.fqn, 1, length(s.fqn) - length(s.name) - 1) "
    "AND c.file_id = s.file_id AND +c.kind = 'class')";

// One match tier of a name search: its condition on `s` and the texts bound to it.
struct SearchTier {
  std::string where;
  std::vector<std::string> values;
};

}  // namespace

SymbolSearchResult Repository::search_symbols(const std::string& query,
                                              const std::optional<std::string>& kind,
                                              std::int64_t limit, std::int64_t offset,
                                              bool exact_match) {
  SymbolSearchResult result;
  if (limit < 0) limit = 0;
  if (offset < 0) offset = 0;
  // Kind is written as `+kind` where a name index must lead: without table
  // statistics SQLite would take the kind index and scan a whole kind. A
  // function written directly in a class body is a method, whatever kind its
  // language stores it as (Python stores "function").
  const std::string kind_filter =
      kind && *kind == "method"
          ? " AND (? IS NULL OR +s.kind = ? OR (+s.kind = 'function' AND " + std::string(kInClassBody) + "))"
          : " AND (? IS NULL OR +s.kind = ?)";
  auto bind_tier = [&](Statement& st, const SearchTier& tier) {
    int index = 0;
    for (const auto& value : tier.values) st.bind(++index, value);
    st.bind(++index, kind);
    st.bind(++index, kind);
    return index;
  };
  auto count = [&](const SearchTier& tier) {
    Statement st = db().prepare("SELECT COUNT(*) FROM symbols s WHERE " + tier.where + kind_filter);
    bind_tier(st, tier);
    return st.step() ? st.int64(0) : std::int64_t{0};
  };
  // A large tier is ordered by ids alone (the name index covers every
  // ranking column) and only the page's rows are read whole; a small one is
  // read whole at once.
  auto read = [&](const SearchTier& tier, const std::string& order, std::int64_t page_limit,
                  std::int64_t page_offset, std::int64_t tier_size) {
    const bool whole_rows = tier_size - page_offset <= kWholeRowTier;
    std::vector<std::int64_t> ids;
    {
      Statement st = db().prepare("SELECT " + (whole_rows ? std::string(kSymbolColumns) : std::string("s.id")) +
                                  " FROM symbols s LEFT JOIN files f ON f.id = s.file_id WHERE " + tier.where +
                                  kind_filter + " ORDER BY " + order + " LIMIT ? OFFSET ?");
      const int last = bind_tier(st, tier);
      st.bind(last + 1, page_limit);
      st.bind(last + 2, page_offset);
      while (st.step()) {
        if (whole_rows) {
          result.symbols.push_back(read_symbol(st));
        } else {
          ids.push_back(st.int64(0));
        }
      }
    }
    std::unordered_map<std::int64_t, models::Symbol> by_id;
    for_each_in_chunks(db(), "SELECT " + std::string(kSymbolColumns) + " FROM symbols s WHERE s.id IN (%s)", ids,
                       [&](const Statement& st) { by_id.emplace(st.int64(0), read_symbol(st)); });
    for (const std::int64_t id : ids) {
      const auto it = by_id.find(id);
      if (it != by_id.end()) result.symbols.push_back(std::move(it->second));
    }
  };

  if (exact_match) {
    // Names compared exactly; the order is the store's own, whatever the
    // order the rows were written in: code files first, then path and place.
    static const std::string store_order = "f.language NOT IN (" + code_language_list() +
                                           "), f.path, s.start_line, s.end_line, s.fqn, s.kind, s.id";
    const SearchTier tier{"s.name = ?", {query}};
    result.total_count = count(tier);
    read(tier, store_order, limit, offset, result.total_count);
  } else {
    // Tiers in order: the name itself (any case), names that start with it,
    // names that hold it, symbols found only through their qualified name.
    // The first two go through the NOCASE name index; the other two through
    // the trigram index, so no tier scans the table for queries of three
    // characters or more. A qualified name ends with its symbol's name.
    const std::string prefix = escape_like(query) + "%";
    const std::string anywhere = "%" + escape_like(query) + "%";
    const std::size_t length = utf8::length(query);
    // A run that rewrites the store fills the search index only at its end:
    // until then the tiers that use it read the table, so that what a search
    // returns and counts is what is stored.
    const bool indexed = symbol_search_current(db());
    const std::string in_index = "s.id IN (SELECT rowid FROM symbol_search WHERE symbol_search MATCH ?)";
    const std::string name_holds = "s.name LIKE ? ESCAPE '\\'";
    const std::string name_lacks = "s.name NOT LIKE ? ESCAPE '\\'";
    const std::string fqn_holds = "s.fqn LIKE ? ESCAPE '\\'";
    std::vector<SearchTier> tiers = {
        {"s.name = ? COLLATE NOCASE", {query}},
        {name_holds + " AND s.name <> ? COLLATE NOCASE", {prefix, query}},
    };
    if (indexed && length >= kTrigram) {
      const std::string candidates = fts_sampled_trigrams(query);
      // The LIKE goes first: a text too long for SQLite to match fails on
      // the first candidate, as it does in a scan, instead of matching nothing.
      tiers.push_back({in_index + " AND " + name_lacks + " AND folded_holds(s.name, ?)", {candidates, prefix, query}});
      tiers.push_back(
          {in_index + " AND folded_holds(s.fqn, ?) AND NOT folded_holds(s.name, ?)", {candidates, query, query}});
    } else {
      tiers.push_back({name_holds + " AND " + name_lacks, {anywhere, prefix}});
      tiers.push_back({fqn_holds + " AND " + name_lacks, {anywhere, anywhere}});
    }
    std::vector<std::int64_t> counts;
    for (const auto& tier : tiers) counts.push_back(count(tier));
    std::int64_t skip = offset;
    std::int64_t wanted = limit;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      result.total_count += counts[i];
      if (wanted == 0 || counts[i] == 0) continue;
      if (skip >= counts[i]) {
        skip -= counts[i];
        continue;
      }
      const std::size_t before = result.symbols.size();
      read(tiers[i], rank_order(), wanted, skip, counts[i]);
      wanted -= static_cast<std::int64_t>(result.symbols.size() - before);
      skip = 0;
    }
  }
  result.truncated =
      offset + static_cast<std::int64_t>(result.symbols.size()) < result.total_count;
  return result;
}

SymbolSearchResult Repository::get_exported_symbols(const std::optional<std::string>& kind,
                                                    std::int64_t limit,
                                                    const std::vector<std::string>& exclude_extensions) {
  // Files are few next to symbols: judge their extensions here once, then
  // read the exported symbols in one pass that fills the page and counts.
  std::unordered_set<std::int64_t> excluded_files;
  if (!exclude_extensions.empty()) {
    std::vector<std::string> extensions;
    for (const auto& ext : exclude_extensions) {
      if (!ext.empty()) extensions.push_back(utf8::ascii_lower(ext));
    }
    Statement files = db().prepare("SELECT id, path FROM files");
    while (files.step()) {
      const std::string path = utf8::ascii_lower(files.text(1));
      for (const auto& ext : extensions) {
        if (path.ends_with(ext)) {
          excluded_files.insert(files.int64(0));
          break;
        }
      }
    }
  }
  // The count passes over every exported symbol, so it reads two numbers
  // of each; only the page's rows are read whole.
  SymbolSearchResult result;
  std::vector<std::int64_t> page;
  {
    Statement st = db().query("SELECT s.id, s.file_id FROM symbols s WHERE s.is_export = 1"
                              " AND (?1 IS NULL OR s.kind = ?1) ORDER BY s.id",
                              kind);
    while (st.step()) {
      if (excluded_files.count(st.int64(1))) continue;
      if (result.total_count++ < limit) page.push_back(st.int64(0));
    }
  }
  std::unordered_map<std::int64_t, models::Symbol> rows;
  for_each_in_chunks(db(), "SELECT " + std::string(kSymbolColumns) + " FROM symbols s WHERE s.id IN (%s)", page,
                     [&](const Statement& st) { rows.emplace(st.int64(0), read_symbol(st)); });
  for (const std::int64_t id : page) {
    if (const auto it = rows.find(id); it != rows.end()) result.symbols.push_back(std::move(it->second));
  }
  result.truncated = static_cast<std::int64_t>(result.symbols.size()) < result.total_count;
  return result;
}

std::unordered_map<std::int64_t, std::string> Repository::get_file_paths_batch(
    const std::vector<models::Symbol>& symbols) {
  std::vector<std::int64_t> file_ids;
  std::unordered_set<std::int64_t> seen;
  for (const auto& s : symbols) {
    if (s.id && *s.id != 0 && seen.insert(s.file_id).second) file_ids.push_back(s.file_id);
  }
  std::unordered_map<std::int64_t, std::string> path_of_file;
  for_each_in_chunks(db(), "SELECT id, path FROM files WHERE id IN (%s)", file_ids,
                     [&](const Statement& st) { path_of_file[st.int64(0)] = st.text(1); });
  std::unordered_map<std::int64_t, std::string> result;
  for (const auto& s : symbols) {
    if (!s.id || *s.id == 0) continue;
    const auto it = path_of_file.find(s.file_id);
    if (it != path_of_file.end()) result[*s.id] = it->second;
  }
  return result;
}

std::optional<models::Component> Repository::get_component_for_file(const models::File& file) {
  if (!file.component_id() || *file.component_id() == 0) return std::nullopt;
  Statement st = db().query("SELECT id, name, layer, path_pattern FROM components WHERE id = ?",
                            *file.component_id());
  if (!st.step()) return std::nullopt;
  return models::Component{st.int64(0), st.text(1), st.opt_text(2), st.opt_text(3)};
}

std::optional<models::Symbol> Repository::get_symbol_by_fqn(const std::string& fqn) {
  // A name defined twice (a redefinition, a setter after its getter) is the
  // definition that holds at run time: the last one.
  Statement st = db().query("SELECT " + std::string(kSymbolColumns) +
                                " FROM symbols s WHERE s.fqn = ? ORDER BY s.start_line DESC, s.id DESC LIMIT 1",
                            fqn);
  if (!st.step()) return std::nullopt;
  return read_symbol(st);
}

std::vector<std::string> Repository::fqns_ending_with(const std::string& tail, std::int64_t limit,
                                                      std::optional<std::int64_t> file_id) {
  // The tail's last name reaches the rows through the name index; only the
  // symbols of that name are compared.
  const auto dot = tail.find_last_of('.');
  const std::string last = dot == std::string::npos ? tail : tail.substr(dot + 1);
  Statement st = db().prepare(
      "SELECT DISTINCT s.fqn FROM symbols s WHERE s.name = ?1 AND s.kind <> 'file' "
      "AND (?2 IS NULL OR s.file_id = ?2) AND ("
      "s.fqn = ?3 OR substr(s.fqn, -length(?4)) = ?4 OR "
      "replace(s.fqn, '.__init__.', '.') = ?3 OR substr(replace(s.fqn, '.__init__.', '.'), -length(?4)) = ?4) "
      "ORDER BY length(s.fqn), s.fqn LIMIT ?5");
  st.bind(1, last);
  st.bind(2, file_id);
  st.bind(3, tail);
  st.bind(4, "." + tail);
  st.bind(5, limit);
  std::vector<std::string> out;
  while (st.step()) out.push_back(st.text(0));
  return out;
}

std::vector<std::pair<models::Symbol, double>> Repository::find_definition(
    const std::string& name, const std::optional<std::string>& context_file) {
  // "Class.method" names the symbol "method" whose qualified name ends so.
  const auto dot = name.find_last_of('.');
  const std::string last = dot == std::string::npos ? name : name.substr(dot + 1);
  struct Found {
    models::Symbol symbol;
    std::string path;
  };
  std::vector<Found> found;
  {
    Statement st = db().prepare("SELECT " + std::string(kSymbolColumns) +
                                ", f.path FROM symbols s JOIN files f ON f.id = s.file_id "
                                "WHERE s.name = ?1 AND (?2 = ?1 OR s.fqn = ?2 OR "
                                "s.fqn LIKE ?3 ESCAPE '\\') AND s.kind <> 'file' "
                                "ORDER BY " + rank_order());
    st.bind_all(last, name, "%." + escape_like(name));
    while (st.step()) found.push_back({read_symbol(st), st.text(kSymbolColumnCount)});
  }
  // A file's module shares its name with the class a file of one class
  // holds: it answers only when nothing else of the name is defined.
  if (std::any_of(found.begin(), found.end(), [](const Found& f) { return f.symbol.kind != "module"; })) {
    std::erase_if(found, [](const Found& f) { return f.symbol.kind == "module"; });
  }
  if (found.empty()) return {};

  std::string context_path;
  std::unordered_set<std::int64_t> imported_files;
  std::optional<std::int64_t> context_id;
  if (context_file && !context_file->empty()) {
    context_path = *context_file;
    if (context_path.starts_with("./")) context_path.erase(0, 2);
    if (const auto file = get_file_by_path(context_path)) {
      context_id = file->id();
      Statement st = db().query(
          "SELECT DISTINCT t.file_id FROM symbols src JOIN edges e ON e.source_id = src.id "
          "JOIN symbols t ON t.id = e.target_id WHERE src.file_id = ? AND +e.kind = 'import'",
          *context_id);
      while (st.step()) imported_files.insert(st.int64(0));
    }
  }

  const bool unique = found.size() == 1;
  std::vector<std::pair<models::Symbol, double>> result;
  result.reserve(found.size());
  for (auto& item : found) {
    double confidence;
    if (context_id && item.symbol.file_id == *context_id) {
      confidence = 1.0;
    } else if (imported_files.count(item.symbol.file_id)) {
      confidence = 0.9;
    } else if (!context_path.empty() && parent_dir(item.path) == parent_dir(context_path)) {
      confidence = 0.75;
    } else {
      confidence = (unique ? 0.7 : 0.5) + (item.symbol.is_export ? 0.1 : 0.0);
    }
    result.emplace_back(std::move(item.symbol), confidence);
  }
  std::stable_sort(result.begin(), result.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (result.size() > kMaxDefinitions) result.resize(kMaxDefinitions);
  return result;
}

namespace {

// Every definition of the symbol's name in its file (overloads, a setter
// beside its getter, a redefinition): what a caller of the name reaches.
std::vector<std::int64_t> definitions_of(Database& db, std::int64_t symbol_id) {
  std::vector<std::int64_t> ids;
  Statement st = db.query(
      "SELECT t.id FROM symbols s JOIN symbols t ON t.fqn = s.fqn AND t.file_id = s.file_id WHERE s.id = ? "
      "ORDER BY t.id",
      symbol_id);
  while (st.step()) ids.push_back(st.int64(0));
  if (ids.empty()) ids.push_back(symbol_id);
  return ids;
}

}  // namespace

Repository::Page<Repository::Caller> Repository::get_callers(std::int64_t symbol_id, std::int64_t depth,
                                                             std::int64_t limit, std::int64_t offset, bool users) {
  // Breadth first, one batch of statements per level: each symbol is expanded
  // once, at its shallowest distance, so cycles and diamonds cost nothing
  // extra. "+kind" keeps SQLite on the target index (most edges are calls).
  std::vector<std::int64_t> frontier = definitions_of(db(), symbol_id);
  std::unordered_map<std::int64_t, std::int64_t> depth_of;
  for (const std::int64_t id : frontier) depth_of.emplace(id, 0);
  std::vector<std::pair<std::int64_t, std::int64_t>> found;  // (id, depth)
  for (std::int64_t level = 1; level <= depth && !frontier.empty(); ++level) {
    std::vector<std::int64_t> next;
    for_each_in_chunks(db(),
                       users ? "SELECT DISTINCT source_id FROM edges WHERE target_id IN (%s) "
                               "AND +kind IN ('call', 'reference')"
                             : "SELECT DISTINCT source_id FROM edges WHERE target_id IN (%s) "
                               "AND +kind = 'call'",
                       frontier, [&](const Statement& st) {
                         const std::int64_t id = st.int64(0);
                         if (depth_of.emplace(id, level).second) {
                           next.push_back(id);
                           found.emplace_back(id, level);
                         }
                       });
    frontier = std::move(next);
  }

  // Each caller's row: its fqn orders the answer, the rest is read for the
  // page only, unless the page takes every caller (an impact analysis), when
  // one read gives both.
  struct CallerRow {
    std::string fqn;
    std::optional<Caller> entry;  // without its depth
  };
  const bool whole = offset == 0 && (limit < 0 || static_cast<std::size_t>(limit) >= found.size());
  std::unordered_map<std::int64_t, CallerRow> rows;
  const auto read_rows = [&](const std::vector<std::int64_t>& ids, bool full) {
    for_each_in_chunks(db(),
                       full ? "SELECT s.id, s.fqn, s.name, s.kind, f.path, s.start_line FROM symbols s "
                              "LEFT JOIN files f ON f.id = s.file_id WHERE s.id IN (%s)"
                            : "SELECT id, fqn FROM symbols WHERE id IN (%s)",
                       ids, [&](const Statement& st) {
                         CallerRow& row = rows[st.int64(0)];
                         row.fqn = st.text(1);
                         if (full) {
                           row.entry = Caller{row.fqn, st.text(2), st.text(3), st.opt_text(4), st.int64(5)};
                         }
                       });
  };
  {
    std::vector<std::int64_t> ids;
    ids.reserve(found.size());
    for (const auto& entry : found) ids.push_back(entry.first);
    read_rows(ids, whole);
  }
  std::erase_if(found, [&](const auto& entry) { return !rows.count(entry.first); });
  std::sort(found.begin(), found.end(), [&](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second < b.second;
    const auto& fa = rows.at(a.first).fqn;
    const auto& fb = rows.at(b.first).fqn;
    return fa != fb ? fa < fb : a.first < b.first;
  });

  Page<Caller> page;
  page.total_count = static_cast<std::int64_t>(found.size());
  const auto first = std::min<std::size_t>(found.size(), static_cast<std::size_t>(offset));
  const auto last = std::min<std::size_t>(found.size(), first + static_cast<std::size_t>(limit));
  if (!whole) {
    std::vector<std::int64_t> page_ids;
    for (std::size_t i = first; i < last; ++i) page_ids.push_back(found[i].first);
    read_rows(page_ids, true);
  }
  for (std::size_t i = first; i < last; ++i) {
    auto& entry = rows.at(found[i].first).entry;
    if (!entry) continue;  // removed meanwhile by a re-index
    entry->depth = found[i].second;
    page.items.push_back(std::move(*entry));
  }
  page.truncated = offset + static_cast<std::int64_t>(page.items.size()) < page.total_count;
  return page;
}

std::optional<Repository::Page<Repository::IndexedFile>> Repository::list_indexed_files(
    const std::optional<std::string>& path_prefix, const std::optional<std::string>& pattern,
    std::optional<std::int64_t> component_id, bool include_stats, std::int64_t limit, std::int64_t offset) {
  Page<IndexedFile> listing;
  std::string prefix = path_prefix.value_or("");
  while (prefix.starts_with("./")) prefix.erase(0, 2);
  if (prefix == ".") prefix.clear();
  std::optional<PathGlob> glob;
  if (pattern && !pattern->empty()) {
    glob.emplace(*pattern);
    if (!glob->ok()) return std::nullopt;
    // The pattern's leading directories narrow the range when they are longer.
    const std::string literal = literal_prefix(*pattern);
    if (literal.starts_with(prefix)) prefix = literal;
    else if (!prefix.starts_with(literal)) return listing;  // disjoint: nothing can match
  }

  const std::string where =
      " WHERE (?1 = '' OR (f.path >= ?1 AND f.path < ?2)) AND (?3 IS NULL OR f.component_id = ?3)";
  std::vector<IndexedFile> page;
  std::vector<std::int64_t> page_ids;
  const auto read_file = [](const Statement& st) {
    return IndexedFile{st.text(1), st.text(2), st.opt_text(3), std::nullopt};
  };
  const std::string select =
      "SELECT f.id, f.path, f.language, c.name FROM files f "
      "LEFT JOIN components c ON c.id = f.component_id" + where;
  if (!glob) {
    Statement count = db().prepare("SELECT COUNT(*) FROM files f" + where);
    count.bind_all(prefix, prefix_upper_bound(prefix), component_id);
    if (count.step()) listing.total_count = count.int64(0);
    Statement st = db().prepare(select + " ORDER BY f.path LIMIT ?4 OFFSET ?5");
    st.bind_all(prefix, prefix_upper_bound(prefix), component_id, limit, offset);
    while (st.step()) {
      page_ids.push_back(st.int64(0));
      page.push_back(read_file(st));
    }
  } else {
    // The pattern is matched here, so the page is cut after matching.
    Statement st = db().prepare("SELECT f.id, f.path FROM files f" + where + " ORDER BY f.path");
    st.bind_all(prefix, prefix_upper_bound(prefix), component_id);
    std::vector<std::int64_t> matched;
    while (st.step()) {
      if (glob->matches(st.text(1))) matched.push_back(st.int64(0));
    }
    listing.total_count = static_cast<std::int64_t>(matched.size());
    const auto first = std::min<std::size_t>(matched.size(), static_cast<std::size_t>(offset));
    const auto last = std::min<std::size_t>(matched.size(), first + static_cast<std::size_t>(limit));
    const std::vector<std::int64_t> wanted(matched.begin() + first, matched.begin() + last);
    std::unordered_map<std::int64_t, IndexedFile> by_id;
    for_each_in_chunks(db(),
                       "SELECT f.id, f.path, f.language, c.name FROM files f LEFT JOIN components "
                       "c ON c.id = f.component_id WHERE f.id IN (%s)",
                       wanted, [&](const Statement& row) { by_id.emplace(row.int64(0), read_file(row)); });
    for (const auto id : wanted) {
      const auto it = by_id.find(id);
      if (it == by_id.end()) continue;  // removed by a concurrent re-index
      page_ids.push_back(id);
      page.push_back(std::move(it->second));
    }
  }

  if (include_stats && !page_ids.empty()) {
    std::unordered_map<std::int64_t, std::int64_t> counts;
    for_each_in_chunks(db(),
                       "SELECT file_id, COUNT(*) FROM symbols WHERE file_id IN (%s) "
                       "GROUP BY file_id",
                       page_ids, [&](const Statement& st) { counts[st.int64(0)] = st.int64(1); });
    for (std::size_t i = 0; i < page.size(); ++i) {
      const auto it = counts.find(page_ids[i]);
      page[i].symbol_count = it == counts.end() ? 0 : it->second;
    }
  }
  listing.items = std::move(page);
  listing.truncated = offset + static_cast<std::int64_t>(listing.items.size()) < listing.total_count;
  return listing;
}

Repository::Page<Repository::Reference> Repository::get_references_to(std::int64_t symbol_id,
                                                                      std::int64_t limit, std::int64_t offset) {
  Page<Reference> page;
  const std::string targets = Json(definitions_of(db(), symbol_id)).dump();
  {
    Statement count = db().query(
        "SELECT COUNT(*) FROM edges WHERE target_id IN (SELECT value FROM json_each(?))", targets);
    if (count.step()) page.total_count = count.int64(0);
  }
  Statement st = db().query(
      // An edge stored before edges kept their line answers its caller's first line.
      "SELECT f.path, COALESCE(e.line, src.start_line) AS line, src.name, src.kind, src.fqn, e.kind "
      "FROM edges e JOIN symbols src ON src.id = e.source_id "
      "LEFT JOIN files f ON f.id = src.file_id WHERE e.target_id IN (SELECT value FROM json_each(?)) "
      "ORDER BY f.path, line, src.fqn, e.kind, src.start_line LIMIT ? OFFSET ?",
      targets, limit, offset);
  while (st.step()) {
    page.items.push_back({st.opt_text(0), st.int64(1), st.text(2), st.text(3), st.text(4), st.text(5)});
  }
  page.truncated = offset + static_cast<std::int64_t>(page.items.size()) < page.total_count;
  return page;
}

std::vector<Repository::ComponentSummary> Repository::get_component_summaries() {
  std::vector<ComponentSummary> result;
  Statement st = db().prepare(
      "SELECT c.name, c.layer, c.path_pattern, "
      "  (SELECT COUNT(*) FROM files f WHERE f.component_id = c.id), "
      "  (SELECT COUNT(*) FROM files f JOIN symbols s ON s.file_id = f.id "
      "   WHERE f.component_id = c.id) "
      "FROM components c ORDER BY c.name");
  while (st.step()) result.push_back({st.text(0), st.opt_text(1), st.opt_text(2), st.int64(3), st.int64(4)});
  return result;
}

std::vector<Repository::ComponentDependency> Repository::get_component_dependencies(
    const std::optional<std::string>& component) {
  // Aggregating every edge is the one heavy read here, so the whole matrix is
  // kept in the query cache (as [source, target, count] rows) with the state
  // of the data it was built from.
  const std::string stamp = db().change_stamp();
  static const std::string kCacheKey = "component_dependencies";
  Json matrix;
  if (auto cached = cache_get(kCacheKey); cached && cached->value("stamp", "") == stamp) {
    matrix = std::move(cached->at("rows"));
  } else {
    matrix = Json::array();
    for (const auto& row : compute_component_dependencies(db())) {
      matrix.push_back(Json::array({row.source, row.target, row.count}));
    }
    cache_put(kCacheKey, Json{{"stamp", stamp}, {"rows", matrix}});
  }
  std::vector<ComponentDependency> result;
  for (const auto& row : matrix) {
    if (component && row.at(0) != *component) continue;
    result.push_back({row.at(0).get<std::string>(), row.at(1).get<std::string>(), row.at(2).get<std::int64_t>()});
  }
  return result;
}

std::unordered_map<std::string, std::string> Repository::get_component_names_of_paths(
    const std::vector<std::string>& paths) {
  std::unordered_map<std::string, std::string> names;
  for_each_in_chunks(db(),
                     "SELECT f.path, c.name FROM files f JOIN components c "
                     "ON c.id = f.component_id WHERE f.path IN (%s)",
                     paths, [&](const Statement& st) { names[st.text(0)] = st.text(1); });
  return names;
}

}  // namespace quarno::storage
