#pragma once
// The links (edges and pending references) a writing run has to make again.
//
// Each file's links are resolved from its own kept references and from what
// they read of the rest of the tree, recorded as keys (link_inputs.h). A run
// links again the files it wrote, and the untouched files holding a key that
// its changes fired: the path of a file added or removed; the names whose
// part of a file's surface (what other files read of it) changed; a name
// whose symbols changed. So an edit inside a function, of a package entry or
// any other file, links that file alone, and a name added to a module links
// again only the files that looked that name up there.
//
// A rebuild (a full index, a store left by an unfinished run, a build from
// empty, or a run whose changes touch so many files that resolving each one
// again would cost more) resolves every kept reference of the store instead.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "quarno/indexing/file_references.h"
#include "quarno/indexing/tree_read_ahead.h"
#include "quarno/indexing/tree_view.h"
#include "quarno/models/symbol.h"
#include "quarno/storage/repository.h"

namespace quarno::indexing {

class LinkUpdate {
 public:
  // `kept`: stored files a rebuild will not write, read from the start.
  LinkUpdate(storage::Repository& repository, bool rebuild, std::size_t threads, std::vector<std::int64_t> kept = {});

  bool rebuild() const { return rebuild_; }
  // The files written so far are committed (the run's writer, between
  // batches): a rebuild reads them now, beside the writes still to come.
  void files_committed();
  // The run writes a file (writer thread, inside the file's transaction).
  void touched(std::int64_t file_id);
  // A file the run writes: its stored symbols and surface (link_inputs.h)
  // before and after. Writer thread, inside the file's transaction.
  void written(std::int64_t file_id, const std::string& path, const std::vector<models::Symbol>& before,
               const std::vector<models::Symbol>& after, const std::optional<std::string>& surface_before,
               const std::string& surface_after);
  // A file the run removes, before its rows go.
  void removed(std::int64_t file_id, const std::string& path, const std::vector<models::Symbol>& before);
  // Whether a run that rewrites or removes the stored files `stored`, adds
  // files at `added` and removes those at `removed` will make every link of
  // the tree again: known before any file is read when the files reading
  // what those files' coming and going fires are most of the tree already.
  bool reaches_most_of_tree(const std::vector<std::int64_t>& stored, const std::vector<std::string>& added,
                            const std::vector<std::string>& removed);
  // Resolves and stores every link the run's changes touch and marks the
  // run complete, in one transaction. Returns the edge rows stored.
  std::int64_t apply(const std::string& run_kind);

 private:
  // Every link made again outside any caller's transaction: a rebuild, or a
  // run whose changes reach most of the tree.
  std::int64_t apply_rebuild_run(const std::string& run_kind);
  // The whole tree, with what was read of it ahead.
  TreeView read_tree();
  std::int64_t apply_rebuild();
  // `before_writing` runs once the links are being resolved, before the
  // first write (which it may hold up: `writable` says whether it would);
  // `rows_written` once every row is written, before the link indexes are
  // made.
  std::int64_t link_all(const TreeView& view, const std::function<void()>& before_writing = {},
                        const std::function<bool()>& writable = {}, const std::function<void()>& rows_written = {});
  // Makes the links of the affected files of a tree read whole again.
  std::int64_t relink(const TreeView& view, const std::set<std::int64_t>& affected);
  // The files holding a key the run's changes fired, and those it wrote.
  std::set<std::int64_t> affected_files();
  // What a file added or removed changes of the tree's names and folders.
  void count_presence(const std::string& path, const std::vector<models::Symbol>& before,
                      const std::vector<models::Symbol>& after, bool file_added, bool file_removed);
  // The keys of the names the tree came to bear or no longer bears, and of
  // the folders that came to hold files or hold none.
  void add_presence_flips(std::set<std::string>& keys);
  // Whether the affected files are so much of the tree that every link is
  // made again (in bulk, with the link indexes made afresh) instead; `files`
  // the tree's count of files, read from the store when not given.
  bool links_whole_tree(std::size_t affected, std::optional<std::int64_t> files = std::nullopt);
  std::int64_t apply_changes(const std::set<std::int64_t>& affected);

  storage::Repository& repository_;
  const bool rebuild_;
  const std::size_t threads_;
  std::unique_ptr<TreeReadAhead> read_ahead_;
  std::mutex mutex_;
  std::set<std::int64_t> written_;
  std::set<std::string> changed_paths_;
  std::set<std::string> changed_names_;
  // By name, the symbols of code files the run added and removed: whether
  // the tree bore the name before is told from what it bears now; by
  // folder, the files, the same of whether the folder held any.
  struct Counts {
    std::int64_t added = 0;
    std::int64_t removed = 0;
  };
  std::map<std::string, Counts> names_count_;
  std::map<std::string, Counts> folders_count_;
  // Member and imports keys of the files whose surface changed.
  std::set<std::string> surface_keys_;
  // Hands the parsers' freed memory back while the links are made.
  std::jthread trimming_;
};

}  // namespace quarno::indexing
