/*
 * Reads manifests by giving a file's name and text to each family's link rules that read that file
 * name, and turns the facts they return into stored references. Only the last part of the path
 * decides whether a file is a manifest, so "a/b/setup.cfg" and "setup.cfg" are read alike. A text
 * over 1 MiB gives no facts at all.
 */
#include "quarno/indexing/manifests.h"

#include "quarno/indexing/link_rules.h"

namespace quarno::indexing {

namespace {

// Larger texts are no manifest a person keeps (a generated lock file under a
// manifest's name): read as declaring nothing.
constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 20;

std::string_view file_name_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

const Manifests& no_manifests() {
  // Built once. `at` returns null for every path and `named` returns an empty list, so a module
  // map given these finds no manifest.
  static const Manifests none{[](const std::string&) -> const ManifestFacts* { return nullptr; },
                              [](std::string_view) { return std::vector<std::string>(); }};
  return none;
}

bool is_manifest(std::string_view path) {
  const std::string_view name = file_name_of(path);
  for (const LinkRules* rules : every_link_rules()) {
    if (rules->reads_manifest(name)) return true;
  }
  return false;
}

ManifestFacts manifest_facts(std::string_view path, std::string_view text) {
  ManifestFacts out;
  // Checked before any family reads the text, so an oversized file costs no parsing.
  if (text.size() > kMaxManifestBytes) return out;
  const std::string_view name = file_name_of(path);
  for (const LinkRules* rules : every_link_rules()) {
    if (!rules->reads_manifest(name)) continue;
    // When several families read the same file name, their facts are appended in the order of
    // every_link_rules, and repeated keys are kept.
    for (auto& fact : rules->read_manifest(name, text)) out.push_back(std::move(fact));
  }
  return out;
}

void add_manifest_references(const ManifestFacts& facts, std::int64_t source_id,
                             std::vector<StoredReference>& references) {
  // One reference per fact, added after the references already in the list.
  for (const auto& [key, value] : facts) {
    StoredReference ref;
    ref.source_id = source_id;
    ref.name = key;
    ref.kind = MANIFEST_REFERENCE;
    ref.module = value;
    references.push_back(std::move(ref));
  }
}

}  // namespace quarno::indexing
