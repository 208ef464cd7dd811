// The timing collector's statistics and the health word of index_status.

#include <gtest/gtest.h>

#include "quarno/host/health.h"
#include "quarno/host/timing.h"

namespace {

using quarno::host::TimingCollector;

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

TEST(TimingCollector, PercentileFollowsTheRecentWindow) {
  TimingCollector collector;
  for (std::size_t i = 0; i < TimingCollector::kWindow; ++i) collector.record("t", 1000.0);
  for (std::size_t i = 0; i < TimingCollector::kWindow; ++i) collector.record("t", 2.0);
  auto stats = collector.get_all_stats();
  EXPECT_DOUBLE_EQ(stats[0]["max_ms"].get<double>(), 2.0);
  EXPECT_DOUBLE_EQ(stats[0]["avg_ms"].get<double>(), 501.0);  // the average covers every call
}

TEST(HealthStatus, FollowsTheErrorRate) {
  struct Case {
    std::int64_t files, errors;
    const char* word;
  };
  for (const Case& c : {Case{0, 0, "healthy"}, Case{100, 0, "healthy"}, Case{100, 4, "healthy"},
                        Case{100, 5, "degraded"}, Case{100, 24, "degraded"},
                        Case{100, 25, "unhealthy"}, Case{0, 3, "unhealthy"}}) {
    EXPECT_EQ(quarno::host::calculate_health_status(c.files, c.errors).value, c.word)
        << c.files << " files, " << c.errors << " errors";
  }
}

}  // namespace
