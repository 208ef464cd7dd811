/*
 * A one-way flag with id-tagged waiters: set posts every pending handler to the event loop once,
 * and later waits are posted at once.
 */
#include "quarno/server/shutdown_event.h"

#include <asio/post.hpp>

#include "quarno/server/loop.h"

namespace quarno::server {

void ShutdownEvent::set() {
  if (set_) return;
  set_ = true;
  auto waiters = std::move(waiters_);
  // A moved-from vector's state is unspecified; clearing makes it surely empty.
  waiters_.clear();
  for (auto& [id, handler] : waiters) asio::post(server::event_loop(), std::move(handler));
}

int ShutdownEvent::async_wait(std::function<void()> handler) {
  const int id = ++next_id_;
  if (set_) {
    asio::post(server::event_loop(), std::move(handler));
  } else {
    waiters_.emplace_back(id, std::move(handler));
  }
  return id;
}

void ShutdownEvent::cancel_wait(int waiter) {
  std::erase_if(waiters_, [waiter](const auto& entry) { return entry.first == waiter; });
}

}  // namespace quarno::server
