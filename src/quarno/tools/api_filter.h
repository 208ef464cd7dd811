#pragma once
// Which files can never hold an API entry point: data, configuration, build
// and documentation files. Used to keep them out of endpoint candidates.

#include <string>
#include <string_view>
#include <vector>

namespace quarno::tools {

// Lower-case extensions with the leading dot, in a fixed order.
const std::vector<std::string>& NON_API_EXTENSIONS();

// True when the path (separators "/" or "\") names a file that holds no API
// code: its extension (any case) is one of NON_API_EXTENSIONS, or its file name
// is a known configuration file name (Dockerfile, Makefile, go.mod, ...).
bool is_non_api_file(std::string_view file_path);

}  // namespace quarno::tools
