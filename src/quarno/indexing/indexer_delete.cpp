// Removing files from the index, and applying file-watcher events.

#include "quarno/common/errors.h"
#include "quarno/files/file_events.h"
#include "quarno/indexing/indexer.h"
#include "quarno/indexing/pipeline.h"
#include "quarno/indexing/writing_run.h"

namespace quarno::indexing {

namespace {

// Tells the run what a batch of events rewrites, adds and removes.
void expect_event_writes(Indexer& indexer, WritingRun& run, const std::vector<quarno::files::FileEvent>& events,
                         const std::vector<fs::path>& dependents) {
  std::vector<std::int64_t> stored;
  std::vector<std::string> added;
  std::vector<std::string> removed;
  auto count = [&](const fs::path& path, bool removing) {
    const auto relative = indexer.relative_text(path);
    if (!relative) return;
    const auto record = indexer.repository.get_file_by_path(*relative);
    if (record && record->id()) {
      stored.push_back(*record->id());
      if (removing) removed.push_back(*relative);
    } else if (!removing) {
      added.push_back(*relative);
    }
  };
  for (const auto& event : events) {
    count(event.path, event.event_type == quarno::files::FileEventType::DELETED);
    if (event.old_path && !event.old_path->empty()) count(*event.old_path, true);
  }
  for (const auto& path : dependents) count(path, false);
  run.expect_writes(stored, added, removed);
}

}  // namespace

void Indexer::delete_file_sync(std::int64_t file_id, const std::string& file_path) {
  // The cascades take its symbols, their links and its kept references; the
  // references of other files to its symbols are resolved again when the
  // writing run finishes.
  auto tx = repository.db().transaction();
  WritingRun* run = active_run();
  if (run != nullptr && !run->links().rebuild()) {
    run->links().removed(file_id, file_path, repository.get_symbols_by_file(file_id));
  }
  repository.delete_file(file_id);
  repository.invalidate_understanding(file_path);
  tx.commit();
}

bool Indexer::delete_file(const fs::path& file_path) {
  const auto relative = relative_text(file_path);
  if (!relative) return false;
  const auto record = repository.get_file_by_path(*relative);
  if (!record || !record->id() || *record->id() == 0) return false;
  WritingRun run(*this, "file");
  delete_file_sync(*record->id(), *relative);
  stats.edges_added += run.finish();
  stats.files_deleted += 1;
  return true;
}

std::int64_t Indexer::delete_directory(const fs::path& dir_path) {
  const auto relative = relative_text(dir_path);
  if (!relative) return 0;
  return repository.invalidate_understanding_for_module(*relative);
}

void Indexer::handle_events(const std::vector<quarno::files::FileEvent>& events) {
  // One writing run for the whole batch: its links are made once, at the end.
  WritingRun run(*this, "events");
  // A Rust file's change may change the macros other files see: those are
  // parsed again after the events.
  const std::vector<fs::path> dependents = rust_macro_dependents_of(events);
  expect_event_writes(*this, run, events, dependents);
  // Files to read, from consecutive events: read together, on the parser
  // threads when there are more than a few. A removal ends the group, so
  // that events keep their order.
  std::vector<fs::path> to_index;
  auto index_group = [&] {
    if (static_cast<std::int64_t>(to_index.size()) > delta_streaming_threshold()) {
      run_parse_write_pipeline(*this, to_index, PipelineKind::DeltaStreaming);
    } else {
      for (const auto& path : to_index) {
        check_cancelled();
        index_file(path);
      }
    }
    to_index.clear();
  };
  for (const auto& event : events) {
    check_cancelled();
    switch (event.event_type) {
      case quarno::files::FileEventType::DELETED:
        index_group();
        try {
          const auto relative = relative_text(event.path);
          if (!relative) break;
          if (repository.get_file_by_path(*relative)) {
            delete_file(event.path);
          } else {
            delete_directory(event.path);
          }
        } catch (const ValueError&) {
          // A path the index cannot take ends this event only.
        }
        break;
      case quarno::files::FileEventType::CREATED:
      case quarno::files::FileEventType::MODIFIED:
        if (is_supported(event.path)) to_index.push_back(event.path);
        break;
      case quarno::files::FileEventType::MOVED:
        index_group();
        if (event.old_path && !event.old_path->empty()) delete_file(*event.old_path);
        if (is_supported(event.path)) to_index.push_back(event.path);
        break;
    }
  }
  to_index.insert(to_index.end(), dependents.begin(), dependents.end());
  index_group();
  stats.edges_added += run.finish();
}

}  // namespace quarno::indexing
