#pragma once
// The imports a C# project file (.csproj) makes for every file of its
// project: its `<Using>` items and, with `<ImplicitUsings>`, the namespaces
// its SDK opens in every file (see LinkRules::project_file_extension).

#include <string_view>

#include "quarno/indexing/manifests.h"

namespace quarno::indexing {

// As PROJECT_IMPORT, PROJECT_STATIC_IMPORT and PROJECT_ALIAS_IMPORT facts,
// in the order the build applies them (an item removed is left out).
ManifestFacts csharp_project_imports(std::string_view text);

}  // namespace quarno::indexing
