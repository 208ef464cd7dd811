/*
 * Guards paths against symbolic links. verify_no_symlinks_in_path walks an absolute path from its
 * root, and verify_no_symlinks_below walks only the part under a base. Both stop quietly at the
 * first component that does not exist. create_directories_below makes the folders under a base one
 * step at a time through directory descriptors, opening each with O_NOFOLLOW, so a link in the
 * place of a folder is refused rather than followed.
 */
#include "quarno/files/symlink_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "quarno/files/safe_reader.h"

namespace quarno::files {

namespace fs = std::filesystem;

void verify_no_symlinks_in_path(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) throw OSError(ec.value(), path.string());
  fs::path part;
  for (const auto& component : absolute) {
    part /= component;
    // Empty, "." and ".." parts are still appended, so `part` keeps the path as written, but they
    // are not checked themselves.
    if (component.empty() || component == "." || component == "..") continue;
    const fs::file_status status = fs::symlink_status(part, ec);
    // A missing component ends the check, since nothing below it exists to be a link.
    if (ec || !fs::exists(status)) return;
    if (fs::is_symlink(status)) throw SymlinkInPathError("Symlink in path: " + part.string());
  }
}

namespace {

// The components of `path` below `base`, which it must lie under.
fs::path part_below(const fs::path& base, const fs::path& path) {
  const auto relative = lexical_relative(path.lexically_normal(), base.lexically_normal());
  if (!relative) throw ValueError("Not under " + base.string() + ": " + path.string());
  for (const auto& component : *relative) {
    // A ".." left in the relative part could climb out of base, so it is refused like a path
    // outside it.
    if (component == "..") throw ValueError("Not under " + base.string() + ": " + path.string());
  }
  return *relative;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

}  // namespace

void verify_no_symlinks_below(const fs::path& base, const fs::path& path) {
  fs::path part = base;
  for (const auto& component : part_below(base, path)) {
    if (component.empty() || component == ".") continue;
    part /= component;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(part, ec);
    if (ec || !fs::exists(status)) return;
    if (fs::is_symlink(status)) throw SymlinkInPathError("Symlink in path: " + part.string());
  }
}

void create_directories_below(const fs::path& base, const fs::path& dir) {
  const fs::path below = part_below(base, dir);
  std::error_code ec;
  // The error is ignored here; the open that follows reports a base that could not be made.
  fs::create_directories(base, ec);  // trusted as it is, so it may be made the usual way
  Descriptor current(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (current.get() < 0) throw OSError(errno, base.string());
  fs::path reached = base;
  for (const auto& component : below) {
    if (component.empty() || component == ".") continue;
    reached /= component;
    const char* name = component.c_str();
    // EEXIST is accepted so existing folders are reused; whether the name is really a folder is
    // settled by the O_DIRECTORY and O_NOFOLLOW open below.
    if (::mkdirat(current.get(), name, 0755) != 0 && errno != EEXIST) {
      throw OSError(errno, reached.string());
    }
    const int next = ::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      const int err = errno;
      struct stat st {};
      // The open's errno is saved first, because fstatat may change it. lstat of the same name
      // then tells a link, refused as such, from any other failure.
      if (::fstatat(current.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        throw SymlinkInPathError("Symlink in path: " + reached.string());
      }
      throw OSError(err, reached.string());
    }
    // Each step works relative to the previous descriptor, so a parent swapped for a link after
    // being opened cannot redirect the later mkdirat and openat calls.
    current.reset(next);
  }
}

}  // namespace quarno::files
