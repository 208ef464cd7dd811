/*
 * Names the store's log and shared-memory files by suffixing the database path, and snapshots all
 * three files' device and inode through stat for comparison later.
 */
#include "quarno/storage/store_files.h"

#include <sys/stat.h>

namespace quarno::storage {

std::string wal_path(const std::string& db_path) { return db_path + "-wal"; }
std::string shm_path(const std::string& db_path) { return db_path + "-shm"; }

std::optional<FileId> file_id(const std::string& path) {
  struct stat st {};
  // Any stat failure, not only a missing file, yields none.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

StoreFileIds store_file_ids(const std::string& db_path) {
  return {file_id(db_path), file_id(wal_path(db_path)), file_id(shm_path(db_path))};
}

}  // namespace quarno::storage
