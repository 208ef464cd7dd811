#pragma once
// What a repository declares about its modules (pyproject.toml, setup.cfg,
// tsconfig.json, package.json, go.mod, composer.json ...), as the module maps
// read it. Each family's link rules name the manifests they read and pick
// the facts they need from the text (link_rules.h). The facts are kept with
// the manifest's file as references of kind "manifest" (name: the fact's key,
// module: its value), so a module map reads them from the store like any
// other link input: a manifest read by path is a path key and a member key
// of the manifest's file (MANIFEST_SURFACE_NAME), the manifests of one file
// name are a key of their own (link_inputs.h). Editing a manifest's facts, or
// adding or removing a manifest, links its readers again.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarno/indexing/file_references.h"

namespace quarno::indexing {

// (key, value) pairs, in the order the family gave them; the keys are the
// family's own.
using ManifestFacts = std::vector<std::pair<std::string, std::string>>;

// The stored manifests as a module map reads them, every read keyed.
struct Manifests {
  // The facts of the manifest stored at `path`; null when no file is stored
  // there or no family reads a file of that name.
  std::function<const ManifestFacts*(const std::string& path)> at;
  // The paths of every stored manifest of one file name, sorted.
  std::function<std::vector<std::string>(std::string_view file_name)> named;
};
// Manifests where none is stored.
const Manifests& no_manifests();

// Whether some family reads a file of this path's name as a manifest.
bool is_manifest(std::string_view path);
// The facts every family reading the file takes from its text.
ManifestFacts manifest_facts(std::string_view path, std::string_view text);

// A manifest's facts as kept references coming from `source_id` (its file's
// first stored symbol), appended to the file's own.
void add_manifest_references(const ManifestFacts& facts, std::int64_t source_id,
                             std::vector<StoredReference>& references);
inline constexpr const char* MANIFEST_REFERENCE = "manifest";

}  // namespace quarno::indexing
