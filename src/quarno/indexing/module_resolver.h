#pragma once
// Which stored file an import's module text names, seen from the importing
// file. Pure: it asks only whether paths are stored and what stored
// manifests declare (manifests.h), never the disk, so a full index and a
// delta over the same tree resolve alike, and what it asks about is exactly
// what the answer depends on. Each language family's
// module map is its link rules' (link_rules.h).

#include <optional>
#include <string>
#include <string_view>

#include "quarno/indexing/manifests.h"
#include "quarno/indexing/module_paths.h"

namespace quarno::indexing {

// The stored file the module names, or none when it names no stored file
// (a package from outside the tree, a path that is not stored, a language
// whose modules are not mapped to files). Relative JavaScript/TypeScript paths
// try the language's extensions and index files; Python resolves relative
// (leading-dot) and absolute dotted names to modules and package __init__
// files; when the tree's root is itself a package, the root is no place to
// look for absolute names (its parent is), and a dotted name is looked for
// below the root without its first part (the package's own name, which the
// tree cannot tell). A module written "/path" names the stored path itself.
std::optional<std::string> resolve_module(std::string_view importing_path, std::string_view language,
                                          std::string_view module, const PathExists& exists,
                                          const Manifests& manifests = no_manifests());
std::optional<std::string> resolve_module(std::string_view importing_path, std::string_view language,
                                          std::string_view module, const StoredPaths& paths);

// Languages whose imports name files (Python, JavaScript, TypeScript).
bool maps_modules_to_files(std::string_view language);

// A package's entry file (index.ts, index.js, __init__.py, ...): the names
// it re-exports count as found there.
bool is_package_entry(std::string_view path);

}  // namespace quarno::indexing
