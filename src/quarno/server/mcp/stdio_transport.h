#pragma once
// Line-framed transport over two file descriptors (stdin and stdout by
// default). A reader thread splits the input into lines and posts each one to
// the event loop; writes happen on the loop thread.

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
// Input waiting for the loop: beyond this the reader stops reading, so a
// client that sends without reading its answers (the loop then blocks on a
// full output pipe) cannot grow the server.
inline constexpr std::size_t kMaxQueuedMessages = 64;
inline constexpr std::size_t kMaxQueuedBytes = 32 * 1024 * 1024;

struct Incoming {
  std::string line;
  bool oversized = false;  // the line exceeded the limit; `line` is empty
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
  // Messages posted to the loop and not yet handled; shared with the posted
  // handlers, which may outlive the transport in the loop's queue.
  struct Queue {
    std::mutex mutex;
    std::condition_variable drained;
    std::size_t messages = 0;
    std::size_t bytes = 0;
    bool stopping = false;
  };

  void read_loop(OnMessage on_message, OnEnd on_end);

  int in_fd_;
  int out_fd_;
  std::size_t max_message_;
  int wake_fds_[2] = {-1, -1};
  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
  std::thread reader_;
};

}  // namespace quarno::server::mcp
