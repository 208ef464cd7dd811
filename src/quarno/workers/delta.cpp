// Incremental indexing: re-index the files whose modification time moved and
// remove the files that are gone.

#include <exception>

#include "quarno/common/datetime.h"
#include "quarno/common/logging.h"
#include "quarno/host/safe_reader.h"
#include "quarno/workers/indexer.h"
#include "quarno/workers/pipeline.h"

namespace quarno::workers {

namespace {

// Removals between stop checks.
constexpr std::size_t kRemovalsPerCheck = 50;

std::string slash_text(const fs::path& relative) {
  std::string text;
  for (const auto& part : relative) {
    if (!text.empty()) text.push_back('/');
    text += part.string();
  }
  return text;
}

}  // namespace

void Indexer::delta_index_sequential(const std::vector<fs::path>& files_to_index) {
  auto logger = get_logger("indexer");
  const StoreRunner here = [](const std::function<std::int64_t()>& job) { return job(); };
  RunEdgeWork work;
  try {
    for (const auto& path : files_to_index) {
      check_cancelled();
      // The same per-file handling as the parallel pipeline, on this thread:
      // a file that fails is logged and counted, and the run goes on.
      ParseCompletion completion;
      completion.path = path;
      try {
        completion.result = parse_file_only(path);
      } catch (const std::exception&) {
        completion.error = std::current_exception();
      }
      auto result = take_parse_outcome(*this, std::move(completion));
      if (!result) continue;
      BatchInsertResult batch = insert_batch_with_isolation({std::move(*result)}, false);
      const bool written = batch.files_added + batch.files_updated > 0;
      apply_batch_result(*this, batch, work);
      if (written) stats.last_updated = now_local_iso();
    }
  } catch (...) {
    // What was written before the failure keeps its place in the index, so
    // it gets its edges now: a later delta will not select it again.
    if (!work.edge_infos.empty()) {
      try {
        EdgePhaseTimes ignored;
        stats.edges_added +=
            create_run_edges(*this, here, work, false, PipelineKind::DeltaSequential, ignored);
      } catch (const std::exception& e) {
        logger->error("Creating edges after an interrupted run failed: {}", e.what());
      }
    }
    throw;
  }
  EdgePhaseTimes times;
  stats.edges_added +=
      create_run_edges(*this, here, work, true, PipelineKind::DeltaSequential, times);
}

void Indexer::delta_index_streaming(const std::vector<fs::path>& files_to_index) {
  run_parse_write_pipeline(*this, files_to_index, PipelineKind::DeltaStreaming);
}

IndexStats& Indexer::delta_index() {
  std::lock_guard run_lock(run_mutex_);
  auto logger = get_logger("indexer");
  stats.reset();
  const double total_start = seconds_now();

  const double discovery_start = seconds_now();
  const std::vector<fs::path> disk_files = discover_files();
  std::set<std::string> disk_paths;
  for (const auto& path : disk_files) {
    if (const auto relative = host::lexical_relative(path, repo_root)) {
      disk_paths.insert(slash_text(*relative));
    }
  }
  const double discovery_time = seconds_now() - discovery_start;
  check_cancelled();

  const std::vector<models::File> indexed_files = repository.get_all_files();
  std::vector<fs::path> files_to_index;
  for (const auto& path : disk_files) {
    if (needs_reindex(path)) files_to_index.push_back(path);
  }
  if (!files_to_index.empty()) detect_components(files_to_index);
  stats.total_files = static_cast<std::int64_t>(files_to_index.size());
  check_cancelled();

  const double index_start = seconds_now();
  if (static_cast<std::int64_t>(files_to_index.size()) > delta_streaming_threshold()) {
    delta_index_streaming(files_to_index);
  } else {
    delta_index_sequential(files_to_index);
  }
  const double index_time = seconds_now() - index_start;

  const double delete_start = seconds_now();
  {
    WriterThread deleter(repository.db(), "db_delete");
    std::size_t removed = 0;
    // Edges into removed symbols become pending references by name; another
    // symbol of that name (a moved file written by this run, or one that
    // already existed) takes them up at once, as a fresh index would.
    std::set<std::string> removed_names;
    for (const auto& file : indexed_files) {
      if (!file.id() || disk_paths.count(file.path())) continue;
      if (removed % kRemovalsPerCheck == 0) check_cancelled();
      logger->debug("Removing deleted file from index: {}", file.path());
      deleter.run([&] {
        for (const auto& symbol : repository.get_symbols_by_file(*file.id())) {
          removed_names.insert(symbol.name);
        }
        delete_file_sync(*file.id(), file.path());
        return 0;
      });
      stats.files_deleted += 1;
      ++removed;
    }
    if (!removed_names.empty()) {
      stats.edges_added += deleter.run([&] {
        auto tx = repository.db().transaction();
        const std::int64_t made = process_pending_references(removed_names);
        tx.commit();
        return made;
      });
    }
  }
  const double delete_time = seconds_now() - delete_start;

  repository.clear_query_cache();
  const double total_time = seconds_now() - total_start;
  const std::int64_t files_processed = stats.files_added + stats.files_updated;
  if (files_processed > 0 || stats.errors > 0) {
    stats.record_completion("delta", total_time, files_processed, stats.errors);
  }
  logger->info(
      "Delta index complete: {} added, {} updated, {} deleted, {} symbols, {} edges, {} errors in "
      "{:.2f}s (discovery: {:.2f}s, indexing: {:.2f}s, deletions: {:.2f}s)",
      stats.files_added, stats.files_updated, stats.files_deleted, stats.symbols_added,
      stats.edges_added, stats.errors, total_time, discovery_time, index_time, delete_time);
  stats.last_updated = now_local_iso();
  return stats;
}

}  // namespace quarno::workers
