#pragma once
// What git's view of a working tree is made from, kept as file stamps so
// that a later ask can tell, by looking at the files alone, that git would
// answer as before: the index and git's own settings and rules, every file
// the index tracks, and every folder git walks for untracked files (a file
// made or removed moves its folder's times) with the ignore and attribute
// files in them. Looking costs a stat of each; asking git again costs a walk
// of the tree, a stat of every tracked file and the reading of the index in
// two processes.
//
// No stamp is given for a tree holding a file changed too recently for its
// stamp to vouch for it (files/stamp_set.h).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quarno/files/stamp_set.h"

namespace quarno::tools {

class WorkTreeStamp {
 public:
  // The stamp of the work tree whose top folder is `root`, for what git read
  // of it from `git_reads_after` on (before, beside or after the stamp is
  // taken: a file changed since that moment is one changed too recently).
  // `skipped` names repository-relative paths (folders with a trailing "/")
  // whose changes never count. None where the stamp could not vouch for
  // git's answer: root is not a work tree's top, a tracked path is a folder (a
  // submodule, whose state git reads from its own repository), git could not
  // list the tree, or a file was changed too recently.
  static std::optional<WorkTreeStamp> take(const std::filesystem::path& root,
                                           const std::function<bool(const std::string&)>& skipped,
                                           std::chrono::system_clock::time_point git_reads_after);

  // Whether every stamped file and folder is still as it was.
  bool holds() const { return stamps_.holds(); }

 private:
  files::StampSet stamps_;
};

}  // namespace quarno::tools
