#pragma once
// Where Python looks for an absolute module name: the source roots a tree
// declares (pyproject.toml, setup.cfg, setup.py) and those it has by
// convention.

#include <string>
#include <string_view>
#include <vector>

#include "quarno/indexing/manifests.h"
#include "quarno/indexing/module_paths.h"

namespace quarno::indexing {

bool is_python_manifest(std::string_view file_name);
// A manifest's source roots, each a fact ("root", folder relative to the
// manifest's own): where setuptools, poetry, hatch or pdm find the packages,
// and the paths pytest and mypy put on the module path.
ManifestFacts python_manifest_facts(std::string_view file_name, std::string_view text);

// A folder holding __init__.py (or .pyi).
bool is_python_package(std::string_view dir, const PathExists& exists);

// The folders an absolute name is looked for in, first match wins:
//   - each folder above the importing file that is no package (a script's
//     folder, a source root above it), nearest first, then the root unless
//     it is a package;
//   - the source roots the manifests in those folders declare, nearest
//     first, and the src/ beside each such manifest;
//   - src/ at the root: a src layout's packages are importable anywhere in
//     the tree, as an editable install makes them.
std::vector<std::string> source_roots(std::string_view importing_path, bool root_is_package,
                                      const PathExists& exists, const Manifests& manifests);

}  // namespace quarno::indexing
