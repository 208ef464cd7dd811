/*
 * Turns a file event type into its lowercase name.
 */
#include "quarno/files/file_events.h"

namespace quarno::files {

const char* to_string(FileEventType type) {
  switch (type) {
    case FileEventType::DELETED: return "deleted";
    case FileEventType::CREATED: return "created";
    case FileEventType::MODIFIED: return "modified";
    case FileEventType::MOVED: return "moved";
  }
  // Reached only by a value cast from outside the four enumerators.
  return "unknown";
}

}  // namespace quarno::files
