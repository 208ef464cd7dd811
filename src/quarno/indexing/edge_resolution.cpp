// Links of one file's references, by evidence (see edge_resolution.h): the
// resolver's reading of the tree, with the key of everything it reads, and
// the rule by which each kind of reference links. Lookups are in the link_*
// files (link_resolver.h); what differs by language family in link_rules.h.

#include "quarno/indexing/edge_resolution.h"

#include <set>
#include <tuple>

#include "quarno/indexing/link_resolver.h"
#include "quarno/indexing/module_resolver.h"

namespace quarno::indexing {

Resolver::Resolver(const TreeView& view, const FileModel& own)
    : view_(view), own_(own), family_(engines::family_of(own.language)), rules_(link_rules(family_)),
      files_mapped_(maps_modules_to_files(own.language)),
      manifests_{[this](const std::string& path) { return manifest_at(path); },
                 [this](std::string_view file_name) { return manifests_named(file_name); }} {}

FileLinks Resolver::run(std::string_view record) {
  FileLinks out;
  struct Key {
    std::int64_t source, target;
    std::string kind;
    bool operator<(const Key& o) const {
      return std::tie(source, target, kind) < std::tie(o.source, o.target, o.kind);
    }
  };
  std::set<Key> seen;
  for_each_reference(record, [&](StoredReference&& ref) {
    if (ref.kind == MANIFEST_REFERENCE) return;  // read by module maps, links nothing
    const SymbolInfo* source = own_.symbol(ref.source_id);
    if (source == nullptr) return;
    Targets targets = resolve(ref, *source);
    if (targets.ids.empty() && targets.read_ids.empty()) {
      // An unresolved name is kept while some symbol of the tree bears it
      // (it may be that one, reached a way the code does not show); an
      // import from outside the tree, and a name built from a prefix,
      // always.
      const bool kept = ref.kind == "import" || (!ref.name.empty() && ref.name.back() == '*') ||
                        !named(ref.name).empty();
      if (targets.keep_pending && kept) {
        out.pending.emplace_back(own_.id, ref.source_id, ref.name, ref.line, ref.kind, ref.module);
      }
      return;
    }
    for (std::int64_t target : targets.ids) {
      // A recursive call is a call; any other use of itself links nothing.
      if (target == ref.source_id && ref.kind != "call") continue;
      if (seen.insert(Key{ref.source_id, target, ref.kind}).second) {
        out.edges.emplace_back(std::nullopt, ref.source_id, target, ref.kind, ref.line);
      }
    }
    for (std::int64_t target : targets.read_ids) {
      if (seen.insert(Key{ref.source_id, target, "reference"}).second) {
        out.edges.emplace_back(std::nullopt, ref.source_id, target, "reference", ref.line);
      }
    }
  });
  out.inputs = std::move(inputs_);
  return out;
}

// ---- reading the tree, with the keys of what was read

const FileModel* Resolver::model_of(std::int64_t file_id) {
  if (file_id == own_.id) return &own_;
  const FileModel* f = view_.file_of(file_id);
  if (f) inputs_.insert(path_key(f->path));
  return f;
}

const FileModel* Resolver::model_at(const std::string& path) {
  inputs_.insert(path_key(path));
  if (path == own_.path) return &own_;
  return view_.file_at(path);
}

bool Resolver::exists(const std::string& path) {
  inputs_.insert(path_key(path));
  return view_.has_path(path);
}

SymbolList Resolver::named(const std::string& name) {
  inputs_.insert(name_key(name));
  return view_.named(name);
}

const ManifestFacts* Resolver::manifest_at(const std::string& path) {
  if (!is_manifest(path)) return nullptr;
  const FileModel* f = model_at(path);
  if (f == nullptr) return nullptr;
  read_name(*f, MANIFEST_SURFACE_NAME);
  return &f->manifest;
}

std::vector<std::string> Resolver::manifests_named(std::string_view file_name) {
  inputs_.insert(manifests_key(file_name));
  return view_.manifests_named(file_name);
}

void Resolver::read_name(const FileModel& f, std::string_view name) {
  if (&f != &own_) inputs_.insert(member_key(f.path, std::string(name)));
}

void Resolver::read_imports(const FileModel& f) {
  if (&f != &own_) inputs_.insert(imports_key(f.path));
}

const SymbolInfo* Resolver::module_symbol_of(const FileModel& f) {
  read_name(f, MODULE_SURFACE_NAME);
  return f.module_symbol;
}

// ---- the reference rules

bool Resolver::same_language(const SymbolInfo* s) {
  const FileModel* home = view_.file_of(s->file_id);
  return home != nullptr && engines::family_of(home->language) == family_ &&
         (family_ != engines::Family::other || home->language == own_.language);
}

std::vector<std::int64_t> Resolver::ids_where(const Symbols& symbols, bool (*keep)(std::string_view)) {
  std::vector<std::int64_t> out;
  for (const SymbolInfo* s : symbols) {
    if (keep(s->kind) && same_language(s)) out.push_back(s->id);
  }
  return out;
}

// Callables of `name` the file or the modules it imports define: a member
// reached through something the code does not show.
std::vector<std::int64_t> Resolver::unknown_receiver(const std::string& name, std::int64_t source_id) {
  if (rules_.is_builtin_method(name)) return {};
  Symbols found;
  auto add_from = [&](const FileModel& f) {
    read_name(f, name);
    for (const SymbolInfo* s : f.with_name(name)) {
      if (is_callable(s->kind) && s->kind != "class" && s->id != source_id && !is_property(s)) add_unique(found, s);
    }
  };
  add_from(own_);
  if (files_mapped_) {
    std::set<const FileModel*> imported;
    for (const auto& ref : own_.binding_references) {
      if (ref.kind != "import" || ref.module.empty()) continue;
      const FileModel* m = module_file(own_, ref.module);
      if (m != nullptr && m != &own_ && imported.insert(m).second) add_from(*m);
    }
  }
  if (found.empty() || found.size() > kMaxUnknownTargets) return {};
  return ids_where(found, [](std::string_view kind) { return is_callable(kind); });
}

Resolver::Targets Resolver::resolve_import(const StoredReference& ref) {
  Targets out;
  if (!maps_modules_to_files(own_.language)) {
    if (ref.form != "member") return out;
    Entity e = across_tree(own_, ref.name, ref.module, 0);
    for (const SymbolInfo* s : e.symbols) out.ids.push_back(s->id);
    return out;
  }
  const FileModel* target = module_file(own_, ref.module);
  if (target == nullptr) return out;  // outside the tree
  Entity e;
  if (ref.form == "member" || ref.form == "default") e = import_entity(own_, ref, 0);
  if (e.kind == Entity::Kind::module) target = e.file;
  if (e.kind == Entity::Kind::symbols) {
    for (const SymbolInfo* s : e.symbols) out.ids.push_back(s->id);
    return out;
  }
  if (e.kind == Entity::Kind::instance && !e.symbols.empty() && !is_class_like(e.symbols[0]->kind)) {
    out.ids.push_back(e.symbols[0]->id);  // the variable holding the object
    return out;
  }
  // A whole module, or a name of it that no symbol holds: the module.
  if (target != &own_) {
    if (const SymbolInfo* module = module_symbol_of(*target)) out.ids.push_back(module->id);
  }
  return out;
}

Resolver::Targets Resolver::resolve(const StoredReference& ref, const SymbolInfo& source) {
  Targets out;
  // Every name with a prefix (built in a string): kept as an unresolved name.
  if (!ref.name.empty() && ref.name.back() == '*') return out;
  if (ref.kind == "import") return resolve_import(ref);
  // `self` outside any class (a wrapper's parameter) shows no type either.
  const bool unknown = ref.qualifier == "?" || (ref.qualifier == "self" && enclosing_class(own_, &source) == nullptr);
  if (unknown) {
    if (ref.kind == "call") out.ids = unknown_receiver(ref.name, ref.source_id);
    return out;
  }
  const bool member = !ref.qualifier.empty();
  Entity e;
  if (member) {
    Entity base = path_entity(own_, source, ref.qualifier, 0);
    e = member_of(base, ref.name, 0, true);
  } else {
    e = lookup(own_, &source, ref.name, 0);
    // A name read as a value and found nowhere is a local or a builtin.
    if (ref.kind == "reference") out.keep_pending = false;
  }
  if (ref.kind == "call") {
    // Found by evidence, a variable holding a callable (a class made by a
    // factory, a function stored under a name) is what the call runs.
    if (e.kind == Entity::Kind::symbols && member) {
      Symbols called;
      for (const SymbolInfo* s : e.symbols) {
        if (is_property(s)) {
          if (same_language(s)) out.read_ids.push_back(s->id);
        } else {
          called.push_back(s);
        }
      }
      if (called.empty() && !out.read_ids.empty()) return out;
      e.symbols = std::move(called);
    }
    if (e.kind == Entity::Kind::symbols) {
      out.ids = ids_where(e.symbols, [](std::string_view k) { return is_callable(k); });
      if (out.ids.empty()) {
        out.ids = ids_where(e.symbols, [](std::string_view k) { return k == "variable" || k == "constant"; });
      }
    }
  } else if (ref.kind == "type") {
    if (e.kind == Entity::Kind::symbols) out.ids = ids_where(e.symbols, [](std::string_view k) { return is_class_like(k); });
  } else {
    const SymbolInfo* module = e.kind == Entity::Kind::module ? module_symbol_of(*e.file) : nullptr;
    if (module != nullptr) {
      out.ids.push_back(module->id);
    } else if (e.kind == Entity::Kind::symbols) {
      out.ids = ids_where(e.symbols, [](std::string_view k) { return k != "file" && k != "module"; });
    } else if (e.kind == Entity::Kind::instance && !e.symbols.empty() && !is_class_like(e.symbols[0]->kind)) {
      out.ids.push_back(e.symbols[0]->id);
    }
  }
  return out;
}

FileLinks resolve_file_links(const TreeView& view, std::int64_t file_id, std::optional<std::string_view> record) {
  const FileModel* own = view.file_of(file_id);
  if (own == nullptr) return {};
  return Resolver(view, *own).run(record.value_or(own->references_record));
}

}  // namespace quarno::indexing
