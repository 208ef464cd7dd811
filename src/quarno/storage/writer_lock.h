#pragma once
// One writer per store, across threads and processes: an OS lock (flock) on
// the file "<store>.lock" beside the store. Every writing run holds it for its
// whole length; readers never take it. The lock goes with its holder, so a
// killed writer never leaves a stale lock behind.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace quarno::storage {

class WriterLock {
 public:
  ~WriterLock();
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

  // Null when another writer holds the lock.
  static std::unique_ptr<WriterLock> try_acquire(const std::string& db_path);
  // Waits for the lock; `on_wait` runs once when the lock is busy. A negative
  // timeout waits without end; otherwise throws OperationalError once it has
  // passed.
  static std::unique_ptr<WriterLock> acquire(const std::string& db_path,
                                             std::chrono::milliseconds timeout,
                                             const std::function<void()>& on_wait = {});

 private:
  explicit WriterLock(int fd) : fd_(fd) {}
  int fd_;
};

// The lock file's path for a store file.
std::string writer_lock_path(const std::string& db_path);

}  // namespace quarno::storage
