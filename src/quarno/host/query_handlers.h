#pragma once
// Answers of the tools that read one symbol, its references, the components
// and the dependencies between components, straight from the store.

#include <cstdint>
#include <optional>
#include <string>

#include "quarno/common/json_text.h"

namespace quarno::storage {
class Repository;
}

namespace quarno::host {

// {"found": true, fqn, name, kind, file, start_line, end_line, signature,
// is_export, docstring, docstring_truncated}, or {"found": false, "message": ...}.
Json handle_get_symbol(storage::Repository& repository, const std::string& fqn);

// One page of the places that use the symbol (paged answer under "references");
// a symbol that is not indexed answers an empty page with "error".
Json handle_get_references(storage::Repository& repository, const std::string& fqn,
                           std::int64_t limit = 50, std::int64_t offset = 0);

// {"components": [{name, layer, path_pattern, file_count, symbol_count}, ...]}
Json handle_get_components(storage::Repository& repository);

// {"dependencies": [{source, target, count}, ...]}: references between files of
// different components, optionally only those leaving one component; an unknown
// component name adds "error".
Json handle_get_dependencies(storage::Repository& repository,
                             const std::optional<std::string>& component);

}  // namespace quarno::host
