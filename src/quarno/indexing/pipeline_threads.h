#pragma once
// The two kinds of thread of a bulk run: parser threads that read and parse
// files without touching the store, and the one thread that does every store
// write of the run. Both live for one run; their destructors end and join
// their threads.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "quarno/indexing/index_stats.h"

namespace quarno::storage {
class Database;
}

namespace quarno::indexing {

class Indexer;

// Runs jobs one at a time on its own thread; the caller waits for each.
class WriterThread {
 public:
  WriterThread(storage::Database& db, std::string name);
  ~WriterThread();
  WriterThread(const WriterThread&) = delete;
  WriterThread& operator=(const WriterThread&) = delete;

  // Runs f on the writer thread and returns its result, or rethrows what it threw.
  template <class F>
  std::invoke_result_t<F> run(F&& f) {
    return submit(std::forward<F>(f)).get();
  }
  // Queues f behind the jobs already given; its result (or what it threw)
  // comes through the future.
  template <class F>
  std::future<std::invoke_result_t<F>> submit(F&& f) {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
    auto future = task->get_future();
    post([task] { (*task)(); });
    return future;
  }

 private:
  void post(std::function<void()> job);
  void loop();

  storage::Database& db_;
  std::string name_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

// Parse memory per byte of source. A parse peaks while its syntax tree is
// held and symbols and references are taken from it; once the tree is gone
// only the result stays, until the writer has stored its rows. Measured by
// bench/parse_memory (dense generated Python: tree 43, peak 57, result 10;
// the Python standard library: peak 23 on average, 71 at worst).
inline constexpr std::uint64_t PARSE_PEAK_BYTES_PER_SOURCE_BYTE = 64;
inline constexpr std::uint64_t RESULT_BYTES_PER_SOURCE_BYTE = 12;
// The memory that parses in flight and their results not yet written may
// hold together: QUARNO_PARSE_MEMORY_BUDGET_MB, 256 MB by default, and at
// most a quarter of the address space left under a limit (ulimit -v).
inline constexpr const char* PARSE_MEMORY_BUDGET_ENV = "QUARNO_PARSE_MEMORY_BUDGET_MB";
std::uint64_t parse_memory_budget();

// Of `wanted` threads for a run's parsing (and linking), as many as the
// address space left under a limit holds beside the parse memory budget and
// the run's other work, at least one; all of them without a limit. Throws
// OutOfAddressSpace (common/address_space.h) when not even one fits.
std::size_t parser_threads_within_limit(std::size_t wanted);

// What a result keeps of the memory budget until the caller gives it back
// with ParserPool::release(), once the result's rows are written or the
// result is dropped: its share, and whether it is large enough that the
// memory it frees should go back to the system at once.
struct HeldMemory {
  std::uint64_t share = 0;
  bool large = false;
  HeldMemory& operator+=(const HeldMemory& other) {
    share += other.share;
    large = large || other.large;
    return *this;
  }
};

// One parse job's outcome: a result, or what the job threw, with the memory
// its result holds. A completion with `make_room` set carries no job: parses
// are waiting for memory that only unwritten results hold, so the caller
// should write (or drop) what it keeps before it asks for the next one.
struct ParseCompletion {
  std::filesystem::path path;
  std::optional<ParsedFileResult> result;
  std::exception_ptr error;
  HeldMemory held;
  bool make_room = false;
};

// Parses every path on `workers` threads; completions are taken in the order
// they finish. A file is admitted to parsing only when its expected peak fits
// in the memory budget beside the parses in flight and the results not yet
// given back; a file larger than the whole budget is parsed alone. At most
// `max_buffered` finished results wait at a time. Jobs not yet started are
// dropped when the indexer is asked to stop (or the pool is destroyed early).
class ParserPool {
 public:
  ParserPool(const Indexer& indexer, const std::vector<std::filesystem::path>& paths,
             std::size_t workers, std::size_t max_buffered);
  ~ParserPool();
  ParserPool(const ParserPool&) = delete;
  ParserPool& operator=(const ParserPool&) = delete;

  // The next finished job, a request to make room, or nullopt when no job is
  // left to finish.
  std::optional<ParseCompletion> next();
  // Gives back what a completion's result held (any thread).
  void release(const HeldMemory& held);
  // Drops the jobs that have not started and waits for the running ones.
  void shutdown();

 private:
  void work();
  // Waits until a parse of `charge` bytes fits; false when the pool stops.
  bool admit(std::uint64_t charge);
  // Parses are waiting while nothing parses and only handed-out results
  // hold the budget (mutex_ held).
  bool starved() const;

  const Indexer& indexer_;
  const std::vector<std::filesystem::path>& paths_;
  const std::size_t max_buffered_;
  const std::uint64_t budget_;
  std::mutex mutex_;
  std::condition_variable ready_;  // a completion arrived, a thread ended, or parses starve
  std::condition_variable room_;   // a completion was taken or memory was given back
  std::deque<ParseCompletion> done_;
  std::size_t next_job_ = 0;
  std::size_t running_threads_ = 0;
  std::uint64_t charged_ = 0;  // parses in flight and results not given back
  std::size_t parsing_ = 0;
  std::size_t waiting_ = 0;  // parses waiting for memory
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quarno::indexing
