/*
 * Reads the tree a rebuild links from on a background thread while the run still writes. The
 * constructor sorts the kept ids and starts reading them. touched() records each file written, and
 * committed() hands the stored ones written since to the reader and wakes it. finish() stops the
 * thread and completes the view, from a fresh load if reading was spoiled or failed. The writing
 * thread calls touched and committed; it shares the id lists and flags with the reader under
 * mutex_.
 */
#include "quarno/indexing/tree_read_ahead.h"

#include <algorithm>
#include <utility>

#include "quarno/common/logging.h"
#include "quarno/common/thread_priority.h"
#include "quarno/indexing/pipeline.h"

namespace quarno::indexing {

namespace {

std::vector<std::int64_t> sorted(std::vector<std::int64_t> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace

TreeReadAhead::TreeReadAhead(storage::Repository& repository, std::vector<std::int64_t> kept)
    : repository_(repository),
      view_(TreeView::begin_load()),
      stored_through_(repository.max_file_id()),
      kept_(sorted(std::move(kept))),
      read_through_(stored_through_) {
  if (!kept_.empty()) start_reader();
}

TreeReadAhead::~TreeReadAhead() { stop(); }

void TreeReadAhead::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (reader_.joinable()) reader_.join();
}

void TreeReadAhead::committed() {
  {
    std::lock_guard lock(mutex_);
    rewritten_.insert(rewritten_.end(), rewriting_.begin(), rewriting_.end());
    rewriting_.clear();
    asked_ = true;
  }
  wake_.notify_all();
  // Without files kept, the reader starts with the first commit: a run that
  // commits no batch of files reads its tree whole at the end.
  if (!reader_.joinable()) start_reader();
}

void TreeReadAhead::start_reader() {
  reader_ = std::thread([this] {
    run_as_worker_thread();
    read_loop();
    repository_.db().release_thread_connection();
  });
}

void TreeReadAhead::touched(std::int64_t file_id) {
  const bool kept = std::binary_search(kept_.begin(), kept_.end(), file_id);
  std::lock_guard lock(mutex_);
  // A kept file, or one touched before, may already have been read, so the read ahead is spoiled.
  // A file above stored_through_ is new and is covered by the id range read after its commit.
  if (kept || !touched_.insert(file_id).second) {
    spoiled_ = true;
  } else if (file_id <= stored_through_) {
    rewriting_.push_back(file_id);
  }
}

void TreeReadAhead::read_loop() {
  try {
    if (!kept_.empty()) view_.read_ahead(repository_, id_runs(kept_));
  } catch (...) {
    std::lock_guard lock(mutex_);
    failure_ = std::current_exception();
    return;
  }
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return asked_ || stopping_; });
      // What was committed before the end is still read here.
      if (!asked_ || spoiled_ || failure_) return;
      asked_ = false;
    }
    try {
      std::vector<std::int64_t> rewritten;
      {
        std::lock_guard lock(mutex_);
        rewritten.swap(rewritten_);
      }
      std::vector<storage::FileIdRange> ranges = id_runs(std::move(rewritten));
      const std::int64_t through = repository_.max_file_id();
      // New files take ids above every stored one, so those added since the last read are one
      // range. For example, with read_through_ 100 and a maximum id of 130, {100, 130} is
      // appended.
      if (through > read_through_) ranges.push_back({read_through_, through});
      if (ranges.empty()) continue;
      view_.read_ahead(repository_, ranges);
      read_through_ = std::max(read_through_, through);
    } catch (...) {
      std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
      return;
    }
  }
}

TreeView TreeReadAhead::finish(std::size_t threads) {
  stop();
  const double t0 = seconds_now();
  auto logger = get_logger("indexer");
  if (failure_) {
    try {
      std::rethrow_exception(failure_);
    } catch (const std::exception& e) {
      logger->debug("Tree read ahead failed, read whole: {}", e.what());
    }
  }
  // A spoiled or failed read ahead is dropped for a fresh load, so finish_load reads everything.
  const bool whole = spoiled_ || failure_;
  TreeView view = TreeView::finish_load(repository_, threads, whole ? TreeView::begin_load() : std::move(view_));
  logger->debug("Link inputs read in {:.2f}s ({} read ahead)", seconds_now() - t0,
                whole ? std::string("nothing")
                      : std::to_string(kept_.size()) + " kept files, those written and those added through id " +
                            std::to_string(read_through_));
  return view;
}

}  // namespace quarno::indexing
