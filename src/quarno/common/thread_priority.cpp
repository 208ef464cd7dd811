#include "quarno/common/thread_priority.h"

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace quarno {

namespace {
// Niceness added: at 10, a worker weighs a tenth of the writer, so that even
// sixteen workers on one core leave the writer most of it.
constexpr int kWorkerNotch = 10;
}  // namespace

void run_as_worker_thread() {
#if defined(__linux__)
  // On Linux a thread's niceness is its own, named by its thread id; the
  // main thread's (the process id names it) is the one workers sit under,
  // whichever thread started them.
  errno = 0;
  const int main_niceness = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
  if (errno != 0) return;
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), main_niceness + kWorkerNotch);
#endif
}

}  // namespace quarno
