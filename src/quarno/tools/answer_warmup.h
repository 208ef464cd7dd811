#pragma once
// Answers whose first ask after an indexing run costs a second or more on a
// large tree (dead code, the text search's reading of every file) are made
// again on a thread of their own as each run completes, at a worker's
// priority, before the next ask. Calls never wait on it: one that comes
// first finds nothing kept yet and makes its own answer as before. (The
// duplicate search is not among them: seconds on every core after each run,
// holding the turn a call for it then waits on, cost more than its first ask.)

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>

#include "quarno/common/repeating_task.h"

namespace quarno::storage {
class Repository;
}

namespace quarno::tools {

class AnswerWarmer {
 public:
  AnswerWarmer(storage::Repository& repository, std::optional<std::filesystem::path> repo_root);

  // A run starts (whatever thread starts it): what is being made would be
  // for the state it replaces, so that stops. The number names the run.
  std::uint64_t run_started();
  // Run `run` completed: its state's answers are made, unless a later run
  // started meanwhile (its own completion makes them).
  void run_completed(std::uint64_t run);

 private:
  void warm(std::stop_token stop);

  storage::Repository& repository_;
  const std::optional<std::filesystem::path> repo_root_;
  std::atomic<std::uint64_t> runs_started_{0};
  std::atomic<std::uint64_t> completed_run_{0};
  // Last: it stops, and the work it may be doing ends, before the rest goes.
  RepeatingTask warming_;
};

}  // namespace quarno::tools
