#pragma once
// Answer of the file-imports tool: the modules a file names, those the index
// resolves to stored files apart from the external ones.

#include <string>

#include "quarno/common/json_text.h"

namespace quarno::storage {
class Repository;
}

namespace quarno::tools {

// {"path", "internal", "external", "total_count"}; resolve_internal adds each
// internal import's "file" and the list of "imported_files". A file that is
// not indexed answers "error".
Json handle_get_file_imports(storage::Repository& repository, const std::string& path, bool resolve_internal);

}  // namespace quarno::tools
