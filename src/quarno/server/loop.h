#pragma once
// The process's event loop: one asio::io_context, run on the main thread.
// Tool calls, status changes and the completions of background work all run
// here one at a time, so the state they touch needs no lock.

#include <asio/io_context.hpp>

#include <functional>

namespace quarno::server {

asio::io_context& event_loop();

// Runs the loop's handlers, one at a time on this thread, until `done`
// returns true. Everything that changes `done` arrives as a posted handler.
void run_until(const std::function<bool()>& done);

}  // namespace quarno::server
