#include "quarno/indexing/pipeline_threads.h"

#include <pthread.h>

#include <algorithm>

#include "quarno/common/address_space.h"
#include "quarno/common/allocator.h"
#include "quarno/common/env.h"
#include "quarno/common/thread_priority.h"
#include "quarno/storage/database.h"
#include "quarno/indexing/indexer.h"

namespace quarno::indexing {

namespace {

// Parser threads allocate from heaps of their own, which keep what a parse
// freed for the next one on that thread: reused at no cost for ordinary
// files, but every thread's heap would keep the peak of the largest file it
// ever parsed. The tree and the result of a file whose parse is expected to
// take this much go back to the system as soon as they are freed.
constexpr std::uint64_t kReturnFreedAtBytes = 64u << 20;

// Under an address space limit: what a run needs beside its parses (the
// writer's pages, the links' tables), and what each parser thread takes
// beyond its stack (its parsers, and what its heap keeps between files).
constexpr std::uint64_t kRunSpace = 64ULL << 20;
constexpr std::uint64_t kParserThreadHeap = 32ULL << 20;

// The stack a new thread maps.
std::uint64_t thread_stack_size() {
  pthread_attr_t attributes;
  std::size_t size = 8u << 20;
  if (pthread_getattr_default_np(&attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
  }
  return size;
}

void name_this_thread(const std::string& name) {
  // The kernel keeps at most 15 characters of a thread name.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace

std::uint64_t parse_memory_budget() {
  const auto mb = env_int(PARSE_MEMORY_BUDGET_ENV);
  const std::uint64_t budget = (mb && *mb > 0 ? static_cast<std::uint64_t>(*mb) : 256) << 20;
  const auto left = address_space_left();
  return left ? std::min(budget, *left / 4) : budget;
}

std::size_t parser_threads_within_limit(std::size_t wanted) {
  const auto left = address_space_left();
  if (!left) return wanted;
  const std::uint64_t per_thread = thread_stack_size() + kParserThreadHeap;
  if (*left < kRunSpace + per_thread) {
    throw OutOfAddressSpace("not enough memory to index: " + std::to_string(*left >> 20) +
                            " MB of address space are left, and a run needs at least " +
                            std::to_string((kRunSpace + per_thread) >> 20) + " MB" + address_space_note());
  }
  const std::uint64_t budget = parse_memory_budget();
  const std::uint64_t room = *left - kRunSpace > budget ? *left - kRunSpace - budget : 0;
  return std::clamp<std::size_t>(static_cast<std::size_t>(room / per_thread), 1, std::max<std::size_t>(1, wanted));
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
      budget_(std::max<std::uint64_t>(1, parse_memory_budget())) {
  workers = std::max<std::size_t>(1, std::min(workers, paths.size()));
  running_threads_ = workers;
  threads_.reserve(workers);
  try {
    for (std::size_t i = 0; i < workers; ++i) {
      threads_.emplace_back([this, i] {
        name_this_thread("parser_" + std::to_string(i));
        run_as_worker_thread();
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


bool ParserPool::starved() const { return waiting_ > 0 && parsing_ == 0 && charged_ > 0; }

bool ParserPool::admit(std::uint64_t charge) {
  std::unique_lock lock(mutex_);
  ++waiting_;
  if (starved()) ready_.notify_all();
  room_.wait(lock, [&] { return stopping_ || charged_ + charge <= budget_; });
  --waiting_;
  if (stopping_) return false;
  charged_ += charge;
  ++parsing_;
  return true;
}

void ParserPool::release(const HeldMemory& held) {
  if (held.share > 0) {
    {
      std::lock_guard lock(mutex_);
      charged_ -= held.share;
    }
    room_.notify_all();
  }
  if (held.large) release_freed_memory();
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
    std::uint64_t size = std::filesystem::file_size(paths_[job], size_error);
    if (size_error) size = 0;  // the read reports what is wrong with it
    const std::uint64_t peak = size * PARSE_PEAK_BYTES_PER_SOURCE_BYTE;
    // A file whose parse alone would pass the budget takes all of it.
    const std::uint64_t charge = std::min(budget_, peak);
    if (!admit(charge)) break;
    try {
      completion.result = indexer_.parse_file_only(paths_[job]);
      // The writer never needs the text itself; dropping it keeps memory flat.
      std::string().swap(completion.result->content);
      if (completion.result->success) {
        completion.held = {std::min(charge, size * RESULT_BYTES_PER_SOURCE_BYTE),
                           peak >= kReturnFreedAtBytes};
      }
    } catch (...) {
      completion.error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      --parsing_;
      charged_ -= charge - completion.held.share;
      done_.push_back(std::move(completion));
    }
    ready_.notify_all();
    room_.notify_all();
    // The tree is gone; the result stays until it is written.
    if (peak >= kReturnFreedAtBytes) release_freed_memory();
  }
  {
    std::lock_guard lock(mutex_);
    --running_threads_;
  }
  ready_.notify_all();
}

std::optional<ParseCompletion> ParserPool::next() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return !done_.empty() || running_threads_ == 0 || starved(); });
  if (done_.empty()) {
    if (running_threads_ == 0) return std::nullopt;
    ParseCompletion room;
    room.make_room = true;
    return room;
  }
  ParseCompletion completion = std::move(done_.front());
  done_.pop_front();
  lock.unlock();
  room_.notify_all();
  return completion;
}

}  // namespace quarno::indexing
