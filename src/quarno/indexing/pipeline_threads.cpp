#include "quarno/indexing/pipeline_threads.h"

#include <pthread.h>

#include "quarno/common/env.h"
#include "quarno/storage/database.h"
#include "quarno/indexing/indexer.h"

namespace quarno::indexing {

namespace {

void name_this_thread(const std::string& name) {
  // The kernel keeps at most 15 characters of a thread name.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace

std::uint64_t parse_memory_budget() {
  const auto mb = env_int(PARSE_MEMORY_BUDGET_ENV);
  return (mb && *mb > 0 ? static_cast<std::uint64_t>(*mb) : 256) << 20;
}

std::uint64_t ParseMemoryBudget::acquire(std::uint64_t file_bytes) {
  const std::uint64_t share = std::min(total_, file_bytes * PARSE_BYTES_PER_SOURCE_BYTE);
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return used_ + share <= total_; });
  used_ += share;
  return share;
}

void ParseMemoryBudget::release(std::uint64_t share) {
  {
    std::lock_guard lock(mutex_);
    used_ -= share;
  }
  freed_.notify_all();
}

WriterThread::WriterThread(storage::Database& db, std::string name)
    : db_(db), name_(std::move(name)), thread_([this] { loop(); }) {}

WriterThread::~WriterThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void WriterThread::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_all();
}

void WriterThread::loop() {
  name_this_thread(name_);
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) break;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
  db_.release_thread_connection();
}

ParserPool::ParserPool(const Indexer& indexer, const std::vector<std::filesystem::path>& paths,
                       std::size_t workers, std::size_t max_buffered)
    : indexer_(indexer),
      paths_(paths),
      max_buffered_(std::max<std::size_t>(1, max_buffered)),
      budget_(parse_memory_budget()) {
  workers = std::max<std::size_t>(1, std::min(workers, paths.size()));
  running_threads_ = workers;
  threads_.reserve(workers);
  try {
    for (std::size_t i = 0; i < workers; ++i) {
      threads_.emplace_back([this, i] {
        name_this_thread("parser_" + std::to_string(i));
        work();
      });
    }
  } catch (...) {
    {
      std::lock_guard lock(mutex_);
      running_threads_ -= workers - threads_.size();
    }
    shutdown();
    throw;
  }
}

ParserPool::~ParserPool() { shutdown(); }

void ParserPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  room_.notify_all();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void ParserPool::work() {
  for (;;) {
    std::size_t job = 0;
    {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [this] { return stopping_ || done_.size() < max_buffered_; });
      if (stopping_ || next_job_ >= paths_.size() || indexer_.cancel_requested()) break;
      job = next_job_++;
    }
    ParseCompletion completion;
    completion.path = paths_[job];
    std::error_code size_error;
    const auto size = std::filesystem::file_size(paths_[job], size_error);
    const std::uint64_t share = budget_.acquire(size_error ? 0 : size);
    try {
      completion.result = indexer_.parse_file_only(paths_[job]);
      // The writer never needs the text itself; dropping it keeps memory flat.
      std::string().swap(completion.result->content);
    } catch (...) {
      completion.error = std::current_exception();
    }
    budget_.release(share);
    {
      std::lock_guard lock(mutex_);
      done_.push_back(std::move(completion));
    }
    ready_.notify_one();
  }
  {
    std::lock_guard lock(mutex_);
    --running_threads_;
  }
  ready_.notify_all();
}

std::optional<ParseCompletion> ParserPool::next() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return !done_.empty() || running_threads_ == 0; });
  if (done_.empty()) return std::nullopt;
  ParseCompletion completion = std::move(done_.front());
  done_.pop_front();
  lock.unlock();
  room_.notify_one();
  return completion;
}

}  // namespace quarno::indexing
