#pragma once
// Answer of the type-hierarchy tool.

#include <cstdint>
#include <string>

#include "quarno/common/json_text.h"

namespace quarno::storage {
class Repository;
}

namespace quarno::tools {

// direction is "ancestors", "descendants" or "both". Each entry is the type at
// its line with its "depth" and the "subtype" (ancestors) or "supertype"
// (descendants) it was reached from; a base the index does not hold is
// listed by name with "external". A symbol that is not indexed, or no type,
// answers "error".
Json handle_get_type_hierarchy(storage::Repository& repository, const std::string& fqn,
                               const std::string& direction, std::int64_t depth, std::int64_t limit,
                               std::int64_t offset);

}  // namespace quarno::tools
