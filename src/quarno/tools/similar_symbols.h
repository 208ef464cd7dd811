#pragma once
// Answer of the similar-symbols tool.

#include <cstdint>
#include <string>

#include "quarno/common/json_text.h"

namespace quarno::storage {
class Repository;
}

namespace quarno::tools {

// {"fqn", "similar": [symbol at its line, "signature", "similarity"],
// "total_count", "truncated", "name", "kind"}; a symbol that is not indexed
// answers "error".
Json handle_find_similar(storage::Repository& repository, const std::string& fqn, double similarity_threshold,
                         std::int64_t limit);

}  // namespace quarno::tools
