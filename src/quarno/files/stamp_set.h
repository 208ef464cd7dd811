#pragma once
// Stamps of a set of files and folders, kept beside what was read of them so
// that a later look at the stamps alone tells whether reading them again
// would give the same. A missing file is stamped as missing: its coming
// breaks the set as its change or its going would.
//
// A file's change time moves with every change made to it and no program can
// set it back; the clock that sets it is coarse, though, so a file changed
// just before it was stamped could change again without its stamp moving.
// settled_before tells the stamps that are safe from that.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "quarno/files/file_stamp.h"

namespace quarno::files {

class StampSet {
 public:
  // Stamps `paths` (links themselves, not what they name), many of them on
  // several threads.
  void add(std::vector<std::filesystem::path> paths);
  // Whether every stamped file and folder is still as it was.
  bool holds() const;
  // Whether every present file and folder last changed well before
  // `moment_ns` (nanoseconds since the epoch): far beyond the coarse clock's
  // tick, so that any change from that moment on moves its stamp.
  bool settled_before(std::int64_t moment_ns) const;
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::filesystem::path path;
    std::optional<FileStamp> stamp;
  };
  std::vector<Entry> entries_;
};

}  // namespace quarno::files
