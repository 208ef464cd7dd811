#include "quarno/indexing/link_update.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

#include "quarno/common/allocator.h"
#include "quarno/common/logging.h"
#include "quarno/engines/languages.h"
#include "quarno/storage/link_keys.h"
#include "quarno/storage/row_inserter.h"
#include "quarno/storage/schema.h"
#include "quarno/indexing/edge_resolution.h"
#include "quarno/indexing/indexer.h"
#include "quarno/indexing/link_inputs.h"
#include "quarno/indexing/link_rounds.h"
#include "quarno/indexing/module_paths.h"
#include "quarno/indexing/pipeline.h"
#include "quarno/indexing/tree_view.h"
#include "quarno/indexing/writing_run.h"

namespace quarno::indexing {

namespace {

// Affected files from which a run reads the whole tree once rather than each
// affected file's neighbourhood, which costs about as much per file as
// reading the tree costs per this many stored symbols; and beyond how many
// files, and which share of the tree's, a run makes every link again (in
// bulk, with the link indexes made afresh) rather than the affected files'.
constexpr std::size_t kFewAffected = 16;
constexpr std::size_t kSymbolsPerNeighbourhood = 800;
constexpr std::size_t kAffectedForRebuild = 200;
constexpr double kMostAffected = 0.5;

bool edge_order(const models::Edge& a, const models::Edge& b) {
  return std::tie(a.source_id, a.target_id, a.kind) < std::tie(b.source_id, b.target_id, b.kind);
}

// The rows of resolved links, in the order they come; the keys they were
// resolved from once all are in, in key order, so that the keyed table grows
// at its end. Links of different files never collide (a link's source
// belongs to its file) and each file's are unique: plain inserts. What a
// file's rows take besides the writes is done on the resolver that made its
// links, so that the writing thread only writes.
class LinkRows {
 public:
  // `files`: how many files the rows will be of.
  LinkRows(storage::Database& db, std::size_t files)
      : edges_(db, "INSERT INTO edges (source_id, target_id, kind, line)"),
        pending_(db, "INSERT INTO pending_references (file_id, source_id, target_name, line, kind, module)"),
        file_inputs_(db, "INSERT INTO file_link_inputs (file_id, keys)"),
        db_(db),
        prepared_(files) {}

  // On a resolver: the file's keys as digests and as their record (the
  // keys' texts are freed there), and its edges in key order.
  void prepare(std::size_t index, FileLinks& links) {
    Prepared& out = prepared_[index];
    out.digests.reserve(links.inputs.size());
    for (const auto& key : links.inputs) out.digests.push_back(storage::link_key_digest(key));
    out.record = storage::link_key_record(out.digests);
    LinkInputs().swap(links.inputs);
    std::sort(links.edges.begin(), links.edges.end(), edge_order);
  }

  // A round's prepared links; `files` holds the round's file ids from `first` on.
  void add(const std::vector<std::int64_t>& files, std::size_t first, std::vector<FileLinks>& links) {
    // In key order, so that the edge table grows at its end. The files of a
    // build from empty come in the order of their symbols' ids, so their
    // edges, each file's in order, are in order already.
    std::vector<models::Edge*> edges;
    for (auto& file : links) {
      for (auto& e : file.edges) edges.push_back(&e);
    }
    const auto by_key = [](const models::Edge* a, const models::Edge* b) { return edge_order(*a, *b); };
    if (!std::is_sorted(edges.begin(), edges.end(), by_key)) std::sort(edges.begin(), edges.end(), by_key);
    for (models::Edge* e : edges) edges_.add(e->source_id, e->target_id, std::move(e->kind), e->line);
    edge_count_ += static_cast<std::int64_t>(edges.size());
    for (std::size_t i = 0; i < links.size(); ++i) {
      auto& file = links[i];
      const std::int64_t file_id = files[first + i];
      pending_count_ += static_cast<std::int64_t>(file.pending.size());
      for (auto& [pending_file, source_id, name, line, kind, module] : file.pending) {
        pending_.add(pending_file, source_id, std::move(name), line, std::move(kind), std::move(module));
      }
      Prepared done = std::move(prepared_[first + i]);
      for (const std::int64_t digest : done.digests) input_rows_[input_bucket(digest)].emplace_back(digest, file_id);
      file_inputs_.add(file_id, storage::Blob{std::move(done.record)});
    }
  }

  void finish() {
    edges_.flush();
    pending_.flush();
    file_inputs_.flush();
    // Each bucket is sorted on another thread while the one before it is
    // written.
    std::array<std::promise<void>, kInputBuckets> sorted;
    std::jthread sorting([this, &sorted] {
      for (std::size_t b = 0; b < kInputBuckets; ++b) {
        auto& rows = input_rows_[b];
        std::sort(rows.begin(), rows.end());
        // Two keys of a file may share a digest.
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        sorted[b].set_value();
      }
    });
    storage::RowInserter<std::int64_t, std::int64_t> inputs(db_, "INSERT INTO link_inputs (key, file_id)");
    for (std::size_t b = 0; b < kInputBuckets; ++b) {
      sorted[b].get_future().wait();
      for (const auto& [key, file_id] : input_rows_[b]) inputs.add(key, file_id);
      std::vector<std::pair<std::int64_t, std::int64_t>>().swap(input_rows_[b]);
    }
    inputs.flush();
  }

  std::int64_t edges() const { return edge_count_; }
  std::int64_t pending() const { return pending_count_; }

 private:
  storage::RowInserter<std::int64_t, std::int64_t, std::string, std::optional<std::int64_t>> edges_;
  storage::RowInserter<std::int64_t, std::int64_t, std::string, std::int64_t, std::string, std::string> pending_;
  storage::RowInserter<std::int64_t, storage::Blob> file_inputs_;
  // The key rows by the key's leading bits, the buckets in key order: each
  // is sorted on its own.
  static constexpr std::size_t kInputBuckets = 64;
  static std::size_t input_bucket(std::int64_t key) {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(key) ^ (std::uint64_t{1} << 63)) >> 58);
  }
  std::array<std::vector<std::pair<std::int64_t, std::int64_t>>, kInputBuckets> input_rows_;
  storage::Database& db_;
  struct Prepared {
    std::vector<std::int64_t> digests;
    std::string record;
  };
  // By the file's position among the rows' files.
  std::vector<Prepared> prepared_;
  std::int64_t edge_count_ = 0;
  std::int64_t pending_count_ = 0;
};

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

LinkUpdate::LinkUpdate(storage::Repository& repository, bool rebuild, std::size_t threads,
                       std::vector<std::int64_t> kept)
    : repository_(repository), rebuild_(rebuild), threads_(std::max<std::size_t>(1, threads)) {
  if (rebuild_) read_ahead_ = std::make_unique<TreeReadAhead>(repository_, std::move(kept));
}

void LinkUpdate::files_committed() {
  if (read_ahead_) read_ahead_->committed();
}

void LinkUpdate::touched(std::int64_t file_id) {
  if (read_ahead_) read_ahead_->touched(file_id);
}

TreeView LinkUpdate::read_tree() {
  // The parsing threads' freed memory sits in heaps of their own, which this
  // thread does not reuse: handed back before the tree takes its room, or,
  // when most of the tree was read ahead, beside the links.
  if (!read_ahead_) {
    release_freed_memory();
    const double t0 = seconds_now();
    TreeView view = TreeView::load_all(repository_, threads_);
    get_logger("indexer")->debug("Link inputs read in {:.2f}s", seconds_now() - t0);
    return view;
  }
  trimming_ = std::jthread([] { release_freed_memory(); });
  TreeView view = read_ahead_->finish(threads_);
  read_ahead_.reset();
  return view;
}

void LinkUpdate::written(std::int64_t file_id, const std::string& path, const std::vector<models::Symbol>& before,
                         const std::vector<models::Symbol>& after, const std::optional<std::string>& surface_before,
                         const std::string& surface_after) {
  if (rebuild_) return;
  std::lock_guard lock(mutex_);
  written_.insert(file_id);
  if (!surface_before) add_presence_keys(path, surface_keys_);
  if (surface_before != surface_after) add_surface_keys(path, surface_before, surface_after, surface_keys_);
  add_changed_names(before, after, changed_names_);
  count_presence(path, before, after, !surface_before, false);
}

void LinkUpdate::removed(std::int64_t file_id, const std::string& path, const std::vector<models::Symbol>& before) {
  if (rebuild_) return;
  std::lock_guard lock(mutex_);
  // What other files read of it goes with it.
  add_surface_keys(path, repository_.get_file_surface(file_id), std::string(), surface_keys_);
  repository_.drop_link_inputs(file_id);
  written_.erase(file_id);
  changed_paths_.insert(path);
  add_presence_keys(path, surface_keys_);
  add_changed_names(before, {}, changed_names_);
  count_presence(path, before, {}, false, true);
}

void LinkUpdate::count_presence(const std::string& path, const std::vector<models::Symbol>& before,
                                const std::vector<models::Symbol>& after, bool file_added, bool file_removed) {
  if (file_added) folders_count_[std::string(parent_dir(path))].added += 1;
  if (file_removed) folders_count_[std::string(parent_dir(path))].removed += 1;
  const auto file = repository_.get_file_by_path(path);
  if (!file || !engines::CODE_LANGUAGES().count(file->language())) return;
  for (const auto& s : before) names_count_[s.name].removed += 1;
  for (const auto& s : after) names_count_[s.name].added += 1;
}

void LinkUpdate::add_presence_flips(std::set<std::string>& keys) {
  // Something was there before unless what is there now came with the run.
  // A write rolled back counts as added though it left nothing: the key is
  // fired for nothing at worst, never missed.
  const auto flipped = [](std::int64_t now, const Counts& counts) {
    return now == 0 ? counts.removed > 0 : now - counts.added + counts.removed <= 0;
  };
  for (const auto& [name, counts] : names_count_) {
    if (counts.added == counts.removed) continue;
    if (flipped(repository_.count_code_symbols_named(name), counts)) keys.insert(name_presence_key(name));
  }
  for (const auto& [folder, counts] : folders_count_) {
    if (counts.added == counts.removed || !flipped(repository_.count_files_in_folder(folder), counts)) continue;
    keys.insert(folders_key(std::string_view(folder).substr(folder.rfind('/') + 1)));
  }
}

std::int64_t LinkUpdate::apply(const std::string& run_kind) {
  std::lock_guard lock(mutex_);
  auto& db = repository_.db();
  std::set<std::int64_t> affected;
  bool whole_tree = rebuild_;
  if (!rebuild_) {
    affected = affected_files();
    whole_tree = links_whole_tree(affected.size());
  }
  if (whole_tree && !db.in_transaction()) return apply_rebuild_run(run_kind);
  auto tx = db.transaction();
  storage::resume_symbol_indexes(db);
  const std::int64_t stored = whole_tree ? apply_rebuild() : apply_changes(affected);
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
  const std::shared_future<void> indexes = indexes_made.get_future().share();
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
  std::optional<TreeView> view;
  std::thread handing_back;
  std::thread copying;
  auto settle = [&] {
    if (side.joinable()) side.join();
    if (copying.joinable()) copying.join();
    db.execute_script(std::string(checks_off ? "PRAGMA foreign_keys = ON; " : "") +
                      "PRAGMA wal_autocheckpoint = 1000");
  };
  try {
    view.emplace(read_tree());
    std::optional<storage::Transaction> tx;
    // The links are resolved while the indexes are still being made, as far
    // ahead as the writes wait for them: only their writing waits.
    const std::int64_t stored = link_all(*view, [&] {
      indexes.get();
      // Every link of a rebuild is made from the symbols just read, and only
      // this run writes the store (it holds the writer lock): checking each
      // row's symbols again costs a third of the writes. The setting only
      // takes outside a transaction.
      db.execute_script("PRAGMA foreign_keys = OFF");
      checks_off = true;
      tx.emplace(db.transaction());
    }, [&indexes] { return indexes.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, [&] {
      // The rows commit before their indexes are made, and are copied from
      // the journal into the store file on another connection meanwhile: the
      // last commit leaves only the indexes to copy. The run stays unfinished
      // until then.
      tx->commit();
      copying = std::thread([&db] {
        copy_journal(db);
        db.release_thread_connection();
      });
      // The tree goes while the indexes are made, committed and copied,
      // which take little memory of their own: handed back beside them
      // rather than kept in the heap.
      handing_back = std::thread([&view] {
        view.reset();
        release_freed_memory();
      });
      tx.emplace(db.transaction());
    });
    pause_for_test("links");
    repository_.set_run_state("complete", run_kind);
    tx->commit();
    settle();
    // The copy reads the whole journal: still in bounded memory.
    copy_journal(db);
    if (handing_back.joinable()) handing_back.join();
    db.read_in_bounded_memory(false);
    return stored;
  } catch (...) {
    if (handing_back.joinable()) handing_back.join();
    try {
      settle();
      db.read_in_bounded_memory(false);
    } catch (const std::exception& e) {
      get_logger("indexer")->warn("Could not restore the store's settings after a failed run: {}", e.what());
    }
    throw;
  }
}

std::int64_t LinkUpdate::apply_rebuild() { return link_all(read_tree()); }

std::int64_t LinkUpdate::link_all(const TreeView& view, const std::function<void()>& before_writing,
                                  const std::function<bool()>& writable, const std::function<void()>& rows_written) {
  auto& db = repository_.db();
  const double t0 = seconds_now();
  const std::vector<std::int64_t> files = view.file_ids();
  LinkRows rows(db, files.size());
  bool writing = false;
  const auto start_writing = [&] {
    if (writing) return;
    writing = true;
    if (before_writing) before_writing();
    // Indexes first: kept, each deleted link would be taken out of them one by one.
    storage::drop_link_indexes(db);
    repository_.delete_all_links();
  };
  resolve_in_rounds(
      view, files, repository_, threads_,
      [&](std::size_t first, std::vector<FileLinks>& links) {
        start_writing();
        rows.add(files, first, links);
      },
      [&rows](std::size_t index, FileLinks& links) { rows.prepare(index, links); }, writable);
  start_writing();
  rows.finish();
  if (rows_written) rows_written();
  const double t1 = seconds_now();
  storage::create_link_indexes(db);
  get_logger("indexer")->info("Links rebuilt: {} edges, {} pending in {:.2f}s (rows {:.2f}s, indexes {:.2f}s)",
                              rows.edges(), rows.pending(), seconds_now() - t0, t1 - t0, seconds_now() - t1);
  return rows.edges();
}

std::int64_t LinkUpdate::relink(const TreeView& view, const std::set<std::int64_t>& affected) {
  std::vector<std::int64_t> files;
  for (const std::int64_t file_id : affected) {
    if (view.file_of(file_id)) files.push_back(file_id);
  }
  LinkRows rows(repository_.db(), files.size());
  resolve_in_rounds(
      view, files, repository_, threads_,
      [&](std::size_t first, std::vector<FileLinks>& links) {
        for (std::size_t i = first; i < first + links.size(); ++i) {
          repository_.delete_file_links(files[i]);
          repository_.drop_link_inputs(files[i]);
        }
        rows.add(files, first, links);
      },
      [&rows](std::size_t index, FileLinks& links) { rows.prepare(index, links); });
  rows.finish();
  return rows.edges();
}

std::set<std::int64_t> LinkUpdate::affected_files() {
  std::set<std::string> keys = surface_keys_;
  for (const auto& path : changed_paths_) keys.insert(path_key(path));
  for (const auto& name : changed_names_) keys.insert(name_key(name));
  add_presence_flips(keys);
  std::set<std::int64_t> affected = repository_.files_reading(keys);
  affected.insert(written_.begin(), written_.end());
  get_logger("indexer")->debug("{} files affected ({} written, {} keys changed)", affected.size(), written_.size(),
                               keys.size());
  return affected;
}

bool LinkUpdate::links_whole_tree(std::size_t affected, std::optional<std::int64_t> files) {
  // Few files: the store's count of files, a walk over a whole table, is
  // not read.
  if (affected <= kAffectedForRebuild) return false;
  if (!files) files = repository_.count_files();
  if (static_cast<double>(affected) <= kMostAffected * static_cast<double>(*files)) return false;
  get_logger("indexer")->debug("Links made again for the whole tree: {} of {} files affected", affected, *files);
  return true;
}

bool LinkUpdate::reaches_most_of_tree(const std::vector<std::int64_t>& stored, const std::vector<std::string>& added,
                                      const std::vector<std::string>& removed) {
  // The keys written() and removed() fire for any file added or removed,
  // whatever it holds: the files reading them are affected, beside those
  // the run writes.
  std::set<std::string> keys;
  for (const auto* paths : {&added, &removed}) {
    for (const auto& path : *paths) {
      keys.insert(path_key(path));
      add_presence_keys(path, keys);
    }
  }
  std::set<std::int64_t> reached = repository_.files_reading(keys);
  reached.insert(stored.begin(), stored.end());
  for (const auto& path : removed) {
    const auto file = repository_.get_file_by_path(path);
    if (file && file->id()) reached.erase(*file->id());
  }
  const std::size_t affected = reached.size() + added.size();
  const std::int64_t files = repository_.count_files() - static_cast<std::int64_t>(removed.size()) +
                             static_cast<std::int64_t>(added.size());
  return links_whole_tree(affected, files);
}

std::int64_t LinkUpdate::apply_changes(const std::set<std::int64_t>& affected) {
  // Nothing to link: the tree is not read at all.
  if (affected.empty()) return 0;
  if (affected.size() >= kFewAffected &&
      affected.size() >= static_cast<std::size_t>(repository_.count_symbols()) / kSymbolsPerNeighbourhood) {
    get_logger("indexer")->debug("Links made again for {} files of the tree read whole", affected.size());
    return relink(read_tree(), affected);
  }

  TreeView view = TreeView::on_demand(repository_, std::vector<std::int64_t>(written_.begin(), written_.end()));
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
  get_logger("indexer")->debug("Links made again for {} files", affected.size());
  return stored;
}

}  // namespace quarno::indexing
