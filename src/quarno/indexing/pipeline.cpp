// Whole-repository indexing: the full index and the parallel parse-and-write
// pipeline it shares with the streaming delta.

#include "quarno/indexing/pipeline.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <utility>

#include "quarno/common/address_space.h"
#include "quarno/common/datetime.h"
#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/indexing/delta_selection.h"
#include "quarno/indexing/indexer.h"
#include "quarno/indexing/writing_run.h"

namespace quarno::indexing {

namespace {

// Batches handed to the writer and not yet taken back: parsing goes on while
// the writer works.
constexpr std::size_t kBatchesInFlight = 3;
// Removals between stop checks.
constexpr std::size_t kRemovalsPerCheck = 50;

Json language_details(const std::string& language) {
  Json details = Json::object();
  details["language"] = language;
  return details;
}

}  // namespace

std::optional<ParsedFileResult> take_parse_outcome(Indexer& indexer, ParseCompletion completion) {
  const std::string file = completion.path.string();
  if (completion.error) {
    try {
      std::rethrow_exception(completion.error);
    } catch (const std::exception& e) {
      // Too large, not a regular file, or a failure of the reader itself:
      // the file is known here, so it is logged under its own name.
      const std::string cause = failure_cause(e);
      get_logger("indexer")->error("Error processing file {}: {}", file, cause);
      indexer.error_logger.log_error(file, "index_error", cause);
      indexer.stats.files_processed += 1;
      indexer.stats.errors += 1;
      return std::nullopt;
    }
  }
  ParsedFileResult& result = *completion.result;
  if (result.error && !result.error->empty()) {
    const std::string& error = *result.error;
    indexer.stats.files_processed += 1;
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

void apply_batch_result(Indexer& indexer, const BatchInsertResult& batch) {
  IndexStats& stats = indexer.stats;
  stats.files_processed += batch.files_processed;
  stats.files_added += batch.files_added;
  stats.files_updated += batch.files_updated;
  stats.symbols_added += batch.symbols_added;
  stats.errors += batch.files_failed;
  stats.write_failures += batch.files_failed;
  auto logger = get_logger("indexer");
  for (const auto& [path, error] : batch.failed_files) {
    logger->warn("Failed to insert {}: {}", path, error);
  }
}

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
  WriterThread writer(indexer.repository.db(), "db_writer");
  WritingRun* run = indexer.active_run();
  // The writer's first job goes beside the first parses; the batches queue behind it.
  std::future<void> set_up = writer.submit([&indexer, run] {
    indexer.repository.db().write_in_bounded_memory();
    if (run != nullptr) run->before_first_write();
  });
  // A batch's outcome and the writer's time for it.
  using Written = std::pair<BatchInsertResult, double>;
  std::deque<std::future<Written>> in_flight;
  std::vector<ParsedFileResult> pending_results;
  // The memory that the results in pending_results hold.
  HeldMemory pending_held;
  std::int64_t processed = 0;
  bool first_batch = true;
  double writer_busy = 0.0;
  // Declared after the writer's queue, so that it is gone only once every
  // batch that gives memory back to it has been waited for.
  std::optional<ParserPool> pool;

  // Takes the oldest batch's outcome. A batch whose transaction fails as a
  // whole (disk full, read-only store) ends the run: the store records it as
  // unfinished and the next run repairs it.
  auto collect_oldest = [&] {
    if (set_up.valid()) set_up.get();
    Written written = in_flight.front().get();
    in_flight.pop_front();
    writer_busy += written.second;
    apply_batch_result(indexer, written.first);
    batch_controller.record_batch(written.first.files_processed, written.second,
                                  written.first.files_failed > 0);
    if (first_batch) pause_for_test("written");
    first_batch = false;
  };
  auto submit_batch = [&] {
    auto batch = std::make_shared<std::vector<ParsedFileResult>>(std::move(pending_results));
    pending_results.clear();
    const HeldMemory held = std::exchange(pending_held, HeldMemory{});
    ParserPool* parsers = &*pool;
    in_flight.push_back(writer.submit([&indexer, run, batch, held, parsers]() -> Written {
      // The writer thread works for the caller's run.
      indexer.set_active_run(run);
      const double start = seconds_now();
      BatchInsertResult result = indexer.insert_batch_with_isolation(*batch);
      // Told here, before the next batch's first write.
      if (run != nullptr) run->links().files_committed();
      // The rows are stored: the results' memory goes back to the parsers.
      std::vector<ParsedFileResult>().swap(*batch);
      parsers->release(held);
      return {std::move(result), seconds_now() - start};
    }));
    while (in_flight.size() > kBatchesInFlight) collect_oldest();
  };

  // Once fewer files are left to parse than a batch holds, waiting for a
  // full batch would leave the writer idle and then write the last batch
  // after the parsing is over: an idle writer takes what is parsed so far.
  auto last_batch_forming = [&] {
    return static_cast<std::int64_t>(paths.size()) - processed < batch_controller.current_batch_size;
  };
  auto writer_idle = [&] {
    return in_flight.empty() || in_flight.back().wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  };
  try {
    const auto buffered = std::max<std::size_t>(
        4 * workers, static_cast<std::size_t>(std::max<std::int64_t>(
                         batch_controller.current_batch_size, batch_controller.config().max_batch_size)));
    pool.emplace(indexer, paths, workers, buffered);
    for (;;) {
      indexer.check_cancelled();
      // A batch the store refused as a whole ends the run as soon as its
      // outcome is in, not after the batches queued behind it.
      if (!in_flight.empty() && in_flight.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        collect_oldest();
      }
      auto completion = pool->next();
      if (!completion) break;
      if (completion->make_room) {
        // Parses wait for memory that unwritten results hold: write them now.
        if (!pending_results.empty()) {
          submit_batch();
        } else if (!in_flight.empty()) {
          collect_oldest();
        }
        continue;
      }
      const std::string current_file = completion->path.string();
      HeldMemory held = completion->held;
      try {
        if (auto result = take_parse_outcome(indexer, std::move(*completion))) {
          pending_results.push_back(std::move(*result));
          pending_held += std::exchange(held, HeldMemory{});
        }
      } catch (const std::exception& e) {
        logger->error("Error processing file {}: {}", current_file, e.what());
        stats.errors += 1;
      }
      pool->release(held);
      processed += 1;
      if (static_cast<std::int64_t>(pending_results.size()) >= batch_controller.current_batch_size ||
          (!pending_results.empty() && last_batch_forming() && writer_idle())) {
        submit_batch();
      }
      if (processed % progress_interval == 0) indexer.invoke_progress_callback();
    }
    if (!pending_results.empty()) submit_batch();
    while (!in_flight.empty()) collect_oldest();
    if (set_up.valid()) set_up.get();
  } catch (...) {
    // The writer finishes what it was given before it ends; nothing of it is
    // counted, and the run stays unfinished in the store.
    if (set_up.valid()) set_up.wait();
    for (auto& future : in_flight) {
      if (future.valid()) future.wait();
    }
    throw;
  }

  pool.reset();  // the parser threads end before the phase is timed
  const double parse_insert_time = seconds_now() - parse_insert_start;
  if (kind == PipelineKind::Full) {
    logger->info("Parse/insert complete: {} files, {} errors in {:.2f}s (writer busy {:.2f}s)",
                 processed, stats.errors, parse_insert_time, writer_busy);
  } else {
    logger->info("Streaming delta parse/insert: {} files in {:.2f}s (writer busy {:.2f}s)", processed,
                 parse_insert_time, writer_busy);
  }
}

std::int64_t Indexer::remove_files(const std::vector<std::pair<std::int64_t, std::string>>& files) {
  if (files.empty()) return 0;
  auto logger = get_logger("indexer");
  // One transaction for them all: a removal is a few statements, a commit
  // costs more than that.
  auto tx = repository.db().transaction();
  std::int64_t removed = 0;
  for (const auto& [id, path] : files) {
    if (removed % kRemovalsPerCheck == 0) check_cancelled();
    logger->debug("Removing deleted file from index: {}", path);
    delete_file_sync(id, path);
    ++removed;
  }
  tx.commit();
  return removed;
}

IndexStats& Indexer::full_index(const std::optional<std::vector<fs::path>>& paths_given,
                                bool parallel) {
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
  stats.total_files = static_cast<std::int64_t>(paths.size());
  if (paths.empty()) {
    logger->info("Full index: no files to index");
    // An empty tree leaves an empty index; nothing is recorded as a run.
    if (!paths_given && (repository.count_files() > 0 || repository.count_components() > 0)) {
      WritingRun run(*this, "full");
      stats.files_deleted += remove_files(files_not_in(repository.get_all_files(), {}));
      sync_components({});
      stats.edges_added += run.finish();
    }
    return stats;
  }
  check_cancelled();

  WritingRun run(*this, "full");
  // The scope is the whole tree's, also where only some paths are indexed.
  read_rust_macro_scope(!touches_rust(paths) ? std::vector<fs::path>{} : paths_given ? discover_files() : paths);
  const double component_start = seconds_now();
  detect_components(paths);
  const double component_time = seconds_now() - component_start;
  check_cancelled();

  const double index_start = seconds_now();
  if (parallel && paths.size() > 1) {
    // Files whose content the store holds are read and hashed, not parsed;
    // a clearing run stores every file again.
    struct KnownHashes {
      std::unordered_map<std::string, std::string>& hashes;
      ~KnownHashes() { hashes.clear(); }
    } known{known_hashes_};
    if (!rewrite_all()) {
      for (const auto& file : repository.get_all_files()) known.hashes.emplace(file.path(), file.content_hash());
    }
    run_parse_write_pipeline(*this, paths, PipelineKind::Full);
  } else {
    for (const auto& path : paths) {
      check_cancelled();
      index_file(path);
    }
  }
  // A full index of the whole tree leaves nothing of files that are gone.
  if (!paths_given) {
    stats.files_deleted += remove_files(files_not_in(repository.get_all_files(), relative_texts(*this, paths)));
    sync_components(paths);
  }
  const double index_time = seconds_now() - index_start;

  // Every file is written: what is left is the links.
  stats.finalizing = true;
  invoke_progress_callback();
  const double links_start = seconds_now();
  stats.edges_added += run.finish();
  const double links_time = seconds_now() - links_start;
  stats.finalizing = false;
  stats.last_updated = now_local_iso();

  const double total_time = seconds_now() - total_start;
  stats.record_completion("full", total_time, stats.files_processed, stats.errors);
  logger->info(
      "Full index complete: {} files, {} symbols, {} edges, {} errors in {:.2f}s (discovery: "
      "{:.2f}s, components: {:.2f}s, indexing: {:.2f}s, links: {:.2f}s)",
      stats.files_processed, stats.symbols_added, stats.edges_added, stats.errors, total_time,
      discovery_time, component_time, index_time, links_time);
  return stats;
}

}  // namespace quarno::indexing
