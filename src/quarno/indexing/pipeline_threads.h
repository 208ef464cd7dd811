#pragma once
// The two kinds of thread of a bulk run: parser threads that read and parse
// files without touching the store, and the one thread that does every store
// write of the run. Both live for one run; their destructors end and join
// their threads.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <filesystem>
#include <algorithm>
#include <cstdint>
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

// Bytes that parses in flight may use together. A file takes a share in
// proportion to its size before it is parsed (all of it when it is larger),
// so the memory of the parser threads stays bounded whatever their number.
class ParseMemoryBudget {
 public:
  explicit ParseMemoryBudget(std::uint64_t total) : total_(std::max<std::uint64_t>(1, total)) {}
  // The share taken for a file of `file_bytes`; give it back with release().
  std::uint64_t acquire(std::uint64_t file_bytes);
  void release(std::uint64_t share);

 private:
  const std::uint64_t total_;
  std::uint64_t used_ = 0;
  std::mutex mutex_;
  std::condition_variable freed_;
};

// Parse memory per byte of source (syntax tree, symbols, references), and
// the budget: QUARNO_PARSE_MEMORY_BUDGET_MB, 256 MB by default.
inline constexpr std::uint64_t PARSE_BYTES_PER_SOURCE_BYTE = 24;
inline constexpr const char* PARSE_MEMORY_BUDGET_ENV = "QUARNO_PARSE_MEMORY_BUDGET_MB";
std::uint64_t parse_memory_budget();

// One parse job's outcome: a result, or what the job threw.
struct ParseCompletion {
  std::filesystem::path path;
  std::optional<ParsedFileResult> result;
  std::exception_ptr error;
};

// Parses every path on `workers` threads; completions are taken in the order
// they finish. At most `max_buffered` finished results wait at a time, so a
// slow writer holds memory flat. Jobs not yet started are dropped when the
// indexer is asked to stop (or the pool is destroyed early).
class ParserPool {
 public:
  ParserPool(const Indexer& indexer, const std::vector<std::filesystem::path>& paths,
             std::size_t workers, std::size_t max_buffered);
  ~ParserPool();
  ParserPool(const ParserPool&) = delete;
  ParserPool& operator=(const ParserPool&) = delete;

  // The next finished job, or nullopt when no job is left to finish.
  std::optional<ParseCompletion> next();
  // Drops the jobs that have not started and waits for the running ones.
  void shutdown();

 private:
  void work();

  const Indexer& indexer_;
  const std::vector<std::filesystem::path>& paths_;
  const std::size_t max_buffered_;
  ParseMemoryBudget budget_;
  std::mutex mutex_;
  std::condition_variable ready_;  // a completion arrived or a thread ended
  std::condition_variable room_;   // a completion was taken
  std::deque<ParseCompletion> done_;
  std::size_t next_job_ = 0;
  std::size_t running_threads_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quarno::indexing
