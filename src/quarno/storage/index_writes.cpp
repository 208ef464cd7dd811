// What the indexer's runs read and write beyond single rows: the run record,
// the references kept per file and the removal of a file's links.

#include <algorithm>

#include "quarno/common/datetime.h"
#include "quarno/storage/query_support.h"
#include "quarno/storage/repository.h"

namespace quarno::storage {

bool Repository::index_complete() {
  // True only when the single row with id 1 exists and says "complete"; an empty table reads as
  // not complete.
  auto st = db_->prepare("SELECT state FROM run_state WHERE id = 1");
  return st.step() && st.text(0) == "complete";
}

std::optional<std::string> Repository::last_completed_run_at() {
  // finished_at is written only by the "complete" branch of set_run_state, so this stays empty
  // until a run has completed once.
  auto st = db_->prepare("SELECT finished_at FROM run_state WHERE id = 1 AND finished_at IS NOT NULL");
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

void Repository::set_run_state(const std::string& state, const std::string& kind) {
  const std::string now = now_local_iso();
  const BookkeepingWrites bookkeeping;
  // "complete" only updates, keeping started_at; with no row yet the UPDATE changes nothing, so
  // another state must be set first. Other states upsert and reset started_at, leaving finished_at
  // as it was.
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

std::int64_t Repository::count_symbols_of_files(const std::vector<std::int64_t>& file_ids) {
  std::int64_t count = 0;
  // Each chunk of ids yields its own count, and the counts are summed.
  query::for_each_in_chunks(*db_, "SELECT COUNT(*) FROM symbols WHERE file_id IN (%s)", file_ids,
                            [&](const Statement& st) { count += st.int64(0); });
  return count;
}

void Repository::update_symbols(const std::vector<models::Symbol>& symbols) {
  auto st = db_->prepare(
      "UPDATE symbols SET start_line = ?, end_line = ?, signature = ?, is_export = ?, "
      "docstring = ?, docstring_truncated = ?, bases = ? WHERE id = ?");
  for (const auto& s : symbols) {
    st.bind_all(s.start_line, s.end_line, s.signature, s.is_export, s.docstring,
                s.docstring_truncated, query::bases_column(s), s.id);
    // One prepared statement serves every symbol; reset clears its step state before the next
    // bind.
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
    // Read right after each insert, so the returned ids follow the input order one to one.
    ids.push_back(db_->last_insert_rowid());
    st.reset();
  }
  return ids;
}

void Repository::put_file_references(std::int64_t file_id, const std::string& blob, const std::string& surface) {
  // The keys of the file's last links stay until its links are made again.
  auto st = db_->prepare(
      "INSERT INTO file_references (file_id, refs, surface) VALUES (?, ?, ?) "
      "ON CONFLICT(file_id) DO UPDATE SET refs = excluded.refs, surface = excluded.surface");
  st.bind(1, file_id);
  st.bind_blob(2, blob);
  st.bind(3, surface);
  st.run();
}

std::optional<std::string> Repository::get_file_references(std::int64_t file_id) {
  auto st = db_->query("SELECT refs FROM file_references WHERE file_id = ?", file_id);
  if (!st.step()) return std::nullopt;
  return st.blob(0);
}

void Repository::for_each_file_references(const std::function<void(std::int64_t, std::string&&)>& take,
                                          FileIdRange files) {
  // The range is half-open (after, through] and ordered by id, so callers can walk all files in
  // batches, passing the last id as the next after.
  auto st = db_->query("SELECT file_id, refs FROM file_references WHERE file_id > ? AND file_id <= ? ORDER BY file_id",
                       files.after, files.through);
  while (st.step()) take(st.int64(0), st.blob(1));
}

void Repository::delete_file_links(std::int64_t file_id) {
  // Only edges whose source lies in this file go; edges from other files into its symbols stay,
  // and the symbols themselves are untouched.
  db_->execute("DELETE FROM edges WHERE source_id IN (SELECT id FROM symbols WHERE file_id = ?)",
               file_id);
  db_->execute("DELETE FROM pending_references WHERE file_id = ?", file_id);
}

}  // namespace quarno::storage
