// Read queries behind the lookup tools: symbols by name and qualified name,
// definitions, callers, references, file listings and component summaries.
// Each answers with a bounded number of statements whatever the size of the
// result (ids are looked up in chunks, never one statement per row).

#include <re2/re2.h>

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "quarno/storage/repository.h"

namespace quarno::storage {

namespace {

// SQLite's default limit on bound parameters is 999; stay well below it.
constexpr std::size_t kChunk = 900;
// A name can be defined in many places; more than this is no answer to act on.
constexpr std::size_t kMaxDefinitions = 100;

constexpr std::string_view kSymbolColumns =
    "s.id, s.file_id, s.name, s.kind, s.fqn, s.start_line, s.end_line, s.signature, "
    "s.is_export, s.docstring, s.docstring_truncated";
constexpr int kSymbolColumnCount = 11;

models::Symbol read_symbol(const Statement& st, int first = 0) {
  models::Symbol s;
  s.id = st.int64(first);
  s.file_id = st.int64(first + 1);
  s.name = st.text(first + 2);
  s.kind = st.text(first + 3);
  s.fqn = st.text(first + 4);
  s.start_line = static_cast<int>(st.int64(first + 5));
  s.end_line = static_cast<int>(st.int64(first + 6));
  s.signature = st.opt_text(first + 7);
  s.is_export = st.int64(first + 8) != 0;
  s.docstring = st.opt_text(first + 9);
  s.docstring_truncated = st.int64(first + 10) != 0;
  return s;
}

std::string placeholders(std::size_t count) {
  std::string out;
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) out += i == 0 ? "?" : ",?";
  return out;
}

template <class T>
void bind_range(Statement& st, int first_index, const std::vector<T>& values, std::size_t begin,
                std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) st.bind(first_index + static_cast<int>(i - begin), values[i]);
}

// Runs `sql_with_ids` ("... IN (%s) ...") over the ids in chunks; `on_row`
// sees every row.
template <class OnRow>
void for_each_in_chunks(Database& db, std::string_view sql_with_ids,
                        const std::vector<std::int64_t>& ids, OnRow on_row) {
  const auto mark = sql_with_ids.find("%s");
  for (std::size_t begin = 0; begin < ids.size(); begin += kChunk) {
    const std::size_t end = std::min(ids.size(), begin + kChunk);
    std::string sql(sql_with_ids.substr(0, mark));
    sql += placeholders(end - begin);
    sql += sql_with_ids.substr(mark + 2);
    Statement st = db.prepare(sql);
    bind_range(st, 1, ids, begin, end);
    while (st.step()) on_row(st);
  }
}

Json opt_json(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// The parent directory of a repository-relative path ("" at the top).
std::string_view parent_dir(std::string_view path) {
  const auto cut = path.find_last_of('/');
  return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
}

// Every path that starts with `prefix` sorts in [prefix, prefix + 0xFF): no
// UTF-8 text holds the byte 0xFF. A range keeps the path index usable, which a
// LIKE (case-insensitive) would not.
std::string prefix_upper_bound(const std::string& prefix) { return prefix + '\xFF'; }

// Shell-style pattern over repository-relative paths: "**" spans directories,
// "*" and "?" stay within one, "[...]" is a character class. A pattern without
// "/" is matched against the file name alone, at any depth.
class PathGlob {
 public:
  explicit PathGlob(std::string_view pattern)
      : name_only_(pattern.find('/') == std::string_view::npos),
        regex_(translate(pattern), RE2::Quiet) {}

  bool ok() const { return regex_.ok(); }
  bool matches(std::string_view path) const {
    if (name_only_) {
      const auto cut = path.find_last_of('/');
      if (cut != std::string_view::npos) path = path.substr(cut + 1);
    }
    return RE2::FullMatch(path, regex_);
  }

  // The directories that every match starts with ("src/" for "src/**/*.py").
  static std::string literal_prefix(std::string_view pattern) {
    if (pattern.find('/') == std::string_view::npos) return "";
    const auto special = pattern.find_first_of("*?[");
    const std::string_view head = pattern.substr(0, special);
    const auto cut = head.find_last_of('/');
    return cut == std::string_view::npos ? "" : std::string(head.substr(0, cut + 1));
  }

 private:
  static std::string translate(std::string_view p) {
    std::string re;
    for (std::size_t i = 0; i < p.size(); ++i) {
      const char c = p[i];
      if (c == '*') {
        if (i + 1 < p.size() && p[i + 1] == '*') {
          ++i;
          if (i + 1 < p.size() && p[i + 1] == '/') {
            ++i;
            re += "(?:.*/)?";
          } else {
            re += ".*";
          }
        } else {
          re += "[^/]*";
        }
      } else if (c == '?') {
        re += "[^/]";
      } else if (c == '[') {
        const auto close = p.find(']', i + 2);
        if (close == std::string_view::npos) {
          re += "\\[";
          continue;
        }
        std::string body(p.substr(i + 1, close - i - 1));
        if (!body.empty() && body[0] == '!') body[0] = '^';
        re += '[';
        for (char b : body) {
          if (b == '\\' || b == '[') re += '\\';
          re += b;
        }
        re += ']';
        i = close;
      } else {
        re += RE2::QuoteMeta(std::string_view(&p[i], 1));
      }
    }
    return re;
  }

  bool name_only_;
  RE2 regex_;
};

}  // namespace

SymbolSearchResult Repository::get_exported_symbols(const std::optional<std::string>& kind,
                                                    std::int64_t limit,
                                                    const std::vector<std::string>& exclude_extensions) {
  std::string where = "s.is_export = 1 AND (?1 IS NULL OR s.kind = ?1)";
  std::vector<std::string> patterns;
  for (const auto& ext : exclude_extensions) {
    if (ext.empty()) continue;
    patterns.push_back("%" + escape_like(ext));
    where += " AND f.path NOT LIKE ?" + std::to_string(patterns.size() + 1) + " ESCAPE '\\'";
  }
  const std::string from = " FROM symbols s JOIN files f ON f.id = s.file_id WHERE " + where;

  SymbolSearchResult result;
  {
    Statement st = db().prepare("SELECT COUNT(*)" + from);
    st.bind(1, kind);
    for (std::size_t i = 0; i < patterns.size(); ++i) st.bind(static_cast<int>(i) + 2, patterns[i]);
    if (st.step()) result.total_count = st.int64(0);
  }
  Statement st = db().prepare("SELECT " + std::string(kSymbolColumns) + from +
                              " ORDER BY s.id LIMIT ?" + std::to_string(patterns.size() + 2));
  st.bind(1, kind);
  for (std::size_t i = 0; i < patterns.size(); ++i) st.bind(static_cast<int>(i) + 2, patterns[i]);
  st.bind(static_cast<int>(patterns.size()) + 2, limit);
  while (st.step()) result.symbols.push_back(read_symbol(st));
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
  Statement st = db().query("SELECT " + std::string(kSymbolColumns) +
                                " FROM symbols s WHERE s.fqn = ? ORDER BY s.id LIMIT 1",
                            fqn);
  if (!st.step()) return std::nullopt;
  return read_symbol(st);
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
                                "ORDER BY s.id");
    st.bind_all(last, name, "%." + escape_like(name));
    while (st.step()) found.push_back({read_symbol(st), st.text(kSymbolColumnCount)});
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
          "JOIN symbols t ON t.id = e.target_id WHERE src.file_id = ? AND e.kind = 'import'",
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

Repository::JsonPage Repository::get_callers(std::int64_t symbol_id, std::int64_t depth,
                                             std::int64_t limit, std::int64_t offset) {
  // The walk keeps every (caller, distance) pair once, so it stays bounded by
  // callers x depth even through cycles; the shallowest distance wins.
  static constexpr std::string_view kWalk =
      "WITH RECURSIVE walk(id, depth) AS ("
      "  SELECT source_id, 1 FROM edges WHERE target_id = ?1 AND kind = 'call'"
      "  UNION"
      "  SELECT e.source_id, w.depth + 1 FROM edges e JOIN walk w ON e.target_id = w.id"
      "  WHERE e.kind = 'call' AND w.depth < ?2),"
      " best AS (SELECT id, MIN(depth) AS depth FROM walk WHERE id <> ?1 GROUP BY id) ";
  JsonPage page;
  Statement st = db().prepare(
      std::string(kWalk) +
      "SELECT s.fqn, s.name, s.kind, f.path, s.start_line, b.depth, COUNT(*) OVER () "
      "FROM best b JOIN symbols s ON s.id = b.id LEFT JOIN files f ON f.id = s.file_id "
      "ORDER BY b.depth, s.fqn, s.id LIMIT ?3 OFFSET ?4");
  st.bind_all(symbol_id, depth, limit, offset);
  while (st.step()) {
    page.items.push_back(Json{{"fqn", st.text(0)},
                              {"name", st.text(1)},
                              {"kind", st.text(2)},
                              {"file", opt_json(st.opt_text(3))},
                              {"line", st.int64(4)},
                              {"depth", st.int64(5)}});
    page.total_count = st.int64(6);
  }
  if (page.items.empty() && offset > 0) {
    Statement count = db().prepare(std::string(kWalk) + "SELECT COUNT(*) FROM best");
    count.bind_all(symbol_id, depth);
    if (count.step()) page.total_count = count.int64(0);
  }
  page.truncated = offset + static_cast<std::int64_t>(page.items.size()) < page.total_count;
  return page;
}

Repository::FileListing Repository::list_indexed_files(const std::optional<std::string>& path_prefix,
                                                       const std::optional<std::string>& pattern,
                                                       const std::optional<std::string>& component,
                                                       bool include_stats, std::int64_t limit,
                                                       std::int64_t offset) {
  FileListing listing;
  std::optional<std::int64_t> component_id;
  if (component) {
    const auto found = get_component_by_name(*component);
    if (!found || !found->id) {
      listing.error = "Component not found: " + *component;
      return listing;
    }
    component_id = found->id;
  }

  std::string prefix = path_prefix.value_or("");
  while (prefix.starts_with("./")) prefix.erase(0, 2);
  if (prefix == ".") prefix.clear();
  std::optional<PathGlob> glob;
  if (pattern && !pattern->empty()) {
    glob.emplace(*pattern);
    if (!glob->ok()) {
      listing.error = "Invalid pattern: " + *pattern;
      return listing;
    }
    // The pattern's leading directories narrow the range when they are longer.
    const std::string literal = PathGlob::literal_prefix(*pattern);
    if (literal.starts_with(prefix)) prefix = literal;
    else if (!prefix.starts_with(literal)) return listing;  // disjoint: nothing can match
  }

  const std::string where =
      " WHERE (?1 = '' OR (f.path >= ?1 AND f.path < ?2)) AND (?3 IS NULL OR f.component_id = ?3)";
  std::vector<Json> page;
  std::vector<std::int64_t> page_ids;
  auto add_entry = [&](const Statement& st) {
    page_ids.push_back(st.int64(0));
    page.push_back(Json{{"path", st.text(1)},
                        {"language", st.text(2)},
                        {"component", opt_json(st.opt_text(3))}});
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
    while (st.step()) add_entry(st);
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
    std::unordered_map<std::int64_t, Json> by_id;
    for_each_in_chunks(db(),
                       "SELECT f.id, f.path, f.language, c.name FROM files f LEFT JOIN components "
                       "c ON c.id = f.component_id WHERE f.id IN (%s)",
                       wanted, [&](const Statement& row) {
                         by_id[row.int64(0)] = Json{{"path", row.text(1)},
                                                    {"language", row.text(2)},
                                                    {"component", opt_json(row.opt_text(3))}};
                       });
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
      page[i]["symbol_count"] = it == counts.end() ? 0 : it->second;
    }
  }
  listing.files = std::move(page);
  listing.truncated = offset + static_cast<std::int64_t>(listing.files.size()) < listing.total_count;
  return listing;
}

Repository::JsonPage Repository::get_references_to(std::int64_t symbol_id, std::int64_t limit,
                                                   std::int64_t offset) {
  JsonPage page;
  {
    Statement count = db().query("SELECT COUNT(*) FROM edges WHERE target_id = ?", symbol_id);
    if (count.step()) page.total_count = count.int64(0);
  }
  Statement st = db().query(
      "SELECT f.path, src.start_line, src.name, src.kind, src.fqn, e.kind "
      "FROM edges e JOIN symbols src ON src.id = e.source_id "
      "LEFT JOIN files f ON f.id = src.file_id WHERE e.target_id = ? "
      "ORDER BY f.path, src.start_line, e.id LIMIT ? OFFSET ?",
      symbol_id, limit, offset);
  while (st.step()) {
    page.items.push_back(Json{
        {"file", opt_json(st.opt_text(0))},
        {"line", st.int64(1)},
        {"context", nullptr},
        {"caller_symbol", Json{{"name", st.text(2)}, {"kind", st.text(3)}, {"fqn", st.text(4)}}},
        {"usage_type", st.text(5)}});
  }
  page.truncated = offset + static_cast<std::int64_t>(page.items.size()) < page.total_count;
  return page;
}

std::vector<Json> Repository::get_component_summaries() {
  std::vector<Json> result;
  Statement st = db().prepare(
      "SELECT c.name, c.layer, c.path_pattern, "
      "  (SELECT COUNT(*) FROM files f WHERE f.component_id = c.id), "
      "  (SELECT COUNT(*) FROM files f JOIN symbols s ON s.file_id = f.id "
      "   WHERE f.component_id = c.id) "
      "FROM components c ORDER BY c.name");
  while (st.step()) {
    result.push_back(Json{{"name", st.text(0)},
                          {"layer", opt_json(st.opt_text(1))},
                          {"path_pattern", opt_json(st.opt_text(2))},
                          {"file_count", st.int64(3)},
                          {"symbol_count", st.int64(4)}});
  }
  return result;
}

std::vector<Json> Repository::get_component_dependencies(const std::optional<std::string>& component) {
  // Aggregating every edge is the one heavy read here; the answer only changes
  // when an index run writes, which clears the cache.
  const std::string cache_key = "component_dependencies:" + component.value_or("");
  if (auto cached = cache_get(cache_key)) return cached->get<std::vector<Json>>();
  std::vector<Json> result;
  Statement st = db().query(
      "SELECT cs.name, ct.name, COUNT(*) AS n FROM edges e "
      "JOIN symbols ss ON ss.id = e.source_id JOIN files fs ON fs.id = ss.file_id "
      "JOIN symbols st ON st.id = e.target_id JOIN files ft ON ft.id = st.file_id "
      "JOIN components cs ON cs.id = fs.component_id "
      "JOIN components ct ON ct.id = ft.component_id "
      "WHERE fs.component_id <> ft.component_id AND (?1 IS NULL OR cs.name = ?1) "
      "GROUP BY cs.name, ct.name ORDER BY n DESC, cs.name, ct.name",
      component);
  while (st.step()) {
    result.push_back(Json{{"source", st.text(0)}, {"target", st.text(1)}, {"count", st.int64(2)}});
  }
  cache_put(cache_key, Json(result));
  return result;
}

std::vector<Repository::SymbolWithPath> Repository::find_context_candidates(
    const std::vector<std::string>& keywords, std::optional<std::int64_t> component_id,
    std::int64_t limit) {
  std::vector<SymbolWithPath> result;
  if (keywords.empty()) return result;
  // ?1 = component, ?2.. = one pattern per keyword. Names that match more
  // keywords come first; doc-comment matches fill what is left.
  std::string name_hits;
  std::string any_hit;
  for (std::size_t i = 0; i < keywords.size(); ++i) {
    const std::string p = "?" + std::to_string(i + 2);
    if (i > 0) {
      name_hits += " + ";
      any_hit += " OR ";
    }
    name_hits += "(s.name LIKE " + p + " ESCAPE '\\')";
    any_hit += "s.name LIKE " + p + " ESCAPE '\\' OR s.docstring LIKE " + p + " ESCAPE '\\'";
  }
  Statement st = db().prepare(
      "SELECT " + std::string(kSymbolColumns) +
      ", f.path FROM symbols s JOIN files f ON f.id = s.file_id "
      "WHERE (?1 IS NULL OR f.component_id = ?1) AND s.kind <> 'file' AND (" + any_hit +
      ") ORDER BY (" + name_hits + ") DESC, s.is_export DESC, length(s.name), s.id LIMIT ?" +
      std::to_string(keywords.size() + 2));
  st.bind(1, component_id);
  for (std::size_t i = 0; i < keywords.size(); ++i) {
    st.bind(static_cast<int>(i) + 2, "%" + escape_like(keywords[i]) + "%");
  }
  st.bind(static_cast<int>(keywords.size()) + 2, limit);
  while (st.step()) result.push_back({read_symbol(st), st.text(kSymbolColumnCount)});
  return result;
}

}  // namespace quarno::storage
