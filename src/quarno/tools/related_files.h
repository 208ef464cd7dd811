#pragma once
// Answer of the related-files tool: a file's imports and importers, its
// tests, the configuration files near it and its siblings, ranked by how
// strongly each relates.

#include <optional>
#include <string>
#include <vector>

#include "quarno/common/json_text.h"

namespace quarno::storage {
class Repository;
}

namespace quarno::tools {

// relationship_types names the finders to run (test, config, imports,
// directory and their synonyms; all when none); an unknown word, or a file
// that is not indexed, answers "error".
Json handle_get_related_files(storage::Repository& repository, const std::string& path,
                              const std::optional<std::vector<std::string>>& relationship_types);

}  // namespace quarno::tools
