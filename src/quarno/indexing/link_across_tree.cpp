// Languages whose modules do not map to files (Java, C#, Go, Rust, Ruby,
// PHP today): a name is looked up across the tree, narrowed by the best
// evidence the file gives: the path its import of the name gives, the file's
// directory, its imports' paths; it links only when that leaves a few.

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

// Symbols named `name` across the tree, narrowed by the best evidence: the
// file's directory, the path its import of the name gives, its imports'
// paths; linked only when that leaves a few.
Entity Resolver::across_tree(const FileModel& f, const std::string& name, const std::string& module, int depth) {
  if (depth > kMaxDepth) return {};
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
