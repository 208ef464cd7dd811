/*
 * These tests cover a set of small shared parts: parsing integers from environment values, SHA-256
 * digests, ISO date-time text, OSError's message, named loggers writing to stderr, parallel_for,
 * and a cache bounded by entry count. One test ties the allocator's handling of freed memory to
 * the lifetime of IndexingHeap values. It checks that freed memory stays resident while one exists
 * and goes back once none does.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "quarno/common/address_space.h"
#include "quarno/common/allocator.h"
#include "quarno/common/bounded_cache.h"
#include "quarno/common/datetime.h"
#include "quarno/common/env.h"
#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/common/parallel.h"
#include "quarno/common/sha256.h"

using quarno::DateTime;

namespace {

TEST(EnvInt, ParsesSignedDecimalsWithUnderscoresBetweenDigits) {
  // Surrounding whitespace is trimmed. A sign must come right before the digits, and underscores
  // are allowed only singly between two digits. One past INT64_MAX gives nullopt rather than
  // wrapping.
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"12", 12},
      {"  12 \n", 12},
      {"+1_000", 1000},
      {"-5", -5},
      {"-0", 0},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},  // beyond any usable value
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"1__0", std::nullopt},
      {"_1", std::nullopt},
      {"1_", std::nullopt},
      {"1 2", std::nullopt},
      {"0x10", std::nullopt},
      {"1.5", std::nullopt},
      {"12abc", std::nullopt},
      {"- 1", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(quarno::parse_int(text), expected) << "'" << text << "'";
  }
}

TEST(EnvInt, ReadsTheEnvironment) {
  ::setenv("QUARNO_TEST_ENV_INT", " 42 ", 1);
  EXPECT_EQ(quarno::env_int("QUARNO_TEST_ENV_INT"), 42);
  ::setenv("QUARNO_TEST_ENV_INT", "", 1);
  // A variable that is set but empty reads the same as one that is unset.
  EXPECT_EQ(quarno::env_int("QUARNO_TEST_ENV_INT"), std::nullopt);
  ::unsetenv("QUARNO_TEST_ENV_INT");
  EXPECT_EQ(quarno::env_int("QUARNO_TEST_ENV_INT"), std::nullopt);
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(quarno::sha256_hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(quarno::sha256_hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The input starts with a NUL byte, so the whole std::string is meant to be hashed rather than a
  // C string. Only the length of 64 hex digits is checked.
  EXPECT_EQ(quarno::sha256_hex(std::string("\0\xff", 2)).size(), 64u);
}

struct ParseCase {
  const char* text;
  DateTime expected;
};

// The offset is left unset for a time with no zone, and 0 stands for Z or +00:00.
DateTime dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int us = 0,
            std::optional<int> offset = std::nullopt) {
  DateTime v;
  v.year = y; v.month = mo; v.day = d; v.hour = h; v.minute = mi; v.second = s;
  v.microsecond = us;
  v.utc_offset_minutes = offset;
  return v;
}

TEST(DateTimeParse, AcceptsTheIsoForms) {
  // A fraction is filled on the right to microseconds: ".5" gives 500000 and ".000123" gives 123.
  // An offset of "+05:30" gives 330 minutes, and "-08:00" gives -480.
  const ParseCase cases[] = {
      {"2024-03-05", dt(2024, 3, 5)},
      {"2024-03-05T14:07", dt(2024, 3, 5, 14, 7)},
      {"2024-03-05 14:07:09", dt(2024, 3, 5, 14, 7, 9)},
      {"2024-03-05T14:07:09.5", dt(2024, 3, 5, 14, 7, 9, 500000)},
      {"2024-03-05T14:07:09.000123", dt(2024, 3, 5, 14, 7, 9, 123)},
      {"2024-03-05T14:07:09Z", dt(2024, 3, 5, 14, 7, 9, 0, 0)},
      {"2024-03-05T14:07+05:30", dt(2024, 3, 5, 14, 7, 0, 0, 330)},
      {"2024-03-05T14:07:09.25-08:00", dt(2024, 3, 5, 14, 7, 9, 250000, -480)},
      {"2024-02-29T23:59:59", dt(2024, 2, 29, 23, 59, 59)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateTime::parse(c.text), c.expected) << c.text;
  }
}

TEST(DateTimeParse, RefusesOtherTexts) {
  // Refused texts include single-digit fields, a T with no time, an hour with no minutes, a day
  // not in its month (2023 has no 29 February), hour 24, and an empty or seven-digit fraction.
  // Also refused are an offset without a colon, a trailing space, and a zone after a date alone.
  const char* bad[] = {"",           "yesterday",           "2024-3-5",
                       "2024-03-05T", "2024-03-05T14",       "2024-03-05X14:07",
                       "2023-02-29", "2024-13-01",          "2024-03-05T24:00",
                       "2024-03-05T14:07:09.",  "2024-03-05T14:07:09.1234567",
                       "2024-03-05T14:07+0530", "2024-03-05T14:07:09 ", "2024-03-05Z"};
  for (const char* text : bad) {
    try {
      DateTime::parse(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const quarno::ValueError& e) {
      // Every refusal raises ValueError with this one message, quoting the text as it was given.
      EXPECT_EQ(std::string(e.what()), std::string("Invalid isoformat string: '") + text + "'");
    }
  }
}

TEST(DateTimeFormat, WritesIsoTextAndRoundTrips) {
  const std::pair<DateTime, const char*> cases[] = {
      {dt(2024, 3, 5), "2024-03-05T00:00:00"},
      {dt(2024, 3, 5, 14, 7, 9, 123), "2024-03-05T14:07:09.000123"},
      {dt(999, 1, 2, 3, 4, 5, 0, 0), "0999-01-02T03:04:05+00:00"},
      {dt(2024, 3, 5, 14, 7, 9, 500000, -330), "2024-03-05T14:07:09.500000-05:30"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(value.isoformat(), text);
    EXPECT_EQ(DateTime::parse(text), value);
  }
  // Local time carries no offset and still round-trips through its own text.
  const DateTime now = DateTime::now_local();
  EXPECT_FALSE(now.utc_offset_minutes.has_value());
  EXPECT_EQ(DateTime::parse(now.isoformat()), now);
}

TEST(Errors, OsErrorCarriesErrnoText) {
  const quarno::OSError e(ENOENT, "/missing/file");
  EXPECT_EQ(e.error_number(), ENOENT);
  // The message is built as "[Errno n] " followed by the system's text for the number, a colon,
  // and the name.
  EXPECT_EQ(std::string(e.what()), "[Errno 2] No such file or directory: /missing/file");
}

TEST(Logging, NamedLoggersAreSharedAndFollowTheLevel) {
  auto a = quarno::get_logger("test.module");
  auto b = quarno::get_logger("test.module");
  // Asking twice for one name gives the same logger object.
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(a->name(), "test.module");
  quarno::set_log_level(spdlog::level::warn);
  EXPECT_EQ(a->level(), spdlog::level::warn);
  // set_log_level reaches loggers already made and those made afterwards.
  EXPECT_EQ(quarno::get_logger("test.other")->level(), spdlog::level::warn);
  quarno::set_log_level(spdlog::level::info);
  EXPECT_EQ(a->level(), spdlog::level::info);
}

TEST(Logging, NothingReachesStdout) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  quarno::get_logger("test.stdout")->info("module line");
  spdlog::info("default logger line");
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Nothing may reach stdout. A named logger's line carries its name in brackets, and the default
  // logger's line goes to stderr too.
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("[test.stdout] module line"), std::string::npos);
  EXPECT_NE(err.find("default logger line"), std::string::npos);
}

TEST(ParallelFor, RunsEveryIndexOnceAndPassesTheFirstFailureOn) {
  // One thread, several threads and a count of 0 are each tried, and every one of the 1000 indexes
  // must run exactly once under each.
  for (const std::size_t threads : {1, 3, 0}) {
    std::vector<std::atomic<int>> runs(1000);
    quarno::parallel_for(runs.size(), [&](std::size_t i) { ++runs[i]; }, threads);
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1) << threads << " threads";
  }
  // One index throws, and the exception reaches the caller with its type intact.
  EXPECT_THROW(quarno::parallel_for(
                   100, [](std::size_t i) { if (i == 42) throw std::runtime_error("42"); }, 4),
               std::runtime_error);
}

// On a thread of its own (a heap arena of its own): 40 MB in blocks too
// small to be mapped apart, each touched, then freed last first, so they
// join the top of that thread's heap.
void fill_and_free_a_thread_heap() {
  std::thread([] {
    // There are 40 blocks of 1 MiB, 40 MiB in all. Writing one byte in every 4096 touches each
    // page, so all of it counts as resident.
    constexpr std::size_t kBlock = 1 << 20;
    std::vector<char*> blocks;
    for (int i = 0; i < 40; ++i) {
      blocks.push_back(static_cast<char*>(std::malloc(kBlock)));
      for (std::size_t at = 0; at < kBlock; at += 4096) static_cast<volatile char*>(blocks.back())[at] = 1;
    }
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) std::free(*block);
  }).join();
}

// A server's threads keep what they free for an indexing run to reuse while
// one lives, and hand it back once none does.
TEST(Allocator, AThreadHeapsFreedTopGoesBackOutsideIndexing) {
  if (quarno::address_space_limit()) GTEST_SKIP() << "under an address space limit the heap hands back as it frees";
  quarno::keep_freed_memory();
  // The policy is set before measuring: freed memory is kept, but only while an IndexingHeap
  // exists.
  quarno::keep_freed_memory_only_while_indexing();
  const std::uint64_t before = quarno::resident_anonymous_bytes().value();
  {
    const quarno::IndexingHeap run;
    // Runs overlap: their settings stay until the last of them goes.
    { const quarno::IndexingHeap ended; }
    fill_and_free_a_thread_heap();
    // With 40 MiB freed while a run still lives, more than 24 MiB of it must stay resident.
    EXPECT_GT(quarno::resident_anonymous_bytes().value(), before + (24u << 20));
  }
  // The next thread takes the heap the last one left, and its top goes back.
  fill_and_free_a_thread_heap();
  // Once no run lives, the same fill and free must leave less than 16 MiB above the start, showing
  // that the freed top went back.
  EXPECT_LT(quarno::resident_anonymous_bytes().value(), before + (16u << 20));
}

TEST(BoundedCache, TheOldestEntryMakesRoom) {
  quarno::BoundedCache<std::string> cache(2);
  cache.put("a", "1");
  cache.put("b", "2");
  cache.put("a", "3");  // replacing keeps its place in line
  cache.put("c", "4");
  // Since replacing "a" kept its place, "a" was still the oldest entry, and putting "c" dropped
  // it.
  EXPECT_FALSE(cache.get("a"));
  EXPECT_EQ(cache.get("b"), "2");
  EXPECT_EQ(cache.get("c"), "4");
}

}  // namespace
