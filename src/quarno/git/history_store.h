#pragma once
// The history of a repository read once: what a commit changed never
// changes, so each commit's files are read from git a single time and kept by
// its id. A period of history is then found in memory by walking the commit
// graph the way git's own date-ordered walk does, so it lists the same
// commits in the same order as `git log --since` from the same tip. A
// reader started with the server reads the current commit's history in the
// background, newest first, so the first question about a long period finds
// most of it already read.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "quarno/git/git_log.h"

namespace quarno::git {

// The non-merge commits reachable from the commit `tip` that `git log
// --since` would list (all of them when `since` is none), newest first. None
// when the kept graph cannot tell which they are (the period reaches past
// the commits listed for a very long history). Reads what is missing from
// git: a git that fails gives none with `error` set; a time-out or a stop
// request throws as git::run does.
std::shared_ptr<const History> history_from_store(const std::filesystem::path& root, const std::string& tip,
                                                  std::optional<std::int64_t> since, std::string& error);

// Reads the history of the commit HEAD names into the store on a thread of
// its own, newest commits first, until it is read or the reader is
// destroyed (which stops a running git).
class HistoryReader {
 public:
  explicit HistoryReader(std::filesystem::path root);
  ~HistoryReader();
  HistoryReader(const HistoryReader&) = delete;
  HistoryReader& operator=(const HistoryReader&) = delete;

  // Waits until the reader has nothing left to read (for tests and benches).
  void wait();

 private:
  std::jthread thread_;
};

}  // namespace quarno::git
