#pragma once
// Process-wide record of tool-call durations and failures, read back as
// per-tool statistics by the get_tool_performance_stats tool.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "quarno/common/json_text.h"

namespace quarno::tools {

class TimingCollector {
 public:
  // Durations kept per tool for the percentile and the extremes; the count
  // and the average cover every call.
  static constexpr std::size_t kWindow = 1000;

  void record(const std::string& name, double duration_ms);
  void record_error(const std::string& name);
  // One entry per tool, in the order of the tools' first call: "name",
  // "count" (calls recorded, failed ones included), "avg_ms", "p95_ms",
  // "min_ms", "max_ms" (over the successful calls, 0.0 when there is none),
  // "errors".
  std::vector<Json> get_all_stats() const;
  void clear();

 private:
  struct ToolTimes {
    std::string name;
    std::int64_t successes = 0;
    std::int64_t errors = 0;
    double total_ms = 0.0;
    std::deque<double> recent;  // newest last, at most kWindow
  };
  ToolTimes& entry(const std::string& name);

  mutable std::mutex mutex_;
  std::vector<ToolTimes> tools_;
};

TimingCollector& get_timing_collector();

}  // namespace quarno::tools
