/*
 * Tells a named pipe, a device or a socket apart with a single stat or lstat call. It returns a
 * short description for messages, and none for anything else or a failed call.
 */
#include "quarno/files/special_file.h"

#include <sys/stat.h>

namespace quarno::files {

std::optional<std::string> special_file_kind(const std::filesystem::path& path, bool follow_links) {
  struct stat st {};
  if ((follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return std::nullopt;
  if (S_ISFIFO(st.st_mode)) return "a named pipe";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return std::nullopt;
}

}  // namespace quarno::files
