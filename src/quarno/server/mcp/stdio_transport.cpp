/*
 * A reader thread polls the input and a wake pipe, cuts the bytes into newline-ended lines and
 * posts each one as an Incoming to the event loop, while write_line sends answers on the caller's
 * thread. Each posted line reserves a slot and its bytes in the shared Queue. The Hold in
 * Incoming::hold gives them back when its last owner lets go, which wakes a reader blocked on the
 * limits. stop sets stopping, wakes both waits and joins the thread.
 */
#include "quarno/server/mcp/stdio_transport.h"

#include <asio/post.hpp>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/server/loop.h"

namespace quarno::server::mcp {

// Gives back, once, the slot and bytes that deliver reserved. Copies are deleted, so every copy of
// an Incoming shares one Hold through shared_ptr.
class StdioTransport::Hold {
 public:
  Hold(std::shared_ptr<Queue> queue, std::size_t bytes) : queue_(std::move(queue)), bytes_(bytes) {}
  ~Hold() {
    {
      std::lock_guard lock(queue_->mutex);
      --queue_->messages;
      queue_->bytes -= bytes_;
    }
    queue_->drained.notify_all();
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  std::shared_ptr<Queue> queue_;
  std::size_t bytes_;
};

// The pipe only carries wake-ups from stop; in_fd and out_fd are not closed by this class.
StdioTransport::StdioTransport(int in_fd, int out_fd, std::size_t max_message)
    : in_fd_(in_fd), out_fd_(out_fd), max_message_(max_message) {
  if (::pipe2(wake_fds_, O_CLOEXEC) != 0) throw OSError(errno, "pipe2");
}

StdioTransport::~StdioTransport() {
  stop();
  ::close(wake_fds_[0]);
  ::close(wake_fds_[1]);
}

void StdioTransport::start(OnMessage on_message, OnEnd on_end) {
  reader_ = std::thread(&StdioTransport::read_loop, this, std::move(on_message), std::move(on_end));
}

// Returns at once when no reader is running, so the destructor's call after an explicit stop does
// nothing.
void StdioTransport::stop() {
  if (!reader_.joinable()) return;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
  }
  queue_->drained.notify_all();
  const char byte = 1;
  while (::write(wake_fds_[1], &byte, 1) < 0 && errno == EINTR) {
  }
  reader_.join();
}

void StdioTransport::write_line(const std::string& line) {
  std::string framed = line;
  framed.push_back('\n');
  const char* data = framed.data();
  std::size_t left = framed.size();
  while (left > 0) {
    ssize_t written = ::write(out_fd_, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw OSError(errno, "writing an MCP message");
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

void StdioTransport::read_loop(OnMessage on_message, OnEnd on_end) {
  auto log = get_logger("mcp");
  std::string pending;
  bool discarding = false;  // inside a line that is already over the limit
  char buffer[65536];
  std::shared_ptr<Queue> queue = queue_;
  // Waits until the message may be held; false when the transport is stopping.
  auto deliver = [&](std::string line, bool oversized) {
    const std::size_t bytes = line.size();
    {
      std::unique_lock lock(queue->mutex);
      // An empty queue always admits, so a line larger than kMaxHeldBytes cannot wait forever.
      // With 15 held messages totalling 20 MiB, a 13 MiB line waits (33 > 32 MiB) until a Hold is
      // released.
      queue->drained.wait(lock, [&] {
        return queue->stopping || queue->messages == 0 ||
               (queue->messages < kMaxHeldMessages && queue->bytes + bytes <= kMaxHeldBytes);
      });
      if (queue->stopping) return false;
      ++queue->messages;
      queue->bytes += bytes;
    }
    Incoming incoming{std::move(line), oversized, std::make_shared<Hold>(queue, bytes)};
    asio::post(event_loop(), [on_message, incoming = std::move(incoming)]() mutable {
      on_message(std::move(incoming));
    });
    return true;
  };
  for (;;) {
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
    int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      log->error("Polling the MCP input failed: {}", std::strerror(errno));
      break;
    }
    if (fds[1].revents != 0) return;  // stopped: no end notice, the owner stopped us
    if (fds[0].revents == 0) continue;
    ssize_t got = ::read(in_fd_, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      log->error("Reading the MCP input failed: {}", std::strerror(errno));
      break;
    }
    if (got == 0) break;
    std::size_t start = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
      if (buffer[i] != '\n') continue;
      // This newline ends a line already reported as oversized; its tail is dropped without a
      // second notice.
      if (discarding) {
        discarding = false;
      } else {
        pending.append(buffer + start, i - start);
        if (!pending.empty() && pending.back() == '\r') pending.pop_back();
        // Catches a line that crosses the limit only in this chunk: with max_message_ 10, a
        // complete 12-byte line yields an empty oversized notice.
        if (pending.size() > max_message_) {
          if (!deliver("", true)) return;
        } else if (pending.find_first_not_of(" \t\r") != std::string::npos) {
          if (!deliver(std::move(pending), false)) return;
        }
      }
      pending.clear();
      start = i + 1;
    }
    if (!discarding) {
      pending.append(buffer + start, static_cast<std::size_t>(got) - start);
      // An unfinished line that is already over the limit is freed and reported now; discarding
      // then skips the bytes up to its newline.
      if (pending.size() > max_message_) {
        pending.clear();
        pending.shrink_to_fit();
        discarding = true;
        if (!deliver("", true)) return;
      }
    }
  }
  // At end of input, an unterminated last line is delivered unless it is blank or being discarded.
  if (!discarding && pending.find_first_not_of(" \t\r") != std::string::npos) {
    if (!deliver(std::move(pending), false)) return;
  }
  // Posted after the last message. The stop paths return earlier and never post it.
  asio::post(event_loop(), [on_end = std::move(on_end)]() { on_end(); });
}

}  // namespace quarno::server::mcp
