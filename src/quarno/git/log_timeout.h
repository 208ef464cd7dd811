#pragma once
// A history read that ran past git's time-out names what was slow. Almost
// always that is one commit of very many files (a vendored tree added, a
// generated folder rewritten), whose line counts git must work out file by
// file: asking for a shorter period cannot help while that commit lies in
// it, so the answer names the commit, how many files it changes and what
// does help.

#include <cstddef>
#include <filesystem>
#include <string>

#include "quarno/git/git.h"

namespace quarno::git {

// Follows the output of a `git log` in kLogFormat as it arrives, keeping the
// commit whose record it began last.
class LogWatch {
 public:
  // What to hand to run_bytes as its progress.
  OutputProgress progress();
  // A GitTimeout whose message is `timeout`'s, then the commit git was at
  // (`first` when no record had begun: the first commit it was to read),
  // its date and number of files, and what helps.
  GitTimeout explained(const std::filesystem::path& root, const GitTimeout& timeout,
                       const std::string& first) const;

 private:
  std::size_t scanned_ = 0;
  std::string at_;
};

}  // namespace quarno::git
