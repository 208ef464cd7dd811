// Incremental indexing: re-index the files whose modification time moved and
// remove the files that are gone.

#include <exception>

#include "quarno/common/datetime.h"
#include "quarno/common/logging.h"
#include "quarno/indexing/delta_selection.h"
#include "quarno/indexing/indexer.h"
#include "quarno/indexing/pipeline.h"
#include "quarno/indexing/writing_run.h"

namespace quarno::indexing {

namespace {

// A few files are read and written on this thread: starting the parser and
// writer threads would cost more than they save.
void index_files_here(Indexer& indexer, const std::vector<fs::path>& files) {
  for (const auto& path : files) {
    indexer.check_cancelled();
    ParseCompletion completion;
    completion.path = path;
    try {
      completion.result = indexer.parse_file_only(path);
    } catch (const std::exception&) {
      completion.error = std::current_exception();
    }
    auto result = take_parse_outcome(indexer, std::move(completion));
    if (!result) continue;
    const BatchInsertResult batch = indexer.insert_batch_with_isolation({std::move(*result)});
    apply_batch_result(indexer, batch);
    if (batch.files_added + batch.files_updated > 0) indexer.stats.last_updated = now_local_iso();
    indexer.invoke_progress_callback();
  }
}

}  // namespace

std::set<std::string> relative_texts(const Indexer& indexer, const std::vector<fs::path>& paths) {
  std::set<std::string> out;
  for (const auto& path : paths) {
    if (auto relative = indexer.relative_text(path)) out.insert(std::move(*relative));
  }
  return out;
}

IndexStats& Indexer::delta_index() {
  std::lock_guard run_lock(run_mutex_);
  auto logger = get_logger("indexer");
  stats.reset();
  const double total_start = seconds_now();

  const double discovery_start = seconds_now();
  const std::vector<DiskFile> disk_files = discover_disk_files();
  std::vector<fs::path> paths;
  paths.reserve(disk_files.size());
  for (const auto& file : disk_files) paths.push_back(file.path);
  const double discovery_time = seconds_now() - discovery_start;
  check_cancelled();

  auto log_summary = [&](double index_time, double delete_time, double links_time) {
    logger->info(
        "Delta index complete: {} added, {} updated, {} deleted, {} symbols, {} edges, {} errors in "
        "{:.2f}s (discovery: {:.2f}s, indexing: {:.2f}s, deletions: {:.2f}s, links: {:.2f}s)",
        stats.files_added, stats.files_updated, stats.files_deleted, stats.symbols_added, stats.edges_added,
        stats.errors, seconds_now() - total_start, discovery_time, index_time, delete_time, links_time);
    stats.last_updated = now_local_iso();
  };
  // The stored files, what the delta does to them and whether the stored
  // components are those of the tree, each worked out once for one read.
  std::vector<models::File> stored;
  DeltaSelection selection;
  std::optional<bool> in_sync;
  const auto components_in_sync_now = [&] {
    if (!in_sync) in_sync = components_in_sync(paths, stored);
    return *in_sync;
  };
  std::optional<std::int64_t> looked_at;  // others' commits seen when `stored` was read
  // A complete store that the tree has not moved away from is left as it
  // is: no writing run, not a single write. (Complete after the reads too:
  // what was read is no other process's half-written run.)
  if (repository.index_complete()) {
    looked_at = repository.db().others_version();
    stored = repository.get_all_files();
    selection = select_delta(disk_files, stored);
    if (selection.empty() && components_in_sync_now() && repository.index_complete()) {
      log_summary(0.0, 0.0, 0.0);
      return stats;
    }
  }

  WritingRun run(*this, "delta");
  // Read again under the writer lock when another process has written since
  // the look above.
  if (!looked_at || repository.db().others_version() != *looked_at) {
    stored = repository.get_all_files();
    selection = select_delta(disk_files, stored);
    in_sync.reset();
  }
  add_rust_macro_dependents(selection, stored, paths);
  // Components follow from the set of paths alone: with no file added or
  // removed, components the store holds in sync stay so.
  const bool components_kept = selection.new_files.empty() && selection.to_remove.empty() && components_in_sync_now();
  run.expect_writes(selection.stored_touched(), selection.new_files, selection.removed_paths());
  if (!selection.to_index.empty()) detect_components(selection.to_index);
  stats.total_files = static_cast<std::int64_t>(selection.to_index.size());
  check_cancelled();

  const double index_start = seconds_now();
  if (static_cast<std::int64_t>(selection.to_index.size()) > delta_streaming_threshold()) {
    run_parse_write_pipeline(*this, selection.to_index, PipelineKind::DeltaStreaming);
  } else {
    run.before_first_write();
    index_files_here(*this, selection.to_index);
  }
  const double index_time = seconds_now() - index_start;

  const double delete_start = seconds_now();
  stats.files_deleted += remove_files(selection.to_remove);
  if (!components_kept) sync_components(paths);
  const double delete_time = seconds_now() - delete_start;

  stats.finalizing = true;
  invoke_progress_callback();
  const double links_start = seconds_now();
  stats.edges_added += run.finish();
  const double links_time = seconds_now() - links_start;
  stats.finalizing = false;

  const std::int64_t files_processed = stats.files_added + stats.files_updated;
  if (files_processed > 0 || stats.errors > 0) {
    stats.record_completion("delta", seconds_now() - total_start, files_processed, stats.errors);
  }
  log_summary(index_time, delete_time, links_time);
  return stats;
}

}  // namespace quarno::indexing
