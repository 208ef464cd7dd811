// Languages whose modules do not map to files (Go, Rust, Ruby, PHP today):
// a name is looked up across the tree, narrowed by the best evidence the
// file gives: the path its import of the name gives, the file's directory,
// its imports' paths; it links only when that leaves a few. Languages of
// packages and namespaces (Java, C#) have their own map (link_packages.cpp).

#include <algorithm>
#include <string>
#include <vector>

#include "quarno/indexing/link_resolver.h"
#include "quarno/indexing/module_paths.h"

namespace quarno::indexing {

namespace {

std::string without_extension(const std::string& path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

}  // namespace

// Symbols named `name` across the tree, narrowed by the best evidence: the
// file's directory, the path its import of the name gives, its imports'
// paths; linked only when that leaves a few.
Entity Resolver::across_tree(const FileModel& f, const std::string& name, const std::string& module, int depth) {
  if (depth > kMaxDepth) return {};
  if (link_rules(f.language).maps_packages()) return package_lookup(f, name, module, depth);
  // A name the language gives every file is the tree's only where the file
  // imports it.
  if (module.empty() && rules_.is_prelude_name(name)) return {};
  // An enum whose variants the file imports whole (Rust's `use Kind::*`).
  read_imports(f);
  const auto opened = [&](std::string_view owner) {
    return std::any_of(f.star_imports.begin(), f.star_imports.end(), [&](const StoredReference* star) {
      const std::string_view m = star->module;
      const std::size_t cut = m.find_last_of(":.");
      return (cut == std::string_view::npos ? m : m.substr(cut + 1)) == owner;
    });
  };
  Symbols candidates;
  for (const SymbolInfo* s : named(name)) {
    if (!same_family(s)) continue;
    const FileModel* home = view_.file_of(s->file_id);
    // A macro is found as `name!` (macros_named) or by an import, never by
    // a bare name.
    if (home == nullptr || (module.empty() && home->macros.count(s->id))) continue;
    // Top-level definitions only: a member is reached through its owner. A
    // class or module inside a module written in the code (Ruby's
    // namespaces) is still reached by its name.
    const SymbolInfo* owner = home->parent_of(*s);
    const bool namespaced = owner != nullptr && owner->kind == "module" && (is_class_like(s->kind) || s->kind == "module");
    const bool variant = owner != nullptr && owner->kind == "enum" && opened(owner->name);
    if (owner != home->module_symbol && owner != nullptr && !namespaced && !variant) continue;
    candidates.push_back(s);
  }
  if (candidates.empty()) return {};
  // An impl block of a type declared elsewhere is a part of that type.
  const auto impl_only = [&](const SymbolInfo* s) { return view_.file_of(s->file_id)->impls.count(s->id) != 0; };
  if (std::any_of(candidates.begin(), candidates.end(),
                  [&](const SymbolInfo* s) { return is_class_like(s->kind) && !impl_only(s); })) {
    std::erase_if(candidates, impl_only);
  }
  auto narrowed = [&](auto keep) {
    Symbols out;
    for (const SymbolInfo* s : candidates) {
      if (keep(*view_.file_of(s->file_id))) out.push_back(s);
    }
    return out;
  };
  std::vector<Symbols> tiers;
  // A namespaced name at the path the repository declares for it, else as its segments read.
  auto declared = [&](const std::string& m) { return rules_.declared_path(m, manifests_).value_or(module_as_path(m)); };
  if (!module.empty()) {
    const std::string as_path = declared(module);
    tiers.push_back(narrowed([&](const FileModel& home) {
      const std::string stem = without_extension(home.path);
      return path_has_segment_suffix(stem, as_path) || path_has_segment_suffix(parent_dir(home.path), as_path) ||
             path_has_segment_suffix(parent_dir(home.path), parent_dir(as_path)) ||
             path_has_segment_suffix(stem, parent_dir(as_path));
    }));
    // Of several at paths ending so, those below the importing file's
    // folder: a path relative to its module (`use value::Value` in easy/mod.rs).
    const std::string below = parent_dir(f.path).empty() ? std::string() : std::string(parent_dir(f.path)) + "/";
    Symbols near;
    for (const SymbolInfo* s : tiers.back()) {
      if (view_.file_of(s->file_id)->path.starts_with(below)) near.push_back(s);
    }
    if (tiers.back().size() > 1 && !near.empty()) tiers.back() = std::move(near);
  }
  read_imports(f);
  if (module.empty() && rules_.names_own_namespace_first() && !f.package_name.empty()) {
    tiers.push_back(narrowed([&](const FileModel& home) {
      read_imports(home);
      return home.package_name == f.package_name;
    }));
  }
  tiers.push_back(narrowed([&](const FileModel& home) { return parent_dir(home.path) == parent_dir(f.path); }));
  std::vector<std::string> imported_dirs;
  for (const auto& ref : f.binding_references) {
    if (ref.kind == "import" && !ref.module.empty()) imported_dirs.push_back(declared(ref.module));
  }
  tiers.push_back(narrowed([&](const FileModel& home) {
    const std::string_view dir = parent_dir(home.path);
    return std::any_of(imported_dirs.begin(), imported_dirs.end(), [&](const std::string& m) {
      return path_has_segment_suffix(dir, m) || path_has_segment_suffix(dir, parent_dir(m));
    });
  }));
  // A name imported from a package's root (Rust's `use crate::Item`) may
  // be declared anywhere below it.
  if (module.empty() || (module != name && declared(module) == name)) tiers.push_back(candidates);
  // A class or module opened again in many files is one.
  auto one_namespace = [&](const Symbols& tier) {
    const Symbols definitions = reopenings(tier.front());
    return definitions.size() > 1 && std::all_of(tier.begin(), tier.end(), [&](const SymbolInfo* s) {
      return std::any_of(definitions.begin(), definitions.end(), [&](const SymbolInfo* d) { return d->id == s->id; });
    });
  };
  for (auto& tier : tiers) {
    if (tier.empty()) continue;
    if (tier.size() > kMaxGlobalTargets && !one_namespace(tier)) return {};
    return Entity::of_symbols(std::move(tier));
  }
  return {};
}

Entity Resolver::package_root(const FileModel& f, const std::string& head) {
  const std::optional<std::string> root =
      rules_.package_root(head, f.path, manifests_, [this](const std::string& p) { return exists(p); });
  return root ? Entity::of_module(model_at(*root)) : Entity{};
}

Entity Resolver::from_package_root(const FileModel& f, const std::string& path, int depth) {
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const std::size_t cut = path.find_first_of(":.", start);
    parts.push_back(path.substr(start, cut == std::string::npos ? cut : cut - start));
    if (cut == std::string::npos) break;
    start = path.compare(cut, 2, "::") == 0 ? cut + 2 : cut + 1;
  }
  if (parts.size() < 2 || parts[0].empty()) return {};
  Entity e = package_root(f, parts[0]);
  for (std::size_t i = 1; i < parts.size() && !e.empty(); ++i) e = segment(e, parts[i], depth + 1);
  return e;
}

Symbols Resolver::macros_named(const std::string& name, const std::string& homes) {
  if (!homes.empty()) {
    Symbols seen;
    for (std::size_t start = 0; start < homes.size();) {
      const std::size_t end = std::min(homes.find('\n', start), homes.size());
      if (const FileModel* home = model_at(homes.substr(start, end - start))) {
        read_name(*home, name);
        for (const SymbolInfo* s : home->with_name(name)) {
          if (home->macros.count(s->id)) add_unique(seen, s);
        }
      }
      start = end + 1;
    }
    return seen;
  }
  Symbols own, near, all;
  for (const SymbolInfo* s : named(name)) {
    if (!same_family(s)) continue;
    const FileModel* home = model_of(s->file_id);
    if (home == nullptr || !home->macros.count(s->id)) continue;
    all.push_back(s);
    if (home == &own_) {
      own.push_back(s);
    } else if (parent_dir(home->path) == parent_dir(own_.path)) {
      near.push_back(s);
    }
  }
  for (Symbols* tier : {&own, &near, &all}) {
    if (tier->empty()) continue;
    return tier->size() > kMaxGlobalTargets ? Symbols{} : *tier;
  }
  return {};
}

Symbols Resolver::rooted(const std::string& qualifier, const std::string& name) {
  Symbols out;
  if (!qualifier.starts_with('\\')) return out;
  const std::string ns = qualifier.substr(1);
  for (const SymbolInfo* s : named(name)) {
    const FileModel* home = model_of(s->file_id);
    if (home == nullptr || engines::family_of(home->language) != family_) continue;
    if (home->parent_of(*s) != home->module_symbol && home->parent_of(*s) != nullptr) continue;
    // The namespace is stated with the file's imports.
    read_imports(*home);
    std::string declared = home->package_name;
    std::replace(declared.begin(), declared.end(), '\\', '.');
    if (declared == ns) out.push_back(s);
  }
  return out;
}

Entity Resolver::rooted_path(const std::string& path, int depth) {
  const std::vector<std::string> parts = split_path(path.substr(1));
  // The class is the longest run of plain segments that names one.
  for (std::size_t n = parts.size(); n > 0; --n) {
    if (parts[n - 1].find_first_of("([") != std::string::npos) continue;
    std::string ns = "\\";
    for (std::size_t i = 0; i + 1 < n; ++i) ns += (i == 0 ? "" : ".") + parts[i];
    Symbols found = rooted(ns, parts[n - 1]);
    if (found.empty()) continue;
    Entity e = Entity::of_symbols(std::move(found));
    for (std::size_t i = n; i < parts.size() && !e.empty(); ++i) e = segment(e, parts[i], depth + 1);
    return e;
  }
  return {};
}

}  // namespace quarno::indexing
