#include "quarno/server/loop.h"

#include <asio/executor_work_guard.hpp>

namespace quarno::server {

asio::io_context& event_loop() {
  static asio::io_context loop;
  return loop;
}

void run_until(const std::function<bool()>& done) {
  asio::io_context& loop = event_loop();
  // The guard keeps run_one() waiting for the next post instead of returning
  // at once when the queue is momentarily empty.
  auto guard = asio::make_work_guard(loop);
  while (!done()) {
    if (loop.stopped()) loop.restart();
    loop.run_one();
  }
}

}  // namespace quarno::server
