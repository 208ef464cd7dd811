/*
 * Turns a script import's module text into a stored file. A relative one is resolved beside the
 * importing file. Any other goes first through the nearest tsconfig.json or jsconfig.json, using
 * its paths and baseUrl and following relative `extends`, then through the names that the tree's
 * package.json files declare. Manifests reach this code as (key, value) facts, with a pattern and
 * its target joined by a tab. file_at builds each lookup's candidate paths in order, and
 * first_stored picks the first one that exists.
 */
#include "quarno/indexing/link_rules_script_modules.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "quarno/indexing/manifest_settings.h"

namespace quarno::indexing {

namespace {

// Order decides ties, because the first stored candidate wins: "./user" finds user.ts before
// user.js.
constexpr std::array<std::string_view, 9> kScriptExtensions{".ts", ".tsx", ".d.ts", ".js", ".jsx",
                                                            ".mjs", ".cjs", ".mts", ".cts"};
constexpr std::array<std::string_view, 2> kConfigNames{"tsconfig.json", "jsconfig.json"};
// What a build writes, and the folders it writes to: a built file's source
// is the same path under src/ without the build's extension.
constexpr std::array<std::string_view, 6> kBuiltExtensions{".d.ts", ".d.mts", ".d.cts", ".js", ".mjs", ".cjs"};
// Only a target's first folder is compared with these names.
constexpr std::array<std::string_view, 4> kBuildFolders{"dist", "build", "lib", "out"};
constexpr std::array<std::string_view, 4> kEntryFields{"types", "typings", "module", "main"};
// Caps the `extends` chain, so configs that extend each other in a loop stop after eight rounds.
constexpr int kMaxExtends = 8;

// The files a module path may name: itself, with the languages' extensions,
// its folder's index file; ES modules in TypeScript name the compiled file
// ("./user.js" is user.ts).
std::optional<std::string> file_at(std::string_view path, const PathExists& exists) {
  const auto base = normalise(path);
  if (!base) return std::nullopt;
  std::vector<std::string> candidates{*base};
  // A path written with a compiled extension also tries its source: "./user.js" gives stem
  // "./user", then user.ts, user.tsx and the rest. The path as written was put first, so a stored
  // user.js still wins.
  for (std::string_view written : {".js", ".jsx", ".mjs", ".cjs"}) {
    if (!base->ends_with(written)) continue;
    const std::string stem = base->substr(0, base->size() - written.size());
    for (const auto ext : kScriptExtensions) candidates.push_back(stem + std::string(ext));
  }
  // Next come the bare path plus each extension ("utils" gives utils.ts), then its folder's index
  // file (utils/index.ts).
  for (const auto ext : kScriptExtensions) candidates.push_back(*base + std::string(ext));
  for (const auto ext : kScriptExtensions) candidates.push_back(join(*base, "index" + std::string(ext)));
  return first_stored(candidates, exists);
}

// Splits at the first tab only. A value without a tab gives an empty second half.
std::pair<std::string, std::string> split_pair(const std::string& value) {
  const std::size_t tab = value.find('\t');
  if (tab == std::string::npos) return {value, {}};
  return {value.substr(0, tab), value.substr(tab + 1)};
}

// What `module` puts in place of a pattern's one `*`; none when it does not
// match. A pattern without `*` matches itself only.
std::optional<std::string> match(std::string_view pattern, std::string_view module) {
  const std::size_t star = pattern.find('*');
  // An exact match captures "", so a star in the target is simply removed.
  if (star == std::string_view::npos) return pattern == module ? std::optional<std::string>("") : std::nullopt;
  const std::string_view prefix = pattern.substr(0, star);
  const std::string_view suffix = pattern.substr(star + 1);
  if (module.size() < prefix.size() + suffix.size() || !module.starts_with(prefix) || !module.ends_with(suffix)) {
    return std::nullopt;
  }
  return std::string(module.substr(prefix.size(), module.size() - prefix.size() - suffix.size()));
}

std::string replace_star(const std::string& target, const std::string& captured) {
  const std::size_t star = target.find('*');
  return star == std::string::npos ? target : target.substr(0, star) + captured + target.substr(star + 1);
}

// ---- tsconfig path aliases

struct Aliases {
  std::optional<std::string> base_url;                    // a folder of the tree
  std::string paths_dir;                                  // where paths are relative to without baseUrl
  std::vector<std::pair<std::string, std::string>> paths;  // (pattern, target)
};

// The config governing a file: the nearest above it.
std::optional<std::pair<std::string, const ManifestFacts*>> governing_config(std::string_view importing_path,
                                                                             const Manifests& manifests) {
  // Walks up from the file's own folder, trying tsconfig.json before jsconfig.json at each level.
  // The root's configs are tried once dir becomes empty, and then the search ends.
  for (std::string_view dir = parent_dir(importing_path);; dir = parent_dir(dir)) {
    for (const auto name : kConfigNames) {
      std::string path = join(dir, name);
      if (const ManifestFacts* facts = manifests.at(path)) return std::make_pair(std::move(path), facts);
    }
    if (dir.empty()) return std::nullopt;
  }
}

// baseUrl and paths as the config and those it extends give them, the
// nearest config's own first; a package's config (not a path) is outside
// the tree.
Aliases aliases_of(std::string path, const ManifestFacts* facts, const Manifests& manifests) {
  Aliases out;
  bool paths_found = false;
  // A nearer config's baseUrl holds against the configs it extends. paths are taken whole from the
  // nearest config that has any, not merged with farther ones. Only the first `extends` of each
  // config counts.
  for (int depth = 0; facts != nullptr && depth < kMaxExtends; ++depth) {
    const std::string dir(parent_dir(path));
    std::optional<std::string> extends;
    bool defines_paths = false;
    for (const auto& [key, value] : *facts) {
      if (key == "baseUrl" && !out.base_url) {
        out.base_url = normalise(join(dir, value));
      } else if (key == "paths" && !paths_found) {
        defines_paths = true;
        out.paths.push_back(split_pair(value));
      } else if (key == "extends" && !extends) {
        extends = value;
      }
    }
    // Without a baseUrl, targets are read relative to the config that gave the paths, not the one
    // that extends it.
    if (defines_paths) {
      paths_found = true;
      out.paths_dir = dir;
    }
    // An `extends` naming a package rather than a path ends the chain. A relative one gains
    // ".json" when it lacks it.
    if (!extends || !extends->starts_with(".")) break;
    std::string next = join(dir, *extends);
    if (!next.ends_with(".json")) next += ".json";
    const auto normal = normalise(next);
    if (!normal) break;
    path = *normal;
    facts = manifests.at(path);
  }
  return out;
}

// The alias whose pattern matches with the longest prefix decides; then a
// name below baseUrl.
std::optional<std::string> through_aliases(std::string_view module, const Aliases& aliases, const PathExists& exists) {
  std::optional<std::size_t> best_prefix;
  std::string best_pattern;
  std::string captured;
  for (const auto& [pattern, target] : aliases.paths) {
    const std::optional<std::string> star = match(pattern, module);
    if (!star) continue;
    // A pattern without a star ranks one past its length, so an exact "@app" (5) beats "@app*"
    // (4). On equal ranks the earlier pattern is kept.
    const std::size_t prefix = pattern.find('*') == std::string::npos ? pattern.size() + 1 : pattern.find('*');
    if (!best_prefix || prefix > *best_prefix) {
      best_prefix = prefix;
      best_pattern = pattern;
      captured = *star;
    }
  }
  const std::string& dir = aliases.base_url ? *aliases.base_url : aliases.paths_dir;
  if (best_prefix) {
    // One pattern may list several targets, each stored as its own fact. They are tried in the
    // order read, and the first that resolves wins.
    for (const auto& [pattern, target] : aliases.paths) {
      if (pattern != best_pattern) continue;
      if (auto found = file_at(join(dir, replace_star(target, captured)), exists)) return found;
    }
  }
  // baseUrl is still tried when a pattern matched but none of its targets exists.
  if (aliases.base_url) return file_at(join(*aliases.base_url, module), exists);
  return std::nullopt;
}

// ---- packages of the tree, by name

// A file a package.json names, or the source a build made it from.
std::optional<std::string> built_or_source(std::string_view dir, std::string_view target, const PathExists& exists) {
  if (auto found = file_at(join(dir, target), exists)) return found;
  // For example, "./dist/index.js" is first tried as written. Otherwise it becomes "dist/index",
  // and since "dist" is a build folder it becomes "src/index", which file_at completes to
  // src/index.ts. ".d.ts" comes before ".js" in the list, so "x.d.ts" loses its whole suffix.
  std::string rest(target.starts_with("./") ? target.substr(2) : target);
  for (const auto ext : kBuiltExtensions) {
    if (rest.ends_with(ext)) {
      rest.resize(rest.size() - ext.size());
      break;
    }
  }
  const std::size_t slash = rest.find('/');
  if (slash == std::string::npos) return std::nullopt;
  for (const auto folder : kBuildFolders) {
    if (std::string_view(rest).substr(0, slash) == folder) return file_at(join(dir, "src" + rest.substr(slash)), exists);
  }
  return std::nullopt;
}

std::optional<std::string> package_file(std::string_view dir, const std::string& subpath, const ManifestFacts& facts,
                                        const PathExists& exists) {
  // Matching exports come first, then for the package's own entry the fields in kEntryFields
  // order, so "types" precedes "main". Each target is tried in that order.
  std::vector<std::string> targets;
  for (const auto& [key, value] : facts) {
    if (key != "exports") continue;
    const auto [pattern, target] = split_pair(value);
    if (const std::optional<std::string> star = match(pattern, subpath)) targets.push_back(replace_star(target, *star));
  }
  if (subpath == ".") {
    for (const auto field : kEntryFields) {
      for (const auto& [key, value] : facts) {
        if (key == field) targets.push_back(value);
      }
    }
  }
  for (const auto& target : targets) {
    if (auto found = built_or_source(dir, target, exists)) return found;
  }
  // Without a resolving target, "./utils" is looked for as src/utils and then as utils, and "." as
  // src/index and then as index.
  const std::string rest = subpath == "." ? "index" : subpath.substr(2);
  if (auto found = file_at(join(join(dir, "src"), rest), exists)) return found;
  return file_at(join(dir, rest), exists);
}

std::optional<std::string> through_packages(std::string_view module, const PathExists& exists,
                                            const Manifests& manifests) {
  for (const auto& path : manifests.named("package.json")) {
    const ManifestFacts* facts = manifests.at(path);
    if (facts == nullptr) continue;
    for (const auto& [key, name] : *facts) {
      if (key != "name" || name.empty()) continue;
      std::string subpath;
      if (module == name) {
        subpath = ".";
      } else if (module.size() > name.size() && module.starts_with(name) && module[name.size()] == '/') {
        subpath = "." + std::string(module.substr(name.size()));
      } else {
        continue;
      }
      if (auto found = package_file(parent_dir(path), subpath, *facts, exists)) return found;
    }
  }
  return std::nullopt;
}

// ---- reading the manifests

ManifestFacts tsconfig_facts(std::string_view text) {
  ManifestFacts facts;
  for (const auto& s : json_settings(text)) {
    const auto& p = s.path;
    if (under(s, {"extends"})) {
      facts.emplace_back("extends", s.value);
    } else if (under(s, {"compilerOptions", "baseUrl"})) {
      facts.emplace_back("baseUrl", s.value);
    } else if (under(s, {"compilerOptions", "paths"}) && p.size() == 4) {
      // The path is compilerOptions, paths, the pattern, and the target's array index, so each
      // target of an array becomes its own fact.
      facts.emplace_back("paths", p[2] + '\t' + s.value);
    }
  }
  return facts;
}

ManifestFacts package_facts(std::string_view text) {
  ManifestFacts facts;
  for (const auto& s : json_settings(text)) {
    const auto& p = s.path;
    // Only top-level name and entry fields are kept.
    if (p.size() == 1 && (p[0] == "name" || std::find(kEntryFields.begin(), kEntryFields.end(), p[0]) != kEntryFields.end())) {
      facts.emplace_back(p[0], s.value);
    } else if (!p.empty() && p[0] == "exports" && s.value.starts_with(".")) {
      // A subpath's target, maybe under conditions; conditions alone are
      // the package's own entry.
      const bool subpath = p.size() > 1 && p[1].starts_with(".");
      facts.emplace_back("exports", (subpath ? p[1] : std::string(".")) + '\t' + s.value);
    }
  }
  return facts;
}

}  // namespace

bool is_script_manifest(std::string_view file_name) {
  return file_name == "package.json" || file_name == "jsconfig.json" ||
         (file_name.starts_with("tsconfig") && file_name.ends_with(".json"));
}

ManifestFacts script_manifest_facts(std::string_view file_name, std::string_view text) {
  if (file_name == "package.json") return package_facts(text);
  return tsconfig_facts(text);
}

bool is_script_index(std::string_view file_name) {
  for (const auto ext : kScriptExtensions) {
    if (file_name == "index" + std::string(ext)) return true;
  }
  return false;
}

std::optional<std::string> script_module_file(std::string_view importing_path, std::string_view module,
                                              const PathExists& exists, const Manifests& manifests) {
  // "." and ".." are relative too, naming the folder's index file.
  const bool relative =
      module == "." || module == ".." || module.starts_with("./") || module.starts_with("../");
  if (relative) return file_at(join(parent_dir(importing_path), module), exists);
  // Aliases are consulted before packages, and never for a relative import.
  if (auto config = governing_config(importing_path, manifests)) {
    const Aliases aliases = aliases_of(config->first, config->second, manifests);
    if (auto found = through_aliases(module, aliases, exists)) return found;
  }
  return through_packages(module, exists, manifests);
}

}  // namespace quarno::indexing
