#pragma once
// Line-framed transport over two file descriptors (stdin and stdout by
// default). A reader thread splits the input into lines and posts each one to
// the event loop; writes happen on the loop thread.

#include <cstddef>
#include <functional>
#include <string>
#include <thread>

namespace quarno::server::mcp {

// Messages longer than this are dropped (the sender gets an error answer).
inline constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;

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
  void read_loop(OnMessage on_message, OnEnd on_end);

  int in_fd_;
  int out_fd_;
  std::size_t max_message_;
  int wake_fds_[2] = {-1, -1};
  std::thread reader_;
};

}  // namespace quarno::server::mcp
