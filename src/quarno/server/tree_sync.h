#pragma once
// Keeps the index in step with the working tree while serving. The file
// watcher's batches become indexing runs of the tool server, one at a time and
// never beside another run (a batch that finds a run going waits for it): a
// few changed files are applied as file events, a large batch or a change the
// events cannot describe (lost events, a moved directory, new ignore rules) as
// one delta run. When the system's watch limit leaves part of the tree
// unwatched, a delta scan runs periodically instead.

#include <asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarno/fs/file_events.h"
#include "quarno/indexing/file_watcher.h"

namespace quarno::indexing {
class Indexer;
}

namespace quarno::server {

class Zelvor;

// Whether serve follows the working tree: on unless QUARNO_WATCH is 0.
bool watching_enabled_by_environment();

class TreeSync {
 public:
  TreeSync(Zelvor& server, indexing::WatchOptions options);
  ~TreeSync();
  TreeSync(const TreeSync&) = delete;
  TreeSync& operator=(const TreeSync&) = delete;

  // Starts watching (or scanning, where watching is not possible);
  // `on_ready` runs on the loop once changes are followed from then on, or
  // once following them has ended (stop() before that). When it answers
  // true (changes made meanwhile may have gone unseen), the whole tree is
  // compared with the index once.
  void start(std::function<bool()> on_ready = {});
  // No run is started after this.
  void stop();
  // What index_status tells while changes are found by scans only.
  std::optional<std::string> status_hint() const;

  // The events that describe a batch, judged against the disk as it is now.
  static std::vector<quarno::fs::FileEvent> events_for(const indexing::WatchBatch& batch);

 private:
  void ready();
  void take(indexing::WatchBatch batch);
  void start_run();
  void begin_scanning();
  void schedule_scan();

  Zelvor& server_;
  indexing::WatchOptions options_;
  std::unique_ptr<indexing::FileWatcher> watcher_;
  std::function<bool()> on_ready_;
  std::shared_ptr<indexing::Indexer> indexer_;
  indexing::WatchBatch pending_;
  asio::steady_timer retry_;
  asio::steady_timer scan_;
  bool scanning_ = false;
  bool stopped_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quarno::server
