#pragma once
// Answers of the test-mapping tools: the tests of a source file and the
// sources of a test file, each file with the symbols it imports.

#include <string>

#include "quarno/common/json_text.h"

namespace quarno::storage {
class Repository;
}

namespace quarno::tools {

// {"tests": [{path, imported_symbols: [{fqn, name, import_line}]}], total_count};
// a file that is not indexed has none.
Json handle_get_tests_for(storage::Repository& repository, const std::string& path, bool include_indirect);

// {"source_files": [...the same entries...], total_count, error}: error is
// null, or names a file that is not indexed.
Json handle_get_code_for_test(storage::Repository& repository, const std::string& path);

}  // namespace quarno::tools
