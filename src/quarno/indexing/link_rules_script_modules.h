#pragma once
// Where a JavaScript or TypeScript import names a file of the tree: relative
// paths with the languages' extensions and index files; the path aliases of
// the tsconfig.json (or jsconfig.json) governing the importing file, with
// its `extends` chain (`paths`, `baseUrl`); and a package of the tree
// imported by its package.json `name`, through its `exports`, `types`,
// `module` and `main`, a built file's source standing for it (dist/x.js is
// src/x.ts), else its src/ or its folder.

#include <optional>
#include <string>
#include <string_view>

#include "quarno/indexing/manifests.h"
#include "quarno/indexing/module_paths.h"

namespace quarno::indexing {

bool is_script_manifest(std::string_view file_name);
// A tsconfig's "extends", "baseUrl" and "paths" (each alias a fact
// "paths" = "pattern\ttarget"); a package.json's "name", its "exports" (each
// "exports" = "subpath\ttarget"), "types", "typings", "module" and "main".
ManifestFacts script_manifest_facts(std::string_view file_name, std::string_view text);

// A folder's index file (index.ts, index.js, ...).
bool is_script_index(std::string_view file_name);

std::optional<std::string> script_module_file(std::string_view importing_path, std::string_view module,
                                              const PathExists& exists, const Manifests& manifests);

}  // namespace quarno::indexing
