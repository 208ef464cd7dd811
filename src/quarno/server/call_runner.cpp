#include "quarno/server/call_runner.h"

#include <asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <vector>

#include "quarno/common/cancellation.h"
#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/server/loop.h"

namespace quarno::server {

namespace {

struct Call {
  Json id;
  CallRunner::Work work;
  std::atomic<bool> cancelled{false};
};

}  // namespace

// Shared with the answers posted to the loop, which may still be queued there
// after the runner is gone.
struct CallRunner::State {
  std::mutex mutex;
  // A call goes to the worker that went idle last: calls one after another
  // then run on one thread, whose store connection has the pages and
  // statements they read warm, and the others' connections are never made.
  // Each worker waits on its own signal, and is on `idle` while it waits.
  // Only the worker first in line keeps its connection warm: the others rest
  // theirs (`rest`) as they fall behind it.
  struct Worker {
    std::condition_variable wake;
    bool called = false;
    bool rest = false;
    bool warm = false;
  };
  std::deque<Worker> workers;
  std::vector<std::size_t> idle;  // the most recently idle last
  std::deque<std::shared_ptr<Call>> queued;
  std::list<std::shared_ptr<Call>> running;
  bool stopping = false;
  // Calls submitted and not yet answered (loop thread only).
  std::size_t outstanding = 0;
  bool alive = true;  // loop thread only
  Answer answer;

  // Puts a worker in line (with the mutex held): one that has something
  // warm first, and the one first before it rests what it kept; one with
  // nothing warm (it has run no call yet, or rested) last.
  void list_idle(std::size_t number) {
    auto& self = workers[number];
    self.called = false;
    if (!self.warm) {
      idle.insert(idle.begin(), number);
      return;
    }
    if (!idle.empty()) {
      auto& behind = workers[idle.back()];
      if (behind.warm) {
        behind.rest = true;
        behind.wake.notify_one();
      }
    }
    idle.push_back(number);
  }
};

CallRunner::CallRunner(std::size_t workers, Answer answer, std::function<void()> went_idle,
                       std::function<void()> thread_ended)
    : state_(std::make_shared<State>()),
      went_idle_(std::move(went_idle)),
      thread_ended_(std::move(thread_ended)) {
  state_->answer = std::move(answer);
  state_->workers.resize(std::max<std::size_t>(1, workers));
  for (std::size_t i = 0; i < state_->workers.size(); ++i) workers_.emplace_back(&CallRunner::work_loop, this, i);
}

CallRunner::~CallRunner() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->queued.clear();
    for (const auto& call : state_->running) call->cancelled = true;
    for (auto& worker : state_->workers) worker.wake.notify_one();
  }
  for (auto& worker : workers_) worker.join();
  state_->alive = false;
}

void CallRunner::submit(Json id, Work work) {
  auto call = std::make_shared<Call>();
  call->id = std::move(id);
  call->work = std::move(work);
  ++state_->outstanding;
  std::lock_guard lock(state_->mutex);
  state_->queued.push_back(std::move(call));
  if (state_->idle.empty()) return;  // a busy worker takes it as it ends its call
  auto& worker = state_->workers[state_->idle.back()];
  state_->idle.pop_back();
  worker.called = true;
  worker.wake.notify_one();
}

void CallRunner::cancel(const Json& id) {
  std::lock_guard lock(state_->mutex);
  auto& queued = state_->queued;
  const auto waiting = std::find_if(queued.begin(), queued.end(),
                                    [&](const auto& call) { return call->id == id; });
  if (waiting != queued.end()) {
    queued.erase(waiting);
    --state_->outstanding;
    return;
  }
  for (const auto& call : state_->running) {
    if (call->id == id) call->cancelled = true;
  }
}

bool CallRunner::idle() const { return state_->outstanding == 0; }

void CallRunner::work_loop(std::size_t number) {
  std::shared_ptr<State> state = state_;
  auto& self = state->workers[number];
  std::unique_lock lock(state->mutex);
  // Listed as idle before its answer goes out, so that the client's next
  // call finds it (and its connection) first.
  bool listed = false;
  for (;;) {
    while (!state->stopping && (listed || state->queued.empty())) {
      if (!listed) state->list_idle(number);
      listed = false;
      self.wake.wait(lock, [&] { return state->stopping || self.called || self.rest; });
      if (self.called || state->stopping) continue;
      // No longer the first to be called while it waits: what it kept warm
      // for the next call goes.
      self.rest = false;
      self.warm = false;
      lock.unlock();
      if (went_idle_) went_idle_();
      lock.lock();
      listed = !self.called;
    }
    if (state->stopping) break;
    std::shared_ptr<Call> call = std::move(state->queued.front());
    state->queued.pop_front();
    state->running.push_back(call);
    self.rest = false;
    self.warm = true;
    lock.unlock();
    std::optional<std::string> reply;
    try {
      const CancelScope scope([&call]() { return call->cancelled.load(); });
      reply = call->work();
    } catch (const Cancelled&) {
      get_logger("mcp")->info("Request {} cancelled", log_excerpt(dumps_compact(call->id)));
    } catch (const std::exception& error) {
      // The work answers its own failures; this is a fault of the answer's
      // making, and the thread must live on.
      get_logger("mcp")->error("Request {} failed: {}", log_excerpt(dumps_compact(call->id)),
                               log_excerpt(error.what()));
    }
    lock.lock();
    state->running.remove(call);
    if (state->queued.empty() && !state->stopping) {
      state->list_idle(number);
      listed = true;
    }
    lock.unlock();
    asio::post(event_loop(), [state, call, reply = std::move(reply)]() {
      if (!state->alive) return;
      --state->outstanding;
      if (reply && !call->cancelled) state->answer(*reply);
    });
    lock.lock();
  }
  lock.unlock();
  if (thread_ended_) thread_ended_();
}

}  // namespace quarno::server
