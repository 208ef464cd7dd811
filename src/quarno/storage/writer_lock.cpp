#include "quarno/storage/writer_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "quarno/common/errors.h"

namespace quarno::storage {

namespace {

int open_lock_file(const std::string& db_path) {
  const std::string path = writer_lock_path(db_path);
  // A link in the lock's place is never followed: the lock file is created
  // and written, and a link could point anywhere.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    throw OperationalError("cannot open the writer lock " + path + ": " + std::strerror(errno));
  }
  return fd;
}

// True when taken; false when another holder has it.
bool try_lock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    throw OperationalError(std::string("cannot take the writer lock: ") + std::strerror(errno));
  }
}

}  // namespace

std::string writer_lock_path(const std::string& db_path) { return db_path + ".lock"; }

WriterLock::~WriterLock() { ::close(fd_); }

std::unique_ptr<WriterLock> WriterLock::try_acquire(const std::string& db_path) {
  const int fd = open_lock_file(db_path);
  try {
    if (try_lock(fd)) return std::unique_ptr<WriterLock>(new WriterLock(fd));
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  return nullptr;
}

std::unique_ptr<WriterLock> WriterLock::acquire(const std::string& db_path,
                                                std::chrono::milliseconds timeout,
                                                const std::function<void()>& on_wait) {
  const int fd = open_lock_file(db_path);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool told = false;
  try {
    // Polling rather than a blocking flock: the wait must end at the deadline.
    while (!try_lock(fd)) {
      if (!told && on_wait) on_wait();
      told = true;
      if (timeout.count() >= 0 && std::chrono::steady_clock::now() >= deadline) {
        throw OperationalError("another indexing run is writing this index (" +
                               writer_lock_path(db_path) + "); gave up waiting after " +
                               std::to_string(timeout.count() / 1000) + "s");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  return std::unique_ptr<WriterLock>(new WriterLock(fd));
}

}  // namespace quarno::storage
