#pragma once
// What decides the commits that revisions name in a work tree, kept as file
// stamps: every place a name could be a ref (loose files wherever git looks
// for them, the packed refs), the symbolic refs they lead through, the
// configuration, and what shapes the history that "~" and "^" walk and merge
// bases are found in (replace refs, grafts, a shallow clone's list). While
// the stamps hold, git names the same commits and finds the same merge
// bases, and asking it again costs a process per question.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarno/files/stamp_set.h"
#include "quarno/git/git_inputs.h"

namespace quarno::git {

class RefStamp {
 public:
  // The stamp of what `revisions` name in the work tree holding `root`, for
  // what git reads of them from `git_reads_after` on (the stamp is taken
  // before git is asked). None unless every revision is plain (see
  // is_plain_revision), where git keeps its refs in a table rather than in
  // files, outside a work tree, or when a stamped file changed too recently
  // for its stamp to vouch for it.
  static std::optional<RefStamp> take(const std::filesystem::path& root, const std::vector<std::string>& revisions,
                                      std::chrono::system_clock::time_point git_reads_after);

  // Whether git would still find the same folders and every stamp is as it was.
  bool holds() const;

 private:
  std::filesystem::path root_;
  GitFolders folders_;
  files::StampSet stamps_;
};

// A ref name or a full object id, each with any "~N" and "^N" steps after
// it: what only refs and commits decide. Not a time or a reflog entry
// ("@{...}"), a path (":"), a search, a peeling ("^{...}"), a range, nor
// anything git could take for an abbreviated object id (hex digits, or a
// "describe" name ending in "-g" and hex digits), whose meaning moves as
// objects are added.
bool is_plain_revision(std::string_view revision);

}  // namespace quarno::git
