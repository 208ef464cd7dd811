/*
 * Starts a child with posix_spawnp wired to two close-on-exec pipes, then drives both pipes from
 * one poll loop: it feeds the input in non-blocking chunks while draining the output into the
 * result, so neither side stalls on a full pipe. Fd owns each descriptor and closes it on every
 * exit path, SpawnSetup owns the spawn objects, and SigpipeGuard keeps SIGPIPE blocked for the
 * whole exchange. Once the output closes, the child is reaped by polling waitpid. A time-out,
 * cancellation or failure kills it with SIGKILL and reaps it before throwing.
 */
#include "quarno/git/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "quarno/common/cancellation.h"
#include "quarno/common/errors.h"

// The process's own environment, handed to the child when no `environment` is given.
extern char** environ;

namespace quarno::git {

namespace {

// Owns one descriptor, with -1 meaning none. Copying is deleted so each descriptor is closed
// exactly once, and assign closes the previous one before taking the new one.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void assign(int fd) {
    reset();
    fd_ = fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

void make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  // With O_CLOEXEC, no child keeps a stray copy of either end. A stray copy of a write end would
  // keep the pipe open and stop end of file from ever arriving. The dup2 onto descriptors 0 and 1
  // gives the child copies without that flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw ProcessError(std::string("pipe: ") + std::strerror(errno));
  read_end.assign(fds[0]);
  write_end.assign(fds[1]);
}

// Pairs each init with its destroy, so the spawn objects are freed even when a later step throws.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
};

// Writes to a child that has exited raise SIGPIPE; it is held blocked on this
// thread while talking to the child and any pending one is consumed after.
class SigpipeGuard {
 public:
  // Blocks SIGPIPE only on this thread and keeps the previous mask so it can be restored.
  SigpipeGuard() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~SigpipeGuard() {
    const timespec zero{0, 0};
    // A zero wait consumes any SIGPIPE raised while blocked. Without it, restoring the mask would
    // deliver the signal, and its default action ends the process.
    while (sigtimedwait(&set_, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t set_;
  sigset_t old_;
};

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                          std::string_view input, std::chrono::duration<double> timeout,
                          const OutputProgress& progress, const std::vector<std::string>* environment) {
  // args[0] and every error message need argv[0].
  if (argv.empty()) throw ProcessError("empty argument vector");
  Fd in_read, in_write, out_read, out_write;
  make_pipe(in_read, in_write);
  make_pipe(out_read, out_write);

  SpawnSetup setup;
  // The child reads its standard input from the input pipe and writes its standard output into the
  // output pipe. Its standard error goes to /dev/null.
  posix_spawn_file_actions_adddup2(&setup.actions, in_read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, out_write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string dir = cwd.string();
  // `dir` must outlive the spawn call, because the action keeps only the pointer.
  posix_spawn_file_actions_addchdir_np(&setup.actions, dir.c_str());
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  // The child would otherwise inherit this thread's blocked SIGPIPE, since the guard is active at
  // spawn time. Instead it starts with an empty mask and the default action, so writing to a
  // closed pipe ends it as usual.
  posix_spawnattr_setsigmask(&setup.attr, &no_signals);
  posix_spawnattr_setsigdefault(&setup.attr, &default_signals);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  // posix_spawnp takes non-const pointers. The strings in argv and `environment` outlive the call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> variables;
  if (environment != nullptr) {
    for (const auto& v : *environment) variables.push_back(const_cast<char*>(v.c_str()));
    variables.push_back(nullptr);
  }

  SigpipeGuard sigpipe_guard;
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(),
                              environment != nullptr ? variables.data() : environ);
  // posix_spawnp returns its error number rather than setting errno.
  if (rc != 0) throw ProcessError("cannot start " + argv[0] + ": " + std::strerror(rc));
  // The parent's copies of the child's ends are closed. While out_write stays open here, read
  // would never see end of file.
  in_read.reset();
  out_write.reset();
  // With no input, stdin closes at once, so the child reads end of file instead of waiting.
  if (input.empty()) in_write.reset();
  // A non-blocking write takes what fits in the pipe and returns, so the loop never blocks on a
  // child that is not reading.
  if (in_write.get() >= 0) ::fcntl(in_write.get(), F_SETFL, O_NONBLOCK);

  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
  ProcessResult result;
  std::size_t written = 0;
  bool failed = false;
  bool timed_out = false;
  bool cancelled = false;
  std::string failure;
  char buffer[65536];
  while (out_read.get() >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The time left is whole milliseconds. For example, 0.4 ms left truncates to 0 and counts as
    // timed out.
    if (left.count() <= 0) {
      failed = timed_out = true;
      failure = argv[0] + " timed out";
      break;
    }
    if (cancellation_requested()) {
      failed = cancelled = true;
      break;
    }
    pollfd fds[2];
    nfds_t count = 0;
    fds[count++] = {out_read.get(), POLLIN, 0};
    if (in_write.get() >= 0) fds[count++] = {in_write.get(), POLLOUT, 0};
    // Short waits, so a stop request is seen within one of them.
    const int ready = ::poll(fds, count, static_cast<int>(std::min<long long>(left.count(), 50)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      failed = true;
      failure = std::string("poll: ") + std::strerror(errno);
      break;
    }
    // POLLERR and POLLHUP also lead to a write. Its failure closes the end (EPIPE, because SIGPIPE
    // is blocked), and the guard later consumes the signal.
    if (count == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = ::write(in_write.get(), input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // Closing the end once everything is written gives the child end of file on stdin.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) in_write.reset();
    }
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
      const ssize_t n = ::read(out_read.get(), buffer, sizeof buffer);
      if (n > 0) {
        result.out.append(buffer, static_cast<std::size_t>(n));
        if (progress) {
          try {
            // The callback gets the whole output so far, not just the new chunk.
            progress(result.out);
          } catch (...) {
            ::kill(pid, SIGKILL);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            throw;
          }
        }
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        out_read.reset();
      }
    }
  }
  // If the output closed before all input was written, this closes stdin so the child is not left
  // waiting on it.
  in_write.reset();

  // The child may still run after closing its output; the time-out bounds that too.
  int status = 0;
  while (!failed) {
    // WNOHANG with a 1 ms sleep keeps the deadline and cancellation checked while the child
    // finishes.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) throw ProcessError(std::string("waitpid: ") + std::strerror(errno));
    if (std::chrono::steady_clock::now() >= deadline) {
      failed = timed_out = true;
      failure = argv[0] + " timed out";
      break;
    }
    if (cancellation_requested()) {
      failed = cancelled = true;
      break;
    }
    ::usleep(1000);
  }
  // SIGKILL followed by a blocking waitpid means no child is left running or unreaped.
  // Cancellation is reported ahead of a time-out.
  if (failed) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (cancelled) throw Cancelled{};
    if (timed_out) throw ProcessTimeout(failure);
    throw ProcessError(failure);
  }
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // For example, a child killed by SIGKILL (9) reports 137.
    result.exit_code = 128 + WTERMSIG(status);
  }
  return result;
}

}  // namespace quarno::git
