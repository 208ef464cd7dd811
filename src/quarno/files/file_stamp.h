#pragma once
// What says a file is still the one seen before: the same file (device and
// inode), size, modification time and the time of its last change of any
// kind (which a program cannot set back, and which a change of its
// permissions moves too). Kept beside what was read from it, a
// stamp tells when to read it again.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quarno::files {

struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool regular = false;  // a regular file, not a folder, a link, a pipe, ...
  bool operator==(const FileStamp&) const = default;
};

// The stamp of what `path` names (of the link itself when `follow_links` is
// false), or none when nothing is there.
std::optional<FileStamp> stamp_of(const std::filesystem::path& path, bool follow_links);

}  // namespace quarno::files
