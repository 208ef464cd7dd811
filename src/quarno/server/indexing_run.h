#pragma once
// A background indexing run: the heavy work runs on a thread of its own and its
// outcome is handed back on the event loop, where the server's status changes.

#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

namespace quarno::server {

class IndexingRun : public std::enable_shared_from_this<IndexingRun> {
 public:
  // Runs off the loop. It should return (or throw quarno::Cancelled) soon
  // after the token asks it to stop.
  using Work = std::function<void(std::stop_token)>;
  // Runs on the loop once the work has ended: null for success, else what it
  // threw (quarno::Cancelled for a run that honoured a stop request).
  using Done = std::function<void(std::exception_ptr)>;

  static std::shared_ptr<IndexingRun> start(Work work, Done on_done);
  ~IndexingRun();
  IndexingRun(const IndexingRun&) = delete;
  IndexingRun& operator=(const IndexingRun&) = delete;

  // True once the completion has run on the loop (loop thread only).
  bool done() const { return done_; }
  // Asks the work to stop; it ends at its next check.
  void cancel();
  bool cancel_requested() const;
  // Waits for the worker thread to end (after done(), this returns at once).
  void join();

 private:
  IndexingRun() = default;

  std::stop_source stop_;
  std::thread thread_;
  bool done_ = false;
};

// True when the exception is the cancellation of a run.
bool is_cancellation(const std::exception_ptr& error);

}  // namespace quarno::server
