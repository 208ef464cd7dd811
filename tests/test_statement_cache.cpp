// Reused compiled statements: the same SQL text may be run again, nested inside
// itself, and outlive its connection, with the answers of a fresh statement.

#include <gtest/gtest.h>

#include <vector>

#include "quarno/common/errors.h"
#include "quarno/storage/database.h"
#include "support/test_support.h"

using quarno::storage::Database;
using quarno::testing::TempDir;

namespace {

constexpr const char* kSelect = "SELECT v FROM t WHERE v >= ? ORDER BY v";

class StatementCacheTest : public ::testing::Test {
 protected:
  TempDir dir;
  Database db{(dir.path() / "cache.db").string()};

  void SetUp() override {
    db.execute_script("CREATE TABLE t(v INTEGER)");
    for (int v = 1; v <= 3; ++v) db.execute("INSERT INTO t(v) VALUES (?)", v);
  }

  std::vector<std::int64_t> values_from(std::int64_t low) {
    std::vector<std::int64_t> out;
    auto st = db.query(kSelect, low);
    while (st.step()) out.push_back(st.int64(0));
    return out;
  }
};

TEST_F(StatementCacheTest, RerunStartsFromFreshBindings) {
  EXPECT_EQ(values_from(2), (std::vector<std::int64_t>{2, 3}));
  // A statement left mid-way must not leak its position or bindings.
  {
    auto st = db.query(kSelect, 3);
    ASSERT_TRUE(st.step());
  }
  EXPECT_EQ(values_from(1), (std::vector<std::int64_t>{1, 2, 3}));
  auto unbound = db.prepare(kSelect);
  EXPECT_FALSE(unbound.step());  // NULL bound: no row
}

TEST_F(StatementCacheTest, NestedUseOfTheSameTextRunsIndependently) {
  std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
  auto outer = db.query(kSelect, 2);
  while (outer.step()) {
    auto inner = db.query(kSelect, outer.int64(0));
    while (inner.step()) pairs.emplace_back(outer.int64(0), inner.int64(0));
  }
  EXPECT_EQ(pairs, (std::vector<std::pair<std::int64_t, std::int64_t>>{{2, 2}, {2, 3}, {3, 3}}));
}

TEST_F(StatementCacheTest, StatementOutlivesItsConnection) {
  auto st = db.query(kSelect, 1);
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.int64(0), 1);
  db.release_thread_connection();
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.int64(0), 2);
  // A new connection compiles the text again.
  EXPECT_EQ(values_from(3), (std::vector<std::int64_t>{3}));
}

TEST_F(StatementCacheTest, ErrorsStillSurfaceOnReuse) {
  db.execute_script("CREATE TABLE u(v INTEGER UNIQUE)");
  db.execute("INSERT INTO u(v) VALUES (?)", 1);
  EXPECT_THROW(db.execute("INSERT INTO u(v) VALUES (?)", 1), quarno::IntegrityError);
  EXPECT_EQ(db.execute("INSERT INTO u(v) VALUES (?)", 2), 1);
  EXPECT_THROW(db.prepare("SELECT nope FROM t"), quarno::OperationalError);
}

}  // namespace
