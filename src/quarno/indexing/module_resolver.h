#pragma once
// Which stored file an import's module text names, seen from the importing
// file. Pure: it looks only at the set of stored paths, never at the disk, so
// a full index and a delta over the same tree resolve alike.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace quarno::indexing {

// Paths of the stored files, relative to the root, "/" separated.
using StoredPaths = std::unordered_set<std::string>;

// The stored file the module names, or none when it names no stored file
// (a package from outside the tree, a path that is not stored, a language
// whose modules are not mapped to files). Relative JavaScript/TypeScript paths
// try the language's extensions and index files; Python resolves relative
// (leading-dot) and absolute dotted names to modules and package __init__
// files. A module written "/path" names the stored path itself.
std::optional<std::string> resolve_module(std::string_view importing_path, std::string_view language,
                                          std::string_view module, const StoredPaths& paths);

// A package's entry file (index.ts, index.js, __init__.py, ...): the names
// it re-exports count as found there.
bool is_package_entry(std::string_view path);

}  // namespace quarno::indexing
