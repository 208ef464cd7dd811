#pragma once
// Runs a program as a child process with an argument vector (never a shell),
// feeding it standard input and capturing its standard output, bounded by a
// time-out after which the child is killed. A stop request of the calling
// thread's scope (common/cancellation.h) kills the child too.

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quarno::git {

struct ProcessResult {
  int exit_code = -1;  // the exit status; 128 + signal number when killed by a signal
  std::string out;     // standard output as raw bytes; standard error is discarded
};

// Starting the program failed, talking to it failed, or it ran past the time-out.
class ProcessError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class ProcessTimeout : public ProcessError {
 public:
  using ProcessError::ProcessError;
};

// Called with the output so far each time more of it arrives, for a caller
// that works on the first part while the child writes the rest.
using OutputProgress = std::function<void(const std::string& out_so_far)>;

// argv[0] is an absolute path, or looked up on PATH. The child gets
// `environment` ("NAME=value" entries) when one is given, else this
// process's own. Throws ProcessError (ProcessTimeout past the time-out), or
// Cancelled when the thread's scope asks to stop.
ProcessResult run_process(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                          std::string_view input, std::chrono::duration<double> timeout,
                          const OutputProgress& progress = {},
                          const std::vector<std::string>* environment = nullptr);

}  // namespace quarno::git
