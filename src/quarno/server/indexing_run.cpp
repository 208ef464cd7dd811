/*
 * start() runs the work on a thread of its own with a stop token, then posts the outcome to the
 * event loop, where done() turns true and on_done gets null or the thrown exception. The thread
 * holds the run only weakly, so dropping the last pointer requests a stop and joins the thread.
 */
#include "quarno/server/indexing_run.h"

#include <asio/post.hpp>

#include "quarno/common/allocator.h"
#include "quarno/common/errors.h"
#include "quarno/server/loop.h"

namespace quarno::server {

std::shared_ptr<IndexingRun> IndexingRun::start(Work work, Done on_done) {
  std::shared_ptr<IndexingRun> run(new IndexingRun());
  std::weak_ptr<IndexingRun> weak = run;
  std::stop_token token = run->stop_.get_token();
  run->thread_ = std::thread([weak, token, work = std::move(work),
                              on_done = std::move(on_done)]() mutable {
    std::exception_ptr error;
    {
      const IndexingHeap heap;
      try {
        work(token);
      } catch (...) {
        error = std::current_exception();
      }
    }
    release_freed_memory();
    asio::post(event_loop(), [weak, error, on_done = std::move(on_done)]() {
      // The run may already be gone here; on_done is still called with the outcome.
      auto self = weak.lock();
      if (self) self->done_ = true;
      if (on_done) on_done(error);
    });
  });
  return run;
}

IndexingRun::~IndexingRun() {
  stop_.request_stop();
  join();
}

void IndexingRun::cancel() { stop_.request_stop(); }

bool IndexingRun::cancel_requested() const { return stop_.stop_requested(); }

void IndexingRun::join() {
  // A thread that joined itself would throw, so that case is passed over.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool is_cancellation(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const Cancelled&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace quarno::server
