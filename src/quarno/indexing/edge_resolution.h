#pragma once
// Which symbols a reference links to. Every path that makes edges (a full
// build, a delta, one file from the watcher) resolves references here, from
// candidate lists loaded once per run, so a reference gets the same edges
// whatever the history of the store.
//
// The candidates of a name are the first ten symbols of that exact name in
// files of code languages, in the store's order (path, start line, end line,
// fqn, kind). A reference links to every candidate but its own source; with
// no candidate it stays pending until a symbol of that name is stored.
//
// Imports narrow this (see import_scope.h): a name the file defines itself
// links there; a name it imports from a module of the tree (an alias, a
// dotted base or member through an imported module included) links to that
// module's symbol of the name only; other names keep every candidate.

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "quarno/indexing/file_references.h"
#include "quarno/indexing/import_scope.h"
#include "quarno/models/symbol.h"
#include "quarno/storage/repository.h"

namespace quarno::indexing {

inline constexpr std::int64_t TARGET_CANDIDATES = 10;

class CandidateIndex {
 public:
  // Every name of the store in one read.
  static CandidateIndex load_all(storage::Repository& repository);
  // Adds the names not loaded yet.
  void load(storage::Repository& repository, const std::set<std::string>& names);
  // Empty for an unknown name.
  const std::vector<std::int64_t>& candidates(const std::string& name) const;

 private:
  std::unordered_map<std::string, std::vector<std::int64_t>> by_name_;
};

// The links of one file's references: edges (one per source, target and
// kind, with the line of the first reference that made it) and pending
// references. With `only_names`, references to other names are left out.
struct FileLinks {
  std::vector<models::Edge> edges;
  std::vector<storage::PendingReferenceRow> pending;
};
FileLinks resolve_file_references(const CandidateIndex& index, const ModuleIndex& modules, std::int64_t file_id,
                                  const std::vector<StoredReference>& references,
                                  const std::set<std::string>* only_names = nullptr);

}  // namespace quarno::indexing
