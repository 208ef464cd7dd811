// A stop request reaches the work far below the scope that was asked to stop:
// a child process is killed, a store query is interrupted, and both end as a
// cancellation, never as an ordinary failure.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "quarno/common/cancellation.h"
#include "quarno/common/errors.h"
#include "quarno/git/subprocess.h"
#include "quarno/storage/repository.h"
#include "support/test_support.h"

namespace quarno {
namespace {

// Asks to stop once `after` has passed, so the work is surely under way.
class StopLater {
 public:
  explicit StopLater(std::chrono::milliseconds after)
      : thread_([this, after] {
          std::this_thread::sleep_for(after);
          stop_ = true;
        }) {}
  ~StopLater() { thread_.join(); }
  bool requested() const { return stop_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(Cancellation, ScopesNestAndTheInnermostEndsFirst) {
  EXPECT_FALSE(cancellation_requested());
  bool outer = false;
  const CancelScope outer_scope([&] { return outer; });
  {
    const CancelScope inner_scope([] { return true; });
    EXPECT_THROW(throw_if_cancelled(), Cancelled);
  }
  EXPECT_NO_THROW(throw_if_cancelled());
  outer = true;
  EXPECT_TRUE(cancellation_requested());
}

TEST(Cancellation, AChildProcessIsKilled) {
  const StopLater stop(std::chrono::milliseconds(200));
  const CancelScope scope([&] { return stop.requested(); });
  EXPECT_THROW(git::run_process({"sleep", "60"}, ".", "", std::chrono::seconds(120)), Cancelled);
}

TEST(Cancellation, AStoreQueryIsInterrupted) {
  testing::TempDir dir;
  auto store = storage::create_repository((dir.path() / "index.db").string());
  {
    const StopLater stop(std::chrono::milliseconds(200));
    const CancelScope scope([&] { return stop.requested(); });
    // Counts far beyond what finishes in a test's time.
    EXPECT_THROW(store->db().query("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
                                   "LIMIT 10000000000) SELECT count(*) FROM n")
                     .step(),
                 Cancelled);
  }
  // The connection serves the next query as usual.
  auto next = store->db().query("SELECT 41 + 1");
  ASSERT_TRUE(next.step());
  EXPECT_EQ(next.int64(0), 42);
}

}  // namespace
}  // namespace quarno
