#pragma once
// Where a reference's name may link, given what its file imports. A name that
// the file imports from a module of the tree links only to the symbol of that
// name in the module's file (or one re-export step beyond a package entry);
// where the module is outside the tree or cannot be mapped to a file, the name
// may link anywhere, as it always could. Pure: the store is reached through
// the lookups the caller supplies.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "quarno/engines/treesitter.h"
#include "quarno/workers/module_resolver.h"

namespace quarno::workers {

// The module a name is imported from and the name it has there.
struct ImportedFrom {
  std::string module;
  std::string name;
};

// One file's import bindings: local name -> where it comes from.
class FileImports {
 public:
  explicit FileImports(const std::vector<engines::ReferenceInfo>& references);
  // The module and name a reference reaches through the file's imports; none
  // when it reaches through none (then it may link anywhere).
  std::optional<ImportedFrom> imported_from(const engines::ReferenceInfo& ref) const;

 private:
  std::unordered_map<std::string, ImportedFrom> bindings_;
};

// What the resolution needs to know about the stored tree.
struct TreeLookups {
  const StoredPaths* paths = nullptr;
  // Ids of the symbols named `name` in the stored file at `path`.
  std::function<std::vector<std::int64_t>(const std::string& path, const std::string& name)> symbols_named;
  // The import references of the stored file at `path` (asked for package
  // entries only, to follow their re-exports).
  std::function<std::vector<engines::ReferenceInfo>(const std::string& path)> imports_of;
};

struct TargetScope {
  enum class Kind {
    anywhere,  // every acceptable target of the name
    only,      // exactly `ids` (may be empty: nothing of that name there yet)
    module,    // the import names a whole module of the tree: no symbol to link
  };
  Kind kind = Kind::anywhere;
  std::vector<std::int64_t> ids;
};

// Where `name`, imported from `module` by the file at `importing_path`, may link.
TargetScope scope_in_module(const std::string& importing_path, const std::string& language,
                            const ImportedFrom& from, bool is_import, const TreeLookups& tree);

}  // namespace quarno::workers
