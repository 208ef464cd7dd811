// Packages that are folders (Go). A package's names are the package-level
// symbols of its folder's files: a bare name is looked up in the file's
// folder, a name through an import in the folder the import's path fits
// best, and a type's methods in every file beside the type. Each is found
// among the tree's symbols of that name, so a change of any of them fires
// the name's key.

#include <string>

#include "quarno/indexing/link_resolver.h"
#include "quarno/indexing/module_paths.h"

namespace quarno::indexing {

// The package-level symbols named `name` (no method, no member) of the
// files `in_package` keeps.
Symbols Resolver::package_level(const std::string& name, const std::function<bool(const FileModel&)>& in_package) {
  Symbols out;
  for (const SymbolInfo* s : named(name)) {
    const FileModel* home = view_.file_of(s->file_id);
    if (home == nullptr || engines::family_of(home->language) != family_ || !in_package(*home)) continue;
    if (s->fqn.size() != home->prefix.size() + 1 + name.size() || !s->fqn.starts_with(home->prefix)) continue;
    out.push_back(s);
  }
  return out;
}

// A bare name the file does not define: one of the other files of its
// package; a package's tests see the package, the package never its tests.
Entity Resolver::folder_member(const FileModel& f, const std::string& name) {
  const LinkRules& rules = link_rules(f.language);
  const std::string_view folder = parent_dir(f.path);
  const bool test = rules.is_package_test(f.path);
  return Entity::of_symbols(package_level(name, [&](const FileModel& home) {
    return home.id != f.id && parent_dir(home.path) == folder && (test || !rules.is_package_test(home.path));
  }));
}

// A name of an imported package: found in the folders the import's path
// fits best, tests aside.
Entity Resolver::package_member(const Entity& package, const std::string& name) {
  const LinkRules& rules = link_rules(package.file->language);
  const auto fit = [&](const FileModel& home) {
    return rules.is_package_test(home.path) ? 0 : rules.package_fit(package.package, parent_dir(home.path), manifests_);
  };
  int best = 0;
  Symbols found;
  for (const SymbolInfo* s : package_level(name, [&](const FileModel& home) { return fit(home) > 0; })) {
    const int fits = fit(*view_.file_of(s->file_id));
    if (fits > best) found.clear();
    if (fits >= best) {
      best = fits;
      found.push_back(s);
    }
  }
  return Entity::of_symbols(std::move(found));
}

// The members named `name` of `type` declared in the other files of its
// folder (a Go method beside its type, named under the type).
Symbols Resolver::members_beside(const SymbolInfo* type, const FileModel& home, const std::string& name) {
  Symbols out;
  const std::string_view folder = parent_dir(home.path);
  const std::string tail = "." + std::string(type->name) + "." + name;
  for (const SymbolInfo* s : named(name)) {
    const FileModel* other = view_.file_of(s->file_id);
    if (other == nullptr || other == &home || other->id == home.id || parent_dir(other->path) != folder) continue;
    if (s->fqn.size() == other->prefix.size() + tail.size() && s->fqn.starts_with(other->prefix) &&
        s->fqn.ends_with(tail)) {
      out.push_back(s);
    }
  }
  return out;
}

}  // namespace quarno::indexing
