/*
 * ask sets a flag under the mutex and then wakes the background thread, or starts it on the first
 * ask. The thread clears the flag before running each round outside the lock.
 */
#include "quarno/common/repeating_task.h"

#include <utility>

namespace quarno {

RepeatingTask::RepeatingTask(std::function<void(std::stop_token)> round) : round_(std::move(round)) {}

void RepeatingTask::ask() {
  const std::lock_guard lock(mutex_);
  asked_ = true;
  if (thread_.joinable()) {
    asked_changed_.notify_one();
    return;
  }
  thread_ = std::jthread([this](std::stop_token stop) {
    while (true) {
      {
        std::unique_lock lock(mutex_);
        // wait returns false when a stop is requested before the flag is set, which ends the loop.
        if (!asked_changed_.wait(lock, stop, [this] { return asked_; })) break;
        asked_ = false;
      }
      round_(stop);
    }
  });
}

}  // namespace quarno
