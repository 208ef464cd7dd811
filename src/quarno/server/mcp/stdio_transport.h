#pragma once
// Line-framed transport over two file descriptors (stdin and stdout by
// default). A reader thread splits the input into lines and posts each one to
// the event loop; writes happen on the loop thread.
//
// A message is held from the moment it is read until its answer is written
// (or it turns out to need none). The reader takes no more input while too
// many messages, or too many of their bytes, are held: a client that sends
// without reading its answers finds its pipe full instead of the server's
// memory growing by an answer per request.

#include <cstddef>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quarno::server::mcp {

// Messages longer than this are dropped (the sender gets an error answer).
inline constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;
// Messages held at once, and the bytes of their lines. An answer takes up
// to a megabyte, so the answers that wait for a client that does not read
// stay within some tens of megabytes; the byte bound keeps large requests
// in check.
inline constexpr std::size_t kMaxHeldMessages = 16;
inline constexpr std::size_t kMaxHeldBytes = 32 * 1024 * 1024;

struct Incoming {
  std::string line;
  bool oversized = false;  // the line exceeded the limit; `line` is empty
  // The message's place among the held ones, given up when the last copy
  // goes: whoever answers the message keeps one until the answer is written.
  std::shared_ptr<void> hold;
};

class StdioTransport {
 public:
  using OnMessage = std::function<void(Incoming)>;
  using OnEnd = std::function<void()>;

  StdioTransport(int in_fd = 0, int out_fd = 1, std::size_t max_message = kMaxMessageBytes);
  ~StdioTransport();
  StdioTransport(const StdioTransport&) = delete;
  StdioTransport& operator=(const StdioTransport&) = delete;

  // Starts the reader thread. Both callbacks run on the event loop; on_end
  // runs once, after the last message, when the input has ended or failed.
  void start(OnMessage on_message, OnEnd on_end);
  // Writes one message and a newline; throws OSError when the output fails.
  void write_line(const std::string& line);
  // Stops the reader thread and waits for it.
  void stop();

 private:
  // The held messages; shared with their holds, which may outlive the
  // transport.
  struct Queue {
    std::mutex mutex;
    std::condition_variable drained;
    std::size_t messages = 0;
    std::size_t bytes = 0;
    bool stopping = false;
  };
  class Hold;

  void read_loop(OnMessage on_message, OnEnd on_end);

  int in_fd_;
  int out_fd_;
  std::size_t max_message_;
  int wake_fds_[2] = {-1, -1};
  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
  std::thread reader_;
};

}  // namespace quarno::server::mcp
