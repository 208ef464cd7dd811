// Indexer records, adaptive batch sizing and the error log.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "quarno/common/errors.h"
#include "quarno/indexing/batch_size.h"
#include "quarno/indexing/error_logger.h"
#include "quarno/indexing/index_stats.h"
#include "support/test_support.h"

using namespace quarno;
using namespace quarno::indexing;
using quarno::testing::TempDir;

namespace {

// Progress is the share of done over total files, truncated toward zero. Because 29 / 100 as a
// double is just under 0.29, the result is 28, not 29. A zero total gives 0. Anything at or past
// the total gives 100. Finalizing caps the value at 99 but leaves lower values as they are.
TEST(IndexStatsTest, ProgressTruncatesTheDoubleQuotientAndHolds99WhileFinalizing) {
  struct Case {
    std::int64_t done, total;
    bool finalizing;
    int expected;
  };
  // Each case is done, total, finalizing, expected. 199/200 truncates to 99. 12/10 is still capped
  // at 100, or at 99 while finalizing. 50/100 while finalizing stays 50.
  for (const auto& c : std::vector<Case>{{5, 0, false, 0}, {5, 0, true, 0}, {29, 100, false, 28},
                                         {57, 100, false, 56}, {199, 200, false, 99},
                                         {1, 1000, false, 0}, {7, 7, false, 100}, {7, 7, true, 99},
                                         {50, 100, true, 50}, {12, 10, false, 100},
                                         {12, 10, true, 99}}) {
    IndexStats s;
    s.files_processed = c.done;
    s.total_files = c.total;
    s.finalizing = c.finalizing;
    EXPECT_EQ(s.progress(), c.expected) << c.done << "/" << c.total;
  }
}

// record_completion takes a type, a duration in seconds, a file count and an error count. The rate
// is files over duration. Durations and rates are stored rounded to two places.
TEST(IndexStatsTest, RecordCompletionRoundsHalfToEvenAndResetKeepsTheLastRun) {
  IndexStats s;
  EXPECT_TRUE(s.get_last_index_info().is_null());
  s.record_completion("full", 1.5, 3, 1);
  // 3 files over 1.5 s is exactly 2.0 files/s.
  EXPECT_EQ(*s.last_index_files_per_second, 2.0);
  s.record_completion("full", 2.675, 5, 0);
  // 2.675 is stored as 2.67.
  EXPECT_EQ(*s.last_index_duration_seconds, 2.67);
  s.record_completion("delta", 0.001, 10, 0);
  // A duration as short as 0.001 s leaves the rate unset, even with 10 files.
  EXPECT_FALSE(s.last_index_files_per_second);
  s.record_completion("delta", 4.0, 1, 0);  // 0.25 files/s: tie to even
  EXPECT_EQ(*s.last_index_files_per_second, 0.2);
  s.record_completion("full", 3.0, 0, 2);
  // Zero files also leave the rate unset, whatever the duration.
  EXPECT_FALSE(s.last_index_files_per_second);

  s.files_processed = 4;
  s.errors = 2;
  s.finalizing = true;
  s.last_updated = "t";
  // reset zeroes the running counters and clears finalizing. It keeps last_updated and the record
  // of the last completed run.
  s.reset();
  EXPECT_EQ(s.files_processed + s.errors, 0);
  EXPECT_FALSE(s.finalizing);
  EXPECT_EQ(s.last_updated, "t");
  const Json info = s.get_last_index_info();
  std::vector<std::string> keys;
  for (auto it = info.begin(); it != info.end(); ++it) keys.push_back(it.key());
  // The last-run info keeps this key order, so serialised output is stable.
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "completed_at", "duration_seconds",
                                            "files_processed", "files_per_second", "errors"}));
  EXPECT_EQ(info["type"], "full");
  EXPECT_EQ(info["duration_seconds"], 3.0);
  EXPECT_TRUE(info["files_per_second"].is_null());
  EXPECT_EQ(info["errors"], 2);
  // completed_at is a local ISO timestamp with no zone. Microseconds appear only when non-zero.
  EXPECT_TRUE(std::regex_match(info["completed_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?)")));
}

// merge adds each InsertResult's counters into the batch. A result with an error enters
// files_failed and failed_files only when it also carries a file path.
TEST(IndexStatsTest, MergeAddsCountersAndCountsOnlyNamedFailures) {
  BatchInsertResult batch;
  InsertResult first;
  first.files_processed = 1;
  first.files_added = 1;
  first.symbols_added = 3;
  InsertResult second = first;
  second.files_added = 0;
  second.files_updated = 1;
  InsertResult unnamed_failure;
  unnamed_failure.files_processed = 1;
  unnamed_failure.error = "Integrity error: x";
  InsertResult failure = unnamed_failure;
  failure.file_path = "a.py";

  // The unnamed failure still counts toward files_processed (1+1+1+1 = 4) but not toward failures.
  for (const auto* r : {&first, &second, &unnamed_failure, &failure}) batch.merge(*r);
  EXPECT_EQ(batch.files_processed, 4);
  EXPECT_EQ(batch.files_added, 1);
  EXPECT_EQ(batch.files_updated, 1);
  // 3 + 3 + 0 + 0 symbols.
  EXPECT_EQ(batch.symbols_added, 6);
  EXPECT_EQ(batch.files_failed, 1);
  ASSERT_EQ(batch.failed_files.size(), 1u);
  EXPECT_EQ(batch.failed_files[0], (std::pair<std::string, std::string>{"a.py", "Integrity error: x"}));
}


// Sets or clears the three batch-size variables for one test.
class BatchEnv : public ::testing::Test {
 protected:
  // Clearing before and after each test stops values set in one test, or in the shell, from
  // leaking into another.
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    for (const char* v : {"QUARNO_BATCH_SIZE_MIN", "QUARNO_BATCH_SIZE_MAX", "QUARNO_BATCH_SIZE_INITIAL"}) {
      unsetenv(v);
    }
  }
  // The final 1 overwrites any existing value.
  static void set(const char* name, const char* value) { setenv(name, value, 1); }
};

TEST_F(BatchEnv, InitialSizeFollowsTheRepositorySizeUnlessTheVariableIsSet) {
  // With no variable set, the cases give the initial size by file count: 0 or less gives 10, 50
  // and 99 give 5, 100 to 999 give 10, 1000 and 5000 give 25, and 10000 or more gives 50.
  for (auto [count, expected] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {0, 10}, {-1, 10}, {50, 5}, {99, 5}, {100, 10}, {999, 10}, {1000, 25}, {5000, 25},
           {10000, 50}, {20000, 50}}) {
    EXPECT_EQ(AdaptiveBatchConfig::from_env(count).initial_batch_size, expected) << count;
  }
  set("QUARNO_BATCH_SIZE_INITIAL", "30");
  EXPECT_EQ(AdaptiveBatchConfig::from_env(50).initial_batch_size, 30);
  set("QUARNO_BATCH_SIZE_INITIAL", "lots");  // set but unusable: the size rule is skipped
  // An unparsable value gives 10 for 50 files, not the 5 that the count rule would give.
  EXPECT_EQ(AdaptiveBatchConfig::from_env(50).initial_batch_size, 10);
  set("QUARNO_BATCH_SIZE_INITIAL", "");  // empty counts as unset
  EXPECT_EQ(AdaptiveBatchConfig::from_env(50).initial_batch_size, 5);
  set("QUARNO_BATCH_SIZE_INITIAL", " 1_2 ");
  // Surrounding spaces are trimmed and a digit-separating underscore is accepted, so the value
  // reads as 12.
  EXPECT_EQ(AdaptiveBatchConfig::from_env(50).initial_batch_size, 12);
}

TEST_F(BatchEnv, LimitsAreAtLeastOneAndTheMinimumNeverExceedsTheMaximum) {
  set("QUARNO_BATCH_SIZE_MIN", "50");
  set("QUARNO_BATCH_SIZE_MAX", "20");
  // A minimum above the maximum is lowered to it (50 becomes 20), and the initial size is clamped
  // into the same range.
  auto c = AdaptiveBatchConfig::from_env();
  EXPECT_EQ(c.min_batch_size, 20);
  EXPECT_EQ(c.max_batch_size, 20);
  EXPECT_EQ(c.initial_batch_size, 20);
  clear();
  set("QUARNO_BATCH_SIZE_MAX", "3");
  // An empty repository would start at 10, but the maximum of 3 clamps it.
  EXPECT_EQ(AdaptiveBatchConfig::from_env(0).initial_batch_size, 3);
  clear();
  for (const char* low : {"0", "-5"}) {
    set("QUARNO_BATCH_SIZE_MIN", low);
    // Zero and negative minimums are raised to 1.
    EXPECT_EQ(AdaptiveBatchConfig::from_env().min_batch_size, 1);
  }
  set("QUARNO_BATCH_SIZE_MIN", "8.0");
  // A non-integer like 8.0 is not accepted, and the minimum ends at 1.
  EXPECT_EQ(AdaptiveBatchConfig::from_env().min_batch_size, 1);
}

TEST(BatchSizeControllerTest, GrowthShrinkAndErrorSequencesTruncate) {
  // Each adjustment step records three batches of throughput*2 files in 2.0 s, so every sample
  // equals the given throughput. A size is read after each third batch.
  auto sizes_after = [](std::int64_t start, double throughput, int adjustments) {
    AdaptiveBatchConfig config;
    config.initial_batch_size = start;
    BatchSizeController c(config);
    std::vector<std::int64_t> sizes;
    for (int i = 0; i < adjustments * 3; ++i) {
      c.record_batch(static_cast<std::int64_t>(throughput * 2), 2.0);
      if (i % 3 == 2) sizes.push_back(c.current_batch_size);
    }
    return sizes;
  };
  // Above the upper target, each step multiplies the size by 1.5 and truncates: 10, 15, 22, 33,
  // 49, 73. The next step, 109.5, is capped at the maximum of 100.
  EXPECT_EQ(sizes_after(10, 60, 6), (std::vector<std::int64_t>{15, 22, 33, 49, 73, 100}));
  // Below the lower target, each step multiplies by 0.7 and truncates: 7, 4.9→4, 2.8→2, 1.4→1.
  EXPECT_EQ(sizes_after(10, 2, 4), (std::vector<std::int64_t>{7, 4, 2, 1}));
  // Growth from 1 gives 1.5, which truncates back to 1.
  EXPECT_EQ(sizes_after(1, 60, 1), (std::vector<std::int64_t>{1}));
  // Exactly on a target changes nothing.
  EXPECT_EQ(sizes_after(10, 50, 2), (std::vector<std::int64_t>{10, 10}));
  // The targets are strict bounds: 50 and 10 files/s neither grow nor shrink the size.
  EXPECT_EQ(sizes_after(10, 10, 2), (std::vector<std::int64_t>{10, 10}));

  BatchSizeController c{AdaptiveBatchConfig{}};
  c.record_batch(120, 2.0);
  c.record_batch(120, 2.0);
  // Two samples at 60 files/s are not yet enough to adjust the default starting size of 10.
  EXPECT_EQ(c.current_batch_size, 10);
  EXPECT_EQ(c.samples().size(), 2u);
  c.record_batch(0, 1.0, true);
  c.record_batch(5, 0.0, true);
  // Error batches with zero files or zero duration are ignored entirely: no size change, and they
  // do not mark the last batch as erroneous.
  EXPECT_EQ(c.current_batch_size, 10);
  EXPECT_FALSE(c.last_batch_had_errors());
  // Each usable error batch halves the size with truncation, floors it at 1, and discards the
  // sample history: 10→5→2→1→1.
  for (std::int64_t expected : {5, 2, 1, 1}) {
    c.record_batch(10, 1.0, true);
    EXPECT_EQ(c.current_batch_size, expected);
    EXPECT_TRUE(c.samples().empty());
  }
}

TEST(BatchSizeControllerTest, SamplesBetweenTheTargetsKeepOnlyTheLastTen) {
  AdaptiveBatchConfig unclamped;
  unclamped.initial_batch_size = 500;
  // The constructor takes the initial size as given, without clamping it to the maximum.
  EXPECT_EQ(BatchSizeController(unclamped).current_batch_size, 500);

  BatchSizeController c{AdaptiveBatchConfig{}};
  // 20 to 22 files/s lies between the targets, so the size holds and all 20 samples are kept.
  for (int i = 1; i <= 20; ++i) c.record_batch(20 + i % 3, 1.0);
  EXPECT_EQ(c.samples().size(), 20u);
  c.record_batch(30, 1.0);
  // The 21st sample trims the history to its last ten entries, the newest included.
  ASSERT_EQ(c.samples().size(), 10u);
  EXPECT_EQ(c.samples().back(), 30.0);
  EXPECT_EQ(c.current_batch_size, 10);
}

TEST(ErrorLoggerTest, LinesAreExactAsciiJsonAndAppended) {
  TempDir dir;
  const auto log_path = dir.path() / "memory" / "codebase-index" / "errors.jsonl";
  // Construction creates the missing parent directories but not the log file itself.
  ErrorLogger logger(log_path);
  EXPECT_TRUE(std::filesystem::is_directory(log_path.parent_path()));
  EXPECT_FALSE(std::filesystem::exists(log_path));

  // The message mixes UTF-8 text, quotes, a newline, a backslash and a slash, to test escaping.
  logger.log_error("src/a.py", "read_error", "caf\xC3\xA9 \xF0\x9F\x98\x80 \"q\"\n\\ /");
  // Non-empty details are written under a trailing details key.
  logger.log_error("b.py", "parse_warning", "x", Json{{"language", "python"}});
  // An empty details object is left out of the line.
  logger.log_error("c.py", "parse_error", "y", Json::object());
  // Null values inside details are kept as null.
  logger.log_error("d.py", "parse_error", "z", Json{{"language", nullptr}});

  const std::string text = quarno::testing::read_text(log_path);
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(text.back(), '\n');
  for (unsigned char ch : text) EXPECT_LT(ch, 128);
  // Each line starts with a timestamp key, using ": " and ", " separators, then file, type and
  // message in that order.
  const std::string ts = R"RE(\{"timestamp": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?", )RE";
  auto expect_line = [&](const std::string& line, const std::string& rest) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, std::regex("^" + ts))) << line;
    // Everything after the timestamp prefix must match exactly.
    EXPECT_EQ(line.substr(static_cast<std::size_t>(m.length(0))), rest);
  };
  expect_line(lines[0],
              R"("file": "src/a.py", "type": "read_error", "message": "caf\u00e9 \ud83d\ude00 \"q\"\n\\ /"})");
  expect_line(lines[1],
              R"("file": "b.py", "type": "parse_warning", "message": "x", "details": {"language": "python"}})");
  expect_line(lines[2], R"("file": "c.py", "type": "parse_error", "message": "y"})");
  expect_line(lines[3],
              R"("file": "d.py", "type": "parse_error", "message": "z", "details": {"language": null}})");

  // A second logger on the same path appends. The earlier text must survive intact.
  ErrorLogger again(log_path);
  again.log_error("e.py", "index_error", "later");
  EXPECT_NE(quarno::testing::read_text(log_path).find(text), std::string::npos);
}

TEST(ErrorLoggerTest, TwoThreadsNeverSplitALine) {
  TempDir dir;
  ErrorLogger logger(dir.path() / "errors.jsonl");
  // The long messages make split or interleaved writes likely to show up if appends were not
  // atomic per line.
  const std::string long_message(5000, 'm');
  auto work = [&](const char* file) {
    for (int i = 0; i < 200; ++i) logger.log_error(file, "parse_warning", long_message);
  };
  std::thread a(work, "a.py"), b(work, "b.py");
  a.join();
  b.join();
  std::ifstream in(dir.path() / "errors.jsonl");
  int count = 0;
  for (std::string line; std::getline(in, line); ++count) {
    // Each line must be one whole JSON object ending in its own message. There must be 400 lines
    // in all.
    ASSERT_EQ(line.front(), '{');
    ASSERT_EQ(line.back(), '}');
    ASSERT_NE(line.find(long_message + "\"}"), std::string::npos);
  }
  EXPECT_EQ(count, 400);
}

TEST(ErrorLoggerTest, AVanishedDirectoryIsSwallowedAndACrossingFileFailsConstruction) {
  TempDir dir;
  ErrorLogger logger(dir.path() / "logs" / "errors.jsonl");
  // The directory is removed after construction.
  std::filesystem::remove_all(dir.path() / "logs");
  // Logging then fails silently and does not recreate the directory.
  EXPECT_NO_THROW(logger.log_error("a.py", "read_error", "gone"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "logs"));

  dir.write("plain", "x");
  // A path whose parent runs through a regular file cannot be created, so construction throws
  // OSError.
  EXPECT_THROW(ErrorLogger(dir.path() / "plain" / "sub" / "errors.jsonl"), OSError);
}

}  // namespace
