#include "quarno/server/call_parking.h"

#include <algorithm>

#include "quarno/common/env.h"
#include "quarno/server/loop.h"
#include "quarno/server/tool_registry.h"

namespace quarno::server {

namespace {

constexpr std::int64_t kDefaultFirstBuildWaitSeconds = 30;
constexpr std::size_t kMaxParkedCalls = 256;

}  // namespace

std::chrono::seconds first_build_wait() {
  const auto seconds = env_int("QUARNO_FIRST_BUILD_WAIT_S").value_or(kDefaultFirstBuildWaitSeconds);
  return std::chrono::seconds(std::max<std::int64_t>(0, seconds));
}

bool reads_index(const std::string& tool) {
  const ToolRow* row = find_tool(tool);
  return row != nullptr && row->reads == Reads::kIndex;
}

CallParking::CallParking(Answer answer) : answer_(std::move(answer)) {}

CallParking::~CallParking() {
  *alive_ = false;
  for (auto& parked : parked_) parked->timer.cancel();
}

void CallParking::park(Json id, std::string line, std::chrono::steady_clock::duration bound,
                       std::shared_ptr<void> hold) {
  // A client that keeps sending must not grow the server without end: past
  // this many held calls the next one is answered at once, as if its wait had
  // run out.
  if (parked_.size() >= kMaxParkedCalls) {
    answer_(line, true, std::move(hold));
    return;
  }
  const std::uint64_t serial = next_serial_++;
  auto entry = std::make_unique<Parked>(
      Parked{serial, std::move(id), std::move(line), asio::steady_timer(event_loop()), std::move(hold)});
  Parked* held = entry.get();
  parked_.push_back(std::move(entry));
  held->timer.expires_after(bound);
  std::weak_ptr<bool> alive = alive_;
  // A timer that fired before its call left (answered or cancelled) still
  // runs this: it finds no entry and does nothing.
  held->timer.async_wait([this, alive, serial](const std::error_code& ec) {
    auto live = alive.lock();
    if (ec || !live || !*live) return;
    auto it = std::find_if(parked_.begin(), parked_.end(),
                           [serial](const auto& entry) { return entry->serial == serial; });
    if (it == parked_.end()) return;
    std::unique_ptr<Parked> due = std::move(*it);
    parked_.erase(it);
    answer_(due->line, true, std::move(due->hold));
  });
}

void CallParking::cancel(const Json& id) {
  std::erase_if(parked_, [&](const auto& entry) {
    if (entry->id != id) return false;
    entry->timer.cancel();
    return true;
  });
}

void CallParking::release_all() {
  auto held = std::move(parked_);
  parked_.clear();
  for (auto& entry : held) {
    entry->timer.cancel();
    answer_(entry->line, false, std::move(entry->hold));
  }
}

}  // namespace quarno::server
