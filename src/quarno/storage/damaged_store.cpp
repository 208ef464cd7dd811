/*
 * Recovers from an index store that is damaged or removed. The old database and its WAL and SHM
 * side files are renamed to the kept-copy path, and a new store is created at the original path.
 * Cached understandings salvaged from the old file are then written into the new store in one
 * transaction. open_store first tries a checked open without the lock, then tries again under the
 * writer lock before repairing, so a store that another run rebuilt in the meantime is used as it
 * is. repair_store instead reads through the live connection before reopening. StoreRepair records
 * what happened, where the copy went and what survived, and describe turns that into sentences.
 */
#include "quarno/storage/damaged_store.h"

#include <sqlite3.h>

#include <system_error>
#include <vector>

#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/models/understanding.h"
#include "quarno/storage/page_check_mark.h"
#include "quarno/storage/query_support.h"
#include "quarno/storage/repository.h"
#include "quarno/storage/rows.h"
#include "quarno/storage/schema.h"
#include "quarno/storage/store_files.h"
#include "quarno/storage/writer_lock.h"

namespace quarno::storage {

namespace fs = std::filesystem;

namespace {

const auto& logger() {
  static const auto log = get_logger("storage");
  return log;
}

// Rows read before any failure. lost holds the sentence to report when a read failed or some rows
// were not valid records.
struct Salvage {
  std::vector<models::Understanding> rows;
  std::optional<std::string> lost;
};

// Reads the understandings row by row, keeping what was read before a
// failure. A file cut short is read as far as it goes: with writable_schema
// SQLite takes the pages that are there instead of refusing the file.
Salvage salvage_understandings(sqlite3* handle) {
  Salvage out;
  // Counts rows that from_row rejected; they are skipped so that later rows still load.
  std::size_t unreadable = 0;
  try {
    Statement(handle, "PRAGMA writable_schema = ON").run();
    Statement st(handle, std::string("SELECT ") + query::kUnderstandingColumns + " FROM understandings ORDER BY id");
    while (st.step()) {
      try {
        out.rows.push_back(models::Understanding::from_row(to_row(st)));
      } catch (const ValueError&) {
        ++unreadable;
      }
    }
  } catch (const std::exception& error) {
    // The message tells apart nothing read from a partial read: a failure after 40 rows says
    // "after the first 40".
    out.lost = out.rows.empty()
                   ? "The cached understandings it held could not be read (" + std::string(error.what()) +
                         "): they are lost."
                   : "The cached understandings after the first " + std::to_string(out.rows.size()) +
                         " could not be read (" + error.what() + "): they are lost.";
  }
  // Invalid rows are reported only when no read failure was recorded, since a failure message
  // takes precedence.
  if (unreadable > 0 && !out.lost) {
    out.lost = std::to_string(unreadable) + " cached understanding(s) it held were not valid records: they are lost.";
  }
  return out;
}

Salvage salvage_understandings_of_file(const fs::path& path) {
  sqlite3* handle = nullptr;
  // Read-only: the copy stays as it was found.
  const int rc = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
  Salvage out;
  if (rc != SQLITE_OK) {
    out.lost = "The cached understandings it held could not be read (" + std::string(sqlite3_errstr(rc)) +
               "): they are lost.";
  } else {
    out = salvage_understandings(handle);
  }
  // Closed even when the open failed, because sqlite3_open_v2 can hand back a handle on error;
  // closing a null handle does nothing.
  sqlite3_close_v2(handle);
  return out;
}

// Moves the store's files (the database and its side files, together, so
// the copy opens as it was) to the kept copy's names, replacing the copy
// kept before. None when no store file was at the path.
std::optional<fs::path> set_aside(const std::string& db_path) {
  std::error_code ec;
  // symlink_status tests the path itself, so a dangling symlink still counts as a store file to
  // move.
  if (!fs::exists(fs::symlink_status(db_path, ec))) return std::nullopt;
  const std::string copy = damaged_copy_path(db_path);
  // The former copy's side files go too, so a stale WAL is not paired with the newly moved
  // database.
  for (const auto& name : {copy, wal_path(copy), shm_path(copy)}) fs::remove(name, ec);
  fs::rename(db_path, copy, ec);
  // ec reflects only the rename, as each call taking an error_code clears it on success; failing
  // to move the database itself is fatal.
  if (ec) throw OSError(ec.value(), "cannot set the damaged index store aside as " + copy);
  for (const auto& [from, to] : {std::pair{wal_path(db_path), wal_path(copy)}, std::pair{shm_path(db_path), shm_path(copy)}}) {
    if (fs::exists(fs::symlink_status(from, ec))) fs::rename(from, to, ec);
    // A side file left behind would be taken for the new store's own.
    if (ec) fs::remove(from, ec);
  }
  return fs::path(copy);
}

void restore(Repository& repository, const Salvage& salvage, StoreRepair& repair) {
  // All salvaged rows are written in one transaction, so a failure leaves none of them
  // half-written.
  auto tx = repository.db().transaction();
  for (const auto& understanding : salvage.rows) repository.upsert_understanding(understanding);
  tx.commit();
  repair.understandings_kept = salvage.rows.size();
  repair.understandings_lost = salvage.lost;
}

std::unique_ptr<Repository> open_checked(const std::string& db_path, bool every_page) {
  auto repository = create_repository(db_path);
  // The full page check is skipped when the mark says the file is as a run that found its pages
  // whole left it.
  if (every_page && !pages_known_whole(db_path)) check_pages(repository->db());
  return repository;
}

}  // namespace

std::string StoreRepair::describe() const {
  std::string text = "The index store " + what_happened + ".";
  if (kept_copy) text += " It was set aside as " + kept_copy->string() + ".";
  text += " A new store is made from the working tree.";
  if (understandings_kept > 0) {
    text += " The " + std::to_string(understandings_kept) + " cached understanding(s) read from it were kept.";
  }
  if (understandings_lost) text += " " + *understandings_lost;
  return text;
}

std::string damaged_copy_path(const std::string& db_path) { return db_path + ".damaged"; }

std::unique_ptr<Repository> open_store(const std::string& db_path, std::chrono::milliseconds lock_timeout,
                                       std::optional<StoreRepair>& repair, bool every_page) {
  // Reset first, so a store that opens without trouble reports no repair.
  repair.reset();
  try {
    return open_checked(db_path, every_page);
  } catch (const StoreDamaged& damage) {
    logger()->info("The index store {} is damaged: {}", db_path, damage.what());
  }
  const auto lock = WriterLock::acquire(db_path, lock_timeout, [&db_path] {
    logger()->warn("Another indexing run is writing the damaged index store; waiting for it to finish ({})",
                   writer_lock_path(db_path));
  });
  std::string what_happened;
  try {
    // That run may have made the store anew meanwhile.
    return open_checked(db_path, every_page);
  } catch (const StoreDamaged& damage) {
    what_happened = std::string("was damaged (") + damage.what() + ")";
  }
  repair.emplace();
  repair->what_happened = std::move(what_happened);
  repair->kept_copy = set_aside(db_path);
  // With no file to set aside, nothing is salvaged: the new store starts with none kept and no
  // loss message.
  const Salvage salvage = repair->kept_copy ? salvage_understandings_of_file(*repair->kept_copy) : Salvage{};
  auto repository = create_repository(db_path);
  restore(*repository, salvage, *repair);
  return repository;
}

StoreRepair repair_store(Repository& repository, std::string what_happened) {
  StoreRepair repair;
  repair.what_happened = std::move(what_happened);
  Salvage salvage;
  try {
    // Read before reopening, through the connection that still sees the damaged or removed file.
    salvage = salvage_understandings(repository.db().connection());
  } catch (const std::exception& error) {
    salvage.lost = "The cached understandings it held could not be read (" + std::string(error.what()) +
                   "): they are lost.";
  }
  repository.reopen([&]() { repair.kept_copy = set_aside(repository.db_path()); });
  restore(repository, salvage, repair);
  return repair;
}

}  // namespace quarno::storage
