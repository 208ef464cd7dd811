#pragma once
// What a delta has to do, from the discovered files' modification times and
// one read of the stored file records: the files to read again (new, or
// with another time than the stored one, earlier or later) and the stored
// files discovery no longer yields. A file whose time cannot be read (gone
// since discovery) is neither read nor removed: the next run sees it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "quarno/models/file.h"

namespace quarno::indexing {

class Indexer;

// A discovered file with its store key and its modification time (none when
// it cannot be read, or the file lies outside the root).
struct DiskFile {
  std::filesystem::path path;
  std::optional<std::string> relative;
  std::optional<double> mtime;
};

struct DeltaSelection {
  std::vector<std::filesystem::path> to_index;
  // The stored ids of the files of to_index that are stored, and the store
  // keys of those that are not.
  std::vector<std::int64_t> to_rewrite;
  std::vector<std::string> new_files;
  // Stored files to remove: (id, path), in the store's path order.
  std::vector<std::pair<std::int64_t, std::string>> to_remove;
  bool empty() const { return to_index.empty() && to_remove.empty(); }
  // The stored ids of every file the delta rewrites or removes; the store
  // keys of those it removes.
  std::vector<std::int64_t> stored_touched() const;
  std::vector<std::string> removed_paths() const;
};

// Reads the modification time of each discovered file, in discovery order.
std::vector<DiskFile> stat_files(const Indexer& indexer, const std::vector<std::filesystem::path>& paths);

// The stored records that `present` (store keys) does not hold, as (id, path).
std::vector<std::pair<std::int64_t, std::string>> files_not_in(const std::vector<models::File>& stored,
                                                               const std::set<std::string>& present);

DeltaSelection select_delta(const std::vector<DiskFile>& disk, const std::vector<models::File>& stored);

}  // namespace quarno::indexing
