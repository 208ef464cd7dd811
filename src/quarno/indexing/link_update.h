#pragma once
// The links (edges and pending references) a writing run has to make again.
//
// A file written by the run gets all its links afresh. A file the run did
// not touch keeps its links, except for references to a name whose list of
// candidates the run changed: those are resolved again. To know which names
// changed and who refers to them, the candidates of every name a written or
// removed file had or has are remembered before the first write that could
// change them, with the files holding edges into them.
//
// A rebuild (a store left by an unfinished run, or a build from empty)
// resolves every kept reference of the store instead, and so does a run that
// wrote, added or removed a package entry.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "quarno/indexing/edge_resolution.h"
#include "quarno/indexing/file_references.h"
#include "quarno/indexing/import_scope.h"
#include "quarno/storage/repository.h"

namespace quarno::indexing {

class LinkUpdate {
 public:
  LinkUpdate(storage::Repository& repository, bool rebuild, std::size_t threads);

  bool rebuild() const { return rebuild_; }
  // Before a file's symbols are written or removed: the names it had and
  // will have. Writer thread, inside the file's transaction. `removes`: some
  // stored symbols of these names are about to be deleted; their ids may be
  // handed out again to new symbols of the run, so an equal candidate list
  // no longer means the same candidates.
  void before_change(const std::vector<std::string>& names, bool removes = false);
  // A file the run has stored, with its references.
  void written(std::int64_t file_id, std::vector<StoredReference> references);
  // Resolves and stores every link the run's changes touch and marks the
  // run complete, in one transaction. Returns the edge rows stored.
  std::int64_t apply(const std::string& run_kind);

 private:
  struct Before {
    std::vector<std::int64_t> candidates;
    std::set<std::int64_t> files;  // owners of candidates and holders of edges into them
  };
  struct RebuildInputs {
    CandidateIndex index;
    std::vector<std::pair<std::int64_t, std::string>> files;  // file id, kept references
    ModuleIndex modules;
  };
  // A rebuild outside any caller's transaction.
  std::int64_t apply_rebuild_run(const std::string& run_kind);
  RebuildInputs load_rebuild_inputs();
  std::int64_t apply_rebuild(const RebuildInputs& inputs);
  std::int64_t apply_changes();

  storage::Repository& repository_;
  const bool rebuild_;
  const std::size_t threads_;
  std::mutex mutex_;
  std::unordered_map<std::string, Before> before_;
  std::set<std::string> removed_names_;
  std::map<std::int64_t, std::vector<StoredReference>> written_;
  // Package entries (index.ts, __init__.py) decide what their importers'
  // names resolve to without changing any name's candidates: when one comes,
  // goes or changes, every link is made again.
  std::set<std::string> package_entries() const;
  bool package_entries_changed() const;
  std::set<std::string> entries_before_;
};

}  // namespace quarno::indexing
