/*
 * Works out where a reference's name may link from the imports of its file. FileImports maps each
 * local name bound by an import to the module and name it came from, and imported_from turns any
 * reference into that pair. scope_in_module maps the module to a stored file and collects the ids
 * of symbols with that name there, looking one re-export step past a package entry. ModuleIndex
 * supplies the TreeLookups it reads. The index is either filled once by load_all, after which it
 * never goes back to the repository, or filled from the repository the first time each file is
 * asked for.
 */
#include "quarno/indexing/import_scope.h"

#include <algorithm>

namespace quarno::indexing {

namespace {

bool ends_with_segment(const std::string& module, const std::string& name) {
  if (module.size() <= name.size()) return false;
  if (module.compare(module.size() - name.size(), name.size(), name) != 0) return false;
  const char before = module[module.size() - name.size() - 1];
  return before == '.' || before == '/';
}

// "import os", "import pkg.mod" (also named "mod"), "export * from './x'":
// the import names its module, not a symbol in it.
bool names_its_module(const ImportedFrom& from) {
  return from.name == from.module || ends_with_segment(from.module, from.name);
}

// Python "from pkg import sub" may name the submodule pkg/sub.py.
std::string submodule_text(const std::string& module, const std::string& name) {
  // A relative module ending in "." gets no extra dot: (".", "sub") gives ".sub", while ("pkg",
  // "sub") gives "pkg.sub".
  if (!module.empty() && module.back() == '.') return module + name;
  return module + "." + name;
}

// Keeps the order in which ids are first seen and drops repeats by a linear search.
void append_unique(std::vector<std::int64_t>& into, const std::vector<std::int64_t>& ids) {
  for (const auto id : ids) {
    if (std::find(into.begin(), into.end(), id) == into.end()) into.push_back(id);
  }
}

// The symbols a package entry passes on under `name`: those of the files its
// own imports of that name (or its whole-module re-exports) resolve to.
std::vector<std::int64_t> reexported(const std::string& entry, const std::string& language,
                                     const std::string& name, const TreeLookups& tree) {
  std::vector<std::int64_t> ids;
  for (const auto& ref : tree.references_of(entry)) {
    if (ref.kind != "import" || ref.module.empty()) continue;
    // An import whose name equals its module is treated as a whole-module re-export, so it passes
    // on any name asked for. Any other import is looked up under its original name, because an
    // alias only renames the local binding: "from .core import Foo as Bar" asked for "Bar" reads
    // "Foo" in core's file.
    const bool star = ref.name == ref.module;
    const std::string& local = ref.alias.empty() ? ref.name : ref.alias;
    if (!star && local != name) continue;
    const auto file = resolve_module(entry, language, ref.module, *tree.paths);
    // A module that resolves back to the entry itself is skipped. The function does not recurse,
    // so re-exports are followed one step only.
    if (!file || *file == entry) continue;
    append_unique(ids, tree.symbols_named(*file, star ? name : ref.name));
  }
  return ids;
}

}  // namespace

FileImports::FileImports(const std::vector<StoredReference>& references) {
  for (const auto& ref : references) {
    // Non-import references, and imports with no module, bind nothing.
    if (ref.kind != "import" || ref.module.empty()) continue;
    const std::string& local = ref.alias.empty() ? ref.name : ref.alias;
    // The first import of a local name holds, as the file's first binding would.
    bindings_.emplace(local, ImportedFrom{ref.module, ref.name});
  }
}

std::optional<ImportedFrom> FileImports::imported_from(const StoredReference& ref) const {
  // An import reference stands for itself; a bare use reaches through a binding, so after "from
  // flask import Flask as F" a use of "F" gives {flask, Flask}.
  if (ref.kind == "import") {
    if (ref.module.empty()) return std::nullopt;
    return ImportedFrom{ref.module, ref.name};
  }
  if (!ref.qualifier.empty()) {
    // "flask.Flask" after "import flask": Flask of the module bound to flask.
    const auto bound = bindings_.find(ref.qualifier);
    if (bound == bindings_.end()) return std::nullopt;
    return ImportedFrom{bound->second.module, ref.name};
  }
  const auto bound = bindings_.find(ref.name);
  if (bound == bindings_.end()) return std::nullopt;
  return bound->second;
}

TargetScope scope_in_module(const std::string& importing_path, const std::string& language,
                            const ImportedFrom& from, bool is_import, const TreeLookups& tree) {
  TargetScope scope;
  const auto file = resolve_module(importing_path, language, from.module, *tree.paths);
  if (!file) return scope;  // outside the tree: anywhere, as before
  scope.kind = TargetScope::Kind::only;
  scope.ids = tree.symbols_named(*file, from.name);
  // A package entry's re-exports are consulted only when its own file has no symbol of the name.
  if (scope.ids.empty() && is_package_entry(*file)) scope.ids = reexported(*file, language, from.name, tree);
  // A non-import reference stays `only`, even with no ids, so it links nowhere. Only an import
  // with nothing found may still name a whole module.
  if (!scope.ids.empty() || !is_import) return scope;
  // For Python, "from pkg import sub" counts as a module import when "pkg.sub" resolves to a
  // stored file.
  if (names_its_module(from) ||
      (language == "python" && resolve_module(importing_path, language, submodule_text(from.module, from.name),
                                              *tree.paths))) {
    scope.kind = TargetScope::Kind::module;
  }
  return scope;
}

// Starts from on_demand's file tables, then fills every file's names and decodes references only
// for package entries. After complete_ is set, a file missing from either map is answered as empty
// and the repository is never read again.
ModuleIndex ModuleIndex::load_all(storage::Repository& repository,
                                  const std::vector<std::pair<std::int64_t, std::string>>& references) {
  ModuleIndex index = on_demand(repository);
  for (const auto& [id, file_id, name] : repository.all_symbol_names()) index.names_[file_id][name].push_back(id);
  for (const auto& [file_id, blob] : references) {
    const auto file = index.files_.find(file_id);
    if (file != index.files_.end() && is_package_entry(file->second.path)) {
      index.entry_references_[file_id] = decode_references(blob);
    }
  }
  index.complete_ = true;
  return index;
}

ModuleIndex ModuleIndex::on_demand(storage::Repository& repository) {
  ModuleIndex index(repository);
  for (const auto& file : repository.get_all_files()) {
    // Files without an id are left out of every map.
    if (!file.id()) continue;
    index.paths_.insert(file.path());
    index.id_by_path_[file.path()] = *file.id();
    index.files_[*file.id()] = FileInfo{file.path(), file.language()};
  }
  return index;
}

const ModuleIndex::FileInfo* ModuleIndex::file(std::int64_t file_id) const {
  const auto found = files_.find(file_id);
  return found == files_.end() ? nullptr : &found->second;
}

// In on-demand mode the first ask reads the file's symbols from the repository and caches them in
// names_, even when there are none. The returned reference stays valid because references to
// unordered_map elements survive later inserts.
const ModuleIndex::NameIds& ModuleIndex::symbols_of(std::int64_t file_id) const {
  static const NameIds none;
  auto found = names_.find(file_id);
  if (found != names_.end()) return found->second;
  if (complete_) return none;
  NameIds& names = names_[file_id];
  for (const auto& symbol : repository_->get_symbols_by_file(file_id)) {
    if (symbol.id) names[symbol.name].push_back(*symbol.id);
  }
  return names;
}

TreeLookups ModuleIndex::lookups() const {
  TreeLookups lookups;
  lookups.paths = &paths_;
  // Both lambdas capture `this`, and `paths` points into the index. The returned TreeLookups
  // therefore holds only while this index stays alive and unmoved.
  lookups.symbols_named = [this](const std::string& path, const std::string& name) {
    const auto id = id_by_path_.find(path);
    if (id == id_by_path_.end()) return std::vector<std::int64_t>();
    const NameIds& names = symbols_of(id->second);
    const auto found = names.find(name);
    return found == names.end() ? std::vector<std::int64_t>() : found->second;
  };
  // Returns a copy. In on-demand mode the decoded references are cached by file id, including an
  // empty list when the file has no stored references.
  lookups.references_of = [this](const std::string& path) {
    const auto id = id_by_path_.find(path);
    if (id == id_by_path_.end()) return std::vector<StoredReference>();
    auto found = entry_references_.find(id->second);
    if (found != entry_references_.end()) return found->second;
    if (complete_) return std::vector<StoredReference>();
    std::vector<StoredReference> refs;
    if (const auto blob = repository_->get_file_references(id->second)) refs = decode_references(*blob);
    return entry_references_.emplace(id->second, std::move(refs)).first->second;
  };
  return lookups;
}

}  // namespace quarno::indexing
