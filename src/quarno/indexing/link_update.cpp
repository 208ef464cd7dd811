#include "quarno/indexing/link_update.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>

#include "quarno/common/logging.h"
#include "quarno/storage/row_inserter.h"
#include "quarno/storage/schema.h"
#include "quarno/indexing/edge_resolution.h"
#include "quarno/indexing/indexer.h"
#include "quarno/indexing/module_resolver.h"
#include "quarno/indexing/pipeline.h"
#include "quarno/indexing/writing_run.h"

namespace quarno::indexing {

namespace {

constexpr std::size_t kNamesForOnePass = 300;

// Files resolved per round of the rebuild: bounds the links held in memory.
constexpr std::size_t kRebuildChunk = 256;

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
    : repository_(repository), rebuild_(rebuild), threads_(std::max<std::size_t>(1, threads)) {
  if (!rebuild_) entries_before_ = package_entries();
}

std::set<std::string> LinkUpdate::package_entries() const {
  std::set<std::string> entries;
  for (const auto& file : repository_.get_all_files()) {
    if (is_package_entry(file.path())) entries.insert(file.path());
  }
  return entries;
}

bool LinkUpdate::package_entries_changed() const {
  if (package_entries() != entries_before_) return true;
  for (const auto& [file_id, refs] : written_) {
    const auto file = repository_.get_file_by_id(file_id);
    if (file && is_package_entry(file->path())) return true;
  }
  return false;
}

void LinkUpdate::before_change(const std::vector<std::string>& names, bool removes) {
  if (rebuild_) return;
  std::lock_guard lock(mutex_);
  for (const auto& name : names) {
    if (removes) removed_names_.insert(name);
    if (before_.count(name)) continue;
    Before before;
    std::vector<std::int64_t> ids;
    for (const auto& [id, file_id] :
         repository_.code_candidates(name, CODE_LANGUAGES(), TARGET_CANDIDATES)) {
      before.candidates.push_back(id);
      before.files.insert(file_id);
    }
    const auto sources = repository_.source_files_of_edges_into(before.candidates);
    before.files.insert(sources.begin(), sources.end());
    before_.emplace(name, std::move(before));
  }
}

void LinkUpdate::written(std::int64_t file_id, std::vector<StoredReference> references) {
  // A rebuild reads every file's kept references back from the store.
  if (rebuild_) return;
  std::lock_guard lock(mutex_);
  written_[file_id] = std::move(references);
}

std::int64_t LinkUpdate::apply(const std::string& run_kind) {
  std::lock_guard lock(mutex_);
  auto& db = repository_.db();
  if (rebuild_ && !db.in_transaction()) return apply_rebuild_run(run_kind);
  auto tx = db.transaction();
  storage::resume_symbol_indexes(db);
  const std::int64_t stored =
      rebuild_ || package_entries_changed() ? apply_rebuild(load_rebuild_inputs()) : apply_changes();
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
  // store to the next run.
  db.execute_script("PRAGMA wal_autocheckpoint = 0");
  std::promise<void> indexes_made;
  std::future<void> indexes = indexes_made.get_future();
  std::thread side([&db, &indexes_made] {
    bool made = false;
    try {
      db.execute_script("PRAGMA wal_autocheckpoint = 0");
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
    const RebuildInputs inputs = load_rebuild_inputs();
    indexes.get();
    // Every link of a rebuild is made from the symbols just read, and only
    // this run writes the store (it holds the writer lock): checking each
    // row's symbols again costs a third of the writes. The setting only
    // takes outside a transaction.
    db.execute_script("PRAGMA foreign_keys = OFF");
    checks_off = true;
    auto tx = db.transaction();
    const std::int64_t stored = apply_rebuild(inputs);
    pause_for_test("links");
    repository_.set_run_state("complete", run_kind);
    tx.commit();
    settle();
    copy_journal(db);
    return stored;
  } catch (...) {
    try {
      settle();
    } catch (const std::exception& e) {
      get_logger("indexer")->warn("Could not restore the store's settings after a failed run: {}", e.what());
    }
    throw;
  }
}

LinkUpdate::RebuildInputs LinkUpdate::load_rebuild_inputs() {
  const double t0 = seconds_now();
  CandidateIndex index = CandidateIndex::load_all(repository_);
  const double t1 = seconds_now();
  auto files = repository_.get_all_file_references();
  ModuleIndex modules = ModuleIndex::load_all(repository_, files);
  get_logger("indexer")->debug("Link inputs read in {:.2f}s (candidates {:.2f}s, references {:.2f}s)",
                               seconds_now() - t0, t1 - t0, seconds_now() - t1);
  return RebuildInputs{std::move(index), std::move(files), std::move(modules)};
}

std::int64_t LinkUpdate::apply_rebuild(const RebuildInputs& inputs) {
  auto& db = repository_.db();
  const double t0 = seconds_now();
  repository_.delete_all_links();
  storage::drop_link_indexes(db);
  const CandidateIndex& index = inputs.index;
  const auto& files = inputs.files;
  const ModuleIndex& modules = inputs.modules;
  std::int64_t pending_rows = 0;
  std::int64_t stored = 0;
  storage::RowInserter<std::int64_t, std::int64_t, std::string, std::optional<std::int64_t>> edge_rows(
      db, "INSERT INTO edges (source_id, target_id, kind, line)");
  storage::RowInserter<std::int64_t, std::int64_t, std::string, std::int64_t, std::string, std::string>
      pending_out(db, "INSERT INTO pending_references (file_id, source_id, target_name, line, kind, module)");

  // Resolution runs on the pool, a chunk ahead of the rows being written.
  auto resolve_chunk = [&](std::size_t start, std::vector<FileLinks>& links) {
    const std::size_t end = std::min(files.size(), start + kRebuildChunk);
    links.assign(end - start, FileLinks{});
    std::atomic<std::size_t> next{start};
    std::mutex failure_mutex;
    std::exception_ptr failure;
    auto work = [&] {
      try {
        for (std::size_t i = next++; i < end; i = next++) {
          links[i - start] = resolve_file_references(index, modules, files[i].first,
                                                     decode_references(files[i].second));
        }
      } catch (...) {
        std::lock_guard lock(failure_mutex);
        if (!failure) failure = std::current_exception();
        next = end;
      }
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads_ && t < end - start; ++t) pool.emplace_back(work);
    work();
    for (auto& thread : pool) thread.join();
    if (failure) std::rethrow_exception(failure);
  };
  // Links of different files never collide (a link's source belongs to its
  // file) and each file's are unique: plain inserts, in key order so that the
  // edge table grows at its end (the files of a build from empty come in the
  // order of their symbols' ids).
  auto write_chunk = [&](std::vector<FileLinks>& links) {
    std::vector<models::Edge*> edges;
    for (auto& file : links) {
      for (auto& e : file.edges) edges.push_back(&e);
    }
    std::sort(edges.begin(), edges.end(), [](const models::Edge* a, const models::Edge* b) {
      return std::tie(a->source_id, a->target_id, a->kind) < std::tie(b->source_id, b->target_id, b->kind);
    });
    for (models::Edge* e : edges) edge_rows.add(e->source_id, e->target_id, std::move(e->kind), e->line);
    stored += static_cast<std::int64_t>(edges.size());
    for (auto& file : links) {
      pending_rows += static_cast<std::int64_t>(file.pending.size());
      for (auto& [file_id, source_id, name, line, kind, module] : file.pending) {
        pending_out.add(file_id, source_id, std::move(name), line, std::move(kind), std::move(module));
      }
    }
  };

  std::vector<FileLinks> current;
  std::vector<FileLinks> ahead;
  if (!files.empty()) resolve_chunk(0, current);
  for (std::size_t start = 0; start < files.size(); start += kRebuildChunk) {
    const std::size_t following = start + kRebuildChunk;
    std::exception_ptr ahead_failure;
    std::thread resolver;
    if (following < files.size()) {
      resolver = std::thread([&] {
        try {
          resolve_chunk(following, ahead);
        } catch (...) {
          ahead_failure = std::current_exception();
        }
      });
    }
    try {
      write_chunk(current);
    } catch (...) {
      if (resolver.joinable()) resolver.join();
      throw;
    }
    if (resolver.joinable()) resolver.join();
    if (ahead_failure) std::rethrow_exception(ahead_failure);
    std::swap(current, ahead);
  }
  edge_rows.flush();
  pending_out.flush();
  const double t1 = seconds_now();
  storage::create_link_indexes(db);
  get_logger("indexer")->info("Links rebuilt: {} edges, {} pending in {:.2f}s (rows {:.2f}s, indexes {:.2f}s)",
                              stored, pending_rows, seconds_now() - t0, t1 - t0, seconds_now() - t1);
  return stored;
}

std::int64_t LinkUpdate::apply_changes() {
  // Names whose candidates changed, and the untouched files that may refer
  // to them.
  std::set<std::string> changed_names;
  std::map<std::int64_t, std::set<std::string>> affected;
  std::map<std::string, std::vector<std::int64_t>> old_and_new;
  for (const auto& [name, before] : before_) {
    const auto now = repository_.code_candidates(name, CODE_LANGUAGES(), TARGET_CANDIDATES);
    std::vector<std::int64_t> now_ids;
    for (const auto& [id, file_id] : now) now_ids.push_back(id);
    if (now_ids == before.candidates && !removed_names_.count(name)) continue;
    changed_names.insert(name);
    std::set<std::int64_t> files = before.files;
    for (const auto& [id, file_id] : now) files.insert(file_id);
    const auto pending = repository_.files_with_pending(name);
    files.insert(pending.begin(), pending.end());
    for (std::int64_t file : files) {
      if (!written_.count(file)) affected[file].insert(name);
    }
    auto& targets = old_and_new[name];
    targets = before.candidates;
    targets.insert(targets.end(), now_ids.begin(), now_ids.end());
  }

  std::map<std::int64_t, std::vector<StoredReference>> affected_refs;
  std::set<std::string> names = changed_names;
  for (const auto& [file_id, refs] : written_) {
    for (const auto& ref : refs) names.insert(ref.name);
  }
  for (const auto& [file_id, file_names] : affected) {
    const auto blob = repository_.get_file_references(file_id);
    if (!blob) continue;  // removed by this run
    affected_refs[file_id] = decode_references(*blob);
  }
  // Past a few hundred names one pass over every symbol is cheaper than a
  // query per name.
  CandidateIndex index;
  if (names.size() > kNamesForOnePass) {
    index = CandidateIndex::load_all(repository_);
  } else {
    index.load(repository_, names);
  }
  const ModuleIndex modules = ModuleIndex::on_demand(repository_);

  std::int64_t stored = 0;
  for (const auto& [file_id, refs] : written_) {
    // A file written and then rolled back (a failed file event) or removed
    // by the same run has nothing to link.
    if (!repository_.get_file_references(file_id)) continue;
    repository_.delete_file_links(file_id);
    const FileLinks links = resolve_file_references(index, modules, file_id, refs);
    stored += repository_.insert_edges_batch(links.edges);
    if (!links.pending.empty()) repository_.insert_pending_references_batch(links.pending);
  }
  for (const auto& [file_id, refs] : affected_refs) {
    const auto& file_names = affected.at(file_id);
    std::vector<std::int64_t> targets;
    for (const auto& name : file_names) {
      const auto& ids = old_and_new.at(name);
      targets.insert(targets.end(), ids.begin(), ids.end());
    }
    repository_.delete_file_links_for_names(file_id, targets, file_names);
    const FileLinks links = resolve_file_references(index, modules, file_id, refs, &file_names);
    stored += repository_.insert_edges_batch(links.edges);
    if (!links.pending.empty()) repository_.insert_pending_references_batch(links.pending);
  }
  return stored;
}

}  // namespace quarno::indexing
