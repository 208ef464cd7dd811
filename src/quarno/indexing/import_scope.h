#pragma once
// Where a reference's name may link, given what its file imports. A name that
// the file imports from a module of the tree links only to the symbol of that
// name in the module's file (or one re-export step beyond a package entry);
// where the module is outside the tree or cannot be mapped to a file, the name
// may link anywhere, as it always could.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "quarno/indexing/file_references.h"
#include "quarno/indexing/module_resolver.h"
#include "quarno/storage/repository.h"

namespace quarno::indexing {

// The module a name is imported from and the name it has there.
struct ImportedFrom {
  std::string module;
  std::string name;
};

// One file's import bindings: local name -> where it comes from.
class FileImports {
 public:
  explicit FileImports(const std::vector<StoredReference>& references);
  // The module and name a reference reaches through the file's imports; none
  // when it reaches through none (then it may link anywhere).
  std::optional<ImportedFrom> imported_from(const StoredReference& ref) const;

 private:
  std::unordered_map<std::string, ImportedFrom> bindings_;
};

// What resolution reads of the stored tree.
struct TreeLookups {
  const StoredPaths* paths = nullptr;
  // Ids of the symbols named `name` in the stored file at `path`.
  std::function<std::vector<std::int64_t>(const std::string& path, const std::string& name)> symbols_named;
  // The references kept for the stored file at `path` (asked for package
  // entries only, to follow their re-exports).
  std::function<std::vector<StoredReference>(const std::string& path)> references_of;
};

struct TargetScope {
  enum class Kind {
    anywhere,  // every candidate of the name
    only,      // exactly `ids` (may be empty: nothing of that name there yet)
    module,    // the import names a whole module of the tree: no symbol to link
  };
  Kind kind = Kind::anywhere;
  std::vector<std::int64_t> ids;
};

// Where `from.name`, imported from `from.module` by the file at
// `importing_path`, may link. Pure: the tree is reached through `tree`.
TargetScope scope_in_module(const std::string& importing_path, const std::string& language,
                            const ImportedFrom& from, bool is_import, const TreeLookups& tree);

// The stored tree as import resolution sees it: paths and languages of the
// files, the symbol names of each file, and the references of package
// entries. Loaded whole for a rebuild (then read-only and safe to share
// between threads), or read from the store as asked (one thread only).
class ModuleIndex {
 public:
  struct FileInfo {
    std::string path;
    std::string language;
  };
  using NameIds = std::unordered_map<std::string, std::vector<std::int64_t>>;

  // `references`: every file's kept references (file id, encoded), as a
  // rebuild has them at hand.
  static ModuleIndex load_all(storage::Repository& repository,
                              const std::vector<std::pair<std::int64_t, std::string>>& references);
  static ModuleIndex on_demand(storage::Repository& repository);

  const FileInfo* file(std::int64_t file_id) const;
  // The file's own symbols by name.
  const NameIds& symbols_of(std::int64_t file_id) const;
  TreeLookups lookups() const;

 private:
  explicit ModuleIndex(storage::Repository& repository) : repository_(&repository) {}

  storage::Repository* repository_;
  bool complete_ = false;
  StoredPaths paths_;
  std::unordered_map<std::int64_t, FileInfo> files_;
  std::unordered_map<std::string, std::int64_t> id_by_path_;
  mutable std::unordered_map<std::int64_t, NameIds> names_;
  mutable std::unordered_map<std::int64_t, std::vector<StoredReference>> entry_references_;
};

}  // namespace quarno::indexing
