// Read queries behind the pass-through tools: a file's imports, text search
// over the indexed files, type hierarchies, related files and similar symbols,
// plus the candidate symbols of duplicate detection. Lists are fetched in
// batched statements; file text is read only through the safe reader.

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "quarno/common/utf8.h"
#include "quarno/engines/languages.h"
#include "quarno/fs/safe_reader.h"
#include "quarno/storage/query_support.h"
#include "quarno/storage/repository.h"

namespace quarno::storage {

namespace fs = std::filesystem;

namespace {

// Counting stops here: the page is right, the total is then a lower bound.
constexpr std::int64_t kMaxCountedMatches = 10000;
// What one search may cost: longer patterns and bigger automata make every
// byte searched slower, and the loop answers nothing else meanwhile.
constexpr std::size_t kMaxRegexBytes = 1000;
// Passed to RE2 as its memory budget; a pattern whose compiled form does not fit makes
// pattern.ok() false, and the search answers with an "Invalid regex" error instead of running.
constexpr std::int64_t kMaxRegexMemory = 16 << 20;
// Checked only before each file is read, so one large file can run past it. Running out also marks
// the total as a lower bound.
constexpr std::chrono::seconds kSearchTimeBudget{5};
// Minified or generated lines are cut to this many code points in answers.
constexpr std::size_t kMaxLineChars = 500;
// Caps the entries listed by get_related_files; total_count still counts every related path, and
// truncated reports the cut.
constexpr std::size_t kMaxRelatedFiles = 100;
// Caps the same_directory entries. The file itself and paths in subdirectories are skipped before
// the count goes up.
constexpr std::size_t kMaxSiblingFiles = 30;
// find_similar compares against at most this many symbols of the same family.
constexpr std::int64_t kMaxSimilarCandidates = 200000;

// Build and tool configuration files known by name, besides those the language
// table recognises by name alone.
constexpr std::array<const char*, 24> kConfigNames{
    "package.json",    "tsconfig.json",      "jsconfig.json",   "pyproject.toml",
    "setup.py",        "setup.cfg",          "tox.ini",         "pytest.ini",
    "requirements.txt", "Pipfile",           "Cargo.toml",      "pom.xml",
    "composer.json",   "Gemfile",            "CMakeLists.txt",  "babel.config.js",
    "jest.config.js",  "jest.config.ts",     "vite.config.ts",  "vite.config.js",
    "webpack.config.js", ".eslintrc.json",   ".prettierrc",     "build.gradle.kts"};

// One list serves is_type_kind, the SQL "IN (...)" lists built in resolve_bases and the descendant
// walk, and the kind family of find_similar.
const std::vector<std::string>& type_kinds() {
  static const std::vector<std::string> kinds{"class", "interface", "type", "enum", "struct", "trait"};
  return kinds;
}

bool is_type_kind(const std::string& kind) {
  const auto& kinds = type_kinds();
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Rounds to three decimals for answers, e.g. 0.86666 -> 0.867.
double round3(double value) { return std::round(value * 1000.0) / 1000.0; }

// The part after the last '/'. A path without one is returned whole.
std::string file_name(std::string_view path) {
  const auto cut = path.find_last_of('/');
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// The file name without its extensions ("auth.test.ts" -> "auth.test").
std::string stem(std::string_view path) {
  std::string name = file_name(path);
  const auto dot = name.find_last_of('.');
  // Only the last dot cuts. A name whose only dot leads it (".prettierrc") is kept whole rather
  // than becoming empty.
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// A plain substring test on the lower-cased path. Any directory or name containing "test" counts,
// also inside longer words.
bool is_test_path(std::string_view path) {
  return utf8::lower(path).find("test") != std::string::npos;
}

// Documentation by extension, case-insensitive. search_code leaves these out when source_only is
// set.
bool is_doc_path(std::string_view path) {
  const std::string lower = utf8::lower(path);
  for (const char* ext : {".md", ".txt", ".rst", ".adoc"}) {
    if (lower.ends_with(ext)) return true;
  }
  return false;
}

// Counts code points, not bytes, so a multi-byte character is never split. A 600-point line comes
// back as its first 500 points plus "...".
std::string clip_line(const std::string& line) {
  if (utf8::length(line) <= kMaxLineChars) return line;
  return utf8::take(line, kMaxLineChars) + "...";
}

// A final newline would otherwise give an empty last line. A trailing '\r' is dropped so CRLF
// files show and match the same text as LF files.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines = utf8::split(text, "\n");
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  for (auto& line : lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return lines;
}

// Lower-case words of an identifier: "getUserName", "get_user_name" and
// "GetUSERName" all give get/user/name.
std::vector<std::string> identifier_words(std::string_view name) {
  // Words are built byte by byte; `current` holds the word in progress and flush() lower-cases and
  // stores it.
  std::vector<std::string> words;
  std::string current;
  auto flush = [&] {
    if (!current.empty()) words.push_back(utf8::lower(current));
    current.clear();
  };
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool upper = c >= 'A' && c <= 'Z';
    const bool lower = c >= 'a' && c <= 'z';
    const bool digit = c >= '0' && c <= '9';
    // Any ASCII byte other than a letter or digit separates words. Bytes of 0x80 and above stay
    // inside the current word, so non-ASCII names are never split.
    if (!upper && !lower && !digit && static_cast<unsigned char>(c) < 0x80) {
      flush();
      continue;
    }
    // An upper-case letter starts a new word after a lower-case letter or digit ("v2Api" -> v2,
    // api). After another capital it starts one only when a lower-case letter follows:
    // "HTTPServer" flushes "HTTP" before the S of "Server".
    if (upper && !current.empty()) {
      const char prev = current.back();
      const bool prev_lower = (prev >= 'a' && prev <= 'z') || (prev >= '0' && prev <= '9');
      const bool next_lower = i + 1 < name.size() && name[i + 1] >= 'a' && name[i + 1] <= 'z';
      const bool prev_upper = prev >= 'A' && prev <= 'Z';
      if (prev_lower || (prev_upper && next_lower)) flush();
    }
    current += c;
  }
  flush();
  return words;
}

// Intersection over union of two sets; the union size is |a| + |b| - shared. {get,user,name}
// against {get,user,id} shares 2 of 4, giving 0.5. Two empty sets give 0 instead of dividing by
// zero.
template <class Set>
double jaccard(const Set& a, const Set& b) {
  if (a.empty() && b.empty()) return 0.0;
  std::size_t shared = 0;
  for (const auto& x : a) shared += b.count(x);
  return static_cast<double>(shared) / static_cast<double>(a.size() + b.size() - shared);
}

// The common fields of one symbol in answers, extended by type_entry and by find_similar.
Json symbol_entry(const models::Symbol& s, const std::string& path) {
  return Json{{"fqn", s.fqn},
              {"name", s.name},
              {"kind", s.kind},
              {"file", path},
              {"line", s.start_line}};
}

// ---- type hierarchy ----

// The base type names a type's declaration line names after its own name:
// "class B(A, metaclass=M):" -> A; "class B<T> extends A<T> implements I, J {"
// -> A, I, J; "struct S : public Base {" -> Base. The last part of a dotted
// name is kept ("models.Base" -> Base).
std::vector<std::string> base_names(const models::Symbol& type) {
  if (!type.signature) return {};
  const std::string& sig = *type.signature;
  std::size_t at = std::string::npos;
  // Takes the first occurrence of the type's name standing as a whole word. For a type named Node,
  // the "Node" inside "BaseNode" or "NodeList" is passed over.
  for (auto pos = sig.find(type.name); pos != std::string::npos; pos = sig.find(type.name, pos + 1)) {
    const bool left_ok = pos == 0 || !(std::isalnum(static_cast<unsigned char>(sig[pos - 1])) ||
                                       sig[pos - 1] == '_' || sig[pos - 1] == '$');
    const auto end = pos + type.name.size();
    const bool right_ok = end >= sig.size() || !(std::isalnum(static_cast<unsigned char>(sig[end])) ||
                                                 sig[end] == '_' || sig[end] == '$');
    if (left_ok && right_ok) {
      at = end;
      break;
    }
  }
  // A declaration line that does not contain the name gives no bases.
  if (at == std::string::npos) return {};
  std::string rest = sig.substr(at);
  // Text after '{' belongs to the body when the declaration and body share a line.
  const auto brace = rest.find('{');
  if (brace != std::string::npos) rest.resize(brace);

  // Heritage keywords and modifiers. A word whose last dotted part is one of these is never a
  // base.
  static const std::unordered_set<std::string> skip{
      "extends", "implements", "public", "private", "protected", "internal", "virtual", "with",
      "where",   "class",      "struct", "interface", "object",  "final",    "sealed",  "abstract",
      "open",    "override",   "static", "new",       "const",   "readonly", "in",      "out"};
  std::vector<std::string> names;
  std::set<std::string> seen;
  // Depth counters for <...> and [...]. Words inside generic arguments or subscripts are type
  // arguments, not bases: in "extends A<T>" the T is dropped, because take_word runs before the
  // '>' lowers the depth.
  int angle = 0;
  int square = 0;
  bool keyword_arg = false;  // Python "metaclass=..." and friends
  std::string word;
  auto take_word = [&] {
    if (word.empty()) return;
    std::string last = word;
    const auto dot = last.find_last_of('.');
    if (dot != std::string::npos) last = last.substr(dot + 1);
    // Drops words that end in a dot, start with a digit or repeat an earlier base, besides
    // keywords and nested words. `seen` keeps the first order of appearance.
    if (!keyword_arg && angle == 0 && square == 0 && !skip.count(last) && !last.empty() &&
        !std::isdigit(static_cast<unsigned char>(last[0])) && seen.insert(last).second) {
      names.push_back(last);
    }
    word.clear();
  };
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '.' ||
        static_cast<unsigned char>(c) >= 0x80) {
      word += c;
      continue;
    }
    // In "(A, metaclass=M)" the keyword name is discarded here. M is then dropped by keyword_arg,
    // which stays set until the next top-level comma.
    if (c == '=') {
      word.clear();  // the name before "=" is a keyword, the value after it is no base
      keyword_arg = true;
      continue;
    }
    take_word();
    if (c == '<') ++angle;
    else if (c == '>' && angle > 0) --angle;
    else if (c == '[') ++square;
    else if (c == ']' && square > 0) --square;
    else if (c == ',' && angle == 0 && square == 0) keyword_arg = false;
  }
  take_word();
  return names;
}

// The last part of each stored base ("flask.Flask" -> Flask, "A::B" -> B).
std::vector<std::string> stored_base_names(const std::string& bases) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // The "<=" lets the segment after a final newline be read; it is empty and dropped. An empty
  // string gives no names.
  while (start <= bases.size()) {
    std::size_t end = bases.find('\n', start);
    if (end == std::string::npos) end = bases.size();
    const std::string base = bases.substr(start, end - start);
    const auto cut = base.find_last_of(".:\\");
    std::string last = cut == std::string::npos ? base : base.substr(cut + 1);
    if (!last.empty() && std::find(names.begin(), names.end(), last) == names.end()) names.push_back(last);
    start = end + 1;
  }
  return names;
}

}  // namespace

// search_code reads file text below this root. An absent or empty root makes it answer "Repository
// root not configured".
void Repository::set_working_tree_root(std::optional<fs::path> root) {
  working_tree_root_ = std::move(root);
}

const std::optional<fs::path>& Repository::working_tree_root() const { return working_tree_root_; }

// Internal imports are the targets of import edges from any symbol of the file into other files.
// External imports are the file's unresolved import references, one per name with its first line.
// total_count adds both lists.
Json Repository::get_file_imports(const std::string& path, bool resolve_internal) {
  Json result{{"path", path}, {"internal", Json::array()}, {"external", Json::array()}};
  const auto file = get_file_by_path(query::normalise_relative(path));
  // An unknown path still answers with both lists empty, a zero count and an error.
  if (!file || !file->id()) {
    result["total_count"] = 0;
    result["error"] = "File not found: " + path;
    return result;
  }
  const std::int64_t file_id = *file->id();
  Json internal = Json::array();
  std::vector<std::string> imported_files;
  {
    Statement st = db().query(
        "SELECT DISTINCT t.name, t.fqn, t.kind, tf.path FROM symbols s "
        "JOIN edges e ON e.source_id = s.id AND e.kind = 'import' "
        "JOIN symbols t ON t.id = e.target_id JOIN files tf ON tf.id = t.file_id "
        "WHERE s.file_id = ?1 AND tf.id <> ?1 ORDER BY tf.path, t.fqn",
        file_id);
    while (st.step()) {
      Json entry{{"name", st.text(0)}, {"fqn", st.text(1)}, {"kind", st.text(2)}};
      if (resolve_internal) {
        const std::string target = st.text(3);
        entry["file"] = target;
        // Rows come ordered by target path, so comparing with the last entry alone is enough to
        // list each imported file once.
        if (imported_files.empty() || imported_files.back() != target) imported_files.push_back(target);
      }
      internal.push_back(std::move(entry));
    }
  }
  Json external = Json::array();
  {
    Statement st = db().query(
        "SELECT target_name, MIN(line) AS first FROM pending_references "
        "WHERE file_id = ? AND kind = 'import' GROUP BY target_name ORDER BY first, target_name",
        file_id);
    while (st.step()) external.push_back(Json{{"name", st.text(0)}, {"line", st.int64(1)}});
  }
  result["total_count"] = static_cast<std::int64_t>(internal.size() + external.size());
  result["internal"] = std::move(internal);
  result["external"] = std::move(external);
  if (resolve_internal) result["imported_files"] = imported_files;
  return result;
}

// Files are listed from the index, filtered by component, glob and source_only, then read from the
// working tree under `root`. Every line with a hit adds one to the total, however many hits it
// holds. Only lines numbered past `offset`, up to `limit` of them, are returned: with offset 20
// and limit 10 these are hits 21 to 30, while counting goes on to kMaxCountedMatches.
Json Repository::search_code(const std::string& query_text, bool is_regex,
                             const std::optional<std::string>& file_pattern,
                             const std::optional<std::string>& component, bool case_sensitive,
                             std::int64_t context_lines, std::int64_t limit, std::int64_t offset,
                             bool source_only) {
  Json result{{"query", query_text}, {"is_regex", is_regex}, {"matches", Json::array()},
              {"total_count", 0},    {"truncated", false},   {"has_more", false},
              {"offset", offset},    {"files_searched", 0}};
  // Returns the partly filled result with an error field. An overlong regex is the one input check
  // that throws ValueError instead.
  auto fail = [&](const std::string& message) {
    result["error"] = message;
    return result;
  };
  if (query_text.empty()) return fail("Query must not be empty");
  if (!working_tree_root_ || working_tree_root_->empty()) return fail("Repository root not configured");
  const fs::path root = *working_tree_root_;

  std::optional<std::int64_t> component_id;
  if (component) {
    const auto found = get_component_by_name(*component);
    if (!found || !found->id) return fail("Component not found: " + *component);
    component_id = found->id;
  }
  std::optional<query::PathGlob> glob;
  if (file_pattern && !file_pattern->empty()) {
    glob.emplace(*file_pattern);
    if (!glob->ok()) return fail("Invalid file pattern: " + *file_pattern);
  }
  if (is_regex && query_text.size() > kMaxRegexBytes) {
    throw ValueError("Regex too long: " + std::to_string(query_text.size()) + " bytes (at most " +
                     std::to_string(kMaxRegexBytes) + ")");
  }
  RE2::Options options;
  options.set_case_sensitive(case_sensitive);
  // A plain query is compiled as a literal, so characters such as '.' or '(' match themselves.
  options.set_literal(!is_regex);
  // Compile errors are answered through pattern.error() instead of being logged.
  options.set_log_errors(false);
  options.set_max_mem(kMaxRegexMemory);
  // Compiled once and used for every file and line.
  const RE2 pattern(query_text, options);
  if (!pattern.ok()) return fail("Invalid regex: " + pattern.error());
  // The time budget starts after compiling and validation.
  const auto deadline = std::chrono::steady_clock::now() + kSearchTimeBudget;

  std::vector<std::string> paths;
  {
    // A null component binds as NULL and selects every file. Ordering by path keeps the same
    // offset pointing at the same matches across calls while the files stay unchanged.
    Statement st = db().query(
        "SELECT path FROM files WHERE (?1 IS NULL OR component_id = ?1) ORDER BY path", component_id);
    while (st.step()) {
      std::string path = st.text(0);
      if (glob && !glob->matches(path)) continue;
      if (source_only && is_doc_path(path)) continue;
      paths.push_back(std::move(path));
    }
  }

  Json matches = Json::array();
  std::int64_t total = 0;
  std::int64_t searched = 0;
  std::int64_t skipped = 0;
  bool capped = false;
  bool out_of_time = false;
  const auto context = static_cast<std::size_t>(context_lines);
  for (const auto& path : paths) {
    // Running out of time also sets capped, so has_more is true and the total is flagged as a
    // lower bound.
    if (std::chrono::steady_clock::now() > deadline) {
      out_of_time = capped = true;
      break;
    }
    std::string text;
    try {
      text = quarno::fs::read_file_in_root(root / path, root).bytes;
    } catch (const std::exception&) {
      ++skipped;  // gone, unreadable, a link or outside the root
      continue;
    }
    // A NUL byte marks the file as binary.
    if (text.find('\0') != std::string::npos) {
      ++skipped;  // binary
      continue;
    }
    ++searched;
    // Invalid UTF-8 is replaced, so the code-point counting and the JSON answers get valid text.
    text = utf8::decode_replace(text);
    // A whole-file test first, so files without a hit are never split into lines. A pattern that
    // matches only across a line break passes this test but matches no single line.
    if (!RE2::PartialMatch(text, pattern)) continue;
    const auto lines = split_lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      re2::StringPiece hit;
      // Asks for the first hit in the line; its position gives the column, and later hits on the
      // same line are not counted.
      if (!pattern.Match(lines[i], 0, lines[i].size(), RE2::UNANCHORED, &hit, 1)) continue;
      ++total;
      // A hit is shown only once `offset` hits have passed and while the page has room, but every
      // hit is counted.
      if (total > offset && static_cast<std::int64_t>(matches.size()) < limit) {
        // The column is the number of code points before the hit, plus one. In "é = x", a search
        // for x has 5 bytes but 4 code points before it, giving column 5.
        const auto column = utf8::length(std::string_view(lines[i]).substr(0, hit.data() - lines[i].data())) + 1;
        Json before = Json::array();
        Json after = Json::array();
        // Context runs from max(0, i - context) up to the line before the hit; the lines after
        // stop at the end of the file.
        for (std::size_t j = i >= context ? i - context : 0; j < i; ++j) before.push_back(clip_line(lines[j]));
        for (std::size_t j = i + 1; j < lines.size() && j <= i + context; ++j) after.push_back(clip_line(lines[j]));
        matches.push_back(Json{{"file", path},
                               {"line", static_cast<std::int64_t>(i + 1)},
                               {"column", static_cast<std::int64_t>(column)},
                               {"text", clip_line(lines[i])},
                               {"context_before", std::move(before)},
                               {"context_after", std::move(after)}});
      }
      // Stops both loops. The page already holds what was asked unless offset + limit exceeds the
      // cap.
      if (total >= kMaxCountedMatches) {
        capped = true;
        break;
      }
    }
    if (capped) break;
  }
  // With offset 0, limit 10 and 25 hits, 0 + 10 < 25 gives has_more. An offset past the total
  // gives an empty page and false, unless the count was capped.
  const bool more = capped || offset + static_cast<std::int64_t>(matches.size()) < total;
  result["matches"] = std::move(matches);
  result["total_count"] = total;
  result["truncated"] = more;
  result["has_more"] = more;
  result["files_searched"] = searched;
  // Reported only when some file was skipped.
  if (skipped) result["files_skipped"] = skipped;
  if (capped) result["total_is_lower_bound"] = true;
  if (out_of_time) {
    result["hint"] = "The search stopped at its time budget; narrow it with file_pattern or component.";
  }
  return result;
}

namespace {

// A type together with its file path. The path lets resolve_bases compare directories and lets
// entries show where the type lives.
struct TypeNode {
  models::Symbol symbol;
  std::string path;
};

// For each given type, its base names resolved to stored types where one can
// be found: a type edge from the subtype decides first, then a type in the
// same file, then in the same directory, then the first stored.
std::vector<std::vector<std::pair<std::string, std::optional<TypeNode>>>> resolve_bases(
    Database& db, const std::vector<TypeNode>& types) {
  std::vector<std::vector<std::string>> names_of(types.size());
  std::vector<std::string> all_names;
  std::set<std::string> name_set;
  std::vector<std::int64_t> ids;
  // Every given type must have an id. Callers pass the checked target and symbols read from the
  // table.
  for (const auto& type : types) ids.push_back(*type.symbol.id);
  // The bases the engine read from the declaration's heritage nodes; types
  // stored without them fall back to their declaration line.
  std::unordered_map<std::int64_t, std::string> stored_bases;
  query::for_each_in_chunks(db, "SELECT id, bases FROM symbols WHERE bases IS NOT NULL AND id IN (%s)", ids,
                            [&](const Statement& st) { stored_bases[st.int64(0)] = st.text(1); });
  for (std::size_t i = 0; i < types.size(); ++i) {
    const auto stored = stored_bases.find(*types[i].symbol.id);
    // Bases stored by the engine take precedence over parsing the declaration line.
    names_of[i] = stored == stored_bases.end() ? base_names(types[i].symbol) : stored_base_names(stored->second);
    for (const auto& n : names_of[i]) {
      // Names are collected once over all types, so each is queried once.
      if (name_set.insert(n).second) all_names.push_back(n);
    }
  }
  std::unordered_map<std::string, std::vector<TypeNode>> by_name;
  std::string kinds_sql;
  for (const auto& k : type_kinds()) kinds_sql += (kinds_sql.empty() ? "'" : ",'") + k + "'";
  // Every stored type bearing any wanted name. Ordering by id means that among equally ranked
  // candidates the lowest id wins, since only a strictly better rank replaces `best`.
  query::for_each_in_chunks(db,
                            "SELECT " + std::string(query::kSymbolColumns) +
                                ", f.path FROM symbols s JOIN files f ON f.id = s.file_id "
                                "WHERE s.kind IN (" + kinds_sql + ") AND s.name IN (%s) ORDER BY s.id",
                            all_names, [&](const Statement& st) {
                              auto s = query::read_symbol(st);
                              by_name[s.name].push_back({std::move(s), st.text(query::kSymbolColumnCount)});
                            });
  // Type edges leaving the subtypes. An edge to a candidate ranks it above any same-file or
  // same-directory match.
  std::set<std::pair<std::int64_t, std::int64_t>> type_edges;
  query::for_each_in_chunks(db,
                            "SELECT source_id, target_id FROM edges WHERE kind = 'type' AND "
                            "source_id IN (%s)",
                            ids, [&](const Statement& st) { type_edges.emplace(st.int64(0), st.int64(1)); });

  std::vector<std::vector<std::pair<std::string, std::optional<TypeNode>>>> result(types.size());
  for (std::size_t i = 0; i < types.size(); ++i) {
    const auto& sub = types[i];
    for (const auto& name : names_of[i]) {
      const TypeNode* best = nullptr;
      int best_rank = 99;
      const auto found = by_name.find(name);
      if (found != by_name.end()) {
        for (const auto& candidate : found->second) {
          // The subtype itself is skipped, since it can share the name it inherits from.
          if (*candidate.symbol.id == *sub.symbol.id) continue;
          // Lower rank wins: 0 for an edge, 1 for the same file, 2 for the same directory, 3
          // otherwise. With one Base reached by an edge and another in the same directory, the
          // edge wins.
          int rank = 3;
          if (type_edges.count({*sub.symbol.id, *candidate.symbol.id})) rank = 0;
          else if (candidate.symbol.file_id == sub.symbol.file_id) rank = 1;
          else if (query::parent_dir(candidate.path) == query::parent_dir(sub.path)) rank = 2;
          if (rank < best_rank) {
            best_rank = rank;
            best = &candidate;
          }
        }
      }
      // An unresolved name is kept with no node, so ancestor walks can report it as external.
      result[i].emplace_back(name, best ? std::optional<TypeNode>(*best) : std::nullopt);
    }
  }
  return result;
}

// Adds the walk depth and the neighbour that led here: "subtype" for ancestors, "supertype" for
// descendants.
Json type_entry(const TypeNode& node, std::int64_t depth, const std::string& via_key,
                const std::string& via) {
  Json entry = symbol_entry(node.symbol, node.path);
  entry["depth"] = depth;
  entry[via_key] = via;
  return entry;
}

}  // namespace

// Walks the hierarchy level by level up to `depth`, separately upward and downward. Each level
// starts from the page of the previous one, and a per-direction `seen` set keeps any type from
// being listed twice or the walk from looping.
Json Repository::get_type_hierarchy(const std::string& fqn, const std::string& direction,
                                    std::int64_t depth, std::int64_t limit, std::int64_t offset) {
  // Any other direction word selects neither walk, so the answer carries no lists but still the
  // paging fields.
  const bool want_up = direction == "ancestors" || direction == "both";
  const bool want_down = direction == "descendants" || direction == "both";
  Json result{{"fqn", fqn}, {"direction", direction}};
  auto finish_empty = [&](const std::string& error) {
    if (want_up) result["ancestors"] = Json::array();
    if (want_down) result["descendants"] = Json::array();
    result["truncated"] = false;
    result["has_more"] = false;
    result["offset"] = offset;
    result["error"] = error;
    return result;
  };
  const auto target = get_symbol_by_fqn(fqn);
  if (!target || !target->id) return finish_empty("Symbol not found: " + fqn);
  const auto target_file = get_file_by_id(target->file_id);
  // A type whose file row is missing gets an empty path.
  const TypeNode root{*target, target_file ? target_file->path() : std::string()};
  result["name"] = target->name;
  result["kind"] = target->kind;
  result["file"] = root.path;
  result["line"] = target->start_line;
  // The name, kind, file and line are set before this check, so a non-type still reports what it
  // is.
  if (!is_type_kind(target->kind)) {
    return finish_empty("Not a type: " + fqn + " is a " + target->kind);
  }

  bool truncated = false;
  // Each level is ordered by fqn and paged by offset and limit; the walk goes
  // on from the shown entries only.
  auto page_level = [&](std::vector<std::pair<TypeNode, std::string>>& level) {
    std::stable_sort(level.begin(), level.end(), [](const auto& a, const auto& b) {
      return a.first.symbol.fqn < b.first.symbol.fqn;
    });
    // An offset past the level leaves it empty. Every level is paged with the same offset and
    // limit.
    const auto first = std::min<std::size_t>(level.size(), static_cast<std::size_t>(offset));
    const auto last = std::min<std::size_t>(level.size(), first + static_cast<std::size_t>(limit));
    // Set only when entries remain after the page. With 25 entries, offset 0 and limit 10 it is
    // true; with offset 20 and limit 10 it is not.
    if (first > 0 || last < level.size()) truncated = truncated || last < level.size();
    level = std::vector<std::pair<TypeNode, std::string>>(level.begin() + static_cast<std::ptrdiff_t>(first),
                                                          level.begin() + static_cast<std::ptrdiff_t>(last));
  };

  if (want_up) {
    Json ancestors = Json::array();
    // Starts with the target, so a cycle back to it is not listed.
    std::unordered_set<std::int64_t> seen{*target->id};
    std::vector<TypeNode> frontier{root};
    // A depth of zero or less walks no level.
    for (std::int64_t d = 1; d <= depth && !frontier.empty(); ++d) {
      const auto resolved = resolve_bases(db(), frontier);
      std::vector<std::pair<TypeNode, std::string>> level;
      std::vector<Json> unresolved;
      for (std::size_t i = 0; i < frontier.size(); ++i) {
        // External bases are neither paged nor deduplicated across subtypes. They follow the
        // level's paged entries.
        for (const auto& [name, base] : resolved[i]) {
          if (!base) {
            // A base the index does not hold (a library or built-in type).
            unresolved.push_back(Json{{"fqn", nullptr}, {"name", name}, {"kind", nullptr},
                                      {"file", nullptr}, {"line", nullptr}, {"depth", d},
                                      {"subtype", frontier[i].symbol.fqn}, {"external", true}});
          } else if (seen.insert(*base->symbol.id).second) {
            level.emplace_back(*base, frontier[i].symbol.fqn);
          }
        }
      }
      // Paging comes before the next frontier is built, so the walk continues only from the
      // entries shown.
      page_level(level);
      frontier.clear();
      for (const auto& [node, via] : level) {
        ancestors.push_back(type_entry(node, d, "subtype", via));
        frontier.push_back(node);
      }
      for (auto& entry : unresolved) ancestors.push_back(std::move(entry));
    }
    result["ancestors"] = std::move(ancestors);
  }

  if (want_down) {
    Json descendants = Json::array();
    std::unordered_set<std::int64_t> seen{*target->id};
    std::vector<TypeNode> frontier{root};
    std::string kinds_sql;
    for (const auto& k : type_kinds()) kinds_sql += (kinds_sql.empty() ? "'" : ",'") + k + "'";
    for (std::int64_t d = 1; d <= depth && !frontier.empty(); ++d) {
      // Types whose declaration line mentions a name of the frontier, then
      // those whose base of that name resolves to a frontier type.
      std::vector<TypeNode> candidates;
      std::set<std::int64_t> candidate_ids;
      // Frontier names are bound in groups of 50. Each name is one parameter used twice, against
      // the signature and against the stored bases.
      for (std::size_t begin = 0; begin < frontier.size(); begin += 50) {
        const std::size_t end = std::min(frontier.size(), begin + 50);
        std::string where;
        for (std::size_t i = begin; i < end; ++i) {
          where += (where.empty() ? "" : " OR ") +
                   std::string("s.signature LIKE ?") + std::to_string(i - begin + 1) +
                   " ESCAPE '\\' OR s.bases LIKE ?" + std::to_string(i - begin + 1) + " ESCAPE '\\'";
        }
        Statement st = db().prepare("SELECT " + std::string(query::kSymbolColumns) +
                                    ", f.path FROM symbols s JOIN files f ON f.id = s.file_id "
                                    "WHERE s.kind IN (" + kinds_sql + ") AND (" + where + ")");
        for (std::size_t i = begin; i < end; ++i) {
          // The name is escaped for the ESCAPE '\' clause before being wrapped in '%'.
          st.bind(static_cast<int>(i - begin) + 1, "%" + escape_like(frontier[i].symbol.name) + "%");
        }
        while (st.step()) {
          auto s = query::read_symbol(st);
          // Skips types listed at earlier levels, including the target, and rows already found
          // through another group.
          if (seen.count(*s.id) || !candidate_ids.insert(*s.id).second) continue;
          candidates.push_back({std::move(s), st.text(query::kSymbolColumnCount)});
        }
      }
      std::unordered_map<std::int64_t, const TypeNode*> frontier_by_id;
      // The pointers stay valid until frontier.clear(), which comes after the last use.
      for (const auto& node : frontier) frontier_by_id[*node.symbol.id] = &node;
      const auto resolved = resolve_bases(db(), candidates);
      std::vector<std::pair<TypeNode, std::string>> level;
      for (std::size_t i = 0; i < candidates.size(); ++i) {
        // The first base that resolves to a frontier type decides the parent, and the break stops
        // there. A candidate whose base name resolves to some other same-named type is not a
        // descendant here.
        for (const auto& [name, base] : resolved[i]) {
          if (!base) continue;
          const auto parent = frontier_by_id.find(*base->symbol.id);
          if (parent == frontier_by_id.end()) continue;
          if (seen.insert(*candidates[i].symbol.id).second) {
            level.emplace_back(candidates[i], parent->second->symbol.fqn);
          }
          break;
        }
      }
      page_level(level);
      frontier.clear();
      for (const auto& [node, via] : level) {
        descendants.push_back(type_entry(node, d, "supertype", via));
        frontier.push_back(node);
      }
    }
    result["descendants"] = std::move(descendants);
  }
  result["truncated"] = truncated;
  result["has_more"] = truncated;
  result["offset"] = offset;
  return result;
}

// Four sources add paths to one map: reference edges, test naming, configuration files and
// siblings. Each path keeps the relationship of its highest confidence as primary, lists all its
// relationships and sums its reference counts.
Json Repository::get_related_files(const std::string& path,
                                   const std::optional<std::vector<std::string>>& relationship_types) {
  Json result{{"path", path}, {"related_files", Json::array()}, {"total_count", 0}, {"truncated", false}};
  // Accepted words and their synonyms. An empty list wants everything, like no list at all.
  static const std::map<std::string, std::string> kTypeWords{
      {"test", "test"},       {"tests", "test"},           {"config", "config"},
      {"configs", "config"},  {"configuration", "config"}, {"import", "imports"},
      {"imports", "imports"}, {"directory", "directory"},  {"sibling", "directory"},
      {"siblings", "directory"}};
  std::set<std::string> wanted;
  if (relationship_types) {
    for (const auto& word : *relationship_types) {
      // Case and surrounding blanks are ignored, so " Tests " is accepted.
      const auto it = kTypeWords.find(utf8::lower(utf8::strip(word)));
      if (it == kTypeWords.end()) {
        result["error"] = "Unknown relationship type: " + word + " (use test, config, imports or directory)";
        return result;
      }
      wanted.insert(it->second);
    }
  }
  auto want = [&](const char* type) { return wanted.empty() || wanted.count(type) > 0; };

  const std::string rel = query::normalise_relative(path);
  const auto file = get_file_by_path(rel);
  if (!file || !file->id()) {
    result["error"] = "File not found: " + path;
    return result;
  }
  const std::int64_t file_id = *file->id();

  struct Related {
    double confidence = 0.0;
    std::string relationship;
    std::vector<std::string> relationships;
    std::int64_t references = 0;
  };
  std::map<std::string, Related> related;
  auto add = [&](const std::string& other, const std::string& relationship, double confidence,
                 std::int64_t references = 0) {
    // The file itself is never related to itself.
    if (other == rel) return;
    auto& r = related[other];
    if (std::find(r.relationships.begin(), r.relationships.end(), relationship) == r.relationships.end()) {
      r.relationships.push_back(relationship);
    }
    r.references += references;
    // Only a strictly higher confidence replaces the primary relationship; on a tie the first one
    // added stays.
    if (confidence > r.confidence) {
      r.confidence = confidence;
      r.relationship = relationship;
    }
  };

  const bool file_is_test = is_test_path(rel);
  // COUNT(*) counts edges of every kind into each other file, not only imports.
  if (want("imports") || want("test")) {
    // Files whose symbols this file references, and files referencing it.
    Statement out = db().query(
        "SELECT tf.path, SUM(e.kind = 'import'), COUNT(*) FROM symbols s "
        "JOIN edges e ON e.source_id = s.id JOIN symbols t ON t.id = e.target_id "
        "JOIN files tf ON tf.id = t.file_id WHERE s.file_id = ?1 AND tf.id <> ?1 GROUP BY tf.path",
        file_id);
    while (out.step()) {
      const std::string other = out.text(0);
      const std::int64_t count = out.int64(2);
      if (file_is_test && want("test") && !is_test_path(other)) {
        // A test file's referenced non-test files are the code it tests. Other referenced files
        // fall under imports when that is wanted.
        add(other, "tested_code", 0.95, count);
      } else if (want("imports")) {
        // 0.6 plus 0.05 per edge, at most 0.95: 3 edges give 0.75, 7 or more give 0.95.
        add(other, "imports", std::min(0.95, 0.6 + 0.05 * static_cast<double>(count)), count);
      }
    }
    Statement in = db().query(
        "SELECT sf.path, COUNT(*) FROM symbols t JOIN edges e ON e.target_id = t.id "
        "JOIN symbols s ON s.id = e.source_id JOIN files sf ON sf.id = s.file_id "
        "WHERE t.file_id = ?1 AND sf.id <> ?1 GROUP BY sf.path",
        file_id);
    while (in.step()) {
      const std::string other = in.text(0);
      const std::int64_t count = in.int64(1);
      // A non-test file referenced from a test file is listed as its test. Other referencing files
      // count as imported_by, at 0.5 plus 0.05 per edge, at most 0.9 (8 or more edges).
      if (!file_is_test && is_test_path(other) && want("test")) {
        add(other, "test", 0.95, count);
      } else if (want("imports")) {
        add(other, "imported_by", std::min(0.9, 0.5 + 0.05 * static_cast<double>(count)), count);
      }
    }
  }

  if (want("test")) {
    // Test files named after the source file (test_auth.py, auth.test.ts,
    // AuthTest.java), or for a test file, the source it is named after.
    static const RE2 affixes(R"((?i)^(?:test_|tests_)?(.*?)(?:_test|_tests|\.test|\.spec|_spec|test|tests)?$)");
    std::string base_stem = utf8::lower(stem(rel));
    std::string core;
    // A stem made of an affix alone, such as "test", keeps the whole stem as its core.
    if (!RE2::FullMatch(base_stem, affixes, &core) || core.empty()) core = base_stem;
    // The LIKE match is a prefilter only. Each path must then reduce to exactly the same core.
    Statement st = db().query(
        "SELECT path FROM files WHERE lower(path) LIKE ? ESCAPE '\\' ORDER BY path",
        "%" + escape_like(core) + "%");
    while (st.step()) {
      const std::string other = st.text(0);
      std::string other_core;
      const std::string other_stem = utf8::lower(stem(other));
      if (!RE2::FullMatch(other_stem, affixes, &other_core) || other_core != core) continue;
      const bool other_is_test = is_test_path(file_name(other)) || is_test_path(query::parent_dir(other));
      // Only test and non-test pairs are linked, never two tests or two sources.
      if (!file_is_test && other_is_test) add(other, "test", 0.8);
      else if (file_is_test && !other_is_test) add(other, "tested_code", 0.8);
    }
  }

  if (want("config")) {
    // Configuration files in the file's directory and each directory above it.
    std::vector<std::string> candidates;
    std::unordered_map<std::string, int> level_of;
    std::vector<std::string> names(kConfigNames.begin(), kConfigNames.end());
    for (const auto& [name, language] : engines::CONFIG_FILENAMES()) names.push_back(name);
    // The loop tries the file's own directory at level 0 and each parent up to the top, where the
    // directory is empty.
    std::string dir(query::parent_dir(rel));
    for (int level = 0;; ++level) {
      for (const auto& name : names) {
        const std::string candidate = dir.empty() ? name : dir + "/" + name;
        if (level_of.emplace(candidate, level).second) candidates.push_back(candidate);
      }
      if (dir.empty()) break;
      dir = std::string(query::parent_dir(dir));
    }
    query::for_each_in_chunks(db(), "SELECT path FROM files WHERE path IN (%s)", candidates,
                              [&](const Statement& st) {
                                const std::string other = st.text(0);
                                // 0.7 in the file's own directory, 0.1 less per level up, never
                                // below 0.3: the parent gives 0.6, four levels up or more give
                                // 0.3.
                                add(other, "config", std::max(0.3, 0.7 - 0.1 * level_of[other]));
                              });
    // Data files beside it (settings.yaml, config.json) configure it too.
    const std::string prefix = query::parent_dir(rel).empty() ? "" : std::string(query::parent_dir(rel)) + "/";
    Statement st = db().query(
        "SELECT path FROM files WHERE path >= ?1 AND path < ?2 AND language IN "
        "('json', 'yaml', 'toml', 'ini', 'xml') ORDER BY path",
        prefix, prefix + '\xFF');
    while (st.step()) {
      const std::string other = st.text(0);
      // Only direct children count. A file also found by name keeps the higher confidence.
      if (other.find('/', prefix.size()) == std::string::npos) add(other, "config", 0.5);
    }
  }

  if (want("directory")) {
    const std::string dir(query::parent_dir(rel));
    const std::string prefix = dir.empty() ? "" : dir + "/";
    Statement st = db().query(
        "SELECT path FROM files WHERE path >= ?1 AND path < ?2 ORDER BY path", prefix,
        prefix + '\xFF');
    std::size_t added = 0;
    // Stops after kMaxSiblingFiles siblings in path order.
    while (st.step() && added < kMaxSiblingFiles) {
      const std::string other = st.text(0);
      if (other.find('/', prefix.size()) != std::string::npos) continue;
      if (other == rel) continue;
      add(other, "same_directory", 0.3);
      ++added;
    }
  }

  // The map is ordered by path and the sort is stable, so equal confidences stay in path order.
  std::vector<std::pair<std::string, Related>> ranked(related.begin(), related.end());
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.second.confidence > b.second.confidence;
  });
  Json files = Json::array();
  for (std::size_t i = 0; i < ranked.size() && i < kMaxRelatedFiles; ++i) {
    const auto& [other, r] = ranked[i];
    Json entry{{"path", other},
               {"relationship", r.relationship},
               {"relationships", r.relationships},
               {"confidence", round3(r.confidence)}};
    // Set only for paths reached through edges.
    if (r.references) entry["references"] = r.references;
    files.push_back(std::move(entry));
  }
  result["related_files"] = std::move(files);
  result["total_count"] = static_cast<std::int64_t>(ranked.size());
  result["truncated"] = ranked.size() > kMaxRelatedFiles;
  return result;
}

namespace {

// What find_similar compares: the words of the name, the words of the
// parameter list, the number of parameters and the length in lines.
struct Shape {
  // Sets, so a repeated word weighs once in the Jaccard scores.
  std::unordered_set<std::string> name_words;
  std::unordered_set<std::string> param_words;
  std::size_t params = 0;
  // Never below one line, so the size ratio never divides by zero.
  int lines = 1;
};

Shape shape_of(const models::Symbol& s) {
  Shape shape;
  for (auto& w : identifier_words(s.name)) shape.name_words.insert(std::move(w));
  // A symbol whose end line precedes its start still counts as one line.
  shape.lines = std::max(1, s.end_line - s.start_line + 1);
  if (!s.signature) return shape;
  const std::string& sig = *s.signature;
  // The parameter list is the text between the first '(' and its matching ')'. Without a match it
  // runs to the end of the signature.
  const auto open = sig.find('(');
  if (open == std::string::npos) return shape;
  int nesting = 0;
  std::size_t close = open;
  for (; close < sig.size(); ++close) {
    if (sig[close] == '(') ++nesting;
    else if (sig[close] == ')' && --nesting == 0) break;
  }
  const std::string params = sig.substr(open + 1, close - open - 1);
  if (!utf8::strip(params).empty()) {
    // Top-level commas plus one: "self, a: Dict[str, int], b=(1, 2)" gives 3 parameters. Receivers
    // such as self are counted here, though their words are dropped below.
    shape.params = 1;
    int depth = 0;
    for (char c : params) {
      if (c == '(' || c == '[' || c == '<' || c == '{') ++depth;
      else if (c == ')' || c == ']' || c == '>' || c == '}') --depth;
      else if (c == ',' && depth == 0) ++shape.params;
    }
  }
  static const std::unordered_set<std::string> noise{"self", "cls", "this", "const", "mut", "let", "var"};
  // Words of the whole parameter text, type names and default values included; digits form words
  // of their own.
  for (auto& w : identifier_words(params)) {
    if (!noise.count(w)) shape.param_words.insert(std::move(w));
  }
  return shape;
}

// Weights sum to 1. Names {get,user} against {get,user,name} score 2/3, two empty parameter lists
// 0.5, equal counts and lengths 1, giving 0.3 + 0.125 + 0.15 + 0.15 = 0.725.
double similarity(const Shape& a, const Shape& b) {
  const double names = jaccard(a.name_words, b.name_words);
  const double params = a.param_words.empty() && b.param_words.empty()
                            ? 0.5
                            : jaccard(a.param_words, b.param_words);
  // 1 - |a - b| / max(a, b, 1): 2 against 3 parameters gives 0.667, none against none gives 1.
  const double counts = 1.0 - static_cast<double>(a.params > b.params ? a.params - b.params : b.params - a.params) /
                                  static_cast<double>(std::max<std::size_t>({a.params, b.params, 1}));
  // Shorter over longer: 10 lines against 40 give 0.25.
  const double size = static_cast<double>(std::min(a.lines, b.lines)) / std::max(a.lines, b.lines);
  return 0.45 * names + 0.25 * params + 0.15 * counts + 0.15 * size;
}

// Functions and methods are compared with each other, any type kind with all type kinds, and other
// kinds only with themselves.
std::vector<std::string> kind_family(const std::string& kind) {
  if (kind == "function" || kind == "method") return {"function", "method"};
  if (is_type_kind(kind)) return type_kinds();
  return {kind};
}

}  // namespace

// Scores up to kMaxSimilarCandidates symbols of the target's kind family, taken in id order,
// against the target's shape. Results are sorted by score, then fqn.
Json Repository::find_similar(const std::string& fqn, double similarity_threshold, std::int64_t limit) {
  Json result{{"fqn", fqn}, {"similar", Json::array()}, {"total_count", 0}, {"truncated", false}};
  const auto target = get_symbol_by_fqn(fqn);
  if (!target || !target->id) {
    result["error"] = "Symbol not found: " + fqn;
    return result;
  }
  const Shape target_shape = shape_of(*target);
  const auto family = kind_family(target->kind);
  struct Hit {
    double score;
    models::Symbol symbol;
    std::string path;
  };
  std::vector<Hit> hits;
  Statement st = db().prepare("SELECT " + std::string(query::kSymbolColumns) +
                              ", f.path FROM symbols s JOIN files f ON f.id = s.file_id "
                              "WHERE s.kind IN (" + query::placeholders(family.size()) +
                              ") AND s.id <> ? ORDER BY s.id LIMIT ?");
  int index = 0;
  for (const auto& k : family) st.bind(++index, k);
  st.bind(++index, *target->id);
  st.bind(++index, kMaxSimilarCandidates);
  while (st.step()) {
    auto symbol = query::read_symbol(st);
    const double score = similarity(target_shape, shape_of(symbol));
    // The 1e-9 margin keeps a score equal to the threshold from failing by rounding. A zero score
    // is dropped even with a zero threshold.
    if (score + 1e-9 < similarity_threshold || score <= 0.0) continue;
    hits.push_back({score, std::move(symbol), st.text(query::kSymbolColumnCount)});
  }
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.symbol.fqn < b.symbol.fqn;
  });
  Json similar = Json::array();
  for (std::size_t i = 0; i < hits.size() && static_cast<std::int64_t>(i) < limit; ++i) {
    Json entry = symbol_entry(hits[i].symbol, hits[i].path);
    entry["signature"] = query::opt_json(hits[i].symbol.signature);
    entry["similarity"] = round3(hits[i].score);
    similar.push_back(std::move(entry));
  }
  result["name"] = target->name;
  result["kind"] = target->kind;
  result["similar"] = std::move(similar);
  // Counts every hit at or above the threshold, not only those returned.
  result["total_count"] = static_cast<std::int64_t>(hits.size());
  result["truncated"] = static_cast<std::int64_t>(hits.size()) > limit;
  return result;
}

// Parameters are numbered after the kinds: n+1 is the minimum length in lines, n+2 the component
// (NULL selects all), n+3 source_only (0 keeps test paths). Results are ordered by path, start
// line and id.
std::vector<Repository::SymbolWithPath> Repository::get_duplicate_candidates(
    const std::vector<std::string>& kinds, std::int64_t min_lines,
    std::optional<std::int64_t> component_id, bool source_only) {
  std::vector<SymbolWithPath> result;
  // No kinds, no candidates, and no query is run.
  if (kinds.empty()) return result;
  const int n = static_cast<int>(kinds.size());
  Statement st = db().prepare(
      "SELECT " + std::string(query::kSymbolColumns) +
      ", f.path FROM symbols s JOIN files f ON f.id = s.file_id WHERE s.kind IN (" +
      query::placeholders(kinds.size()) + ") AND s.end_line - s.start_line + 1 >= ?" +
      std::to_string(n + 1) + " AND (?" + std::to_string(n + 2) + " IS NULL OR f.component_id = ?" +
      std::to_string(n + 2) + ") AND (?" + std::to_string(n + 3) +
      " = 0 OR lower(f.path) NOT LIKE '%test%') ORDER BY f.path, s.start_line, s.id");
  for (int i = 0; i < n; ++i) st.bind(i + 1, kinds[static_cast<std::size_t>(i)]);
  st.bind(n + 1, min_lines);
  st.bind(n + 2, component_id);
  st.bind(n + 3, source_only);
  while (st.step()) result.push_back({query::read_symbol(st), st.text(query::kSymbolColumnCount)});
  return result;
}

}  // namespace quarno::storage
