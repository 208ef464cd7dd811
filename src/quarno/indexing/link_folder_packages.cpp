// Packages that are folders (Go). A package's names are the package-level
// symbols of its folder's files: a bare name is looked up in the file's
// folder, a name through an import in the folder the import's path fits
// best, and a type's methods in every file beside the type. Each is found
// among the tree's symbols of that name, and read under the keys of the
// name in the folders it may be in (a file's package is its folder, an
// import path's the folders its path may end in): a name defined or changed
// anywhere else moves none of them. Package-level variables, which are no
// symbols, are read where the folder's files bind them. An import of the
// package names its files.

#include <algorithm>
#include <string>
#include <vector>

#include "quarno/indexing/link_resolver.h"
#include "quarno/indexing/module_paths.h"

namespace quarno::indexing {

// The package-level symbols named `name` (no method, no member) of the
// files `in_package` keeps. A name common across the tree ("Read") has
// symbols in hundreds of files: only those of the package's files are read.
// The caller reads the keys of the name in every folder `in_package` may keep.
Symbols Resolver::package_level(const std::string& name, const std::function<bool(const FilePlace&)>& in_package) {
  Symbols out;
  for (const SymbolInfo* s : view_.named(name)) {
    const std::optional<FilePlace> place = view_.place_of(s->file_id);
    if (!place || engines::family_of(place->language) != family_ || !in_package(*place)) continue;
    const FileModel* home = view_.file_of(s->file_id);
    if (home == nullptr) continue;
    if (s->fqn.size() != home->prefix.size() + 1 + name.size() || !s->fqn.starts_with(home->prefix)) continue;
    out.push_back(s);
  }
  return out;
}

// What a package-level `var` of one of a folder's files holds (`var std =
// T{}`, `var p *T`): a variable is no symbol, its value is read where the
// file binds it. The folder's files are read as one, under the folder's key
// of the name: a file of it binding the name anew, added or removed while
// binding it, fires it.
Entity Resolver::bound_in_folder(std::string_view folder, const std::string& name,
                                 const std::function<bool(const FilePlace&)>& in_package, int depth) {
  inputs_.insert(folder_member_key(folder, name));
  std::string fqn;
  for (const std::string& path : view_.paths_in(folder)) {
    const FileModel* home = path == own_.path ? &own_ : view_.file_at(path);
    if (home == nullptr || engines::family_of(home->language) != family_ || !in_package(home->place())) continue;
    fqn.assign(home->prefix).append(".").append(name);
    if (!home->assigned.count(fqn)) continue;
    Entity bound = assigned_value(*home, fqn, depth + 1);
    if (!bound.empty()) return bound;
  }
  return {};
}

// A bare name the file does not define: one of the other files of its
// package; a package's tests see the package, the package never its tests.
Entity Resolver::folder_member(const FileModel& f, const std::string& name) {
  const auto [found, fresh] = folder_names_[&f].try_emplace(name);
  if (fresh) {
    const LinkRules& rules = link_rules(f.language);
    const std::string_view folder = parent_dir(f.path);
    const bool test = rules.is_package_test(f.path);
    inputs_.insert(folder_member_key(folder, name));
    found->second = package_level(name, [&](const FilePlace& home) {
      return home.id != f.id && parent_dir(home.path) == folder && (test || !rules.is_package_test(home.path));
    });
  }
  return Entity::of_symbols(found->second);
}

// What a name a member is reached through holds where no symbol defines it:
// a package-level variable of one of the file's package.
Entity Resolver::folder_value(const FileModel& f, const std::string& name, int depth) {
  const LinkRules& rules = link_rules(f.language);
  const bool test = rules.is_package_test(f.path);
  return bound_in_folder(parent_dir(f.path), name, [&](const FilePlace& home) {
    return home.id != f.id && (test || !rules.is_package_test(home.path));
  }, depth);
}

// A name of an imported package: found in the folders the import's path
// fits best, tests aside.
Entity Resolver::package_member(const Entity& package, const std::string& name, int depth) {
  const LinkRules& rules = link_rules(package.file->language);
  // Every file of a folder fits an import path alike, and a file looks many
  // names up through each of its imports: each fit is worked out once.
  auto& fits = package_fits_[package.package];
  const auto fit = [&](const FilePlace& home) {
    if (rules.is_package_test(home.path)) return 0;
    const std::string_view folder = parent_dir(home.path);
    const auto [at, fresh] = fits.try_emplace(folder, 0);
    if (fresh) at->second = rules.package_fit(package.package, folder, manifests_);
    return at->second;
  };
  const auto [known, fresh] = package_names_[package.package].try_emplace(name);
  Symbols& found = known->second;
  if (fresh) {
    // Only folders of the path's last name fit it, or the folder of a
    // go.mod declaring the path as its module.
    const auto read_folders = [&](std::string_view folder_name) {
      inputs_.insert(folders_member_key(folder_name, name));
    };
    read_folders(std::string_view(package.package).substr(package.package.rfind('/') + 1));
    for (const std::string& manifest : manifests_named("go.mod")) {
      const ManifestFacts* facts = manifest_at(manifest);
      if (facts == nullptr || facts->empty() || facts->front().second != package.package) continue;
      const std::string_view dir = parent_dir(manifest);
      read_folders(dir.substr(dir.rfind('/') + 1));
    }
    int best = 0;
    for (const SymbolInfo* s : package_level(name, [&](const FilePlace& home) { return fit(home) > 0; })) {
      const int fits = fit(*view_.place_of(s->file_id));
      if (fits > best) found.clear();
      if (fits >= best) {
        best = fits;
        found.push_back(s);
      }
    }
  }
  if (!found.empty()) return Entity::of_symbols(found);
  for (const std::string& folder : package_folders(*package.file, package.package)) {
    Entity bound = bound_in_folder(folder, name, [&](const FilePlace& home) { return fit(home) > 0; }, depth);
    if (!bound.empty()) return bound;
  }
  return {};
}

// The folders an import path fits best: those named as its last segment,
// or a module's own folder.
std::vector<std::string> Resolver::package_folders(const FileModel& importer, const std::string& import_path) {
  const LinkRules& rules = link_rules(importer.language);
  std::vector<std::string> folders;
  const auto consider = [&](std::string_view name) {
    inputs_.insert(folders_key(name));
    const auto& named = view_.folders_named(name);
    folders.insert(folders.end(), named.begin(), named.end());
  };
  consider(std::string_view(import_path).substr(import_path.rfind('/') + 1));
  for (const std::string& manifest : manifests_named("go.mod")) {
    const std::string_view dir = parent_dir(manifest);
    consider(dir.substr(dir.rfind('/') + 1));
  }
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  int best = 0;
  std::vector<std::string> chosen;
  for (std::string& folder : folders) {
    const int fits = rules.package_fit(import_path, folder, manifests_);
    if (fits > best) chosen.clear();
    if (fits > 0 && fits >= best) {
      best = fits;
      chosen.push_back(std::move(folder));
    }
  }
  return chosen;
}

// The files of the package an import path names, tests aside.
Symbols Resolver::package_files(const FileModel& importer, const std::string& import_path) {
  const LinkRules& rules = link_rules(importer.language);
  Symbols out;
  for (const std::string& folder : package_folders(importer, import_path)) {
    inputs_.insert(folder_files_key(folder));
    for (const std::string& path : view_.paths_in(folder)) {
      const FileModel* file = rules.is_package_test(path) ? nullptr : model_at(path);
      if (file == nullptr || file == &importer || engines::family_of(file->language) != family_) continue;
      if (const SymbolInfo* module = module_symbol_of(*file)) out.push_back(module);
    }
  }
  return out;
}

// The members named `name` of `type` declared in the other files of its
// folder (a Go method beside its type, named under the type).
Symbols Resolver::members_beside(const SymbolInfo* type, const FileModel& home, const std::string& name) {
  Symbols out;
  const std::string_view folder = parent_dir(home.path);
  const std::string tail = "." + std::string(type->name) + "." + name;
  inputs_.insert(folder_member_key(folder, name));
  for (const SymbolInfo* s : view_.named(name)) {
    const std::optional<FilePlace> place = view_.place_of(s->file_id);
    if (!place || place->id == home.id || parent_dir(place->path) != folder) continue;
    const FileModel* other = view_.file_of(s->file_id);
    if (other == nullptr) continue;
    if (s->fqn.size() == other->prefix.size() + tail.size() && s->fqn.starts_with(other->prefix) &&
        s->fqn.ends_with(tail)) {
      out.push_back(s);
    }
  }
  return out;
}

}  // namespace quarno::indexing
