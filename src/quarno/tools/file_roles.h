#pragma once
// What a repository file is there for, judged from its path and language:
// the program's source, its tests (with their fixtures), its documentation
// (with examples and benchmarks), or configuration (manifests, lock files,
// CI, build scripts). A task about code is about source first.

#include <string_view>

namespace quarno::tools {

enum class FileRole { source, test, docs, config };

FileRole file_role(std::string_view path, std::string_view language);

}  // namespace quarno::tools
