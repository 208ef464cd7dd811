#pragma once
// Tool calls answered off the event loop. A call that takes long (git over
// years of history, a duplicate search over a large index) holds up neither
// the protocol (initialize, ping, a cancellation) nor the calls behind it: a
// few worker threads take the calls in arrival order. Each call runs under a
// cancel scope (common/cancellation.h), so the client's cancellation stops
// its git processes and store queries, and a cancelled call is not answered.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quarno/common/json_text.h"

namespace quarno::server {

class CallRunner {
 public:
  // Runs on a worker: the answer's line, or none.
  using Work = std::function<std::optional<std::string>()>;
  // Runs on the loop with a finished call's answer.
  using Answer = std::function<void(const std::string& line)>;

  // `went_idle` runs on an idle worker that is no longer the first to be
  // called (what it kept warm for the next call, such as its store
  // connection's pages, need not stay); `thread_ended` runs on each worker as
  // it ends (what the thread holds for itself goes with it).
  CallRunner(std::size_t workers, Answer answer, std::function<void()> went_idle,
             std::function<void()> thread_ended);
  // Cancels every call, queued or running, and waits for the workers.
  ~CallRunner();
  CallRunner(const CallRunner&) = delete;
  CallRunner& operator=(const CallRunner&) = delete;

  // Loop thread only, as are the two below.
  void submit(Json id, Work work);
  // The call with this request id stops (a queued one never starts) and is
  // not answered; an id that names no call is passed over.
  void cancel(const Json& id);
  // No call queued, running or waiting to be answered.
  bool idle() const;

 private:
  struct State;
  void work_loop(std::size_t number);

  std::shared_ptr<State> state_;
  std::function<void()> went_idle_;
  std::function<void()> thread_ended_;
  std::vector<std::thread> workers_;
};

}  // namespace quarno::server
