#include "quarno/common/thread_priority.h"

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace quarno {

namespace {
// Niceness added: at 5, a worker weighs a third of the writer.
constexpr int kWorkerNotch = 5;
}  // namespace

void run_as_worker_thread() {
#if defined(__linux__)
  // On Linux a thread's niceness is its own: the thread id names it alone.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, tid);
  if (errno == 0) (void)::setpriority(PRIO_PROCESS, tid, current + kWorkerNotch);
#endif
}

}  // namespace quarno
