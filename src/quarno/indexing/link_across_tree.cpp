// Languages whose modules do not map to files (Java, C#, Go, Rust, Ruby,
// PHP today): a name is looked up across the tree, narrowed by the best
// evidence the file gives: the path its import of the name gives, the file's
// directory, its imports' paths; it links only when that leaves a few.
// Where files state their package (Java), a package is the folders whose
// path ends with the package's: an import names a type of a package (or a
// member of one, a nested type or a static member), and a bare name is a type
// of the file's own package, of a package or type it imports on demand, or
// of a package every file sees.

#include <algorithm>
#include <string>
#include <vector>

#include "quarno/indexing/link_resolver.h"
#include "quarno/indexing/module_paths.h"

namespace quarno::indexing {

namespace {

// "a.b.C", "a::b::C", "App\\B\\C" -> "a/b/C".
std::string module_as_path(std::string module) {
  std::string out;
  for (std::size_t i = 0; i < module.size(); ++i) {
    const char c = module[i];
    if (c == '.' || c == '\\' || c == '/') {
      if (!out.empty() && out.back() != '/') out += '/';
    } else if (c == ':') {
      if (!out.empty() && out.back() != '/') out += '/';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

bool path_has_segment_suffix(std::string_view path, std::string_view suffix) {
  if (suffix.empty() || path.size() < suffix.size()) return false;
  if (path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  return path.size() == suffix.size() || path[path.size() - suffix.size() - 1] == '/';
}

std::string without_extension(const std::string& path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

}  // namespace

// Top-level types named `name` of the package whose folders end with
// `package_dir` ("a/b"; "" for the file's own folder when it states none).
Symbols Resolver::package_types(const FileModel& f, const std::string& package_dir, const std::string& name) {
  Symbols out;
  for (const SymbolInfo* s : named(name)) {
    const FileModel* home = view_.file_of(s->file_id);
    if (home == nullptr || engines::family_of(home->language) != family_ || !is_class_like(s->kind)) continue;
    if (home->parent_of(*s) != home->module_symbol && home->parent_of(*s) != nullptr) continue;
    const std::string_view dir = parent_dir(home->path);
    if (package_dir.empty() ? dir == parent_dir(f.path) : path_has_segment_suffix(dir, package_dir)) out.push_back(s);
  }
  if (out.size() > kMaxGlobalTargets) out.clear();
  return out;
}

// What a dotted path of a package names: a type of the package ("a.b.C"),
// or a member of one ("a.b.C.Inner", "a.b.C.staticMethod").
Entity Resolver::package_path(const FileModel& f, const std::string& path, int depth) {
  const std::vector<std::string> parts = split_path(path);
  for (std::size_t k = parts.size() - 1; k >= 1; --k) {
    std::string package;
    for (std::size_t i = 0; i < k; ++i) package += (i ? "/" : "") + parts[i];
    Symbols types = package_types(f, package, parts[k]);
    if (types.empty()) continue;
    Entity e = Entity::of_symbols(std::move(types));
    for (std::size_t i = k + 1; i < parts.size() && !e.empty(); ++i) e = member_of(e, parts[i], depth + 1, false);
    return e;
  }
  return {};
}

// A name as a file that states its package finds it: a type its import
// names; else, unless an import names it from outside the tree, a type of
// its own package, of what it imports on demand, of the packages every file
// sees.
Entity Resolver::package_lookup(const FileModel& f, const std::string& name, const std::string& module, int depth) {
  if (!module.empty()) return package_path(f, module, depth);
  read_name(f, name);
  if (f.bindings.count(name)) return {};
  read_imports(f);  // the package stated is read with the imports
  Symbols own = package_types(f, module_as_path(f.package_name), name);
  if (!own.empty()) return Entity::of_symbols(std::move(own));
  for (const StoredReference* star : f.star_imports) {
    Symbols types = package_types(f, module_as_path(star->module), name);
    if (!types.empty()) return Entity::of_symbols(std::move(types));
    // `import static a.B.*`: the members of a type.
    Entity e = member_of(package_path(f, star->module, depth), name, depth + 1, false);
    if (!e.empty()) return e;
  }
  for (const std::string& package : link_rules(f.language).implicit_packages()) {
    Symbols types = package_types(f, module_as_path(package), name);
    if (!types.empty()) return Entity::of_symbols(std::move(types));
  }
  return {};
}

// Symbols named `name` across the tree, narrowed by the best evidence: the
// file's directory, the path its import of the name gives, its imports'
// paths; linked only when that leaves a few.
Entity Resolver::across_tree(const FileModel& f, const std::string& name, const std::string& module, int depth) {
  if (depth > kMaxDepth) return {};
  if (link_rules(f.language).maps_packages()) return package_lookup(f, name, module, depth);
  Symbols candidates;
  for (const SymbolInfo* s : named(name)) {
    const FileModel* home = view_.file_of(s->file_id);
    if (home == nullptr || engines::family_of(home->language) != family_) continue;
    // Top-level definitions only: a member is reached through its owner.
    if (home->parent_of(*s) != home->module_symbol && home->parent_of(*s) != nullptr) continue;
    candidates.push_back(s);
  }
  if (candidates.empty()) return {};
  auto narrowed = [&](auto keep) {
    Symbols out;
    for (const SymbolInfo* s : candidates) {
      if (keep(*view_.file_of(s->file_id))) out.push_back(s);
    }
    return out;
  };
  std::vector<Symbols> tiers;
  if (!module.empty()) {
    const std::string as_path = module_as_path(module);
    tiers.push_back(narrowed([&](const FileModel& home) {
      const std::string stem = without_extension(home.path);
      return path_has_segment_suffix(stem, as_path) || path_has_segment_suffix(parent_dir(home.path), as_path) ||
             path_has_segment_suffix(parent_dir(home.path), parent_dir(as_path));
    }));
  }
  tiers.push_back(narrowed([&](const FileModel& home) { return parent_dir(home.path) == parent_dir(f.path); }));
  std::vector<std::string> imported_dirs;
  read_imports(f);
  for (const auto& ref : f.binding_references) {
    if (ref.kind == "import" && !ref.module.empty()) imported_dirs.push_back(module_as_path(ref.module));
  }
  tiers.push_back(narrowed([&](const FileModel& home) {
    const std::string_view dir = parent_dir(home.path);
    return std::any_of(imported_dirs.begin(), imported_dirs.end(), [&](const std::string& m) {
      return path_has_segment_suffix(dir, m) || path_has_segment_suffix(dir, parent_dir(m));
    });
  }));
  if (module.empty()) tiers.push_back(candidates);
  for (auto& tier : tiers) {
    if (tier.empty()) continue;
    if (tier.size() > kMaxGlobalTargets) return {};
    return Entity::of_symbols(std::move(tier));
  }
  return {};
}

}  // namespace quarno::indexing
