/*
 * Gives each file event type a lowercase name for text output, and "unknown" for a value outside
 * the enumeration.
 */
#include "quarno/fs/file_events.h"

namespace quarno::fs {

const char* to_string(FileEventType type) {
  switch (type) {
    case FileEventType::DELETED: return "deleted";
    case FileEventType::CREATED: return "created";
    case FileEventType::MODIFIED: return "modified";
    case FileEventType::MOVED: return "moved";
  }
  return "unknown";
}

}  // namespace quarno::fs
