/*
 * Keeps, per tool, the call counts, the total success time and a window of recent durations, all
 * behind one mutex, and turns them into rounded statistics. record and record_error find or create
 * the tool's entry while holding the lock. get_timing_collector hands out the one process-wide
 * instance.
 */
#include "quarno/tools/timing.h"

#include <algorithm>
#include <cmath>

namespace quarno::tools {

namespace {

// Rounds to two decimals: 3.14159 becomes 314.159, then 314, then 3.14.
double round2(double value) { return std::round(value * 100.0) / 100.0; }

// Nearest-rank percentile of sorted values.
double percentile(const std::vector<double>& sorted, double fraction) {
  // For 1000 values and 0.95 the rank is 950, which reads sorted[949]; for 3 values it is
  // ceil(2.85) = 3, the largest. sorted must not be empty.
  auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace

// Linear search in first-call order, which is the order get_all_stats reports. The caller must
// hold mutex_.
TimingCollector::ToolTimes& TimingCollector::entry(const std::string& name) {
  for (ToolTimes& tool : tools_) {
    if (tool.name == name) return tool;
  }
  tools_.emplace_back();
  tools_.back().name = name;
  return tools_.back();
}

void TimingCollector::record(const std::string& name, double duration_ms) {
  std::lock_guard lock(mutex_);
  ToolTimes& tool = entry(name);
  ++tool.successes;
  tool.total_ms += duration_ms;
  tool.recent.push_back(duration_ms);
  // Drops the oldest duration so that recent holds at most kWindow; successes and total_ms keep
  // growing.
  if (tool.recent.size() > kWindow) tool.recent.pop_front();
}

void TimingCollector::record_error(const std::string& name) {
  std::lock_guard lock(mutex_);
  ++entry(name).errors;
}

std::vector<Json> TimingCollector::get_all_stats() const {
  std::lock_guard lock(mutex_);
  std::vector<Json> stats;
  stats.reserve(tools_.size());
  for (const ToolTimes& tool : tools_) {
    std::vector<double> sorted(tool.recent.begin(), tool.recent.end());
    std::sort(sorted.begin(), sorted.end());
    const bool timed = !sorted.empty();
    Json entry = Json::object();
    entry["name"] = tool.name;
    entry["count"] = tool.successes + tool.errors;
    // Only a success pushes to recent, so a timed tool has successes above zero and the division
    // is defined.
    entry["avg_ms"] = timed ? round2(tool.total_ms / static_cast<double>(tool.successes)) : 0.0;
    entry["p95_ms"] = timed ? round2(percentile(sorted, 0.95)) : 0.0;
    entry["min_ms"] = timed ? round2(sorted.front()) : 0.0;
    entry["max_ms"] = timed ? round2(sorted.back()) : 0.0;
    entry["errors"] = tool.errors;
    stats.push_back(std::move(entry));
  }
  return stats;
}

void TimingCollector::clear() {
  std::lock_guard lock(mutex_);
  tools_.clear();
}

// The function-local static is built once, on the first call, even when first calls race.
TimingCollector& get_timing_collector() {
  static TimingCollector collector;
  return collector;
}

}  // namespace quarno::tools
