#pragma once
// The heap's free memory goes back to the system once the server has had
// nothing to do for a while. Handing it back walks every free block of
// every thread's heap, tens of milliseconds: too dear after each call of a
// burst, whose next call would reuse much of it at once, and nothing once
// per pause of the client.

#include <asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>

#include "quarno/common/repeating_task.h"

namespace quarno::server {

class IdleRelease {
 public:
  // `release` runs on a thread of its own once a quiet spell has lasted
  // `after`.
  IdleRelease(std::chrono::milliseconds after, std::function<void()> release);

  // Loop thread only, as is busy(): the server has nothing to do from now.
  void quiet();
  // Work came: a release waiting for the spell to last is called off.
  void busy();

 private:
  std::chrono::milliseconds after_;
  asio::steady_timer timer_;
  // Shared with a timer's handler, which may run after this is gone.
  std::shared_ptr<RepeatingTask> release_;
};

}  // namespace quarno::server
