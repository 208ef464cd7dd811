#pragma once
// Keeps the index in step with the working tree while serving. The file
// watcher's batches become indexing runs of the tool server, one at a time and
// never beside another run (a batch that finds a run going waits for it): a
// few changed files are applied as file events, a large batch or a change the
// events cannot describe (lost events, a moved directory, new ignore rules) as
// one delta run. When the system's watch limit leaves part of the tree
// unwatched, a delta scan runs periodically instead.
//
// Nothing seen is dropped: a run whose writes the store did not take (locked
// past its wait, disk full) gives its batch back, to be applied again after a
// growing pause until it is written. A store left unfinished by another
// process's run that is gone (its writer lock free) is finished here.

#include <asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarno/files/file_events.h"
#include "quarno/indexing/file_watcher.h"

namespace quarno::indexing {
class Indexer;
}

namespace quarno::server {

class ToolServer;

// Whether serve follows the working tree: on unless QUARNO_WATCH switches it
// off (0, false, off or no).
bool watching_enabled_by_environment();

class TreeSync {
 public:
  TreeSync(ToolServer& server, indexing::WatchOptions options);
  ~TreeSync();
  TreeSync(const TreeSync&) = delete;
  TreeSync& operator=(const TreeSync&) = delete;

  // Starts watching (or scanning, where watching is not possible);
  // `on_ready` runs on the loop once changes are followed from then on, or
  // once following them has ended (stop() before that). When it answers
  // true (changes made meanwhile may have gone unseen), the whole tree is
  // compared with the index once.
  void start(std::function<bool()> on_ready = {});
  // Looks at the store every few seconds and finishes it when another
  // process's run left it unfinished and is gone. start() does this too;
  // alone, it follows no change of the tree (serve --no-watch).
  void schedule_store_check();
  // No run is started after this.
  void stop();
  // What index_status tells while changes are found by scans only.
  std::optional<std::string> status_hint() const;
  // True from a run whose writes failed until a later run has written them.
  bool changes_unwritten() const { return unwritten_; }

  // The events that describe a batch, judged against the disk as it is now.
  static std::vector<quarno::files::FileEvent> events_for(const indexing::WatchBatch& batch);

 private:
  void ready();
  void take(indexing::WatchBatch batch);
  void start_run();
  // After a failed run: its batch goes back in front of what came since.
  void give_back(const std::string& what);
  void begin_scanning();
  void schedule_scan();
  // The store's last writing run did not finish and nobody writes it now.
  bool store_left_unfinished();

  ToolServer& server_;
  indexing::WatchOptions options_;
  std::unique_ptr<indexing::FileWatcher> watcher_;
  std::function<bool()> on_ready_;
  std::shared_ptr<indexing::Indexer> indexer_;
  indexing::WatchBatch pending_;
  // The batch of the run going (given back if the run fails).
  indexing::WatchBatch applying_;
  asio::steady_timer retry_;
  asio::steady_timer scan_;
  asio::steady_timer store_check_;
  // Failed runs in a row, and the earliest time of the next attempt.
  int failures_ = 0;
  std::chrono::steady_clock::time_point not_before_{};
  bool unwritten_ = false;
  bool scanning_ = false;
  bool stopped_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quarno::server
