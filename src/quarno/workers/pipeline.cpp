// Whole-repository indexing: the full index and the parallel parse-and-write
// pipeline it shares with the streaming delta.

#include "quarno/workers/pipeline.h"

#include <algorithm>
#include <exception>

#include "quarno/common/datetime.h"
#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/workers/indexer.h"

namespace quarno::workers {

namespace {

// Edge records per store job (and per transaction) in the edge phase.
constexpr std::size_t kEdgeChunk = 100;

// Builds the details object for error-log entries, holding the file's language under "language".
Json language_details(const std::string& language) {
  Json details = Json::object();
  details["language"] = language;
  return details;
}

}  // namespace

// A parse job's exception is rethrown here only to read its message. Only std::exception types are
// caught, and any other thrown type propagates to the caller.
std::optional<ParsedFileResult> take_parse_outcome(Indexer& indexer, ParseCompletion completion) {
  const std::string file = completion.path.string();
  if (completion.error) {
    try {
      std::rethrow_exception(completion.error);
    } catch (const std::exception& e) {
      // Too large, not a regular file, or a failure of the reader itself:
      // the file is known here, so it is logged under its own name.
      get_logger("indexer")->error("Error processing file {}: {}", file, e.what());
      indexer.error_logger.log_error(file, "index_error", e.what());
      indexer.stats.files_processed += 1;
      indexer.stats.errors += 1;
      return std::nullopt;
    }
  }
  // With no exception, the completion is expected to carry a result.
  ParsedFileResult& result = *completion.result;
  if (result.error && !result.error->empty()) {
    const std::string& error = *result.error;
    indexer.stats.files_processed += 1;
    // A symlink or an unsupported language counts as processed, but not as an error, and is not
    // logged. Any other error text counts as an error and is logged with the language when known.
    if (error != "symlink" && error != "unsupported_language") {
      indexer.stats.errors += 1;
      indexer.error_logger.log_error(
          file, error, "Failed to process file: " + error,
          result.language.empty() ? Json() : language_details(result.language));
    }
  } else if (!result.parse_errors.empty()) {
    for (const auto& text : result.parse_errors) {
      indexer.error_logger.log_error(file, "parse_warning", text, language_details(result.language));
    }
  }
  if (!result.success) return std::nullopt;
  return std::move(result);
}

// Batches are written without edges, so edges_added is not touched here. Each failed file adds one
// to errors. The edge infos are moved into work, and the inserted names are merged into a set, so
// a name given by two batches is kept once.
void apply_batch_result(Indexer& indexer, BatchInsertResult& batch, RunEdgeWork& work) {
  IndexStats& stats = indexer.stats;
  stats.files_processed += batch.files_processed;
  stats.files_added += batch.files_added;
  stats.files_updated += batch.files_updated;
  stats.symbols_added += batch.symbols_added;
  stats.errors += batch.files_failed;
  for (auto& info : batch.edge_infos) work.edge_infos.push_back(std::move(info));
  work.inserted_names.insert(batch.inserted_names.begin(), batch.inserted_names.end());
  auto logger = get_logger("indexer");
  for (const auto& [path, error] : batch.failed_files) {
    logger->warn("Failed to insert {}: {}", path, error);
  }
}

// Edge infos go to the runner in chunks of kEdgeChunk, one transaction per chunk. For example, 250
// infos give three jobs: 0–99, 100–199 and 200–249. Cancellation is checked only between chunks,
// and only when honour_cancel is set.
std::int64_t create_run_edges(Indexer& indexer, const StoreRunner& run, const RunEdgeWork& work,
                              bool honour_cancel, PipelineKind kind, EdgePhaseTimes& times) {
  std::int64_t total = 0;
  const double edge_start = seconds_now();
  const auto& infos = work.edge_infos;
  for (std::size_t start = 0; start < infos.size(); start += kEdgeChunk) {
    if (honour_cancel) indexer.check_cancelled();
    const std::size_t end = std::min(start + kEdgeChunk, infos.size());
    total += run([&] {
      auto tx = indexer.repository.db().transaction();
      std::int64_t made = 0;
      for (std::size_t i = start; i < end; ++i) {
        made += indexer.create_edges_from_references(infos[i].references,
                                                     infos[i].inserted_symbols, infos[i].file_id,
                                                     true);
      }
      tx.commit();
      return made;
    });
  }
  times.edges = seconds_now() - edge_start;

  const double pending_start = seconds_now();
  // Pending references are resolved after all edges exist, in one transaction, and only if the run
  // inserted any names.
  if (!work.inserted_names.empty()) {
    if (honour_cancel) indexer.check_cancelled();
    const std::int64_t resolved = run([&] {
      auto tx = indexer.repository.db().transaction();
      const std::int64_t made = indexer.process_pending_references(work.inserted_names);
      tx.commit();
      return made;
    });
    total += resolved;
    if (resolved != 0) {
      auto logger = get_logger("indexer");
      // The count is logged at info level for the full and streaming runs and at debug level for
      // the sequential delta.
      switch (kind) {
        case PipelineKind::Full:
          logger->info("Resolved {} pending references", resolved);
          break;
        case PipelineKind::DeltaStreaming:
          logger->info("Resolved {} pending references in delta index", resolved);
          break;
        case PipelineKind::DeltaSequential:
          logger->debug("Resolved {} pending references in delta index", resolved);
          break;
      }
    }
  }
  times.pending = seconds_now() - pending_start;
  return total;
}

// Parser threads in ParserPool produce results, and this thread collects them into batches. Each
// batch is written on the single writer thread. The edge phase then runs on that same writer.
void run_parse_write_pipeline(Indexer& indexer, const std::vector<fs::path>& paths,
                              PipelineKind kind) {
  auto logger = get_logger("indexer");
  IndexStats& stats = indexer.stats;
  const auto workers = static_cast<std::size_t>(indexer.parse_workers());
  const std::int64_t progress_interval = indexer.progress_interval();
  BatchSizeController& batch_controller =
      indexer.init_batch_controller(static_cast<std::int64_t>(paths.size()));
  if (kind == PipelineKind::Full) {
    logger->info("Starting streaming index: {} files, {} parse workers, initial batch size {}",
                 paths.size(), workers, batch_controller.current_batch_size);
  } else {
    logger->info("Starting streaming delta index: {} files, {} parse workers, batch size {}",
                 paths.size(), workers, batch_controller.current_batch_size);
  }

  const double parse_insert_start = seconds_now();
  RunEdgeWork work;
  // Every store write of the run, batches and edge jobs alike, goes through this one writer
  // thread.
  WriterThread writer(indexer.repository.db(), "db_writer");
  const StoreRunner on_writer = [&writer](const std::function<std::int64_t()>& job) {
    return writer.run(job);
  };

  std::vector<ParsedFileResult> pending_results;
  double batch_start_time = seconds_now();
  std::int64_t processed = 0;

  // Hands the waiting results to the writer. A batch whose write fails as a
  // whole is not retried with the next one: its files count as failed.
  auto write_batch = [&](bool measured) {
    // Taken before the write, because a failed write is reported with this count, and the list is
    // cleared afterwards.
    const std::size_t count = pending_results.size();
    BatchInsertResult batch;
    try {
      // writer.run hands back the job's BatchInsertResult, so this call waits for the batch to be
      // written.
      batch = writer.run(
          [&] { return indexer.insert_batch_with_isolation(pending_results, false); });
    } catch (const std::exception& e) {
      logger->error("Batch write of {} files failed: {}", count, e.what());
      batch = BatchInsertResult{};
      for (const auto& result : pending_results) {
        indexer.error_logger.log_error(result.relative_path, "db_unexpected_error", e.what(),
                                       language_details(result.language));
        InsertResult failed;
        failed.files_processed = 1;
        failed.error = std::string("Unexpected error: ") + e.what();
        failed.file_path = result.relative_path;
        batch.merge(failed);
      }
    }
    apply_batch_result(indexer, batch, work);
    // Only full-size batches are recorded for the controller, so it can resize them. The closing,
    // possibly short batch is written unmeasured.
    if (measured) {
      batch_controller.record_batch(static_cast<std::int64_t>(count),
                                    seconds_now() - batch_start_time, batch.files_failed > 0);
    }
    // Cleared only after apply_batch_result, since a failed whole batch builds its per-file
    // results from this list.
    pending_results.clear();
    batch_start_time = seconds_now();
  };

  try {
    // Beyond this many finished results, parsers wait for the writer.
    ParserPool pool(indexer, paths, workers, std::max<std::size_t>(64, 4 * workers));
    for (;;) {
      // A stop here throws outside the per-file try, so it ends the loop and goes to the outer
      // handler below.
      indexer.check_cancelled();
      auto completion = pool.next();
      if (!completion) break;
      const std::string current_file = completion->path.string();
      try {
        if (auto result = take_parse_outcome(indexer, std::move(*completion))) {
          pending_results.push_back(std::move(*result));
        }
        // The threshold is read again on every file because record_batch may change
        // current_batch_size.
        if (static_cast<std::int64_t>(pending_results.size()) >=
            batch_controller.current_batch_size) {
          write_batch(true);
        }
      } catch (const std::exception& e) {
        logger->error("Error processing file {}: {}", current_file, e.what());
        stats.errors += 1;
      }
      processed += 1;
      // Every completion counts toward progress, including failed and skipped files.
      if (processed % progress_interval == 0) indexer.invoke_progress_callback();
    }
    // Whatever is left after the last full batch is written here.
    if (!pending_results.empty()) write_batch(false);
  } catch (...) {
    // Files already written stay in the index and a later delta will not
    // pick them up again, so they get their edges before the failure or the
    // stop goes on.
    if (!work.edge_infos.empty()) {
      try {
        EdgePhaseTimes ignored;
        // honour_cancel is false here, so a pending stop cannot cut off this edge work. Its own
        // failure is logged and then swallowed, so the original exception is the one rethrown.
        stats.edges_added += create_run_edges(indexer, on_writer, work, false, kind, ignored);
      } catch (const std::exception& e) {
        logger->error("Creating edges after an interrupted run failed: {}", e.what());
      }
    }
    throw;
  }

  const double parse_insert_time = seconds_now() - parse_insert_start;
  if (kind == PipelineKind::Full) {
    logger->info("Parse/insert complete: {} files, {} errors in {:.2f}s. Creating edges...",
                 processed, stats.errors, parse_insert_time);
  }

  // finalizing is true only while the edge phase runs.
  stats.finalizing = true;
  EdgePhaseTimes times;
  const std::int64_t total_edges = create_run_edges(indexer, on_writer, work, true, kind, times);
  stats.edges_added += total_edges;
  stats.finalizing = false;
  if (kind == PipelineKind::Full) {
    logger->info("Parallel index phases: parse/insert {:.2f}s, edges {:.2f}s, pending refs {:.2f}s",
                 parse_insert_time, times.edges, times.pending);
  } else {
    logger->info("Streaming delta phases: parse/insert {:.2f}s, edges {:.2f}s, pending refs {:.2f}s",
                 parse_insert_time, times.edges, times.pending);
  }
}

void Indexer::full_index_parallel(const std::vector<fs::path>& paths) {
  run_parse_write_pipeline(*this, paths, PipelineKind::Full);
  // last_updated is set only when the pipeline returns normally.
  stats.last_updated = now_local_iso();
}

IndexStats& Indexer::full_index(const std::optional<std::vector<fs::path>>& paths_given,
                                bool parallel) {
  // Holding run_mutex_ for the whole call keeps two runs from going at once. The statistics are
  // then reset for this run.
  std::lock_guard run_lock(run_mutex_);
  auto logger = get_logger("indexer");
  stats.reset();
  const double total_start = seconds_now();
  double discovery_time = 0.0;
  std::vector<fs::path> paths;
  if (!paths_given) {
    const double discovery_start = seconds_now();
    paths = discover_files();
    discovery_time = seconds_now() - discovery_start;
  } else {
    paths = *paths_given;
  }
  // With no files, it returns before the components step and before any completion is recorded.
  if (paths.empty()) {
    logger->info("Full index: no files to index");
    return stats;
  }
  stats.total_files = static_cast<std::int64_t>(paths.size());
  check_cancelled();

  const double component_start = seconds_now();
  detect_components(paths);
  const double component_time = seconds_now() - component_start;
  check_cancelled();

  const double index_start = seconds_now();
  // A single file, or parallel set to false, is indexed in order on this thread, with a cancel
  // check before each file.
  if (parallel && paths.size() > 1) {
    full_index_parallel(paths);
  } else {
    for (const auto& path : paths) {
      check_cancelled();
      index_file(path);
    }
  }
  const double index_time = seconds_now() - index_start;

  // The query cache is cleared once all writes are done, so later queries read the new index.
  repository.clear_query_cache();
  const double total_time = seconds_now() - total_start;
  stats.record_completion("full", total_time, stats.files_processed, stats.errors);
  logger->info(
      "Full index complete: {} files, {} symbols, {} edges, {} errors in {:.2f}s (discovery: "
      "{:.2f}s, components: {:.2f}s, indexing: {:.2f}s)",
      stats.files_processed, stats.symbols_added, stats.edges_added, stats.errors, total_time,
      discovery_time, component_time, index_time);
  return stats;
}

}  // namespace quarno::workers
