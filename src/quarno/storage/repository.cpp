/*
 * Implements the core of the SQLite-backed index store: opening the file, reads and writes of
 * files, symbols, edges, pending references and components, row counts, and an in-memory answer
 * cache. The storage methods bind values into statements on db_, and the helpers in the anonymous
 * namespace turn result rows into model records and build IN lists. Construction and reopen both
 * end in open_file, which makes the parent folder and then ensures and checks the schema before
 * any query runs. The cache sits beside the database under its own mutex and is emptied by reopen
 * and clear_all. Batch inserts reuse one prepared statement per call, resetting it after each row.
 */
#include "quarno/storage/repository.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "quarno/common/datetime.h"
#include "quarno/common/errors.h"
#include "quarno/storage/query_support.h"
#include "quarno/storage/rows.h"
#include "quarno/storage/schema.h"

namespace quarno::storage {

namespace {

// Keeps every IN (...) list below SQLite's bound-parameter limit.
constexpr std::size_t kMaxInParams = 900;

// Shared by every files SELECT here, so each row reaches file_from_statement with the same columns
// in the same order.
constexpr const char* kFileColumns =
    "id, path, language, content_hash, file_mtime, component_id, indexed_at";
constexpr const char* kSymbolColumns =
    "id, file_id, name, kind, fqn, start_line, end_line, signature, is_export, docstring, "
    "docstring_truncated, bases";

models::File file_from_statement(const Statement& st) { return models::File::from_row(to_row(st)); }

models::Symbol symbol_from_statement(const Statement& st) { return query::read_symbol_with_bases(st); }

// Reads columns by position: id, name, layer, path_pattern, the order both component SELECTs below
// use.
models::Component component_from_statement(const Statement& st) {
  models::Component c;
  c.id = st.int64(0);
  c.name = st.text(1);
  c.layer = st.opt_text(2);
  c.path_pattern = st.opt_text(3);
  return c;
}

// Builds the IN list for n bound values: placeholders(3) gives "?,?,?", and 0 gives "".
std::string placeholders(std::size_t n) {
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) out += (i ? ",?" : "?");
  return out;
}

// A file that carries its own indexed time keeps it; otherwise the row is stamped with the current
// local time as ISO text.
std::string indexed_at_text(const models::File& file) {
  return file.indexed_at() ? file.indexed_at()->isoformat() : now_local_iso();
}

}  // namespace

// The mutex guards entries, since cache_get, cache_put and clear_query_cache can be called from
// several threads.
struct Repository::QueryCache {
  std::mutex mutex;
  std::unordered_map<std::string, Json> entries;
};

Repository::Repository(std::string db_path)
    : db_(std::make_unique<Database>(std::move(db_path))), cache_(std::make_unique<QueryCache>()) {
  open_file();
}

Repository::~Repository() = default;

void Repository::open_file() {
  // A missing folder would otherwise surface as SQLite's vague "unable to open".
  const auto parent = std::filesystem::path(db_->path()).parent_path();
  // A bare file name has an empty parent and needs no folder. The error code is ignored, so
  // nothing is thrown at this step.
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
  }
  // Schema creation or upgrade comes before the check, so a new or older file is brought up to
  // date rather than rejected.
  ensure_schema(*db_);
  check_schema(*db_);
}

// Order matters: the cache is cleared before the hook and the new open, so no answer computed from
// the old file survives into the new one.
void Repository::reopen(const std::function<void()>& before_open) {
  db_->reopen();
  clear_query_cache();
  if (before_open) before_open();
  open_file();
}

void Repository::close() { db_->close(); }

std::unique_ptr<Repository> create_repository(const std::string& db_path) {
  return std::make_unique<Repository>(db_path);
}

// ------------------------------------------------------------------ files

std::optional<models::File> Repository::get_file_by_path(const std::string& path) {
  auto st = db_->query(std::string("SELECT ") + kFileColumns + " FROM files WHERE path = ?", path);
  if (!st.step()) return std::nullopt;
  return file_from_statement(st);
}

std::optional<models::File> Repository::get_file_by_id(std::int64_t file_id) {
  auto st = db_->query(std::string("SELECT ") + kFileColumns + " FROM files WHERE id = ?", file_id);
  if (!st.step()) return std::nullopt;
  return file_from_statement(st);
}

// Ties on path fall back to id, so equal paths always come out in a fixed order.
std::vector<models::File> Repository::get_all_files() {
  // Read in the table's order and sorted here: in the path index's order,
  // each row would cost a seek into the table.
  auto st = db_->prepare(std::string("SELECT ") + kFileColumns + " FROM files");
  std::vector<models::File> out;
  while (st.step()) out.push_back(file_from_statement(st));
  std::sort(out.begin(), out.end(), [](const models::File& a, const models::File& b) {
    return a.path() != b.path() ? a.path() < b.path() : a.id() < b.id();
  });
  return out;
}

// Half-open on the left: after = 5, through = 8 returns ids 6, 7 and 8. The defaults of
// FileIdRange take every id.
std::vector<models::File> Repository::get_files_in(FileIdRange files) {
  auto st = db_->query(std::string("SELECT ") + kFileColumns + " FROM files WHERE id > ? AND id <= ? ORDER BY id",
                       files.after, files.through);
  std::vector<models::File> out;
  while (st.step()) out.push_back(file_from_statement(st));
  return out;
}

std::int64_t Repository::max_file_id() {
  // COALESCE turns the NULL that MAX gives on an empty table into 0.
  auto st = db_->prepare("SELECT COALESCE(MAX(id), 0) FROM files");
  return st.step() ? st.int64(0) : 0;
}

std::int64_t Repository::insert_file(const models::File& file) {
  db_->execute(
      "INSERT INTO files (path, language, content_hash, file_mtime, component_id, indexed_at) "
      "VALUES (?, ?, ?, ?, ?, ?)",
      file.path(), file.language(), file.content_hash(), file.file_mtime(), file.component_id(),
      indexed_at_text(file));
  return db_->last_insert_rowid();
}

void Repository::update_file(const models::File& file) {
  // Without an id the WHERE clause would match no row, so the call fails loudly instead.
  if (!file.id()) throw ValueError("update_file needs a stored file id");
  db_->execute(
      "UPDATE files SET path = ?, language = ?, content_hash = ?, file_mtime = ?, "
      "component_id = ?, indexed_at = ? WHERE id = ?",
      file.path(), file.language(), file.content_hash(), file.file_mtime(), file.component_id(),
      indexed_at_text(file), *file.id());
}

void Repository::update_file_mtime(std::int64_t file_id, std::optional<double> file_mtime) {
  // Held until the UPDATE below has run.
  const BookkeepingWrites bookkeeping;
  db_->execute("UPDATE files SET file_mtime = ? WHERE id = ?", file_mtime, file_id);
}

void Repository::delete_file(std::int64_t file_id) {
  // Symbols, their edges and pending references follow through the cascades.
  db_->execute("DELETE FROM pending_references WHERE file_id = ?", file_id);
  db_->execute("DELETE FROM files WHERE id = ?", file_id);
}

// ---------------------------------------------------------------- symbols

void Repository::insert_symbols_batch(const std::vector<models::Symbol>& symbols) {
  insert_symbols_returning_ids(symbols);
}

std::vector<models::Symbol> Repository::get_symbols_by_file(std::int64_t file_id) {
  auto st = db_->query(
      std::string("SELECT ") + kSymbolColumns + " FROM symbols WHERE file_id = ? ORDER BY id",
      file_id);
  std::vector<models::Symbol> out;
  while (st.step()) out.push_back(symbol_from_statement(st));
  return out;
}

void Repository::delete_symbols_for_file(std::int64_t file_id) {
  db_->execute("DELETE FROM symbols WHERE file_id = ?", file_id);
}

// ------------------------------------------------------------------ edges

std::int64_t Repository::insert_edges_batch(const std::vector<models::Edge>& edges) {
  std::int64_t stored = 0;
  // An empty batch returns 0 without preparing a statement.
  if (edges.empty()) return stored;
  // One edge per (source, target, kind): the same link found twice, or
  // resolved again after a re-index, is stored once.
  auto st = db_->prepare(
      "INSERT OR IGNORE INTO edges (source_id, target_id, kind, line) VALUES (?, ?, ?, ?)");
  for (const auto& e : edges) {
    st.bind_all(e.source_id, e.target_id, e.kind, e.line);
    st.run();
    // changes() is 0 for a row OR IGNORE skipped, so three edges with one already stored give 2.
    stored += db_->changes();
    // Reset is needed before the statement can be bound and run again for the next edge.
    st.reset();
  }
  return stored;
}

void Repository::delete_edges_for_file(std::int64_t file_id) {
  // ?1 is bound once and used in both subqueries, removing links in either direction.
  db_->execute(
      "DELETE FROM edges WHERE source_id IN (SELECT id FROM symbols WHERE file_id = ?1) "
      "OR target_id IN (SELECT id FROM symbols WHERE file_id = ?1)",
      file_id);
}

void Repository::save_incoming_edges_as_pending(std::int64_t file_id) {
  // Edges inside the file itself are skipped. A missing edge line falls back to the source
  // symbol's start line, and module becomes the target file's path after a slash: a target in
  // "pkg/a.py" gives "/pkg/a.py".
  db_->execute(
      "INSERT INTO pending_references (file_id, source_id, target_name, line, kind, module) "
      "SELECT src.file_id, e.source_id, tgt.name, COALESCE(e.line, src.start_line), e.kind, '/' || tf.path "
      "FROM edges e JOIN symbols tgt ON tgt.id = e.target_id "
      "JOIN files tf ON tf.id = tgt.file_id JOIN symbols src ON src.id = e.source_id "
      "WHERE tgt.file_id = ?1 AND src.file_id != ?1 ORDER BY e.source_id, e.target_id, e.kind",
      file_id);
}

// ----------------------------------------------------- pending references

void Repository::insert_pending_references_batch(const std::vector<PendingReferenceRow>& rows) {
  if (rows.empty()) return;
  auto st = db_->prepare(
      "INSERT INTO pending_references (file_id, source_id, target_name, line, kind, module) "
      "VALUES (?, ?, ?, ?, ?, ?)");
  for (const auto& [file_id, source_id, name, line, kind, module] : rows) {
    st.bind_all(file_id, source_id, name, line, kind, module);
    st.run();
    st.reset();
  }
}

std::vector<StoredPendingReference> Repository::get_pending_references_by_names(
    const std::vector<std::string>& names) {
  std::vector<StoredPendingReference> out;
  // Names go in chunks of at most kMaxInParams: 2000 names run three queries of 900, 900 and 200.
  // Rows are ordered by id within each chunk, and a later chunk's rows follow the earlier ones.
  for (std::size_t start = 0; start < names.size(); start += kMaxInParams) {
    const std::size_t n = std::min(kMaxInParams, names.size() - start);
    auto st = db_->prepare(
        "SELECT id, file_id, source_id, target_name, line, kind, module FROM pending_references "
        "WHERE target_name IN (" +
        placeholders(n) + ") ORDER BY id");
    for (std::size_t i = 0; i < n; ++i) st.bind(static_cast<int>(i + 1), names[start + i]);
    while (st.step()) {
      out.emplace_back(st.int64(0), st.int64(1), st.int64(2), st.text(3), st.int64(4), st.text(5), st.text(6));
    }
  }
  return out;
}

void Repository::delete_pending_references(const std::vector<std::int64_t>& ids) {
  // Same chunking as the lookup above, so a long id list never exceeds the bound-parameter limit.
  for (std::size_t start = 0; start < ids.size(); start += kMaxInParams) {
    const std::size_t n = std::min(kMaxInParams, ids.size() - start);
    auto st =
        db_->prepare("DELETE FROM pending_references WHERE id IN (" + placeholders(n) + ")");
    for (std::size_t i = 0; i < n; ++i) st.bind(static_cast<int>(i + 1), ids[start + i]);
    st.run();
  }
}

void Repository::delete_pending_references_for_file(std::int64_t file_id) {
  // Covers rows the file holds and rows whose source symbol lies in the file, even when another
  // file holds them.
  db_->execute(
      "DELETE FROM pending_references WHERE file_id = ?1 "
      "OR source_id IN (SELECT id FROM symbols WHERE file_id = ?1)",
      file_id);
}

// ------------------------------------------------------------- components

std::optional<models::Component> Repository::get_component_by_name(const std::string& name) {
  auto st = db_->query("SELECT id, name, layer, path_pattern FROM components WHERE name = ?", name);
  if (!st.step()) return std::nullopt;
  return component_from_statement(st);
}

std::int64_t Repository::insert_component(const models::Component& component) {
  db_->execute("INSERT INTO components (name, layer, path_pattern) VALUES (?, ?, ?)",
               component.name, component.layer, component.path_pattern);
  return db_->last_insert_rowid();
}

std::vector<models::Component> Repository::get_all_components() {
  auto st = db_->prepare("SELECT id, name, layer, path_pattern FROM components ORDER BY id");
  std::vector<models::Component> out;
  while (st.step()) out.push_back(component_from_statement(st));
  return out;
}

void Repository::delete_component(std::int64_t id) {
  // Files are detached first so that none keeps the id of the removed component.
  db_->execute("UPDATE files SET component_id = NULL WHERE component_id = ?", id);
  db_->execute("DELETE FROM components WHERE id = ?", id);
}

void Repository::set_file_component(std::int64_t file_id, std::optional<std::int64_t> component_id) {
  db_->execute("UPDATE files SET component_id = ? WHERE id = ?", component_id, file_id);
}

// ------------------------------------------------- cached understandings

void Repository::invalidate_understanding(const std::string& path) {
  db_->execute("DELETE FROM understandings WHERE target_path = ?", path);
}

std::int64_t Repository::invalidate_understanding_for_module(const std::string& path) {
  // Trailing slashes are dropped: "src/pkg//" becomes "src/pkg", which matches "src/pkg" itself
  // and "src/pkg/..." but not "src/pkgx".
  std::string prefix = path;
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  return db_->execute(
      "DELETE FROM understandings WHERE target_path = ? OR target_path LIKE ? ESCAPE '\\'", prefix,
      escape_like(prefix) + "/%");
}

// ----------------------------------------------------------------- counts

namespace {
std::int64_t count_rows(Database& db, const char* sql) {
  auto st = db.prepare(sql);
  // A query that yields no row counts as 0.
  return st.step() ? st.int64(0) : 0;
}
}  // namespace

std::int64_t Repository::count_files() { return count_rows(*db_, "SELECT COUNT(*) FROM files"); }
std::int64_t Repository::count_symbols() {
  return count_rows(*db_, "SELECT COUNT(*) FROM symbols");
}
std::int64_t Repository::count_edges() {
  // The table itself is still looked at (its first row), so that a store
  // that lost it is found out by the count as before.
  auto kept = db_->prepare("SELECT edges FROM edge_tally WHERE id = 1 AND EXISTS (SELECT 1 FROM edges)");
  // The kept tally is used only when edges has a row and the tally value is not NULL. An empty
  // edges table, a missing tally row or a NULL value all fall back to a full COUNT(*).
  if (kept.step() && !kept.is_null(0)) return kept.int64(0);
  return count_rows(*db_, "SELECT COUNT(*) FROM edges");
}
std::int64_t Repository::count_pending_references() {
  return count_rows(*db_, "SELECT COUNT(*) FROM pending_references");
}
std::int64_t Repository::count_components() {
  return count_rows(*db_, "SELECT COUNT(*) FROM components");
}

// ------------------------------------------------------------ query cache

std::optional<Json> Repository::cache_get(const std::string& key) {
  std::lock_guard<std::mutex> lock(cache_->mutex);
  auto it = cache_->entries.find(key);
  if (it == cache_->entries.end()) return std::nullopt;
  // Returns a copy, so the caller's value is unaffected by later puts or clears.
  return it->second;
}

void Repository::cache_put(const std::string& key, Json value) {
  std::lock_guard<std::mutex> lock(cache_->mutex);
  // A put under an existing key replaces the earlier value.
  cache_->entries[key] = std::move(value);
}

void Repository::clear_query_cache() {
  std::lock_guard<std::mutex> lock(cache_->mutex);
  cache_->entries.clear();
}

void Repository::clear_all() {
  // All deletes happen in one transaction, and pause_edge_tally is called inside it before them.
  // Edges and pending references go before symbols, and symbols before files.
  auto tx = db_->transaction();
  pause_edge_tally(*db_);
  db_->execute_script(
      "DELETE FROM edges; DELETE FROM pending_references; DELETE FROM file_references; "
      "DELETE FROM symbol_words; DELETE FROM symbols; "
      "DELETE FROM files; DELETE FROM components; DELETE FROM understandings; DELETE FROM duplicate_searches;");
  tx.commit();
  // The cache is cleared only after the commit, so it stays in step with the emptied tables.
  clear_query_cache();
}

void Repository::set_working_tree_root(std::optional<std::filesystem::path> root) {
  working_tree_root_ = std::move(root);
}

const std::optional<std::filesystem::path>& Repository::working_tree_root() const {
  return working_tree_root_;
}

}  // namespace quarno::storage
