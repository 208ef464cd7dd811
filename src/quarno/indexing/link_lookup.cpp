// Names as code finds them: in the enclosing functions and classes, the
// file's own definitions, what its imports bind (through the imported
// module's definitions, its own imports and its star imports), and what its
// module-level and class-level assignments bind.

#include <string>

#include "quarno/indexing/link_resolver.h"
#include "quarno/indexing/module_resolver.h"

namespace quarno::indexing {

// The member of `scope_fqn` named `name` in file `f`: its definitions, else
// what an assignment there binds to the name.
Entity Resolver::member_in(const FileModel& f, const std::string& scope_fqn, const std::string& name, int depth) {
  read_name(f, name);
  const SymbolList defined = f.defined(scope_fqn + "." + name);
  if (!defined.empty()) {
    Symbols symbols(defined.begin(), defined.end());
    // A variable or constant holding an object stands for the object too.
    if (symbols.size() == 1 && (symbols[0]->kind == "variable" || symbols[0]->kind == "constant")) {
      Entity bound = assigned_value(f, scope_fqn + "." + name, depth);
      if (bound.kind == Entity::Kind::instance || bound.kind == Entity::Kind::module) {
        bound.symbols.insert(bound.symbols.begin(), symbols.begin(), symbols.end());
        return bound;
      }
    }
    return Entity::of_symbols(std::move(symbols));
  }
  return assigned_value(f, scope_fqn + "." + name, depth);
}

// What the assignments binding `fqn` in `f` make: an object of the class
// called, an alias of another name, a typed attribute.
Entity Resolver::assigned_value(const FileModel& f, const std::string& fqn, int depth) {
  // Read under the name bound: "a.Cls.run()" is what run returns.
  const std::string bound = fqn.substr(0, fqn.find('('));
  read_name(f, bound.substr(bound.rfind('.') + 1));
  const auto found = f.assigned.find(fqn);
  if (found == f.assigned.end() || depth > kMaxDepth) return {};
  for (const StoredReference* ref : found->second) {
    const SymbolInfo* source = f.symbol(ref->source_id);
    if (source == nullptr) continue;
    Entity value = entity_of(f, *ref, *source, depth + 1);
    if (value.empty()) continue;
    if (ref->kind == "call" || ref->kind == "type") {
      // Calling or naming a class makes (or declares) an instance of it.
      Symbols classes;
      for (const SymbolInfo* s : value.symbols) {
        if (is_class_like(s->kind)) classes.push_back(s);
      }
      if (!classes.empty() && value.kind == Entity::Kind::symbols) return Entity::of_instance(classes, false);
      // A function called: what its declaration says it returns.
      if (ref->kind == "call") {
        Entity returned = apply_suffix(value, "()", depth + 1);
        if (!returned.empty()) return returned;
      }
      continue;
    }
    return value;  // an alias: `handler = f`, `x = other.name`
  }
  return {};
}

// What one reference of `f` names, as an entity (no kind filtering).
Entity Resolver::entity_of(const FileModel& f, const StoredReference& ref, const SymbolInfo& source, int depth) {
  if (depth > kMaxDepth) return {};
  if (ref.qualifier.empty()) return lookup(f, &source, ref.name, depth);
  Entity base = path_entity(f, source, ref.qualifier, depth);
  return member_of(base, ref.name, depth, false);
}

// ---- scopes

// `name` as code at `from` in file `f` finds it.
Entity Resolver::lookup(const FileModel& f, const SymbolInfo* from, const std::string& name, int depth) {
  if (depth > kMaxDepth) return {};
  for (const SymbolInfo* scope = from; scope != nullptr; scope = f.parent_of(*scope)) {
    if (scope->kind == "module" || scope->kind == "file") break;
    // A class's own names are not in scope inside its methods (Python,
    // JavaScript), but are for code directly in the class body.
    if (is_class_like(scope->kind) && scope != from && !rules_.sees_class_members_bare()) continue;
    Entity found = member_in(f, std::string(scope->fqn), name, depth);
    if (found.kind == Entity::Kind::symbols && !is_class_like(scope->kind)) {
      // Inside a function only its nested definitions are names of the
      // tree: keys of a literal there are no variables of it.
      std::erase_if(found.symbols, [](const SymbolInfo* s) { return s->kind == "variable" || s->kind == "constant"; });
      if (found.symbols.empty()) found = {};
    }
    if (found.empty() && is_class_like(scope->kind) && rules_.sees_class_members_bare()) {
      found = class_member(Symbols{scope}, name, depth, false);
    }
    if (!found.empty()) return found;
  }
  Entity top = member_in(f, f.prefix, name, depth);
  if (!top.empty()) return top;
  Entity imported = through_imports(f, name, depth);
  if (!imported.empty()) return imported;
  if (!maps_modules_to_files(f.language)) return across_tree(f, name, {}, depth);
  return {};
}

// A name bound by the file's imports: the last import binding it holds;
// then the star imports.
Entity Resolver::through_imports(const FileModel& f, const std::string& name, int depth) {
  read_name(f, name);
  const auto bound = f.bindings.find(name);
  if (bound != f.bindings.end()) {
    for (auto it = bound->second.rbegin(); it != bound->second.rend(); ++it) {
      Entity e = import_entity(f, **it, depth + 1);
      if (!e.empty()) return e;
    }
    return {};
  }
  // Not bound by name: maybe by a star import, now or after an import changes.
  read_imports(f);
  for (const StoredReference* star : f.star_imports) {
    if (!maps_modules_to_files(f.language)) continue;
    const FileModel* target = module_file(f, star->module);
    if (target == nullptr || target == &f) continue;
    Entity e = module_member(*target, name, depth + 1);
    if (!e.empty()) return e;
  }
  return {};
}

const FileModel* Resolver::module_file(const FileModel& f, const std::string& module) {
  const auto path = resolve_module(f.path, f.language, module,
                                   [this](const std::string& p) { return exists(p); }, manifests_);
  return path ? model_at(*path) : nullptr;
}

// What an import record binds.
Entity Resolver::import_entity(const FileModel& f, const StoredReference& ref, int depth) {
  if (depth > kMaxDepth) return {};
  if (!maps_modules_to_files(f.language)) {
    if (ref.form == "module") return {};
    return across_tree(f, ref.name, ref.module, depth);
  }
  if (ref.form == "module" || ref.form == "star") return Entity::of_module(module_file(f, ref.module));
  const FileModel* target = module_file(f, ref.module);
  if (target == nullptr) return {};
  if (target != &f) {
    Entity e = module_member(*target, ref.name, depth + 1);
    if (!e.empty()) return e;
  }
  // `from pkg import sub` may name the submodule pkg/sub.py.
  if (std::optional<std::string> sub = link_rules(f.language).submodule(ref.module, ref.name)) {
    return Entity::of_module(module_file(f, *sub));
  }
  return {};
}

// A name of module `m` as an importer sees it: its definitions, what its
// assignments bind, what its imports bind (re-exports), its star imports.
Entity Resolver::module_member(const FileModel& m, const std::string& name, int depth) {
  if (depth > kMaxDepth) return {};
  Entity own = member_in(m, m.prefix, name, depth);
  if (!own.empty()) return own;
  return through_imports(m, name, depth);
}

}  // namespace quarno::indexing
