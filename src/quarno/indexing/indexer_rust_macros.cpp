// The Rust macro scope of the tree (rust_macro_scope.h), read before a run
// parses Rust files, and the files a change of it makes parse again.

#include <map>
#include <unordered_map>

#include "quarno/common/errors.h"
#include "quarno/common/utf8.h"
#include "quarno/files/symlink_error.h"
#include "quarno/indexing/delta_selection.h"
#include "quarno/files/file_events.h"
#include "quarno/indexing/indexer.h"
#include "quarno/indexing/pipeline.h"

namespace quarno::indexing {

namespace {

bool is_rust(const std::string& relative) {
  // The length check keeps a bare ".rs" from counting, and the suffix test is case-sensitive.
  return relative.size() > 3 && relative.compare(relative.size() - 3, 3, ".rs") == 0;
}

}  // namespace

bool Indexer::touches_rust(const std::vector<fs::path>& paths) const {
  for (const auto& path : paths) {
    if (is_rust(path.generic_string())) return true;
  }
  return false;
}

std::unordered_map<std::string, std::string> Indexer::read_rust_macro_scope(const std::vector<fs::path>& paths,
                                                                           const std::set<std::string>* changed) {
  // A file whose time has not moved since the last read, and that the run
  // does not name as changed, is not read again (as a delta judges files):
  // an edit reads the files it changed.
  std::unordered_map<std::string, RustFileItems> kept;
  std::map<std::string, std::vector<engines::RustModuleItem>> items;
  for (const auto& path : paths) {
    const auto relative = relative_text(path);
    if (!relative || !is_rust(*relative) || !is_path_within_root(path)) continue;
    try {
      const double mtime = quarno::files::stat_mtime(path);
      auto known = rust_file_items_.find(*relative);
      // A file is read again when it is not in the cache, when its mtime differs, when no changed
      // set is given (every file is read then), or when the set names it.
      if (known == rust_file_items_.end() || known->second.mtime != mtime || !changed || changed->count(*relative)) {
        quarno::files::FileContent content = read_file_no_follow(path);
        RustFileItems read{mtime, compute_hash(content.bytes),
                           engine->rust_module_items(utf8::decode_replace(content.bytes))};
        known = rust_file_items_.insert_or_assign(*relative, std::move(read)).first;
      }
      // Items are copied before the entry is moved into kept; the moved-from cache entry is
      // dropped at the reassignment below.
      items.emplace(*relative, known->second.items);
      kept.emplace(*relative, std::move(known->second));
    } catch (const quarno::files::SymlinkError&) {
    } catch (const quarno::files::PathTraversalError&) {
    } catch (const OSError&) {
      // Not read: the file's own parse meets the same failure.
    }
  }
  // Only files read or kept in this call stay cached, so files that are no longer listed or that
  // failed to read leave the cache.
  rust_file_items_ = std::move(kept);
  rust_macros_ = RustMacroScope(items);
  std::unordered_map<std::string, std::string> hashes;
  // The hashes use the new scope, so they match what parse_hash stores for each file.
  for (const auto& [relative, file] : rust_file_items_) hashes.emplace(relative, with_macros_seen(relative, file.hash));
  return hashes;
}

// The content hash, the definitions the file sees and each macro name with its homes are joined
// with '\0' and '\n' separators and hashed again. A macro change therefore changes a file's hash
// even when its bytes are the same. A file that sees no macros keeps its plain content hash.
std::string Indexer::with_macros_seen(const std::string& relative, const std::string& content_hash) const {
  const engines::RustMacrosSeen* seen = rust_macros_.seen_by(relative);
  if (seen == nullptr) return content_hash;
  std::string all = content_hash;
  all += '\0';
  all += seen->definitions;
  for (const auto& [name, homes] : seen->homes) {
    all += '\0';
    all += name;
    for (const std::string& home : homes) {
      all += '\n';
      all += home;
    }
  }
  return compute_hash(all);
}

std::string Indexer::parse_hash(const std::string& relative, std::string_view bytes) const {
  return with_macros_seen(relative, compute_hash(bytes));
}

// Files not in the selected set are returned when their stored hash differs from the recomputed
// one. Their bytes may be unchanged, but the macros they see have changed. Files with no stored
// row, no id or no hash are skipped.
std::vector<std::pair<fs::path, std::int64_t>> Indexer::rust_macro_dependents(
    const std::vector<fs::path>& paths, const std::vector<models::File>& stored, const std::set<std::string>& selected) {
  const std::unordered_map<std::string, std::string> hashes = read_rust_macro_scope(paths, &selected);
  std::vector<std::pair<fs::path, std::int64_t>> out;
  std::unordered_map<std::string_view, const models::File*> by_path;
  for (const auto& file : stored) by_path.emplace(file.path(), &file);
  for (const auto& path : paths) {
    const auto relative = relative_text(path);
    if (!relative || selected.count(*relative)) continue;
    const auto hash = hashes.find(*relative);
    const auto found = by_path.find(*relative);
    if (hash == hashes.end() || found == by_path.end() || !found->second->id()) continue;
    if (found->second->content_hash() != hash->second) out.emplace_back(path, *found->second->id());
  }
  return out;
}

void Indexer::add_rust_macro_dependents(DeltaSelection& selection, const std::vector<models::File>& stored,
                                        const std::vector<fs::path>& paths) {
  std::vector<fs::path> touched = selection.to_index;
  // Removed files count as touched too, because removing a Rust file can take macros away from
  // other files.
  for (const auto& [id, path] : selection.to_remove) touched.emplace_back(path);
  if (!touches_rust(touched)) return;
  // Each dependent is indexed again, and its id is queued for rewrite.
  for (auto& [path, id] : rust_macro_dependents(paths, stored, relative_texts(*this, selection.to_index))) {
    selection.to_index.push_back(std::move(path));
    selection.to_rewrite.push_back(id);
  }
}

std::vector<fs::path> Indexer::rust_macro_dependents_of(const std::vector<quarno::files::FileEvent>& events) {
  std::vector<fs::path> touched;
  for (const auto& event : events) {
    touched.push_back(event.path);
    if (event.old_path && !event.old_path->empty()) touched.push_back(*event.old_path);
  }
  if (!touches_rust(touched)) return {};
  std::vector<fs::path> out;
  // The whole tree is compared against every stored file. The event paths are passed as selected,
  // so they are left to the events themselves.
  for (auto& [path, id] : rust_macro_dependents(discover_files(), repository.get_all_files(), relative_texts(*this, touched))) {
    out.push_back(std::move(path));
  }
  return out;
}

}  // namespace quarno::indexing
