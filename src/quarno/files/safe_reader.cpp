#include "quarno/files/safe_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "quarno/common/errors.h"
#include "quarno/files/symlink_error.h"

namespace quarno::files {

namespace fs = std::filesystem;

namespace {

// The path's components without "." and empty parts (a trailing "/"), so
// "a/./b/" and "a/b" compare equal.
std::vector<fs::path> components(const fs::path& p) {
  std::vector<fs::path> out;
  for (const auto& part : p) {
    if (part.empty() || part == ".") continue;
    out.push_back(part);
  }
  return out;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

bool starts_with_components(const std::vector<fs::path>& whole,
                            const std::vector<fs::path>& prefix) {
  if (prefix.size() > whole.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (whole[i] != prefix[i]) return false;
  }
  return true;
}

class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<fs::path> lexical_relative(const fs::path& path, const fs::path& root) {
  const auto parts = components(path);
  const auto root_parts = components(root);
  if (!starts_with_components(parts, root_parts)) return std::nullopt;
  fs::path rel;
  for (std::size_t i = root_parts.size(); i < parts.size(); ++i) rel /= parts[i];
  if (rel.empty()) rel = ".";
  return rel;
}

namespace {

std::optional<fs::path> canonical_or_none(const fs::path& path) {
  std::error_code ec;
  fs::path real = fs::canonical(path.empty() ? fs::path(".") : path, ec);
  if (ec) return std::nullopt;
  return real;
}

fs::path parent_of(const fs::path& full) {
  fs::path parent = full.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// check_within_root with the resolving left to the caller: `resolve` gives
// the real path of a directory, or none.
template <class Resolve>
RootCheck check_within(const fs::path& full, const fs::path& root, const std::optional<fs::path>& real_root,
                       const Resolve& resolve) {
  auto rel = lexical_relative(full, root);
  if (!rel) return RootCheck::outside;
  for (const auto& part : *rel) {
    if (part == "..") return RootCheck::outside;
  }
  if (!real_root) return RootCheck::unresolved;
  const auto real_parent = resolve(parent_of(full));
  if (!real_parent) return RootCheck::unresolved;
  return starts_with_components(components(*real_parent), components(*real_root)) ? RootCheck::inside
                                                                                   : RootCheck::outside;
}

}  // namespace

RootCheck check_within_root(const fs::path& path, const fs::path& root) {
  const fs::path full = path.is_relative() && !root.empty() ? root / path : path;
  return check_within(full, root, canonical_or_none(root), canonical_or_none);
}

double mtime_seconds(const struct stat& st) {
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
}

double stat_mtime(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw OSError(errno, quoted(path));
  return mtime_seconds(st);
}

namespace {

// read_file_no_follow with the root already resolved: `real_root` is what
// the opened file must lie under when `checked` (none: not resolvable).
// Reads the file into `buffer` from its start (growing, never shrinking it):
// the bytes read and the file's modification time.
std::pair<std::size_t, double> read_no_follow_into(const fs::path& path, bool checked,
                                                    const std::optional<fs::path>& real_root, std::string& buffer) {
  const std::string text = path.string();
  struct stat lst {};
  if (::lstat(text.c_str(), &lst) != 0) throw OSError(errno, quoted(path));
  if (S_ISLNK(lst.st_mode)) throw SymlinkError("Path is a symlink: " + text);
  // Refuse devices, pipes and sockets before opening them: opening some
  // devices has effects of its own.
  if (!S_ISREG(lst.st_mode)) throw ValueError("Not a regular file: " + text);

  const int fd = ::open(text.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP) throw SymlinkError("Path is a symlink: " + text);
    throw OSError(err, quoted(path));
  }
  FdGuard guard(fd);
  if (checked) {
    // Where the descriptor really points; unavailable without /proc, where
    // the check made before opening stands alone.
    std::error_code ec;
    const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    if (!ec && (!real_root || !starts_with_components(components(opened), components(*real_root)))) {
      throw PathTraversalError("Path outside repository: " + text);
    }
  }
  // The checks that count are on what was actually opened.
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw OSError(errno, quoted(path));
  if (!S_ISREG(st.st_mode)) throw ValueError("Not a regular file: " + text);
  auto too_large = [&](std::uint64_t size) {
    return ValueError("File too large (" + std::to_string(size) + " bytes): " + text);
  };
  if (static_cast<std::uint64_t>(st.st_size) > kMaxReadBytes) {
    throw too_large(static_cast<std::uint64_t>(st.st_size));
  }

  const std::size_t expected = static_cast<std::size_t>(st.st_size);
  if (buffer.size() < expected) buffer.resize(expected);
  std::size_t filled = 0;
  for (;;) {
    if (filled == buffer.size()) {
      // The file may have grown since fstat; keep reading up to the limit.
      if (buffer.size() > kMaxReadBytes) break;
      buffer.resize(std::min<std::size_t>(buffer.size() + 65536, kMaxReadBytes + 1));
    }
    const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw OSError(errno, quoted(path));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > kMaxReadBytes) throw too_large(filled);
  return {filled, mtime_seconds(st)};
}

FileContent read_no_follow(const fs::path& path, bool checked, const std::optional<fs::path>& real_root) {
  FileContent out;
  const auto [size, mtime] = read_no_follow_into(path, checked, real_root, out.bytes);
  out.bytes.resize(size);
  out.mtime = mtime;
  return out;
}

}  // namespace

FileContent read_file_no_follow(const fs::path& path, const std::optional<fs::path>& root) {
  return read_no_follow(path, root.has_value(), root ? canonical_or_none(*root) : std::nullopt);
}

FileContent read_file_in_root(const fs::path& path, const fs::path& root) {
  return TreeReader(root).read(path);
}

TreeReader::TreeReader(fs::path root) : root_(std::move(root)), real_root_(canonical_or_none(root_)) {}

std::optional<fs::path> TreeReader::resolved(const fs::path& directory) const {
  std::string key = directory.string();
  {
    const std::lock_guard lock(mutex_);
    if (const auto it = directories_.find(key); it != directories_.end()) return it->second;
  }
  // Resolved outside the lock: threads reading many files at once would
  // otherwise resolve their folders one after another.
  auto real = canonical_or_none(directory);
  const std::lock_guard lock(mutex_);
  return directories_.try_emplace(std::move(key), std::move(real)).first->second;
}

fs::path TreeReader::checked(const fs::path& path) const {
  const fs::path full = path.is_relative() && !root_.empty() ? root_ / path : path;
  // An unresolvable parent is left to the open, which then fails with its OSError.
  const auto check = check_within(full, root_, real_root_, [&](const fs::path& d) { return resolved(d); });
  if (check == RootCheck::outside) throw PathTraversalError("Path outside repository: " + full.string());
  return full;
}

FileContent TreeReader::read(const fs::path& path) const { return read_no_follow(checked(path), true, real_root_); }

std::optional<FileStamp> TreeReader::stamp(const fs::path& path) const {
  fs::path full;
  try {
    full = checked(path);
  } catch (const PathTraversalError&) {
    return std::nullopt;
  }
  auto found = stamp_of(full, false);
  if (!found || !found->regular) return std::nullopt;
  return found;
}

std::size_t TreeReader::read_into(const fs::path& path, std::string& buffer) const {
  return read_no_follow_into(checked(path), true, real_root_, buffer).first;
}

}  // namespace quarno::files
