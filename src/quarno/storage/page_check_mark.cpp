#include "quarno/storage/page_check_mark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <ctime>
#include <optional>

#include "quarno/storage/store_files.h"

namespace quarno::storage {

namespace {

constexpr const char* kMarkName = "user.dunvo-quarno.pages-whole";

// The file's size and time of change, or none when it cannot be read.
std::optional<std::string> file_state(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

// No log beside the file, or an empty one.
bool no_pages_in_log(const std::string& db_path) {
  struct stat st {};
  return ::stat(wal_path(db_path).c_str(), &st) != 0 || st.st_size == 0;
}

}  // namespace

bool pages_known_whole(const std::string& db_path) {
  const auto state = file_state(db_path);
  if (!state || !no_pages_in_log(db_path)) return false;
  char mark[128];
  const ssize_t size = ::getxattr(db_path.c_str(), kMarkName, mark, sizeof mark);
  return size > 0 && std::string(mark, static_cast<std::size_t>(size)) == *state;
}

void mark_pages_whole(const std::string& db_path) {
  if (!no_pages_in_log(db_path)) return;
  // A write in the same tick of the file system's clock as the run's last
  // one would leave the time of change as it is: the time is set a second
  // back, so that any later write moves it.
  struct timespec back[2];
  back[0].tv_nsec = UTIME_OMIT;
  if (::clock_gettime(CLOCK_REALTIME, &back[1]) != 0) return;
  back[1].tv_sec -= 1;
  if (::utimensat(AT_FDCWD, db_path.c_str(), back, 0) != 0) return;
  const auto state = file_state(db_path);
  if (!state) return;
  (void)::setxattr(db_path.c_str(), kMarkName, state->data(), state->size(), 0);
}

}  // namespace quarno::storage
