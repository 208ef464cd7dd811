/*
 * Gives the error log its default place under the repository root, makes the log's directory once
 * when the logger is built, and then appends one compact JSON line per failure. The constructor is
 * the only step that creates directories; log_error only creates the file itself, so it relies on
 * the directory made at construction. Failures while writing never reach the caller.
 */
#include "quarno/indexing/error_logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "quarno/common/datetime.h"
#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/files/symlink_check.h"

namespace quarno::indexing {

namespace {
std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }
}  // namespace

std::filesystem::path default_error_log_path(const std::filesystem::path& repo_root) {
  return repo_root / "memory" / "codebase-index" / "errors.jsonl";
}

ErrorLogger::ErrorLogger(std::filesystem::path log_path,
                         const std::optional<std::filesystem::path>& trusted_base)
    : log_path_(std::move(log_path)) {
  const auto dir = log_path_.parent_path();
  // An empty parent means a bare file name, resolved against the working directory, so there is
  // nothing to create.
  if (dir.empty()) return;
  if (trusted_base) {
    quarno::files::create_directories_below(*trusted_base, dir);
    return;
  }
  // The error_code overload is used so a failure becomes an OSError naming the quoted directory.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw OSError(ec.value(), quoted(dir));
}

void ErrorLogger::log_error(const std::string& file_path, const std::string& error_type,
                            const std::string& message, const Json& details) const {
  Json entry = Json::object();
  entry["timestamp"] = now_local_iso();
  entry["file"] = file_path;
  entry["type"] = error_type;
  entry["message"] = message;
  // Details are kept only as a non-empty object; the default null value, an empty object or any
  // array is left out.
  if (details.is_object() && !details.empty()) entry["details"] = details;
  const std::string line = dumps_compact(entry) + "\n";

  try {
    // O_NOFOLLOW makes open fail when the log itself is a symbolic link, and O_CLOEXEC keeps the
    // descriptor out of spawned processes; the 0644 mode applies only when the file is created.
    const int fd = ::open(log_path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) throw OSError(errno, quoted(log_path_));
    // One write of the whole line: with O_APPEND, entries from two threads
    // never interleave inside a line.
    std::size_t written = 0;
    int err = 0;
    // A short write continues from the first unwritten byte, and EINTR is retried rather than
    // treated as a failure.
    while (written < line.size()) {
      const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
      if (n < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // The descriptor is closed before the throw, so a failed write does not leave it open.
    if (err != 0) throw OSError(err, quoted(log_path_));
  } catch (const OSError& e) {
    // Failures from both open and write end up here as a warning, so a logging failure never
    // interrupts indexing.
    get_logger("indexer")->warn("Failed to write to error log: {}", e.what());
  }
}

}  // namespace quarno::indexing
