/*
 * Handles empty and "/"-rooted module text itself and passes any other module to the link rules of
 * the importing file's language. The StoredPaths overload turns a set of paths into a PathExists.
 */
#include "quarno/indexing/module_resolver.h"

#include "quarno/indexing/link_rules.h"

namespace quarno::indexing {

std::optional<std::string> resolve_module(std::string_view importing_path, std::string_view language,
                                          std::string_view module, const PathExists& exists,
                                          const Manifests& manifests) {
  if (module.empty()) return std::nullopt;
  // "/lib/a.py" checks only "lib/a.py": no extensions or index files are tried and no manifest is
  // read.
  if (module.front() == '/') {
    const std::string stored(module.substr(1));
    if (exists(stored)) return stored;
    return std::nullopt;
  }
  return link_rules(language).resolve_module(importing_path, module, exists, manifests);
}

std::optional<std::string> resolve_module(std::string_view importing_path, std::string_view language,
                                          std::string_view module, const StoredPaths& paths) {
  // The lambda holds `paths` by reference, which is fine because it is used only during this call.
  return resolve_module(importing_path, language, module,
                        [&paths](const std::string& path) { return paths.count(path) > 0; });
}

bool maps_modules_to_files(std::string_view language) { return link_rules(language).maps_modules_to_files(); }

bool is_package_entry(std::string_view path) {
  const auto slash = path.rfind('/');
  // Only the file name counts. The path is an entry when any family calls that name one.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const LinkRules* rules : every_link_rules()) {
    if (rules->is_package_entry(name)) return true;
  }
  return false;
}

}  // namespace quarno::indexing
