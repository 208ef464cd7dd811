#pragma once
// The event that asks a serving process to shut down (set by SIGINT,
// SIGTERM or SIGHUP); its waiters run on the event loop.

#include <functional>
#include <utility>
#include <vector>

namespace quarno::server {

// Set once, never reset. Waiters run on the event loop.
class ShutdownEvent {
 public:
  // Loop thread only.
  void set();
  bool is_set() const { return set_; }
  // `handler` runs on the loop once the event is set (at the next turn when
  // it is set already). Returns a waiter id for cancel_wait.
  int async_wait(std::function<void()> handler);
  // The waiter will not run.
  void cancel_wait(int waiter);

 private:
  bool set_ = false;
  int next_id_ = 0;
  std::vector<std::pair<int, std::function<void()>>> waiters_;
};

}  // namespace quarno::server
