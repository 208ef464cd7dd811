#pragma once
// Answers of the tools that read one symbol, its references or callers, the
// components, the dependencies between components and the indexed files,
// straight from the store.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "quarno/common/json_text.h"

namespace quarno::storage {
class Repository;
}

namespace quarno::tools {

// {"found": true, fqn, name, kind, file, start_line, end_line, signature,
// is_export, docstring, docstring_truncated}, or {"found": false, "message": ...}.
Json handle_get_symbol(storage::Repository& repository, const std::string& fqn);

// One page of the places that use the symbol (paged answer under "references"),
// each at the line of the reference; with a repository root each also carries
// that source line as "context" (null when the file cannot be read safely or
// has no such line). A symbol that is not indexed answers an empty page with "error".
Json handle_get_references(storage::Repository& repository, const std::string& fqn,
                           std::int64_t limit = 50, std::int64_t offset = 0,
                           const std::optional<std::filesystem::path>& repo_root = std::nullopt);

// One page of the callers of a symbol up to `depth` call hops (paged answer
// under "callers"), each {fqn, file, line, depth}. A symbol that is not
// indexed answers an empty page with "error".
Json handle_get_callers(storage::Repository& repository, const std::string& fqn, std::int64_t depth,
                        std::int64_t limit, std::int64_t offset);

// {"components": [{name, layer, path_pattern, file_count, symbol_count}, ...]}
Json handle_get_components(storage::Repository& repository);

// {"dependencies": [{source, target, count}, ...]}: references between files of
// different components, optionally only those leaving one component; an unknown
// component name adds "error".
Json handle_get_dependencies(storage::Repository& repository,
                             const std::optional<std::string>& component);

// Indexed files ordered by path, paged: {"files": [{path, language, component
// [, symbol_count with include_stats]}], total_count, truncated, has_more,
// offset}; an unknown component, or a pattern that is no pattern, adds "error".
Json handle_list_files(storage::Repository& repository, const std::optional<std::string>& path,
                       const std::optional<std::string>& pattern, const std::optional<std::string>& component,
                       bool include_stats, std::int64_t limit, std::int64_t offset);

}  // namespace quarno::tools
