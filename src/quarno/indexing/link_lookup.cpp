// Names as code finds them: in the enclosing functions and classes, the
// file's own definitions, what its imports bind (through the imported
// module's definitions, its own imports and its star imports), and what its
// module-level and class-level assignments bind.

#include <algorithm>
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
    // A variable or constant holding an object stands for the object too;
    // a declared one holding a function or class (`export const f = g`),
    // for that too: a call runs it.
    if (symbols.size() == 1 && (symbols[0]->kind == "variable" || symbols[0]->kind == "constant")) {
      Entity bound = assigned_value(f, scope_fqn + "." + name, depth);
      if (bound.kind == Entity::Kind::instance || bound.kind == Entity::Kind::module) {
        bound.symbols.insert(bound.symbols.begin(), symbols.begin(), symbols.end());
        return bound;
      }
      const SymbolInfo* owner = f.parent_of(*symbols[0]);
      const bool class_attribute = owner != nullptr && is_class_like(owner->kind);
      if (bound.kind == Entity::Kind::symbols && (f.declared.count(name) || class_attribute)) {
        for (const SymbolInfo* s : bound.symbols) add_unique(symbols, s);
      }
    }
    return Entity::of_symbols(std::move(symbols));
  }
  return assigned_value(f, scope_fqn + "." + name, depth);
}

// What the assignments binding `fqn` in `f` make: an object of the class
// called, an alias of another name, a typed attribute.
Entity Resolver::assigned_value(const FileModel& f, const std::string& fqn, int depth) {
  if (class_walks_ > 0) return follow_assignments(f, fqn, depth);
  std::string key = fqn;
  key += '\0';
  key += std::to_string(depth);
  if (const auto known = assigned_[&f].find(key); known != assigned_[&f].end()) return known->second;
  Entity value = follow_assignments(f, fqn, depth);
  assigned_[&f].emplace(std::move(key), value);
  return value;
}

Entity Resolver::follow_assignments(const FileModel& f, const std::string& fqn, int depth) {
  // Read under the name bound: "a.Cls.run()" is what run returns.
  const std::string bound = fqn.substr(0, fqn.find('('));
  read_name(f, bound.substr(bound.rfind('.') + 1));
  const auto found = f.assigned.find(fqn);
  if (found == f.assigned.end() || depth > kMaxDepth) return {};
  // A declared type holds unless a value the code assigns is of that type
  // or one derived from it (`json: Provider = DefaultProvider()`: both), or
  // is such a class itself (`provider_class: type[Provider] = DefaultProvider`).
  // A value made through the own object (`self.provider_class(self)`) is
  // only the default a subclass or a user replaces: the declaration holds.
  Entity declared;
  bool made_on_own = false;
  auto refine = [&](Entity made) {
    if (made_on_own && !declared.empty()) return declared;
    const bool classes = made.kind == Entity::Kind::symbols && !made.symbols.empty() &&
                         std::all_of(made.symbols.begin(), made.symbols.end(),
                                     [](const SymbolInfo* s) { return is_class_like(s->kind); });
    if (declared.empty() || (made.kind != Entity::Kind::instance && !classes)) return declared.empty() ? made : declared;
    const bool derived = std::all_of(made.symbols.begin(), made.symbols.end(), [&](const SymbolInfo* cls) {
      return std::any_of(declared.symbols.begin(), declared.symbols.end(),
                         [&](const SymbolInfo* base) { return derives_from(cls, base, depth + 1); });
    });
    if (!derived) return declared;
    if (made.kind != Entity::Kind::instance) return made;
    // An object of a subclass is the default the declaration documents: its
    // calls reach the subclass's members and the declared type's, the
    // extension point another value replaces it by.
    for (const SymbolInfo* cls : declared.symbols) add_unique(made.symbols, cls);
    return made;
  };
  // What a function returns ("f()") is known where every return the code
  // shows gives one thing; an assigned name takes its first assignment,
  // refined only where one statement both declares and assigns it.
  const bool returned = fqn.back() == ')';
  const bool one_statement = std::all_of(found->second.begin(), found->second.end(),
                                         [&](const StoredReference* ref) { return ref->line == found->second[0]->line; });
  Entity made;
  const StoredReference* alias = nullptr;  // the alias `made` is, if one
  bool disagree = false;
  // Takes one value made; true when no later one matters.
  auto take = [&](Entity value, const StoredReference& ref) {
    if (made.empty()) {
      made = std::move(value);
      made_on_own = ref.qualifier == "self" || ref.qualifier.starts_with("self.");
      return !returned;
    }
    disagree = made.kind != value.kind || made.file != value.file || made.symbols != value.symbols;
    return disagree;
  };
  for (const StoredReference* ref : found->second) {
    const SymbolInfo* source = f.symbol(ref->source_id);
    if (source == nullptr) continue;
    Entity value = entity_of(f, *ref, *source, depth + 1);
    if (value.empty()) {
      // A return the linker cannot follow may give anything.
      if (returned && ref->kind != "type") {
        disagree = true;
        break;
      }
      continue;
    }
    if (ref->kind == "declaration") {
      // A decorator's callable, applied: only an object of a class it is
      // known to make stands for the definition.
      Entity applied = apply_suffix(value, ref->arguments, depth + 1);
      if (applied.kind == Entity::Kind::instance && take(std::move(applied), *ref)) break;
      continue;
    }
    if (ref->kind == "type" && ref->form == engines::RETURNED_FORM) {
      Entity typed = apply_suffix(value, "()", depth + 1);
      if (typed.empty()) continue;
      if (!returned && !one_statement) return typed;
      if (declared.empty()) declared = std::move(typed);
      continue;
    }
    if (ref->kind == "call" || ref->kind == "type") {
      const Entity named = value;
      value = module_value(value, depth + 1);
      // Calling or naming a class makes (or declares) an instance of it.
      Symbols classes;
      for (const SymbolInfo* s : value.symbols) {
        if (is_class_like(s->kind)) classes.push_back(s);
      }
      if (ref->kind == "type" && classes.empty()) {
        // An old-style constructor named as a type (by a doc comment, or
        // by `return new F()`) declares an instance of it, as a class does.
        Entity old_style = old_style_instance(named, value);
        if (!old_style.empty()) {
          if (!returned && !one_statement) return old_style;
          if (declared.empty()) declared = std::move(old_style);
          continue;
        }
      }
      if (!classes.empty() && value.kind == Entity::Kind::symbols) {
        if (ref->kind == "type") {
          // A type of form "class" declares the class itself (`type[T]`).
          Entity typed = ref->form == "class" ? Entity::of_symbols(std::move(classes))
                                              : Entity::of_instance(std::move(classes), false);
          if (!returned && !one_statement) return typed;
          if (declared.empty()) declared = std::move(typed);
          continue;
        }
        if (take(Entity::of_instance(classes, false), *ref)) break;
        continue;
      }
      // A function called: what its declaration says it returns.
      if (ref->kind == "call") {
        Entity value_returned = apply_suffix(value, "()", depth + 1);
        // `new` of a module whose one value is an old-style constructor.
        if (value_returned.empty() && named.kind == Entity::Kind::module) {
          value_returned = old_style_instance(named, value);
        }
        if (!value_returned.empty() && take(std::move(value_returned), *ref)) break;
      }
      continue;
    }
    if (made.empty()) alias = ref;
    if (take(std::move(value), *ref)) break;  // an alias: `handler = f`, `x = other.name`
  }
  // Returns that disagree leave only what the declaration says.
  if (made.empty() || disagree) return declared;
  // A name one statement binds to a callable and another to what a call
  // returns (`cacheit = __cacheit_nocache` in one branch, `cacheit =
  // __cacheit(size)` in the others) holds what its set-up picks at run
  // time: as with returns that disagree, the linker picks none.
  if (alias != nullptr && !returned && also_made_by_call(f, found->second, *alias, depth)) return declared;
  return returned || one_statement ? refine(std::move(made)) : made;
}

// Whether a statement other than the alias's, in the alias's own scope,
// binds the name to what a call returns (not an object of a class the call
// makes). A method's assignment of the attribute is no set-up choice of this
// kind: it replaces the value the class gives for one object.
bool Resolver::also_made_by_call(const FileModel& f, const std::vector<const StoredReference*>& bindings,
                                 const StoredReference& alias, int depth) {
  for (const StoredReference* ref : bindings) {
    if (ref->kind != "call" || ref->line == alias.line || ref->source_id != alias.source_id) continue;
    const SymbolInfo* source = f.symbol(ref->source_id);
    if (source == nullptr) continue;
    const Entity called = module_value(entity_of(f, *ref, *source, depth + 1), depth + 1);
    if (std::none_of(called.symbols.begin(), called.symbols.end(),
                     [](const SymbolInfo* s) { return is_class_like(s->kind); })) {
      return true;
    }
  }
  return false;
}

// What one reference of `f` names, as an entity (no kind filtering).
Entity Resolver::entity_of(const FileModel& f, const StoredReference& ref, const SymbolInfo& source, int depth) {
  if (depth > kMaxDepth) return {};
  // `return this` where methods sit outside classes: the method's own object
  // (at module level, the module).
  if (ref.qualifier.empty() && ref.name == "this" && link_rules(f.language).defines_methods_outside_classes()) {
    return path_entity(f, source, "self", depth);
  }
  // An object literal a function returns: its members are what it defines.
  if (ref.qualifier.empty() && ref.name == engines::OWN_DEFINITIONS_BIND) return Entity::of_instance({&source}, false);
  if (ref.qualifier.empty() && ref.name == link_rules(f.language).own_type_name()) {
    return path_entity(f, source, ref.name, depth);
  }
  // `input: crate::Item`: the item as the crate sees it.
  if (ref.qualifier.empty() || link_rules(f.language).is_module_path_head(ref.qualifier)) {
    return lookup(f, &source, ref.name, depth, ref.kind == "reference");
  }
  if (Symbols found = rooted(ref.qualifier, ref.name); !found.empty()) return Entity::of_symbols(std::move(found));
  Entity base = path_entity(f, source, ref.qualifier, depth);
  return member_of(base, ref.name, depth, false);
}

// ---- scopes

// `name` as code at `from` in file `f` finds it; a generic type's name
// written with its arity, the type of that arity.
Entity Resolver::lookup(const FileModel& f, const SymbolInfo* from, const std::string& name, int depth, bool value) {
  if (!link_rules(f.language).types_have_arity()) return lookup_written(f, from, name, depth, value);
  const std::size_t tick = name.find('`');
  if (tick == std::string::npos) return one_part_each(of_arity(lookup_written(f, from, name, depth, value), {}));
  const std::string_view arity = std::string_view(name).substr(tick);
  const std::string plain = name.substr(0, tick);
  Entity found = lookup_written(f, from, plain, depth, value);
  // The nearest type of the name may be its namesake of another arity: a
  // scope around may hold the one written, named with its arity beside it,
  // or the namespaces the file sees.
  if (!has_arity(found, arity)) {
    Entity named_so = lookup_written(f, from, name, depth);
    if (has_arity(named_so, arity)) found = std::move(named_so);
  }
  if (!has_arity(found, arity) && rules_.maps_packages()) {
    Entity wider = package_lookup(f, name, {}, depth);
    if (has_arity(wider, arity)) found = std::move(wider);
  }
  return one_part_each(of_arity(std::move(found), arity));
}

// The arity of a type as references write it ("`1", "" for none): what its
// qualified name bears, else what its declaration states.
std::string Resolver::arity_of(const SymbolInfo* s) {
  const std::string_view fqn = s->fqn;
  const std::size_t tick = fqn.rfind('`');
  if (tick != std::string_view::npos && fqn.find('.', tick) == std::string_view::npos) return std::string(fqn.substr(tick));
  const FileModel* home = is_class_like(s->kind) ? home_of(s) : nullptr;
  if (home == nullptr) return {};
  read_name(*home, s->name);
  const auto declared = home->arities.find(s->id);
  return declared == home->arities.end() ? std::string() : "`" + std::to_string(declared->second);
}

bool Resolver::has_arity(const Entity& e, std::string_view arity) {
  return std::any_of(e.symbols.begin(), e.symbols.end(), [&](const SymbolInfo* s) { return arity_of(s) == arity; });
}

Entity Resolver::of_arity(Entity e, std::string_view arity) {
  if (e.kind != Entity::Kind::symbols && e.kind != Entity::Kind::instance) return e;
  Symbols kept;
  for (const SymbolInfo* s : e.symbols) {
    if (!is_class_like(s->kind) || arity_of(s) == arity) kept.push_back(s);
  }
  // Of types only, none of the arity written: a type the tree declares
  // otherwise than the reference reads it; all stay.
  if (std::any_of(kept.begin(), kept.end(), [](const SymbolInfo* s) { return is_class_like(s->kind); })) {
    e.symbols = std::move(kept);
  }
  return e;
}

// The parts of one partial class are one class: it is named by its first
// part (by path, then line); its members are every part's (reopenings).
Entity Resolver::one_part_each(Entity e) {
  if (e.kind != Entity::Kind::symbols && e.kind != Entity::Kind::instance) return e;
  Symbols kept;
  std::vector<std::pair<std::string, std::pair<std::string_view, int>>> seen;  // name -> first part's place
  for (const SymbolInfo* s : e.symbols) {
    const FileModel* home = is_class_like(s->kind) ? home_of(s) : nullptr;
    if (home == nullptr) {
      kept.push_back(s);
      continue;
    }
    const std::string name = std::string(in_file_name(*home, s)) + arity_of(s);
    const std::pair<std::string_view, int> place{home->path, s->start_line};
    auto found = std::find_if(seen.begin(), seen.end(), [&](const auto& entry) { return entry.first == name; });
    if (found == seen.end()) {
      seen.emplace_back(name, place);
      kept.push_back(s);
    } else if (place < found->second) {
      const auto old = std::find_if(kept.begin(), kept.end(), [&](const SymbolInfo* k) {
        const FileModel* h = is_class_like(k->kind) ? home_of(k) : nullptr;
        return h != nullptr && std::string(in_file_name(*h, k)) + arity_of(k) == name;
      });
      *old = s;
      found->second = place;
    }
  }
  e.symbols = std::move(kept);
  return e;
}

Entity Resolver::lookup_written(const FileModel& f, const SymbolInfo* from, const std::string& name, int depth,
                                bool value) {
  if (depth > kMaxDepth) return {};
  // Whether a class (or mixin) nearer than the scope holds the code's own methods.
  bool inside_nearer_class = false;
  for (const SymbolInfo* scope = from; scope != nullptr; scope = f.parent_of(*scope)) {
    // A module written in the code (Rust's `mod tests`, Ruby's modules)
    // holds names its code sees; the file's own module ends the walk.
    const bool code_module = scope->kind == "module" && scope != f.module_symbol;
    const bool mixin = code_module && holds_members(f, scope);
    if ((scope->kind == "module" && !code_module) || scope->kind == "file") break;
    const bool outer_class = inside_nearer_class && (is_class_like(scope->kind) || mixin);
    if (is_class_like(scope->kind) || mixin) inside_nearer_class = true;
    // A class's own names are not in scope inside its methods (Python,
    // JavaScript), but are for code directly in the class body.
    if (is_class_like(scope->kind) && (scope != from || !link_rules(f.language).class_body_sees_members()) &&
        !rules_.sees_class_members_bare()) {
      continue;
    }
    // A class's own name inside it is the class, not its constructors.
    if (is_class_like(scope->kind) && rules_.names_constructors_after_class() && name == scope->name) continue;
    // A class's method of the name on the other side of the class (a class
    // method where code runs on an instance) is not what code here sees.
    auto keep_side_of = [&](Entity& found) {
      if (found.kind != Entity::Kind::symbols || (!is_class_like(scope->kind) && !mixin)) return;
      keep_side(found.symbols, on_class_side(from));
      if (found.symbols.empty()) found = {};
    };
    Entity found = member_in(f, std::string(scope->fqn), name, depth);
    keep_side_of(found);
    // Where classes inherit in order, a method's name in a class body
    // reaches the inherited overloads beside the class's own; a field or
    // type of the class is the name itself.
    const bool inherits = is_class_like(scope->kind) && rules_.inherits_in_order();
    if (inherits && (found.empty() || (found.kind == Entity::Kind::symbols &&
                                       std::all_of(found.symbols.begin(), found.symbols.end(),
                                                   [](const SymbolInfo* s) { return s->kind == "method"; })))) {
      Entity all = class_member(Symbols{scope}, name, depth, false);
      if (!all.empty()) found = std::move(all);
    }
    if (!is_class_like(scope->kind) && !code_module) {
      // Inside a function only its nested definitions and its own imports
      // are names of the tree: keys of a literal there are no variables of
      // it, nor is what the object it returns holds under a key (see
      // FileModel::bind).
      std::erase_if(found.symbols, [](const SymbolInfo* s) { return s->kind == "variable" || s->kind == "constant"; });
      if (found.kind != Entity::Kind::symbols || found.symbols.empty()) found = {};
      if (found.empty()) found = imported_in(f, scope, name, depth);
    } else if (found.empty() && code_module) {
      found = imported_in(f, scope, name, depth);
    }
    if (found.empty() && is_class_like(scope->kind) && !inherits && rules_.sees_class_members_bare()) {
      found = class_member(Symbols{scope}, name, depth, false);
    }
    // Code in an anonymous class body sees the members of what it extends.
    if (found.empty() && !is_class_like(scope->kind) && rules_.sees_class_members_bare()) {
      const Symbols bases = anonymous_bases(f, scope, depth + 1);
      if (!bases.empty()) found = class_member(bases, name, depth, false);
    }
    // A mixin's code calls its includers' methods as its own, and those
    // they have beside it.
    if (found.empty() && mixin) found = class_member(Symbols{scope}, name, depth, true);
    if (found.empty() && mixin) found = Entity::of_symbols(includers_member(scope, name, depth));
    if (found.kind == Entity::Kind::symbols && from != nullptr) prefer_own_body(found.symbols, *from);
    keep_side_of(found);
    if (!value && is_class_like(scope->kind) && rules_.members_leave_names_to_their_types() &&
        std::any_of(found.symbols.begin(), found.symbols.end(), [&](const SymbolInfo* s) { return typed_by_own_name(s); }) &&
        std::all_of(found.symbols.begin(), found.symbols.end(),
                    [&](const SymbolInfo* s) { return is_class_like(s->kind) || typed_by_own_name(s); })) {
      continue;
    }
    if (outer_class && found.kind == Entity::Kind::symbols && !rules_.nested_classes_see_outer_methods()) {
      std::erase_if(found.symbols, [](const SymbolInfo* s) { return is_callable(s->kind) && !is_class_like(s->kind); });
      if (found.symbols.empty()) found = {};
    }
    if (!found.empty()) return found;
  }
  Entity top = top_level(f, name, depth, true);
  if (!top.empty()) return top;
  if (!maps_modules_to_files(f.language)) {
    if (link_rules(f.language).packages_are_folders()) return folder_member(f, name);
    // A name the file imports from another package is none of the tree's.
    read_name(f, name);
    const std::vector<const StoredReference*>* bound = imports_binding(f, name);
    if (bound != nullptr && std::all_of(bound->begin(), bound->end(), [&](const StoredReference* ref) {
          return imports_from_outside(f, *ref, depth);
        })) {
      return {};
    }
    return across_tree(f, name, {}, depth);
  }
  return {};
}

bool Resolver::holds_imports(const FileModel& f, const SymbolInfo* scope) {
  if (scope == nullptr) return false;
  const LinkRules& rules = link_rules(f.language);
  if (scope->kind == "module") return scope != f.module_symbol && rules.modules_hold_their_imports();
  return (scope->kind == "function" || scope->kind == "method") && rules.imports_bind_in_their_scope();
}

bool Resolver::in_function(const FileModel& f, const StoredReference& ref) {
  return holds_imports(f, f.symbol(ref.source_id));
}

Entity Resolver::imported_in(const FileModel& f, const SymbolInfo* function, const std::string& name, int depth) {
  if (!holds_imports(f, function)) return {};
  read_name(f, name);
  if (const std::vector<const StoredReference*>* bound = imports_binding(f, name)) {
    for (auto it = bound->rbegin(); it != bound->rend(); ++it) {
      if ((*it)->source_id != function->id) continue;
      Entity e = import_entity(f, **it, depth + 1);
      if (!e.empty()) return e;
    }
  }
  // Its star imports of modules written in the code (Rust's `pub mod bytes
  // { pub use crate::re_set::bytes::*; }`).
  if (maps_modules_to_files(f.language)) return {};
  read_imports(f);
  for (const StoredReference* star : f.star_imports) {
    if (star->source_id != function->id) continue;
    const Entity& opened = code_module_at(f, star->module, depth + 1);
    if (opened.empty()) continue;
    Entity e = segment(opened, name, depth + 1);
    if (!e.empty()) return e;
  }
  return {};
}

// A name bound by the file's imports: the last import binding it holds,
// those at module level before those inside functions or modules written in
// the code (see LinkRules::imports_bind_in_their_scope); then the star imports.
Entity Resolver::through_imports(const FileModel& f, const std::string& name, int depth) {
  read_name(f, name);
  if (const std::vector<const StoredReference*>* bound = imports_binding(f, name)) {
    for (const bool local : {false, true}) {
      for (auto it = bound->rbegin(); it != bound->rend(); ++it) {
        if (in_function(f, **it) != local) continue;
        Entity e = import_entity(f, **it, depth + 1);
        if (!e.empty()) return e;
      }
    }
    return {};
  }
  // Not bound by name: maybe by a star import, now or after an import changes.
  read_imports(f);
  for (const StoredReference* star : f.star_imports) {
    if (!maps_modules_to_files(f.language)) {
      const Entity& opened = code_module_at(f, star->module, depth + 1);
      if (opened.empty()) continue;
      Entity e = segment(opened, name, depth + 1);
      if (!e.empty()) return e;
      continue;
    }
    const FileModel* target = module_file(f, star->module);
    if (target == nullptr || target == &f) continue;
    Entity e = module_member(*target, name, depth + 1);
    if (!e.empty()) return e;
  }
  return {};
}

const FileModel* Resolver::reexported_from(const FileModel& f, std::string name) {
  const FileModel* at = &f;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    read_name(*at, name);
    const std::vector<const StoredReference*>* bound = imports_binding(*at, name);
    if (bound == nullptr) break;
    const StoredReference* import = nullptr;
    for (const StoredReference* ref : *bound) {
      if (ref->form == "member" && !in_function(*at, *ref)) import = ref;
    }
    const FileModel* next = import != nullptr ? module_file(*at, import->module) : nullptr;
    if (next == nullptr || next == at) break;
    at = next;
    name = import->name;
  }
  return at;
}

// A path from a package's root to modules written in the code (Rust's
// `pub use crate::re_set::unicode::*`, of the module a macro makes): a star
// import of it opens their names alone. Asked with nearly every name, and
// walked only where the path ends in the name of such a module.
const Entity& Resolver::code_module_at(const FileModel& f, const std::string& path, int depth) {
  const std::string key = f.path + '\n' + path;
  if (auto found = code_modules_.find(key); found != code_modules_.end()) return found->second;
  code_modules_.emplace(key, Entity{});  // a path that leads back here opens nothing
  const std::size_t cut = path.find_last_of(':');
  const SymbolList candidates = named(cut == std::string::npos ? path : path.substr(cut + 1));
  const bool written = std::any_of(candidates.begin(), candidates.end(), [&](const SymbolInfo* s) {
    const FileModel* home = view_.file_of(s->file_id);
    return s->kind == "module" && home != nullptr && s != home->module_symbol;
  });
  Entity opened = written ? from_package_root(f, path, depth) : Entity{};
  if (opened.kind != Entity::Kind::symbols || opened.symbols.empty() ||
      !std::all_of(opened.symbols.begin(), opened.symbols.end(),
                   [](const SymbolInfo* s) { return s->kind == "module"; })) {
    opened = {};
  }
  return code_modules_[key] = std::move(opened);
}

const FileModel* Resolver::module_file(const FileModel& f, const std::string& module) {
  auto& known = module_paths_[&f];
  auto found = known.find(module);
  if (found == known.end()) {
    found = known
                .emplace(module, resolve_module(f.path, f.language, module,
                                                [this](const std::string& p) { return exists(p); }, manifests_))
                .first;
  }
  return found->second ? model_at(*found->second) : nullptr;
}

// `use serde::ser`: a path from another package's root, whatever the tree
// names so (see LinkRules::use_paths_start_in_scope).
bool Resolver::imports_from_outside(const FileModel& f, const StoredReference& ref, int depth) {
  const LinkRules& rules = link_rules(f.language);
  const std::size_t cut = ref.module.find("::");
  if (!rules.use_paths_start_in_scope() || cut == std::string::npos || depth > kMaxDepth) return false;
  const std::string head = ref.module.substr(0, cut);
  if (rules.is_module_path_head(head) || head == "self" || head == ref.name || !package_root(f, head).empty()) {
    return false;
  }
  return top_level(f, head, depth + 1, true).empty();
}

// What an import record binds.
Entity Resolver::import_entity(const FileModel& f, const StoredReference& ref, int depth) {
  if (depth > kMaxDepth) return {};
  if (!maps_modules_to_files(f.language)) {
    if (ref.form == "module") {
      return link_rules(f.language).packages_are_folders() ? Entity::of_package(&f, ref.module) : Entity{};
    }
    Entity rooted = from_package_root(f, ref.module, depth);
    if (!rooted.empty()) return rooted;
    if (imports_from_outside(f, ref, depth)) return {};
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

// What a module stands for where code calls, constructs or declares it: the
// one value it exports where its family's modules may export one (CommonJS
// `module.exports = X`); else the module.
Entity Resolver::module_value(const Entity& e, int depth) {
  if (e.kind != Entity::Kind::module || depth > kMaxDepth || !link_rules(e.file->language).exports_one_value()) {
    return e;
  }
  Entity value = assigned_value(*e.file, e.file->prefix + "." + engines::DEFAULT_EXPORT_BIND, depth + 1);
  return value.empty() ? e : value;
}

// A name of module `m` as an importer sees it: its definitions, what its
// assignments bind, what its imports bind (re-exports), its star imports.
Entity Resolver::module_member(const FileModel& m, const std::string& name, int depth) {
  if (depth > kMaxDepth) return {};
  return top_level(m, name, depth, false);
}

// A name at the top of module `f`: its definitions and assignments, then its
// imports; `bare` for a name its own code uses, where only what the module
// declares is in scope (see LinkRules::declares_module_names).
Entity Resolver::top_level(const FileModel& f, const std::string& name, int depth, bool bare) {
  const bool declared_only = link_rules(f.language).declares_module_names();
  if (declared_only) {
    read_name(f, name);
    if (f.bindings.count(name)) return through_imports(f, name, depth);
  }
  Entity own = member_in(f, f.prefix, name, depth);
  if (bare && declared_only && own.kind == Entity::Kind::symbols && !f.declared.count(name)) {
    // A variable the module does not declare is a key of an object literal.
    std::erase_if(own.symbols, [](const SymbolInfo* s) { return s->kind == "variable" || s->kind == "constant"; });
    if (own.symbols.empty()) own = {};
  }
  // A module declared here may share its name with a function imported
  // here (Rust's `mod table;` beside `pub use item::table`): a path goes on
  // through the one, a call runs the other.
  if (own.kind == Entity::Kind::symbols &&
      std::all_of(own.symbols.begin(), own.symbols.end(), [](const SymbolInfo* s) { return s->kind == "module"; })) {
    const Entity imported = through_imports(f, name, depth);
    if (imported.kind == Entity::Kind::symbols) {
      for (const SymbolInfo* s : imported.symbols) add_unique(own.symbols, s);
    }
  }
  if (!own.empty()) return own;
  return through_imports(f, name, depth);
}

}  // namespace quarno::indexing
