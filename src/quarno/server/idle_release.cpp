/*
 * quiet() arms a timer for `after`, and a later quiet() restarts that wait. busy() cancels it, and
 * a cancelled wait ends with an error, so it asks nothing. Only a wait that runs out asks the
 * release task to run.
 */
#include "quarno/server/idle_release.h"

#include <utility>

#include "quarno/server/loop.h"

namespace quarno::server {

IdleRelease::IdleRelease(std::chrono::milliseconds after, std::function<void()> release)
    : after_(after),
      timer_(event_loop()),
      release_(std::make_shared<RepeatingTask>([release = std::move(release)](std::stop_token) { release(); })) {}

void IdleRelease::quiet() {
  timer_.expires_after(after_);
  timer_.async_wait([task = std::weak_ptr<RepeatingTask>(release_)](const std::error_code& error) {
    if (error) return;
    if (auto release = task.lock()) release->ask();
  });
}

void IdleRelease::busy() { timer_.cancel(); }

}  // namespace quarno::server
