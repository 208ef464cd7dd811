#include "quarno/indexing/link_update.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

#include "quarno/common/allocator.h"
#include "quarno/common/logging.h"
#include "quarno/common/thread_priority.h"
#include "quarno/storage/row_inserter.h"
#include "quarno/storage/schema.h"
#include "quarno/indexing/edge_resolution.h"
#include "quarno/indexing/indexer.h"
#include "quarno/indexing/link_inputs.h"
#include "quarno/indexing/pipeline.h"
#include "quarno/indexing/tree_view.h"
#include "quarno/indexing/writing_run.h"

namespace quarno::indexing {

namespace {

TreeView load_tree(storage::Repository& repository, std::size_t threads) {
  const double t0 = seconds_now();
  // The parsing threads' freed memory sits in heaps of their own, which this
  // thread does not reuse: handed back before the tree takes its room.
  release_freed_memory();
  TreeView view = TreeView::load_all(repository, threads);
  get_logger("indexer")->debug("Link inputs read in {:.2f}s", seconds_now() - t0);
  return view;
}

// Affected files beyond which a run links the whole tree again (see
// apply_changes); at least a quarter of the tree.
constexpr std::size_t kAffectedForRebuild = 200;

// Files, and symbols of those files, resolved per round of the rebuild:
// bounds the links held in memory, also when a few files hold most symbols.
constexpr std::size_t kRebuildChunk = 256;
constexpr std::size_t kRebuildChunkSymbols = 32768;

// Where each round of a rebuild begins, with the end of the last one.
std::vector<std::size_t> chunk_starts(const TreeView& view, const std::vector<std::int64_t>& files) {
  std::vector<std::size_t> starts{0};
  std::size_t symbols = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FileModel* file = view.file_of(files[i]);
    const std::size_t own = file == nullptr ? 0 : file->symbols.size();
    if (i > starts.back() && (i - starts.back() >= kRebuildChunk || symbols + own > kRebuildChunkSymbols)) {
      starts.push_back(i);
      symbols = 0;
    }
    symbols += own;
  }
  if (!files.empty()) starts.push_back(files.size());
  return starts;
}

// Copies committed pages from the journal into the store file. Copying only
// saves time (SQLite copies whatever is left later), so a failure here is no
// failure of the run.
void copy_journal(storage::Database& db) {
  try {
    db.execute_script("PRAGMA wal_checkpoint(PASSIVE)");
  } catch (const std::exception& e) {
    get_logger("indexer")->debug("Journal copy left for later: {}", e.what());
  }
}

}  // namespace

LinkUpdate::LinkUpdate(storage::Repository& repository, bool rebuild, std::size_t threads)
    : repository_(repository), rebuild_(rebuild), threads_(std::max<std::size_t>(1, threads)) {}

void LinkUpdate::written(std::int64_t file_id, const std::string& path, const std::vector<models::Symbol>& before,
                         const std::vector<models::Symbol>& after, const std::optional<std::string>& surface_before,
                         const std::string& surface_after) {
  if (rebuild_) return;
  std::lock_guard lock(mutex_);
  written_.insert(file_id);
  if (surface_before != surface_after) add_surface_keys(path, surface_before, surface_after, surface_keys_);
  add_changed_names(before, after, changed_names_);
}

void LinkUpdate::removed(std::int64_t file_id, const std::string& path, const std::vector<models::Symbol>& before) {
  if (rebuild_) return;
  std::lock_guard lock(mutex_);
  repository_.drop_link_inputs(file_id);
  written_.erase(file_id);
  changed_paths_.insert(path);
  add_changed_names(before, {}, changed_names_);
}

std::int64_t LinkUpdate::apply(const std::string& run_kind) {
  std::lock_guard lock(mutex_);
  auto& db = repository_.db();
  if (rebuild_ && !db.in_transaction()) return apply_rebuild_run(run_kind);
  auto tx = db.transaction();
  storage::resume_symbol_indexes(db);
  const std::int64_t stored = rebuild_ ? apply_rebuild() : apply_changes();
  pause_for_test("links");
  storage::resume_symbol_search(db);
  repository_.set_run_state("complete", run_kind);
  tx.commit();
  return stored;
}

std::int64_t LinkUpdate::apply_rebuild_run(const std::string& run_kind) {
  auto& db = repository_.db();
  // The symbol indexes are made in a commit of their own on another
  // connection while this one reads what the links are made from, and are
  // then copied from the journal into the store file while the links are
  // made: the run's last commit leaves only the links to copy. The run stays
  // unfinished until the links commit, so a failure anywhere leaves the
  // store to the next run. Both connections read the whole store, so both
  // read it in bounded memory.
  db.execute_script("PRAGMA wal_autocheckpoint = 0");
  db.read_in_bounded_memory(true);
  std::promise<void> indexes_made;
  std::future<void> indexes = indexes_made.get_future();
  std::thread side([&db, &indexes_made] {
    bool made = false;
    try {
      db.execute_script("PRAGMA wal_autocheckpoint = 0");
      db.read_in_bounded_memory(true);
      auto tx = db.transaction();
      storage::resume_symbol_indexes(db);
      storage::resume_symbol_search(db);
      tx.commit();
      made = true;
      indexes_made.set_value();
    } catch (...) {
      indexes_made.set_exception(std::current_exception());
    }
    if (made) copy_journal(db);
    db.release_thread_connection();
  });
  bool checks_off = false;
  auto settle = [&] {
    if (side.joinable()) side.join();
    db.execute_script(std::string(checks_off ? "PRAGMA foreign_keys = ON; " : "") +
                      "PRAGMA wal_autocheckpoint = 1000");
  };
  try {
    std::optional<TreeView> view(load_tree(repository_, threads_));
    indexes.get();
    // Every link of a rebuild is made from the symbols just read, and only
    // this run writes the store (it holds the writer lock): checking each
    // row's symbols again costs a third of the writes. The setting only
    // takes outside a transaction.
    db.execute_script("PRAGMA foreign_keys = OFF");
    checks_off = true;
    auto tx = db.transaction();
    const std::int64_t stored = link_all(*view);
    // The tree goes before the commit, the copy and what reads the store
    // after the run, which take memory of their own: handed back at once
    // rather than kept in the heap beside them.
    view.reset();
    release_freed_memory();
    pause_for_test("links");
    repository_.set_run_state("complete", run_kind);
    tx.commit();
    settle();
    // The copy reads the whole journal: still in bounded memory.
    copy_journal(db);
    db.read_in_bounded_memory(false);
    return stored;
  } catch (...) {
    try {
      settle();
      db.read_in_bounded_memory(false);
    } catch (const std::exception& e) {
      get_logger("indexer")->warn("Could not restore the store's settings after a failed run: {}", e.what());
    }
    throw;
  }
}

std::int64_t LinkUpdate::apply_rebuild() { return link_all(load_tree(repository_, threads_)); }

std::int64_t LinkUpdate::link_all(const TreeView& view) {
  auto& db = repository_.db();
  const double t0 = seconds_now();
  repository_.delete_all_links();
  storage::drop_link_indexes(db);
  const std::vector<std::int64_t> files = view.file_ids();
  std::int64_t pending_rows = 0;
  std::int64_t stored = 0;
  storage::RowInserter<std::int64_t, std::int64_t, std::string, std::optional<std::int64_t>> edge_rows(
      db, "INSERT INTO edges (source_id, target_id, kind, line)");
  storage::RowInserter<std::int64_t, std::int64_t, std::string, std::int64_t, std::string, std::string>
      pending_out(db, "INSERT INTO pending_references (file_id, source_id, target_name, line, kind, module)");
  // (key, file): written sorted once every file is resolved, so the keyed
  // table grows at its end.
  std::vector<std::pair<std::string, std::int64_t>> input_rows;
  storage::RowInserter<std::int64_t, std::string> file_inputs(db, "INSERT INTO file_link_inputs (file_id, keys)");

  // The view keeps no file's own references: each round's are read from
  // the store here, on the writing connection, before the round is resolved.
  auto read_records = [&](std::size_t start, std::size_t end) {
    std::vector<std::string> records;
    records.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) {
      records.push_back(repository_.get_file_references(files[i]).value_or(std::string()));
    }
    return records;
  };
  // Resolution runs on the pool, a chunk ahead of the rows being written.
  auto resolve_chunk = [&](std::size_t start, std::size_t end, const std::vector<std::string>& records,
                           std::vector<FileLinks>& links) {
    links.assign(end - start, FileLinks{});
    std::atomic<std::size_t> next{start};
    std::mutex failure_mutex;
    std::exception_ptr failure;
    auto work = [&] {
      try {
        for (std::size_t i = next++; i < end; i = next++) {
          links[i - start] = resolve_file_links(view, files[i], records[i - start]);
        }
      } catch (...) {
        std::lock_guard lock(failure_mutex);
        if (!failure) failure = std::current_exception();
        next = end;
      }
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads_ && t < end - start; ++t) {
      pool.emplace_back([&work] {
        run_as_worker_thread();
        work();
      });
    }
    work();
    for (auto& thread : pool) thread.join();
    if (failure) std::rethrow_exception(failure);
  };
  // Links of different files never collide (a link's source belongs to its
  // file) and each file's are unique: plain inserts, in key order so that the
  // edge table grows at its end (the files of a build from empty come in the
  // order of their symbols' ids).
  auto write_chunk = [&](std::size_t start, std::vector<FileLinks>& links) {
    std::vector<models::Edge*> edges;
    for (auto& file : links) {
      for (auto& e : file.edges) edges.push_back(&e);
    }
    std::sort(edges.begin(), edges.end(), [](const models::Edge* a, const models::Edge* b) {
      return std::tie(a->source_id, a->target_id, a->kind) < std::tie(b->source_id, b->target_id, b->kind);
    });
    for (models::Edge* e : edges) edge_rows.add(e->source_id, e->target_id, std::move(e->kind), e->line);
    stored += static_cast<std::int64_t>(edges.size());
    for (std::size_t i = 0; i < links.size(); ++i) {
      auto& file = links[i];
      pending_rows += static_cast<std::int64_t>(file.pending.size());
      for (auto& [file_id, source_id, name, line, kind, module] : file.pending) {
        pending_out.add(file_id, source_id, std::move(name), line, std::move(kind), std::move(module));
      }
      file_inputs.add(files[start + i], encode_inputs(file.inputs));
      for (const auto& key : file.inputs) input_rows.emplace_back(key, files[start + i]);
    }
  };

  const std::vector<std::size_t> starts = chunk_starts(view, files);
  std::vector<FileLinks> current;
  std::vector<FileLinks> ahead;
  if (!files.empty()) resolve_chunk(0, starts[1], read_records(0, starts[1]), current);
  for (std::size_t round = 0; round + 1 < starts.size(); ++round) {
    const std::size_t start = starts[round];
    std::exception_ptr ahead_failure;
    std::thread resolver;
    std::vector<std::string> ahead_records;
    if (round + 2 < starts.size()) {
      ahead_records = read_records(starts[round + 1], starts[round + 2]);
      resolver = std::thread([&] {
        run_as_worker_thread();
        try {
          resolve_chunk(starts[round + 1], starts[round + 2], ahead_records, ahead);
        } catch (...) {
          ahead_failure = std::current_exception();
        }
      });
    }
    try {
      write_chunk(start, current);
    } catch (...) {
      if (resolver.joinable()) resolver.join();
      throw;
    }
    if (resolver.joinable()) resolver.join();
    if (ahead_failure) std::rethrow_exception(ahead_failure);
    // The written round's links go now, not when the round after it is
    // resolved into their place.
    std::vector<FileLinks>().swap(current);
    std::swap(current, ahead);
  }
  edge_rows.flush();
  pending_out.flush();
  file_inputs.flush();
  std::sort(input_rows.begin(), input_rows.end());
  storage::RowInserter<std::string, std::int64_t> input_out(db, "INSERT INTO link_inputs (key, file_id)");
  for (auto& [key, file_id] : input_rows) input_out.add(std::move(key), file_id);
  input_out.flush();
  const double t1 = seconds_now();
  storage::create_link_indexes(db);
  get_logger("indexer")->info("Links rebuilt: {} edges, {} pending in {:.2f}s (rows {:.2f}s, indexes {:.2f}s)",
                              stored, pending_rows, seconds_now() - t0, t1 - t0, seconds_now() - t1);
  return stored;
}

std::int64_t LinkUpdate::apply_changes() {
  std::set<std::string> keys = surface_keys_;
  for (const auto& path : changed_paths_) keys.insert(path_key(path));
  for (const auto& name : changed_names_) keys.insert(name_key(name));
  std::set<std::int64_t> affected = repository_.files_reading(keys);
  affected.insert(written_.begin(), written_.end());
  // Past a share of the tree, loading it whole and linking every file costs
  // less than reading each affected file's neighbourhood from the store.
  const std::size_t total = static_cast<std::size_t>(repository_.count_files());
  if (affected.size() > std::max<std::size_t>(kAffectedForRebuild, total / 4)) {
    get_logger("indexer")->debug("Links made again for the whole tree: {} of {} files affected ({} written, {} keys changed)",
                                 affected.size(), total, written_.size(), keys.size());
    return apply_rebuild();
  }

  TreeView view = TreeView::on_demand(repository_);
  std::int64_t stored = 0;
  for (const std::int64_t file_id : affected) {
    // A file written and then rolled back (a failed file event) or removed
    // by the same run has nothing to link.
    if (!view.file_of(file_id)) continue;
    repository_.delete_file_links(file_id);
    FileLinks links = resolve_file_links(view, file_id);
    stored += repository_.insert_edges_batch(links.edges);
    if (!links.pending.empty()) repository_.insert_pending_references_batch(links.pending);
    repository_.put_link_inputs(file_id, std::vector<std::string>(links.inputs.begin(), links.inputs.end()));
  }
  get_logger("indexer")->debug("Links made again for {} files ({} written, {} keys changed)", affected.size(),
                               written_.size(), keys.size());
  return stored;
}

}  // namespace quarno::indexing
