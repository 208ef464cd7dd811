#pragma once
// Append-only log of per-file indexing failures ("errors.jsonl"): one ASCII
// JSON object per line, never rotated.

#include <filesystem>
#include <string>

#include "quarno/common/json_text.h"

namespace quarno::indexing {

class ErrorLogger {
 public:
  // Creates the log's directory (with its ancestors); throws OSError when it cannot.
  explicit ErrorLogger(std::filesystem::path log_path);

  const std::filesystem::path& log_path() const { return log_path_; }

  // Safe from several threads at once: each entry is a single O_APPEND write
  // of its whole line. A write failure is logged as a warning and dropped.
  void log_error(const std::string& file_path, const std::string& error_type,
                 const std::string& message, const Json& details = Json()) const;

 private:
  std::filesystem::path log_path_;
};

}  // namespace quarno::indexing
