#pragma once
// Tool calls held back while the index is first built: a call that reads the
// index would otherwise answer "nothing found" from a store that is still
// filling up. A held call is answered when the build ends or when its wait
// bound passes, whichever comes first; the loop keeps serving meanwhile. A
// held call that the client cancels is dropped unanswered.

#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "quarno/common/json_text.h"

namespace quarno::server {

// Seconds a call waits for a first build (QUARNO_FIRST_BUILD_WAIT_S, default
// 30; with 0 it answers at once, with the hint that the build still runs).
std::chrono::seconds first_build_wait();

// True for a tool whose answer depends on the indexed code (its registry row
// says so); the others answer at once.
bool reads_index(const std::string& tool);

class CallParking {
 public:
  // Answers one held message; `timed_out` when its bound passed first.
  // `hold` is what park() was given with it.
  using Answer =
      std::function<void(const std::string& line, bool timed_out, std::shared_ptr<void> hold)>;

  explicit CallParking(Answer answer);
  ~CallParking();
  CallParking(const CallParking&) = delete;
  CallParking& operator=(const CallParking&) = delete;

  // `id` is the request's id, the one a cancellation names; `hold` is kept
  // with the call and goes with it.
  void park(Json id, std::string line, std::chrono::steady_clock::duration bound,
            std::shared_ptr<void> hold = nullptr);
  // Drops the held calls with this request id; any other id is passed over.
  void cancel(const Json& id);
  // Answers every held call now, oldest first.
  void release_all();
  bool empty() const { return parked_.empty(); }

 private:
  struct Parked {
    std::uint64_t serial;  // names it to its timer: an address may be reused
    Json id;
    std::string line;
    asio::steady_timer timer;
    std::shared_ptr<void> hold;
  };

  Answer answer_;
  std::list<std::unique_ptr<Parked>> parked_;
  std::uint64_t next_serial_ = 0;
  // Timer handlers may run after this is gone; they check it first.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quarno::server
