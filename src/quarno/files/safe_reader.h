#pragma once
// The one way to read a file of the working tree: the path must stay inside
// the real repository root, a final symbolic link is never followed, only a
// regular file of at most kMaxReadBytes is read, and the checks are made on
// the opened descriptor so a file swapped between check and read is refused.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "quarno/common/errors.h"
#include "quarno/files/file_stamp.h"

namespace quarno::files {

inline constexpr std::uint64_t kMaxReadBytes = 10485760;

struct FileContent {
  std::string bytes;
  double mtime = 0.0;  // seconds since the epoch, as os.stat's st_mtime
};

// `path` relative to `root` by comparing components only (nothing resolved);
// nullopt when the components of root are not the leading components of path.
std::optional<std::filesystem::path> lexical_relative(const std::filesystem::path& path,
                                                      const std::filesystem::path& root);

// A file that resolves outside the repository root.
class PathTraversalError : public ValueError {
 public:
  using ValueError::ValueError;
};

enum class RootCheck {
  inside,
  outside,     // not under the root lexically, a ".." component, or a real parent outside
  unresolved,  // the parent directory cannot be resolved (it does not exist)
};
// Where `path` lies against `root`: lexically under it without "..", and its
// parent directory, with every link resolved, inside the resolved root.
RootCheck check_within_root(const std::filesystem::path& path, const std::filesystem::path& root);

// Reads a regular file without following a final link.
// Throws SymlinkError ("Path is a symlink: <path>") for a link,
// ValueError ("Not a regular file: <path>", "File too large (<n> bytes): <path>"),
// and OSError for every failure of the system calls. With `root`, the opened
// file must also lie inside the real root (PathTraversalError otherwise), so
// a directory swapped for a link after the checks is refused.
FileContent read_file_no_follow(const std::filesystem::path& path,
                                const std::optional<std::filesystem::path>& root = std::nullopt);

// Containment first (PathTraversalError "Path outside repository: <path>"
// when check_within_root says outside), then read_file_no_follow under that root. A relative `path` is taken under `root`.
FileContent read_file_in_root(const std::filesystem::path& path, const std::filesystem::path& root);

// read_file_in_root for many files of one request: the root and each
// directory are resolved once, not once per file, which is most of the cost
// of reading a small file. What was opened is still checked against the root
// each time. Safe to share between threads.
class TreeReader {
 public:
  explicit TreeReader(std::filesystem::path root);
  TreeReader(const TreeReader&) = delete;
  TreeReader& operator=(const TreeReader&) = delete;
  FileContent read(const std::filesystem::path& path) const;
  // The same into `buffer`, which is grown as needed and never shrunk, so a
  // buffer kept for many files is cleared and mapped only as it grows: the
  // file is its first `returned` bytes.
  std::size_t read_into(const std::filesystem::path& path, std::string& buffer) const;
  // The stamp of the file that read(path) would read, or none where read
  // refuses it before opening it (outside the root, a link, no regular file
  // there): what was read from a file that keeps its stamp still holds.
  std::optional<FileStamp> stamp(const std::filesystem::path& path) const;

 private:
  std::optional<std::filesystem::path> resolved(const std::filesystem::path& directory) const;
  // The full path of `path`, once it is found within the root.
  std::filesystem::path checked(const std::filesystem::path& path) const;

  std::filesystem::path root_;
  std::optional<std::filesystem::path> real_root_;  // none when the root cannot be resolved
  mutable std::mutex mutex_;
  // directory -> its real path, or none when it cannot be resolved
  mutable std::unordered_map<std::string, std::optional<std::filesystem::path>> directories_;
};

// The modification time a stat answer holds, in stat_mtime's form.
double mtime_seconds(const struct stat& st);

// os.stat(path).st_mtime (links followed); OSError on failure.
double stat_mtime(const std::filesystem::path& path);

}  // namespace quarno::files
