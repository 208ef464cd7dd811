// The timing collector's statistics and the health word of index_status.

#include <gtest/gtest.h>

#include <cmath>

#include "quarno/tools/health.h"
#include "quarno/tools/timing.h"

namespace {

using quarno::tools::TimingCollector;

TEST(TimingCollector, ReportsEachToolInFirstCallOrder) {
  TimingCollector collector;
  for (int ms = 100; ms >= 1; --ms) collector.record("search_symbols", ms);
  collector.record_error("search_symbols");
  collector.record_error("broken");
  collector.record("index_status", 0.004);

  auto stats = collector.get_all_stats();
  ASSERT_EQ(stats.size(), 3u);
  EXPECT_EQ(stats[0]["name"], "search_symbols");
  EXPECT_EQ(stats[0]["count"], 101);
  EXPECT_EQ(stats[0]["errors"], 1);
  EXPECT_DOUBLE_EQ(stats[0]["avg_ms"].get<double>(), 50.5);
  EXPECT_DOUBLE_EQ(stats[0]["p95_ms"].get<double>(), 95.0);
  EXPECT_DOUBLE_EQ(stats[0]["min_ms"].get<double>(), 1.0);
  EXPECT_DOUBLE_EQ(stats[0]["max_ms"].get<double>(), 100.0);
  // A tool whose calls all failed has no latency figures.
  EXPECT_EQ(stats[1]["name"], "broken");
  EXPECT_EQ(stats[1]["count"], 1);
  EXPECT_TRUE(stats[1]["avg_ms"].is_number_float());
  EXPECT_DOUBLE_EQ(stats[1]["max_ms"].get<double>(), 0.0);
  EXPECT_EQ(stats[2]["name"], "index_status");

  collector.clear();
  EXPECT_TRUE(collector.get_all_stats().empty());
}

TEST(TimingCollector, PercentileIsTheNearestRank) {
  // n calls of 1..n ms (recorded in reverse): p95 is the ceil(0.95 n)-th smallest.
  const std::pair<int, double> cases[] = {{1, 1.0}, {2, 2.0}, {19, 19.0}, {20, 19.0}, {21, 20.0}, {100, 95.0}};
  for (const auto& [n, p95] : cases) {
    TimingCollector collector;
    for (int ms = n; ms >= 1; --ms) collector.record("t", ms);
    EXPECT_DOUBLE_EQ(collector.get_all_stats()[0]["p95_ms"].get<double>(), p95) << n << " calls";
  }
}

TEST(TimingCollector, PercentileFollowsTheRecentWindow) {
  // A full window of slow calls, then a full window of 1..kWindow ms: only
  // the recent ones count for the percentile and the extremes.
  TimingCollector collector;
  const auto window = static_cast<double>(TimingCollector::kWindow);
  for (std::size_t i = 0; i < TimingCollector::kWindow; ++i) collector.record("t", 5000.0);
  for (std::size_t i = 1; i <= TimingCollector::kWindow; ++i) collector.record("t", static_cast<double>(i));
  auto stats = collector.get_all_stats();
  EXPECT_DOUBLE_EQ(stats[0]["p95_ms"].get<double>(), std::ceil(0.95 * window));
  EXPECT_DOUBLE_EQ(stats[0]["max_ms"].get<double>(), window);
  EXPECT_DOUBLE_EQ(stats[0]["min_ms"].get<double>(), 1.0);
  // The average covers every call.
  EXPECT_DOUBLE_EQ(stats[0]["avg_ms"].get<double>(), (5000.0 * window + window * (window + 1) / 2) / (2 * window));
  EXPECT_EQ(stats[0]["count"], 2 * TimingCollector::kWindow);
}

TEST(HealthStatus, FollowsTheErrorRate) {
  struct Case {
    std::int64_t files, errors;
    const char* word;
  };
  for (const Case& c : {Case{0, 0, "healthy"}, Case{100, 0, "healthy"}, Case{100, 4, "healthy"},
                        Case{100, 5, "degraded"}, Case{100, 24, "degraded"},
                        Case{100, 25, "unhealthy"}, Case{0, 3, "unhealthy"}}) {
    EXPECT_EQ(quarno::tools::calculate_health_status(c.files, c.errors).value, c.word)
        << c.files << " files, " << c.errors << " errors";
  }
}

}  // namespace
