/*
 * Turns discovered paths into DiskFile records and compares them with one read of the stored file
 * records to decide what a delta run reads again and what it removes. stat_files runs first.
 * select_delta then indexes the stored records by path and walks the disk list in order. Finally
 * it collects removals with files_not_in from the set of keys it saw.
 */
#include "quarno/indexing/delta_selection.h"

#include <unordered_map>

#include "quarno/common/errors.h"
#include "quarno/files/safe_reader.h"
#include "quarno/indexing/indexer.h"

namespace quarno::indexing {

std::vector<DiskFile> stat_files(const Indexer& indexer, const std::vector<std::filesystem::path>& paths) {
  std::vector<DiskFile> out;
  out.reserve(paths.size());
  for (const auto& path : paths) {
    // A path outside the root gets no key, and its time is not read.
    DiskFile file{path, indexer.relative_text(path), std::nullopt};
    if (file.relative) {
      try {
        file.mtime = quarno::files::stat_mtime(path);
      } catch (const OSError&) {
      }
    }
    out.push_back(std::move(file));
  }
  return out;
}

std::vector<std::pair<std::int64_t, std::string>> files_not_in(const std::vector<models::File>& stored,
                                                               const std::set<std::string>& present) {
  std::vector<std::pair<std::int64_t, std::string>> out;
  for (const auto& file : stored) {
    // Stored records without an id are never listed for removal.
    if (file.id() && !present.count(file.path())) out.emplace_back(*file.id(), file.path());
  }
  return out;
}

std::vector<std::int64_t> DeltaSelection::stored_touched() const {
  // Rewritten ids come first, followed by the ids of removed files in removal order.
  std::vector<std::int64_t> ids = to_rewrite;
  for (const auto& [id, path] : to_remove) ids.push_back(id);
  return ids;
}

std::vector<std::string> DeltaSelection::removed_paths() const {
  std::vector<std::string> paths;
  for (const auto& [id, path] : to_remove) paths.push_back(path);
  return paths;
}

DeltaSelection select_delta(const std::vector<DiskFile>& disk, const std::vector<models::File>& stored) {
  std::unordered_map<std::string_view, const models::File*> by_path;
  by_path.reserve(stored.size());
  // The keys are views into stored, so stored must outlive by_path. For a repeated path, emplace
  // keeps the first record.
  for (const auto& file : stored) by_path.emplace(file.path(), &file);
  DeltaSelection out;
  std::set<std::string> present;
  for (const auto& file : disk) {
    if (!file.relative) continue;
    present.insert(*file.relative);
    // A key without a time is already in present, so that file is neither removed nor read again.
    if (!file.mtime) continue;
    const auto found = by_path.find(*file.relative);
    // Any other time counts, earlier too: a checkout may bring an older one back.
    if (found == by_path.end()) {
      out.to_index.push_back(file.path);
      out.new_files.push_back(*file.relative);
    } else if (found->second->file_mtime() != file.mtime) {
      out.to_index.push_back(file.path);
      // A stored record without an id is read again but lands in neither to_rewrite nor new_files.
      if (found->second->id()) out.to_rewrite.push_back(*found->second->id());
    }
  }
  // present holds every discovered key, including those without a time; removals follow the order
  // of stored.
  out.to_remove = files_not_in(stored, present);
  return out;
}

}  // namespace quarno::indexing
