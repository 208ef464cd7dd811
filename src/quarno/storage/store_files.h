#pragma once
// The files of one store on disk: the database and the write-ahead log and
// shared-memory index SQLite keeps beside it, named by identity (device and
// inode), so that a file removed or put in its place under open connections
// can be told from the one they opened.

#include <cstdint>
#include <optional>
#include <string>

namespace quarno::storage {

std::string wal_path(const std::string& db_path);
std::string shm_path(const std::string& db_path);

struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// None when nothing is at the path.
std::optional<FileId> file_id(const std::string& path);

struct StoreFileIds {
  std::optional<FileId> db;
  std::optional<FileId> wal;
  std::optional<FileId> shm;
  bool operator==(const StoreFileIds&) const = default;
};

StoreFileIds store_file_ids(const std::string& db_path);

}  // namespace quarno::storage
