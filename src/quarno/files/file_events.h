#pragma once
// Changes reported by the file watcher, applied by the indexer in list order.

#include <filesystem>
#include <optional>

namespace quarno::files {

enum class FileEventType { DELETED, CREATED, MODIFIED, MOVED };

struct FileEvent {
  FileEventType event_type = FileEventType::MODIFIED;
  std::filesystem::path path;  // under the repository root
  // The former path of a move; none for every other event.
  std::optional<std::filesystem::path> old_path;
  bool operator==(const FileEvent&) const = default;
};

// "deleted", "created", "modified", "moved"
const char* to_string(FileEventType type);

}  // namespace quarno::files
