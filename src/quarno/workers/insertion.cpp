// Writing parsed files into the store: one file per transaction, so one bad
// file costs only itself, with its failure turned into a logged error result.

#include "quarno/workers/insertion.h"

#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/workers/indexer.h"

namespace quarno::workers {

namespace {

// Builds the details object for error-log entries: a JSON object with one key, for example
// {"language": "python"}.
Json language_details(const std::string& language) {
  Json details = Json::object();
  details["language"] = language;
  return details;
}

// A file whose content is unchanged but whose modification time moved keeps
// its row; only the time is brought up to date, so the next delta run does
// not select it again.
void refresh_mtime(storage::Repository& repository, const models::File& stored,
                   const ParsedFileResult& result) {
  // Only a stored row with an id can be updated. Wrapping the new time in an optional means a
  // stored row with no time also counts as changed and gets the new one.
  if (stored.id() && stored.file_mtime() != std::optional<double>(result.file_mtime)) {
    repository.update_file_mtime(*stored.id(), result.file_mtime);
  }
}

}  // namespace

// Does one file's whole write without opening a transaction, so the caller must hold one. A failed
// or unparsed result returns an all-zero InsertResult, which does not even count as processed.
InsertResult Indexer::insert_parsed_result_sync_no_tx(const ParsedFileResult& result,
                                                      bool create_edges) {
  InsertResult out;
  if (!result.success || !result.parse_result) return out;
  const auto& parsed = *result.parse_result;

  const auto stored = repository.get_file_by_path(result.relative_path);
  // Same content hash: symbols and edges stay as they are. Only the modification time may change,
  // and the file counts as processed but neither added nor updated.
  if (stored && stored->content_hash() == result.content_hash) {
    refresh_mtime(repository, *stored, result);
    out.files_processed = 1;
    return out;
  }

  std::int64_t file_id = 0;
  // Two paths rewrite a file. When it is already stored, its incoming edges are saved as pending
  // before its symbols and edges are deleted, since after those deletes there would be nothing
  // left to save. Its stored id and component are kept, and the row is updated in place.
  if (stored && stored->id()) {
    file_id = *stored->id();
    repository.save_incoming_edges_as_pending(file_id);
    repository.delete_pending_references_for_file(file_id);
    repository.delete_symbols_for_file(file_id);
    repository.delete_edges_for_file(file_id);
    repository.invalidate_understanding(result.relative_path);
    repository.update_file(models::File(file_id, result.relative_path, result.language,
                                        result.content_hash, result.file_mtime,
                                        stored->component_id()));
    out.files_updated = 1;
  } else {
    // New files take their component from their path. An updated file keeps the component id
    // already stored.
    const auto component_id = find_component_for_path(result.relative_path);
    file_id = repository.insert_file(models::File(std::nullopt, result.relative_path,
                                                  result.language, result.content_hash,
                                                  result.file_mtime, component_id));
    // A non-positive id is taken as a failed insert. The failure is logged, and the file counts as
    // processed but not added. No symbols are written, and the error field stays empty.
    if (file_id <= 0) {
      error_logger.log_error(result.file_path.string(), "insert_error",
                             "Failed to insert file record");
      out.files_processed = 1;
      return out;
    }
    out.files_added = 1;
  }

  // The name map returned here links the file's symbol names to their new ids. It is what
  // reference resolution needs, whether that runs now or later.
  auto [name_map, count] = insert_symbols_for_file(file_id, parsed.symbols, result.relative_path,
                                                   result.file_path.filename().string());
  out.files_processed = 1;
  out.symbols_added = count;
  // With create_edges the references become edges at once. Otherwise they are handed back in
  // edge_info with the name map and file id, to be made later by create_run_edges once every file
  // of the run is stored.
  if (create_edges) {
    out.edges_added = create_edges_from_references(parsed.references, name_map, file_id);
  } else {
    out.edge_info = EdgeCreationInfo{file_id, parsed.references, std::move(name_map)};
  }
  return out;
}

// The commit is reached only if the write returns. An exception skips the commit and propagates to
// the caller with the transaction uncommitted.
InsertResult Indexer::insert_parsed_result_sync(const ParsedFileResult& result, bool create_edges) {
  auto tx = repository.db().transaction();
  InsertResult out = insert_parsed_result_sync_no_tx(result, create_edges);
  tx.commit();
  return out;
}

// Turns a thrown store error into a failed result instead of an exception. The catch order picks
// the most specific type first: an IntegrityError with text "x" gives type "db_integrity_error"
// and error "Integrity error: x". Exceptions not derived from std::exception still propagate.
InsertResult Indexer::insert_parsed_result_sync_safe(const ParsedFileResult& result,
                                                     bool create_edges) {
  const char* type = nullptr;
  const char* prefix = nullptr;
  std::string message;
  try {
    return insert_parsed_result_sync(result, create_edges);
  } catch (const IntegrityError& e) {
    type = "db_integrity_error";
    prefix = "Integrity error: ";
    message = e.what();
  } catch (const OperationalError& e) {
    type = "db_operational_error";
    prefix = "Operational error: ";
    message = e.what();
  } catch (const std::exception& e) {
    type = "db_unexpected_error";
    prefix = "Unexpected error: ";
    message = e.what();
  }
  // Reached only from one of the catch blocks above, because a successful write returns from
  // inside the try.
  error_logger.log_error(result.relative_path, type, message, language_details(result.language));
  InsertResult failed;
  failed.files_processed = 1;
  failed.error = prefix + message;
  failed.file_path = result.relative_path;
  return failed;
}

// Writes each successful result on its own through write_one. A result that failed to parse only
// adds one to files_processed and is never written. Its error was counted when the parse outcome
// was taken.
void write_batch_isolated(const std::vector<ParsedFileResult>& results,
                          const std::function<InsertResult(const ParsedFileResult&)>& write_one,
                          BatchInsertResult& out) {
  for (const auto& result : results) {
    if (!result.success) {
      out.files_processed += 1;
      continue;
    }
    InsertResult written;
    try {
      written = write_one(result);
    } catch (const std::exception& e) {
      // Even a failure outside the store (the error log itself, memory) stays
      // with its file: the rest of the batch is still written.
      written = InsertResult{};
      written.files_processed = 1;
      written.error = std::string("Unexpected error: ") + e.what();
      written.file_path = result.relative_path;
    }
    // merge folds this file's counts, and any error with its path, into the batch totals.
    out.merge(written);
  }
}

BatchInsertResult Indexer::insert_batch_with_isolation(const std::vector<ParsedFileResult>& results,
                                                       bool create_edges) {
  BatchInsertResult out;
  // No stop check inside a batch: a batch is short, and cutting it would lose
  // the edge work of the files it has already written.
  write_batch_isolated(
      results,
      [&](const ParsedFileResult& r) { return insert_parsed_result_sync_safe(r, create_edges); },
      out);
  return out;
}

// Writes one file and adds its counts to stats directly. The unchanged-hash check runs before any
// transaction opens. The stats are updated after the commit, so a throwing write changes none of
// them. Edge work is returned only when create_edges is false.
std::optional<EdgeCreationInfo> Indexer::insert_parsed_result(const ParsedFileResult& result,
                                                              bool create_edges) {
  if (!result.success || !result.parse_result) return std::nullopt;
  const auto stored = repository.get_file_by_path(result.relative_path);
  if (stored && stored->content_hash() == result.content_hash) {
    refresh_mtime(repository, *stored, result);
    stats.files_processed += 1;
    return std::nullopt;
  }
  auto tx = repository.db().transaction();
  InsertResult out = insert_parsed_result_sync_no_tx(result, create_edges);
  tx.commit();
  // Counted only once the file's writes are committed.
  stats.files_processed += out.files_processed;
  stats.files_added += out.files_added;
  stats.files_updated += out.files_updated;
  stats.symbols_added += out.symbols_added;
  stats.edges_added += out.edges_added;
  if (create_edges) return std::nullopt;
  return std::move(out.edge_info);
}

// The controller is made once; later calls return it unchanged, whatever repo_file_count they
// pass. Its settings come from AdaptiveBatchConfig::from_env with the first call's file count.
BatchSizeController& Indexer::init_batch_controller(std::int64_t repo_file_count) {
  if (batch_controller_) return *batch_controller_;
  batch_controller_ =
      std::make_unique<BatchSizeController>(AdaptiveBatchConfig::from_env(repo_file_count));
  get_logger("indexer")->debug("Initialized batch controller: initial_size={}, repo_files={}",
                               batch_controller_->current_batch_size, repo_file_count);
  return *batch_controller_;
}

}  // namespace quarno::workers
