#pragma once
// Append-only log of per-file indexing failures ("errors.jsonl"): one ASCII
// JSON object per line, never rotated.

#include <filesystem>
#include <optional>
#include <string>

#include "quarno/common/json_text.h"

namespace quarno::indexing {

// memory/codebase-index/errors.jsonl under the repository root.
std::filesystem::path default_error_log_path(const std::filesystem::path& repo_root);

class ErrorLogger {
 public:
  // Creates the log's directory (with its ancestors); throws OSError when it
  // cannot. With `trusted_base` (a directory the log lies under), the
  // directories below it are made without following a link and a link on the
  // way is refused (fs::SymlinkInPathError): a repository cannot point the
  // log elsewhere by committing links.
  explicit ErrorLogger(std::filesystem::path log_path,
                       const std::optional<std::filesystem::path>& trusted_base = std::nullopt);

  const std::filesystem::path& log_path() const { return log_path_; }

  // Safe from several threads at once: each entry is a single O_APPEND write
  // of its whole line. A log file that is a symbolic link is never written
  // through. A write failure is logged as a warning and dropped.
  void log_error(const std::string& file_path, const std::string& error_type,
                 const std::string& message, const Json& details = Json()) const;

 private:
  std::filesystem::path log_path_;
};

}  // namespace quarno::indexing
