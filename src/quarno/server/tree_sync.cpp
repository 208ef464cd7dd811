/*
 * Turns the file watcher's batches into indexing runs on the tool server. take() merges each batch
 * into pending_, and start_run() hands pending_ over as one run once the server reports no run
 * going and any failure pause has passed; otherwise it rearms retry_ to ask again. A small batch
 * becomes file events judged against the disk as it is now, while a rescan or a large batch
 * becomes one delta_index. The running batch waits in applying_ so that give_back() can put a
 * failed run's batch in front of what arrived since. The three timers' handlers each hold a weak
 * pointer to alive_, which stop() clears so that no late handler starts a run.
 */
#include "quarno/server/tree_sync.h"

#include <set>
#include <system_error>
#include <utility>

#include "quarno/common/env.h"
#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/git/branch.h"
#include "quarno/indexing/indexer.h"
#include "quarno/indexing/pipeline.h"
#include "quarno/indexing/watch_filter.h"
#include "quarno/server/loop.h"
#include "quarno/server/tool_server.h"
#include "quarno/storage/repository.h"
#include "quarno/storage/writer_lock.h"

namespace quarno::server {

namespace fs = std::filesystem;

namespace {

// Beyond this many changed files one delta run is cheaper than file events.
constexpr std::size_t kMaxFileEventsPerRun = 200;
// How soon a batch that found another run going asks again.
constexpr std::chrono::milliseconds kRetryAfter{100};
// The period of the delta scan that stands in for missing watches.
constexpr std::chrono::seconds kScanInterval{5};
// The pause before a failed batch is applied again, doubled after each
// failure in a row up to the last.
constexpr std::chrono::milliseconds kFirstRetryAfterFailure{500};
constexpr std::chrono::milliseconds kLongestRetryAfterFailure{30000};
// How often the store is checked for a run another process left unfinished.
constexpr std::chrono::seconds kStoreCheckInterval{2};

const auto& logger() {
  static const auto log = get_logger("tree_sync");
  return log;
}

}  // namespace

// Watching is on whenever env_switch yields no value.
bool watching_enabled_by_environment() { return env_switch("QUARNO_WATCH").value_or(true); }

// All three timers are bound to the event loop, so their handlers run on the same loop that
// delivers the watcher's batches.
TreeSync::TreeSync(ToolServer& server, indexing::WatchOptions options)
    : server_(server),
      options_(std::move(options)),
      retry_(event_loop()),
      scan_(event_loop()),
      store_check_(event_loop()) {}

// Stopping here cancels the timers and clears alive_. Handlers already queued then find the flag
// false, or gone with this object, and return.
TreeSync::~TreeSync() { stop(); }

void TreeSync::start(std::function<bool()> on_ready) {
  on_ready_ = std::move(on_ready);
  // Said at once: setting up the watches of a large tree takes a while.
  logger()->info("Watching {} for changes", options_.root.string());
  watcher_ = std::make_unique<indexing::FileWatcher>(
      event_loop(), options_, [this](indexing::WatchBatch batch) { take(std::move(batch)); });
  // A watcher that cannot start at all falls back to periodic delta scans alone. A watcher that
  // starts but reports itself limited scans as well as watching.
  try {
    // ready() is called only from this callback, once the watches are set up, so the first full
    // comparison runs after changes are already being followed.
    watcher_->start([this]() {
      logger()->info("Watching {} directories of {}", watcher_->watch_count(),
                     options_.root.string());
      if (watcher_->limited()) begin_scanning();
      ready();
    });
  } catch (const std::exception& error) {
    logger()->warn("Cannot watch the working tree ({}): it is scanned every {} s instead",
                   error.what(), kScanInterval.count());
    // With no watcher, the later watcher_ calls are skipped through their null checks.
    watcher_.reset();
    begin_scanning();
    ready();
  }
  schedule_store_check();
}

void TreeSync::ready() {
  // on_ready_ is cleared as it is taken, so the callback runs at most once, although both start()
  // and stop() reach here.
  const auto on_ready = std::exchange(on_ready_, nullptr);
  // The initial rescan is skipped when there is no callback, when it answers false, or when stop()
  // got here first. stop() still calls a waiting callback, so its owner learns that following has
  // ended.
  if (!on_ready || !on_ready() || stopped_) return;
  // rescan forces the next run to be a whole-tree delta scan; see whole_tree in start_run().
  pending_.rescan = true;
  start_run();
}

void TreeSync::stop() {
  // A second call, such as the destructor's after an explicit stop(), returns at once.
  if (stopped_) return;
  stopped_ = true;
  *alive_ = false;
  if (watcher_) watcher_->stop();
  retry_.cancel();
  scan_.cancel();
  store_check_.cancel();
  // stopped_ is already set, so ready() can only tell a waiting callback that following is over;
  // it starts no run.
  ready();
}

std::optional<std::string> TreeSync::status_hint() const {
  // scanning_ is set in begin_scanning() and never cleared, so once shown the hint stays.
  if (!scanning_) return std::nullopt;
  return "Part of the working tree is not watched (the system's inotify watch limit, "
         "fs.inotify.max_user_watches, is reached, or inotify is unavailable): changes there "
         "reach the index through a scan every " +
         std::to_string(kScanInterval.count()) + " s.";
}

std::vector<quarno::files::FileEvent> TreeSync::events_for(const indexing::WatchBatch& batch) {
  std::vector<quarno::files::FileEvent> events;
  std::set<fs::path> described;
  // Moves are handled first, so that a rename becomes one MOVED event rather than a DELETED plus a
  // MODIFIED. described then keeps a move's paths out of the touched loop.
  for (const auto& [from, to] : batch.moves) {
    std::error_code ec;
    if (described.count(from) || described.count(to)) continue;
    // A move is kept only if its destination is now a readable source file and nothing, not even a
    // link, is left at its source. For example, a.cpp renamed to b.cpp and a new a.cpp written
    // afterwards gives no MOVED event. An error reading the source's status counts as absent.
    if (!indexing::readable_source_file(to) || fs::exists(fs::symlink_status(from, ec))) continue;
    events.push_back({quarno::files::FileEventType::MOVED, to, from});
    described.insert(from);
    described.insert(to);
  }
  for (const auto& path : batch.touched) {
    if (described.count(path)) continue;
    // A file that became a link, grew past the size limit or went away
    // leaves the index, as it would stay out of a fresh one.
    events.push_back({indexing::readable_source_file(path) ? quarno::files::FileEventType::MODIFIED
                                                       : quarno::files::FileEventType::DELETED,
                      path, std::nullopt});
  }
  return events;
}

void TreeSync::take(indexing::WatchBatch batch) {
  pending_.merge(std::move(batch));
  // limited() is checked on every batch as well as at start, so scanning begins whenever the
  // watcher first reports itself limited.
  if (watcher_ && watcher_->limited() && !scanning_) begin_scanning();
  start_run();
}

void TreeSync::start_run() {
  // Every path into a run comes through here: a batch, the retry, the scan, the store check and
  // give_back().
  if (stopped_ || pending_.empty()) return;
  // The branch follows the tree at once, not when the batch's run can start.
  if (pending_.head_moved) {
    server_.set_status(server_.status(), git::current_git_branch(options_.root),
                       server_.indexing_progress());
    pending_.head_moved = false;
    // A batch that only moved HEAD needs no run once the branch is shown.
    if (pending_.empty()) return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (server_.indexing_active() || now < not_before_) {
    // The wait is the longer of 100 ms and what is left of the failure pause. With 350 ms left it
    // is 350 ms. With the server busy and no pause left, the difference is negative and the wait
    // is 100 ms. Rearming cancels the earlier wait, whose handler sees an error and returns, so
    // only one retry is outstanding.
    retry_.expires_after(std::max<std::chrono::steady_clock::duration>(kRetryAfter, not_before_ - now));
    std::weak_ptr<bool> alive = alive_;
    retry_.async_wait([this, alive](const std::error_code& ec) {
      auto live = alive.lock();
      if (!ec && live && *live) start_run();
    });
    return;
  }
  indexing::WatchBatch batch = std::move(pending_);
  // Reset explicitly rather than relying on the state of a moved-from batch.
  pending_ = indexing::WatchBatch{};

  if (!indexer_) indexer_ = std::make_shared<indexing::Indexer>(server_.repository, options_.root);
  // The indexer is created once and reused, so a cancel requested in an earlier run has to be
  // cleared before this one.
  indexer_->clear_cancel();
  // For example, 250 touched paths exceed 200 and go as one delta_index, while 30 go as events.
  const bool whole_tree = batch.rescan || batch.touched.size() > kMaxFileEventsPerRun;
  std::vector<quarno::files::FileEvent> events;
  if (!whole_tree) events = events_for(batch);
  // Counted before the batch moves into applying_, for the log line.
  const std::size_t changed = batch.touched.size();
  applying_ = std::move(batch);
  // This copy keeps the indexer alive for the work and the callbacks even if this object is gone.
  auto indexer = indexer_;
  std::weak_ptr<bool> alive = alive_;
  ToolServer::RunLog log;
  log.completed = [this, alive, indexer, whole_tree, changed]() {
    const auto& stats = indexer->stats;
    const std::int64_t written = stats.files_added + stats.files_updated;
    // A periodic scan that found nothing is not worth a line at info level.
    const auto level = written + stats.files_deleted + stats.errors > 0 ? spdlog::level::info
                                                                        : spdlog::level::debug;
    logger()->log(level, "Working tree changes applied ({}): {} indexed, {} removed, {} errors",
                  whole_tree ? "delta scan" : std::to_string(changed) + " changed file(s)",
                  written, stats.files_deleted, stats.errors);
    // The log line is written even after stop(); only the member updates need this object alive.
    auto live = alive.lock();
    if (!live || !*live) return;
    applying_ = indexing::WatchBatch{};
    failures_ = 0;
    unwritten_ = false;
  };
  log.failed = [this, alive](const std::string& what) {
    logger()->error("Applying working tree changes failed: {}", what);
    auto live = alive.lock();
    if (live && *live) give_back(what);
  };
  server_.start_indexing_run(
      indexer_,
      [indexer, whole_tree, events = std::move(events)](std::stop_token) {
        if (whole_tree) {
          indexer->delta_index();
        } else {
          // Recorded as an incremental run, as a delta is.
          indexer->stats.reset();
          const double start = indexing::seconds_now();
          indexer->handle_events(events);
          const auto& stats = indexer->stats;
          const std::int64_t written = stats.files_added + stats.files_updated;
          // A run with write failures is not recorded, because it throws below. A run that wrote
          // nothing and had no errors is not recorded either.
          if (stats.write_failures == 0 && (written > 0 || stats.errors > 0)) {
            indexer->stats.record_completion("delta", indexing::seconds_now() - start, written,
                                             stats.errors);
          }
        }
        // Only write failures throw, so only they end the run in failure and bring the batch back.
        // Other errors just count in stats.errors.
        if (indexer->stats.write_failures > 0) {
          throw OperationalError(std::to_string(indexer->stats.write_failures) +
                                 " changed file(s) could not be written to the index");
        }
      },
      false, std::move(log));
}

void TreeSync::give_back(const std::string& what) {
  unwritten_ = true;
  ++failures_;
  // The pause doubles with each failure in a row, and the shift stops at 6. That gives 500, 1000,
  // 2000, 4000, 8000 and 16000 ms, then 32000 ms, which the next line caps at 30000 ms.
  auto pause = kFirstRetryAfterFailure * (1 << std::min(failures_ - 1, 6));
  if (pause > kLongestRetryAfterFailure) pause = kLongestRetryAfterFailure;
  not_before_ = std::chrono::steady_clock::now() + pause;
  logger()->warn("The changes are applied again in {} ms ({})", pause.count(), what);
  // The failed batch goes first, and whatever arrived since is merged into it, so nothing seen is
  // dropped.
  indexing::WatchBatch again = std::move(applying_);
  applying_ = indexing::WatchBatch{};
  again.merge(std::move(pending_));
  pending_ = std::move(again);
  // not_before_ now lies ahead, so this only arms the retry timer.
  start_run();
}

bool TreeSync::store_left_unfinished() {
  storage::Repository& repository = server_.repository;
  const std::string& path = repository.db_path();
  // An empty path or ":memory:" names no file another process could have left unfinished, and a
  // complete index needs nothing. Both answer false before any lock is tried.
  if (path.empty() || path == ":memory:" || repository.index_complete()) return false;
  // Taken and let go at once: the run started next takes it for itself.
  return storage::WriterLock::try_acquire(path) != nullptr;
}

void TreeSync::schedule_store_check() {
  store_check_.expires_after(kStoreCheckInterval);
  std::weak_ptr<bool> alive = alive_;
  // The handler reschedules itself after every check, even after a caught exception, so checking
  // goes on until stop() cancels it.
  store_check_.async_wait([this, alive](const std::error_code& ec) {
    auto live = alive.lock();
    if (ec || !live || !*live) return;
    try {
      // The store is checked only while nothing is pending and no run is going, so a finishing run
      // never lands beside work that is already queued.
      if (pending_.empty() && !server_.indexing_active() && store_left_unfinished()) {
        logger()->warn("The index was left unfinished by an indexing run that has ended: "
                       "finishing it");
        pending_.rescan = true;
        start_run();
      }
    } catch (const std::exception& error) {
      logger()->warn("Cannot check the index store: {}", error.what());
    }
    schedule_store_check();
  });
}

void TreeSync::begin_scanning() {
  scanning_ = true;
  schedule_scan();
}

void TreeSync::schedule_scan() {
  scan_.expires_after(kScanInterval);
  std::weak_ptr<bool> alive = alive_;
  // Each tick only sets rescan, which is a flag. Ticks that come while a run is going or a pause
  // holds therefore merge into one delta scan rather than piling up.
  scan_.async_wait([this, alive](const std::error_code& ec) {
    auto live = alive.lock();
    if (ec || !live || !*live) return;
    pending_.rescan = true;
    start_run();
    schedule_scan();
  });
}

}  // namespace quarno::server
