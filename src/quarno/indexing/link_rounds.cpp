#include "quarno/indexing/link_rounds.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "quarno/common/thread_priority.h"
#include "quarno/common/logging.h"
#include "quarno/indexing/pipeline.h"

namespace quarno::indexing {

namespace {

// Files, and symbols of those files, resolved per round.
constexpr std::size_t kRoundFiles = 256;
constexpr std::size_t kRoundSymbols = 32768;

// Where each round begins, with the end of the last one.
std::vector<std::size_t> round_starts(const TreeView& view, const std::vector<std::int64_t>& files) {
  std::vector<std::size_t> starts{0};
  std::size_t symbols = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FileModel* file = view.file_of(files[i]);
    const std::size_t own = file == nullptr ? 0 : file->symbols.size();
    if (i > starts.back() && (i - starts.back() >= kRoundFiles || symbols + own > kRoundSymbols)) {
      starts.push_back(i);
      symbols = 0;
    }
    symbols += own;
  }
  if (!files.empty()) starts.push_back(files.size());
  return starts;
}

}  // namespace

void resolve_in_rounds(const TreeView& view, const std::vector<std::int64_t>& files, storage::Repository& repository,
                       std::size_t threads,
                       const std::function<void(std::size_t first, std::vector<FileLinks>& links)>& write) {
  // The view keeps no file's own references: each round's are read from
  // the store, on the writing connection, before the round is resolved.
  auto read_records = [&](std::size_t start, std::size_t end) {
    std::vector<std::string> records;
    records.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) {
      records.push_back(repository.get_file_references(files[i]).value_or(std::string()));
    }
    return records;
  };
  auto resolve = [&](std::size_t start, std::size_t end, const std::vector<std::string>& records,
                     std::vector<FileLinks>& links) {
    links.assign(end - start, FileLinks{});
    std::atomic<std::size_t> next{start};
    std::mutex failure_mutex;
    std::exception_ptr failure;
    auto work = [&] {
      try {
        for (std::size_t i = next++; i < end; i = next++) {
          links[i - start] = resolve_file_links(view, files[i], records[i - start]);
        }
      } catch (...) {
        std::lock_guard lock(failure_mutex);
        if (!failure) failure = std::current_exception();
        next = end;
      }
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads && t < end - start; ++t) {
      pool.emplace_back([&work] {
        run_as_worker_thread();
        work();
      });
    }
    work();
    for (auto& thread : pool) thread.join();
    if (failure) std::rethrow_exception(failure);
  };

  double tmp_read = 0, tmp_write = 0, tmp_wait = 0; double t00 = seconds_now();
  const std::vector<std::size_t> starts = round_starts(view, files);
  std::vector<FileLinks> current;
  std::vector<FileLinks> ahead;
  if (!files.empty()) resolve(0, starts[1], read_records(0, starts[1]), current);
  for (std::size_t round = 0; round + 1 < starts.size(); ++round) {
    std::exception_ptr ahead_failure;
    std::thread resolver;
    std::vector<std::string> ahead_records;
    if (round + 2 < starts.size()) {
      ahead_records = read_records(starts[round + 1], starts[round + 2]);
      resolver = std::thread([&] {
        run_as_worker_thread();
        try {
          resolve(starts[round + 1], starts[round + 2], ahead_records, ahead);
        } catch (...) {
          ahead_failure = std::current_exception();
        }
      });
    }
    tmp_read += 0;
    double w0 = seconds_now();
    try {
      write(starts[round], current);
    } catch (...) {
      if (resolver.joinable()) resolver.join();
      throw;
    }
    double w1 = seconds_now();
    if (resolver.joinable()) resolver.join();
    tmp_write += w1 - w0; tmp_wait += seconds_now() - w1;
    if (ahead_failure) std::rethrow_exception(ahead_failure);
    // The written round's links go now, not when the round after it is
    // resolved into their place.
    std::vector<FileLinks>().swap(current);
    std::swap(current, ahead);
  }
  get_logger("indexer")->info("TMP rounds {} write {:.3f} wait {:.3f} total {:.3f}", starts.size(), tmp_write, tmp_wait, seconds_now()-t00);
}

}  // namespace quarno::indexing
