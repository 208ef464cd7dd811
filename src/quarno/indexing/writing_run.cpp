#include "quarno/indexing/writing_run.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_set>
#include <utility>

#include "quarno/common/env.h"
#include "quarno/common/logging.h"
#include "quarno/indexing/indexer.h"
#include "quarno/storage/schema.h"

namespace quarno::indexing {

namespace {

// Keeping the symbol indexes and the search index up to date row by row
// costs several times as much per symbol written or removed as making them
// again costs per stored symbol; but a rebuild also makes every link again,
// and a file rewritten in place keeps the rows of its unchanged symbols.
// Measured on branch switches (bench/branch_switch.py: a switch rewriting a
// fifth of the stored symbols spent more writing in place than a build from
// empty, and its links reached most of the tree anyway; as a rebuild it took
// about two thirds of one) and edits of fifty files (bench/update_cost.py:
// seven to thirteen percent of the symbols, sooner in place), writing in
// place pays until the files written or removed hold about this share of the
// stored symbols.
constexpr double kRebuildShare = 0.15;

}  // namespace

std::chrono::milliseconds index_lock_timeout() {
  const auto seconds = env_int(INDEX_LOCK_TIMEOUT_ENV).value_or(DEFAULT_INDEX_LOCK_TIMEOUT_S);
  return std::chrono::milliseconds(seconds < 0 ? -1 : seconds * 1000);
}

void pause_for_test(const char* point) {
  const char* wanted = std::getenv("QUARNO_TEST_PAUSE_AT");
  if (wanted == nullptr || std::strcmp(wanted, point) != 0) return;
  get_logger("indexer")->warn("paused at {} (test hook)", point);
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

WritingRun::WritingRun(Indexer& indexer, std::string kind)
    : indexer_(indexer), kind_(std::move(kind)), outer_(indexer.active_run()) {
  if (outer_ != nullptr) {
    links_ = &outer_->links();
    return;
  }
  storage::Repository& repository = indexer.repository;
  const std::string& path = repository.db_path();
  if (!path.empty() && path != ":memory:") {
    struct Waiting {
      Indexer& indexer;
      ~Waiting() { indexer.set_waiting_for_writer(false); }
    } waiting{indexer};
    lock_ = storage::WriterLock::acquire(path, index_lock_timeout(), [&path, &indexer] {
      indexer.set_waiting_for_writer(true);
      get_logger("indexer")->warn(
          "Another indexing run is writing this index; waiting for it to finish ({})",
          storage::writer_lock_path(path));
    });
    mark_ = repository.db().stamp_mark();
  }
  const bool empty = repository.count_files() == 0;
  // A full index of a completed store links again only what its changes
  // reach, as a delta does: an unchanged tree costs the reading of its
  // files. A clearing one makes every link again.
  const bool rebuild = indexer.rewrite_all() || !repository.index_complete() || empty;
  repository.set_run_state("running", kind_);
  if (rebuild) {
    // Every stored link is taken out by the rewrites or made again at the end.
    storage::pause_symbol_search(repository.db());
    storage::pause_edge_tally(repository.db());
  }
  if (empty) storage::pause_symbol_indexes(repository.db());
  owned_links_ = std::make_unique<LinkUpdate>(repository, rebuild,
                                              static_cast<std::size_t>(indexer.parse_workers()));
  links_ = owned_links_.get();
  indexer.set_active_run(this);
}

void WritingRun::expect_writes(const std::vector<std::int64_t>& stored, const std::vector<std::string>& added,
                               const std::vector<std::string>& removed) {
  if (outer_ != nullptr || links_->rebuild() || (stored.empty() && added.empty())) return;
  storage::Repository& repository = indexer_.repository;
  const auto stored_files = repository.count_files();
  const auto stored_symbols = repository.count_symbols();
  if (stored_files == 0 || stored_symbols == 0) return;
  // New files are taken to hold as many symbols as the stored ones do on average.
  const double touched = static_cast<double>(repository.count_symbols_of_files(stored)) +
                         static_cast<double>(added.size()) * static_cast<double>(stored_symbols) /
                             static_cast<double>(stored_files);
  const bool rebuild = touched >= kRebuildShare * static_cast<double>(stored_symbols) ||
                       links_->reaches_most_of_tree(stored, added, removed);
  get_logger("indexer")->debug("About {:.0f} of {} stored symbols rewritten or removed: {}", touched, stored_symbols,
                               rebuild ? "written as a rebuild" : "written in place");
  if (!rebuild) return;
  // Nothing is written yet: the run becomes a rebuild, whose end makes the
  // indexes, the search and every link again.
  set_aside_due_ = true;
  // The files left as they are are read for the links while the others are
  // parsed and written.
  const std::unordered_set<std::int64_t> written(stored.begin(), stored.end());
  std::vector<std::int64_t> kept;
  for (const auto& file : repository.get_all_files()) {
    if (file.id() && written.count(*file.id()) == 0) kept.push_back(*file.id());
  }
  owned_links_ = std::make_unique<LinkUpdate>(repository, true, static_cast<std::size_t>(indexer_.parse_workers()),
                                              std::move(kept));
  links_ = owned_links_.get();
}

void WritingRun::before_first_write() {
  if (outer_ != nullptr) return outer_->before_first_write();
  if (!std::exchange(set_aside_due_, false)) return;
  // The links go before the files' rewrites, so that these do not take them
  // out one by one (each rewrite drops its file's links anyway: readers
  // meanwhile see little less). One commit for it all: each would copy the
  // journal into the store. The pages freed are filled again by the
  // rebuild at the run's end.
  storage::Repository& repository = indexer_.repository;
  const storage::FreedPagesKept kept(repository.db());
  auto tx = repository.db().transaction();
  storage::pause_symbol_search(repository.db());
  storage::pause_symbol_indexes(repository.db());
  // Made again with the links at the end: kept meanwhile, each deleted link
  // would be taken out of every index one by one.
  storage::drop_link_indexes(repository.db());
  repository.delete_all_links();
  tx.commit();
}

std::optional<std::int64_t> WritingRun::component_for(const std::string& relative_path) {
  if (outer_ != nullptr) return outer_->component_for(relative_path);
  if (!components_) components_.emplace(indexer_.repository.get_all_components());
  return components_->best_for(relative_path);
}

void WritingRun::forget_components() {
  if (outer_ != nullptr) return outer_->forget_components();
  components_.reset();
}

WritingRun::~WritingRun() {
  if (outer_ == nullptr) indexer_.set_active_run(nullptr);
}

std::int64_t WritingRun::finish() {
  if (outer_ != nullptr) return 0;
  before_first_write();
  const std::int64_t stored = links_->apply(kind_);
  if (!mark_ || !indexer_.repository.db().keep_stamp_since(*mark_)) indexer_.repository.clear_query_cache();
  return stored;
}

}  // namespace quarno::indexing
