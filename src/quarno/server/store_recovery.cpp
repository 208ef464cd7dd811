#include "quarno/server/store_recovery.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/indexing/indexer.h"
#include "quarno/server/loop.h"
#include "quarno/server/tool_server.h"
#include "quarno/storage/repository.h"
#include "quarno/storage/writer_lock.h"

namespace quarno::server {

namespace {

// How often the store's files are looked at while serving.
constexpr std::chrono::seconds kLookInterval{2};
// How soon the store is asked again whether the work on it has stopped.
constexpr std::chrono::milliseconds kQuietPoll{20};
// Stores made anew in a row, without a run completing in between, before
// the store is given up as failing for a reason a new store cannot mend
// (a broken disk).
constexpr int kMaxRepairsInARow = 3;

const auto& logger() {
  static const auto log = get_logger("store_recovery");
  return log;
}

}  // namespace

StoreRecovery::StoreRecovery(ToolServer& server)
    : server_(server), look_(event_loop()), quiet_(event_loop()) {}

StoreRecovery::~StoreRecovery() { stop(); }

void StoreRecovery::stop() {
  stopped_ = true;
  *alive_ = false;
  look_.cancel();
  quiet_.cancel();
}

void StoreRecovery::watch() {
  if (watching_ || stopped_) return;
  watching_ = true;
  look_.expires_after(kLookInterval);
  std::weak_ptr<bool> alive = alive_;
  look_.async_wait([this, alive](const std::error_code& ec) {
    auto live = alive.lock();
    if (ec || !live || !*live) return;
    watching_ = false;
    check();
    watch();
  });
}

void StoreRecovery::check() {
  if (stopped_ || waiting_ || gave_up_) return;
  storage::Database& db = server_.repository.db();
  switch (db.file_state()) {
    case storage::Database::FileState::kRemoved:
      return begin({Remedy::kRebuild, "was removed while in use"});
    case storage::Database::FileState::kReplaced:
      return begin({Remedy::kReopen, "was replaced by another file while in use"});
    case storage::Database::FileState::kSideFilesRemoved:
    case storage::Database::FileState::kSideFilesReplaced:
      return begin({Remedy::kReopen, "lost its write-ahead log or shared-memory file while in use"});
    case storage::Database::FileState::kSame:
      break;
  }
  if (const auto damage = db.damage()) begin({Remedy::kRebuild, "was damaged (" + *damage + ")"});
}

void StoreRecovery::begin(Trouble trouble) {
  logger()->warn("The index store {}: {}", trouble.what_happened,
                 trouble.remedy == Remedy::kRebuild ? "setting it aside and making it anew from the working tree"
                                                    : "opening it again");
  waiting_ = std::move(trouble);
  server_.set_status("indexing", server_.branch(), 0);
  server_.stop_runs();
  wait_for_quiet();
}

void StoreRecovery::wait_for_quiet() {
  if (stopped_) return;
  if (server_.runs_going() || !server_.calls_quiet()) {
    quiet_.expires_after(kQuietPoll);
    std::weak_ptr<bool> alive = alive_;
    quiet_.async_wait([this, alive](const std::error_code& ec) {
      auto live = alive.lock();
      if (!ec && live && *live) wait_for_quiet();
    });
    return;
  }
  try {
    put_store_in_place();
  } catch (const std::exception& error) {
    // The new store cannot be made (the directory refused, the disk full):
    // the trouble stays told, and nothing reads the store meanwhile.
    logger()->error("The index store cannot be made anew: {}", error.what());
    waiting_->what_happened += "; making it anew failed (" + std::string(error.what()) + ")";
    gave_up_ = true;
    server_.set_status("error", server_.branch(), 0);
  }
}

void StoreRecovery::make_location() {
  if (prepare_location) {
    prepare_location();
    return;
  }
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(server_.repository.db_path()).parent_path(), ec);
}

void StoreRecovery::put_store_in_place() {
  storage::Repository& repository = server_.repository;
  // A store removed with its directory is made where it was.
  make_location();
  // Another process's run writes the store: it is left to end first.
  const auto lock = storage::WriterLock::try_acquire(repository.db_path());
  if (!lock) {
    quiet_.expires_after(kQuietPoll * 10);
    std::weak_ptr<bool> alive = alive_;
    quiet_.async_wait([this, alive](const std::error_code& ec) {
      auto live = alive.lock();
      if (!ec && live && *live) wait_for_quiet();
    });
    return;
  }
  Trouble trouble = *waiting_;
  if (trouble.remedy == Remedy::kReopen) {
    try {
      // What this process wrote lives on in the log its connections hold.
      repository.db().execute_script("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const std::exception& error) {
      logger()->warn("Cannot copy the write-ahead log into the index store: {}", error.what());
    }
    try {
      repository.reopen();
    } catch (const StoreDamaged& damage) {
      trouble = {Remedy::kRebuild, "was damaged (" + std::string(damage.what()) + ")"};
    }
  }
  if (trouble.remedy == Remedy::kRebuild) {
    if (++repairs_in_a_row_ > kMaxRepairsInARow) {
      throw OperationalError("it was made anew " + std::to_string(kMaxRepairsInARow) +
                             " times and failed again each time");
    }
    repair_ = storage::repair_store(repository, trouble.what_happened);
    logger()->warn("{}", repair_->describe());
  }
  waiting_.reset();
  start_run(trouble.remedy == Remedy::kRebuild);
  // Calls held while no store was in place go on; those that read the
  // index wait on while a new store is built.
  server_.release_held_calls();
}

void StoreRecovery::start_run(bool rebuild) {
  if (!server_.repo_root) {
    server_.set_status("error", server_.branch(), 0);
    return;
  }
  auto indexer = std::make_shared<indexing::Indexer>(server_.repository, *server_.repo_root);
  // A store opened again may hold nothing yet (another process made it).
  const bool full = rebuild || server_.repository.count_files() == 0;
  ToolServer::RunLog log;
  std::weak_ptr<bool> alive = alive_;
  log.completed = [this, alive, full]() {
    logger()->info("The index store is whole again ({} index complete)", full ? "full" : "delta");
    auto live = alive.lock();
    if (live && *live) repairs_in_a_row_ = 0;
  };
  log.failed = [](const std::string& what) {
    logger()->error("Filling the index store again failed: {}", what);
  };
  server_.start_indexing_run(
      indexer,
      [indexer, full](std::stop_token) {
        if (full) {
          indexer->full_index();
        } else {
          indexer->delta_index();
        }
      },
      true, std::move(log));
}

void StoreRecovery::opened_after_repair(storage::StoreRepair repair) {
  logger()->warn("{}", repair.describe());
  repair_ = std::move(repair);
}

bool StoreRecovery::store_being_made() const { return repair_ && server_.index_being_built(); }

std::optional<std::string> StoreRecovery::status_hint() const {
  if (waiting_) {
    return "The index store " + waiting_->what_happened +
           (gave_up_ ? ": it could not be made anew, see the server's log."
            : waiting_->remedy == Remedy::kRebuild
                ? ": it is set aside and made anew from the working tree as soon as the work in "
                  "progress has stopped."
                : ": it is opened again and brought up to date as soon as the work in progress has "
                  "stopped.");
  }
  if (!repair_) return std::nullopt;
  // While the new store fills, and afterwards when something was lost.
  if (store_being_made() || repair_->understandings_lost) return repair_->describe();
  return std::nullopt;
}

}  // namespace quarno::server
