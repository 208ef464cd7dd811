#pragma once
// One writing run on the store: it holds the writer lock for its whole
// length, records itself as running in the store before its first write, and
// resolves the run's links (marking the run complete) at its end. A store
// whose record does not say complete when a run starts was left by a run that
// never finished (killed, failed, disk full): that run rebuilds every link,
// and so does a clearing full index.
//
// A scope opened while the same indexer already has a run open (a file event
// handled inside a batch of events) joins that run: the outer scope finishes.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarno/indexing/component_matcher.h"
#include "quarno/indexing/link_update.h"
#include "quarno/storage/database.h"
#include "quarno/storage/writer_lock.h"

namespace quarno::indexing {

class Indexer;

inline constexpr const char* INDEX_LOCK_TIMEOUT_ENV = "QUARNO_INDEX_LOCK_TIMEOUT";
inline constexpr std::int64_t DEFAULT_INDEX_LOCK_TIMEOUT_S = 600;

// How long a writer waits for another's run to end (negative: without end).
std::chrono::milliseconds index_lock_timeout();

class WritingRun {
 public:
  WritingRun(Indexer& indexer, std::string kind);
  ~WritingRun();
  WritingRun(const WritingRun&) = delete;
  WritingRun& operator=(const WritingRun&) = delete;

  LinkUpdate& links() { return *links_; }
  // The component a new file of the run belongs to; the stored components
  // are read once, and again after forget_components() (they changed).
  std::optional<std::int64_t> component_for(const std::string& relative_path);
  void forget_components();
  // The run is about to rewrite or remove the stored files `stored`, to add
  // new files at `added` and to remove those at `removed` (among `stored`).
  // When their symbols are a large share of the store's, or their coming and
  // going alone reaches the links of most of the tree (which are then made
  // again whole anyway), the run is a rebuild: written as a build from empty
  // writes, with the symbol indexes, the search index and the links made once
  // at its end instead of kept up row by row.
  void expect_writes(const std::vector<std::int64_t>& stored, const std::vector<std::string>& added,
                     const std::vector<std::string>& removed);
  // Sets the links and indexes of a run turned rebuild aside, once, before
  // the run's first write (on the thread that writes, so that it can go
  // beside the first parses).
  void before_first_write();
  // Resolves the links and marks the run complete; the edge rows stored. A
  // joined scope leaves that to the outer one and answers 0. A run that
  // wrote nothing but its own record and files' times leaves the store's
  // change stamp, and every result kept for it, as they were.
  std::int64_t finish();

 private:
  Indexer& indexer_;
  std::string kind_;
  WritingRun* outer_ = nullptr;
  std::unique_ptr<storage::WriterLock> lock_;
  // The store as the lock was taken, when it is a file (the lock's).
  std::optional<storage::Database::StampMark> mark_;
  std::unique_ptr<LinkUpdate> owned_links_;
  LinkUpdate* links_ = nullptr;
  std::optional<ComponentMatcher> components_;
  bool set_aside_due_ = false;
};

// Test hook, set only by the crash-safety tests: QUARNO_TEST_PAUSE_AT names a
// point of a run ("written": after the first batch of files is committed;
// "links": inside the links transaction, before it commits) where the run
// stops and waits to be killed.
void pause_for_test(const char* point);

}  // namespace quarno::indexing
