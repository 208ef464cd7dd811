#pragma once
// Work redone in the background each time what it reads has changed: a
// round runs on a thread of its own after each ask, never two at once, and
// asks that come while a round runs make one more round, not one each.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace quarno {

class RepeatingTask {
 public:
  // `round` sees the token ask it to stop when the task goes.
  explicit RepeatingTask(std::function<void(std::stop_token)> round);
  RepeatingTask(const RepeatingTask&) = delete;
  RepeatingTask& operator=(const RepeatingTask&) = delete;

  // A round soon; the thread starts at the first ask.
  void ask();

 private:
  std::function<void(std::stop_token)> round_;
  std::mutex mutex_;
  std::condition_variable_any asked_changed_;
  bool asked_ = false;
  // Asked to stop, and joined, as the task goes.
  std::jthread thread_;
};

}  // namespace quarno
