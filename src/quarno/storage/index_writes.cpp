// What the indexer's runs read and write beyond single rows: the run record,
// the references kept per file, the candidate targets of a name and the
// removal of a file's links. Candidate order is fixed by the rows themselves
// (path, place, fqn, kind, then id for twins), never by the order in which a
// run happened to write them, so every history gives the same edges.

#include <algorithm>

#include "quarno/common/datetime.h"
#include "quarno/storage/query_support.h"
#include "quarno/storage/repository.h"

namespace quarno::storage {

namespace {

constexpr std::size_t kMaxInParams = 900;

std::string in_list(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += (i ? ",?" : "?");
  return out;
}

std::string text_list(const std::set<std::string>& texts) {
  std::string out;
  for (const auto& text : texts) {
    if (!out.empty()) out += ",";
    out += "'";
    for (char c : text) {
      out += c;
      if (c == '\'') out += '\'';
    }
    out += "'";
  }
  return out.empty() ? "NULL" : out;
}

}  // namespace

bool Repository::index_complete() {
  auto st = db_->prepare("SELECT state FROM run_state WHERE id = 1");
  return st.step() && st.text(0) == "complete";
}

std::optional<std::string> Repository::last_completed_run_at() {
  auto st = db_->prepare("SELECT finished_at FROM run_state WHERE id = 1 AND finished_at IS NOT NULL");
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

void Repository::set_run_state(const std::string& state, const std::string& kind) {
  const std::string now = now_local_iso();
  if (state == "complete") {
    db_->execute("UPDATE run_state SET state = ?1, kind = ?2, finished_at = ?3 WHERE id = 1",
                 state, kind, now);
  } else {
    db_->execute(
        "INSERT INTO run_state (id, state, kind, started_at) VALUES (1, ?1, ?2, ?3) "
        "ON CONFLICT(id) DO UPDATE SET state = ?1, kind = ?2, started_at = ?3",
        state, kind, now);
  }
}

void Repository::update_symbols(const std::vector<models::Symbol>& symbols) {
  auto st = db_->prepare(
      "UPDATE symbols SET start_line = ?, end_line = ?, signature = ?, is_export = ?, "
      "docstring = ?, docstring_truncated = ?, bases = ? WHERE id = ?");
  for (const auto& s : symbols) {
    st.bind_all(s.start_line, s.end_line, s.signature, s.is_export, s.docstring,
                s.docstring_truncated, query::bases_column(s), s.id);
    st.run();
    st.reset();
  }
}

void Repository::delete_symbols_by_id(const std::vector<std::int64_t>& ids) {
  auto st = db_->prepare("DELETE FROM symbols WHERE id = ?");
  for (std::int64_t id : ids) {
    st.bind(1, id);
    st.run();
    st.reset();
  }
}

std::vector<std::int64_t> Repository::insert_symbols_returning_ids(
    const std::vector<models::Symbol>& symbols) {
  std::vector<std::int64_t> ids;
  ids.reserve(symbols.size());
  auto st = db_->prepare(
      "INSERT INTO symbols (file_id, name, kind, fqn, start_line, end_line, signature, "
      "is_export, docstring, docstring_truncated, bases) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  for (const auto& s : symbols) {
    st.bind_all(s.file_id, s.name, s.kind, s.fqn, s.start_line, s.end_line, s.signature,
                s.is_export, s.docstring, s.docstring_truncated, query::bases_column(s));
    st.run();
    ids.push_back(db_->last_insert_rowid());
    st.reset();
  }
  return ids;
}

void Repository::put_file_references(std::int64_t file_id, const std::string& blob) {
  auto st = db_->prepare("INSERT OR REPLACE INTO file_references (file_id, refs) VALUES (?, ?)");
  st.bind(1, file_id);
  st.bind_blob(2, blob);
  st.run();
}

std::optional<std::string> Repository::get_file_references(std::int64_t file_id) {
  auto st = db_->query("SELECT refs FROM file_references WHERE file_id = ?", file_id);
  if (!st.step()) return std::nullopt;
  return st.blob(0);
}

std::vector<std::pair<std::int64_t, std::string>> Repository::get_all_file_references() {
  std::vector<std::pair<std::int64_t, std::string>> out;
  auto st = db_->prepare("SELECT file_id, refs FROM file_references ORDER BY file_id");
  while (st.step()) out.emplace_back(st.int64(0), st.blob(1));
  return out;
}

std::vector<std::pair<std::int64_t, std::int64_t>> Repository::code_candidates(
    const std::string& name, const std::set<std::string>& languages, std::int64_t limit) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  auto st = db_->prepare(
      "SELECT s.id, s.file_id FROM symbols s JOIN files f ON f.id = s.file_id "
      "WHERE s.name = ?1 AND f.language IN (" + text_list(languages) + ") "
      "ORDER BY f.path, s.start_line, s.end_line, s.fqn, s.kind, s.id LIMIT ?2");
  st.bind(1, name);
  st.bind(2, limit);
  while (st.step()) out.emplace_back(st.int64(0), st.int64(1));
  return out;
}

std::unordered_map<std::string, std::vector<std::int64_t>> Repository::all_code_candidates(
    const std::set<std::string>& languages, std::int64_t limit) {
  std::unordered_map<std::string, std::vector<std::int64_t>> out;
  auto st = db_->prepare(
      "SELECT s.name, s.id FROM symbols s JOIN files f ON f.id = s.file_id "
      "WHERE f.language IN (" + text_list(languages) + ") "
      "ORDER BY s.name, f.path, s.start_line, s.end_line, s.fqn, s.kind, s.id");
  std::string last;
  std::vector<std::int64_t>* list = nullptr;
  while (st.step()) {
    std::string name = st.text(0);
    if (list == nullptr || name != last) {
      list = &out[name];
      last = std::move(name);
    }
    if (static_cast<std::int64_t>(list->size()) < limit) list->push_back(st.int64(1));
  }
  return out;
}

std::set<std::int64_t> Repository::source_files_of_edges_into(
    const std::vector<std::int64_t>& targets) {
  std::set<std::int64_t> out;
  for (std::size_t start = 0; start < targets.size(); start += kMaxInParams) {
    const std::size_t n = std::min(kMaxInParams, targets.size() - start);
    auto st = db_->prepare(
        "SELECT DISTINCT s.file_id FROM edges e JOIN symbols s ON s.id = e.source_id "
        "WHERE e.target_id IN (" + in_list(n) + ")");
    for (std::size_t i = 0; i < n; ++i) st.bind(static_cast<int>(i + 1), targets[start + i]);
    while (st.step()) out.insert(st.int64(0));
  }
  return out;
}

std::set<std::int64_t> Repository::files_with_pending(const std::string& name) {
  std::set<std::int64_t> out;
  auto st = db_->query("SELECT DISTINCT file_id FROM pending_references WHERE target_name = ?", name);
  while (st.step()) out.insert(st.int64(0));
  return out;
}

void Repository::delete_file_links(std::int64_t file_id) {
  db_->execute("DELETE FROM edges WHERE source_id IN (SELECT id FROM symbols WHERE file_id = ?)",
               file_id);
  db_->execute("DELETE FROM pending_references WHERE file_id = ?", file_id);
}

void Repository::delete_file_links_for_names(std::int64_t file_id,
                                             const std::vector<std::int64_t>& targets,
                                             const std::set<std::string>& names) {
  for (std::size_t start = 0; start < targets.size(); start += kMaxInParams) {
    const std::size_t n = std::min(kMaxInParams, targets.size() - start);
    auto st = db_->prepare(
        "DELETE FROM edges WHERE target_id IN (" + in_list(n) +
        ") AND source_id IN (SELECT id FROM symbols WHERE file_id = ?)");
    for (std::size_t i = 0; i < n; ++i) st.bind(static_cast<int>(i + 1), targets[start + i]);
    st.bind(static_cast<int>(n + 1), file_id);
    st.run();
  }
  auto st = db_->prepare("DELETE FROM pending_references WHERE file_id = ? AND target_name = ?");
  for (const auto& name : names) {
    st.bind(1, file_id);
    st.bind(2, name);
    st.run();
    st.reset();
  }
}

void Repository::delete_all_links() {
  db_->execute_script("DELETE FROM edges; DELETE FROM pending_references;");
}

}  // namespace quarno::storage
