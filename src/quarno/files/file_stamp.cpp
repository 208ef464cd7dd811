/*
 * Reads a file's stamp with one stat or lstat call.
 */
#include "quarno/files/file_stamp.h"

#include <sys/stat.h>

namespace quarno::files {

std::optional<FileStamp> stamp_of(const std::filesystem::path& path, bool follow_links) {
  struct stat st {};
  // Any failing call, a missing path included, gives none.
  if ((follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return std::nullopt;
  // Times become nanoseconds: 2 s and 5 ns give 2000000005.
  return FileStamp{st.st_dev, st.st_ino, st.st_size,
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                   static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
                   S_ISREG(st.st_mode)};
}

}  // namespace quarno::files
