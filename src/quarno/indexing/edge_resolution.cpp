// Links of one file's references, by evidence (see edge_resolution.h): the
// resolver's reading of the tree, with the key of everything it reads, and
// the rule by which each kind of reference links. Lookups are in the link_*
// files (link_resolver.h); what differs by language family in link_rules.h.

#include "quarno/indexing/edge_resolution.h"

#include <algorithm>
#include <cctype>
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
    // A declaration states what links read; it names nothing itself.
    if (ref.kind == "declaration") return;
    const SymbolInfo* source = own_.symbol(ref.source_id);
    if (source == nullptr) return;
    // A module variable a member is reached through is read (`utils.round2()`).
    if (const SymbolInfo* holder = receiver_variable(ref); holder != nullptr && holder->id != ref.source_id) {
      if (seen.insert(Key{ref.source_id, holder->id, "reference"}).second) {
        out.edges.emplace_back(std::nullopt, ref.source_id, holder->id, "reference", ref.line);
      }
    }
    Targets targets = resolve(ref, *source);
    // A module variable read by its bare name, which reaches what it holds
    // instead (`var Pending = require('./pending')`), is read too.
    if (const SymbolInfo* held = bare_variable(ref); held != nullptr && held->id != ref.source_id &&
        std::find(targets.ids.begin(), targets.ids.end(), held->id) == targets.ids.end() &&
        seen.insert(Key{ref.source_id, held->id, "reference"}).second) {
      out.edges.emplace_back(std::nullopt, ref.source_id, held->id, "reference", ref.line);
    }
    if (targets.ids.empty() && targets.read_ids.empty()) {
      // An unresolved name is kept while some symbol of the tree bears it
      // (it may be that one, reached a way the code does not show); an
      // import from outside the tree, and a name built from a prefix,
      // always.
      const bool kept = ref.kind == "import" || (!ref.name.empty() && ref.name.back() == '*') ||
                        bears_name(ref.name);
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
  // The store's files reading this key are those making project-wide imports.
  if (!own_.project_imports.empty()) inputs_.insert(PROJECT_IMPORTERS_KEY);
  while (!inputs_.empty()) out.inputs.insert(std::move(inputs_.extract(inputs_.begin()).value()));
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

bool Resolver::bears_name(const std::string& name) {
  inputs_.insert(name_presence_key(name));
  return !view_.named(name).empty();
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

bool Resolver::same_family(const SymbolInfo* s) {
  const std::optional<FilePlace> home = view_.place_of(s->file_id);
  return home && engines::family_of(home->language) == family_;
}

bool Resolver::same_language(const SymbolInfo* s) {
  const std::optional<FilePlace> home = view_.place_of(s->file_id);
  return home && engines::family_of(home->language) == family_ &&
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
// reached through something the code does not show (where the family asks
// it, only the method of the one class family defining the name).
// `own_object`: the receiver is `this` in a function outside classes, which
// the family may define a class's methods in; the file's own method of the
// name is the one meant, even where a built-in type has one too.
std::vector<std::int64_t> Resolver::unknown_receiver(const std::string& name, std::int64_t source_id,
                                                     bool own_object) {
  const auto callables = [](std::string_view kind) { return is_callable(kind); };
  Symbols found;
  auto add_from = [&](const FileModel& f) {
    read_name(f, name);
    for (const SymbolInfo* s : f.with_name(name)) {
      if (!is_callable(s->kind) || s->kind == "class" || s->id == source_id || is_property(s)) continue;
      // Where only a type's methods are called through a receiver, a
      // function of the module is none.
      if (rules_.receivers_reach_methods_only()) {
        const SymbolInfo* owner = f.parent_of(*s);
        if (owner == nullptr || !is_class_like(owner->kind)) continue;
      }
      add_unique(found, s);
    }
  };
  add_from(own_);
  if (own_object && rules_.defines_methods_outside_classes() && found.size() == 1) return ids_where(found, callables);
  if (rules_.is_builtin_method(name)) return {};
  std::set<const FileModel*> seen{&own_};
  if (files_mapped_) {
    for (const auto& ref : own_.binding_references) {
      if (ref.kind != "import" || ref.module.empty()) continue;
      const FileModel* m = module_file(own_, ref.module);
      if (m != nullptr && seen.insert(m).second) add_from(*m);
    }
  }
  // An interface's method beside a method with a body is what the code
  // names least: the body runs.
  auto declared_only = [&](const SymbolInfo* s) {
    const FileModel* home = home_of(s);
    const SymbolInfo* owner = home ? home->parent_of(*s) : nullptr;
    return owner != nullptr && owner->kind == "interface";
  };
  if (!std::all_of(found.begin(), found.end(), declared_only)) std::erase_if(found, declared_only);
  if (found.empty() || found.size() > kMaxUnknownTargets) return {};
  if (rules_.guesses_one_family_only()) {
    const Symbols roots = duck_methods(name, source_id);
    std::erase_if(found, [&](const SymbolInfo* s) { return std::find(roots.begin(), roots.end(), s) == roots.end(); });
    if (found.empty()) return {};
  }
  // In plain JavaScript, where types are documentation, a value other than
  // the own object may be of any class of the imported module's package:
  // where a file beside it that the code does not import defines a callable
  // of the name too (a Test's `markOnly` beside the imported Suite's), the
  // code does not tell which runs. One the file defines itself is its own
  // value's; a copy in another folder (a bundle) is another package's.
  const FileModel* found_home = home_of(found.front());
  if (own_.language == "javascript" && !own_object && found_home != &own_ && found_home != nullptr) {
    const std::string_view package = parent_dir(found_home->path);
    for (const SymbolInfo* s : named(name)) {
      if (!is_callable(s->kind) || s->kind == "class" || s->id == source_id || !same_language(s)) continue;
      const FileModel* home = home_of(s);
      if (home != nullptr && !seen.count(home) && parent_dir(home->path) == package && !is_property(s)) return {};
    }
  }
  return ids_where(found, callables);
}

// The variable the file declares that a member is reached through, when
// the receiver is written as its bare name; null otherwise. Where a module
// declares its variables (see LinkRules::declares_module_names) a bare
// receiver is no local: the walk writes a local as the value it holds.
const SymbolInfo* Resolver::receiver_variable(const StoredReference& ref) {
  if (ref.kind == "import" || ref.kind == "declaration" || ref.qualifier.empty()) return nullptr;
  return module_variable(ref.qualifier);
}

const SymbolInfo* Resolver::bare_variable(const StoredReference& ref) {
  if ((ref.kind != "reference" && ref.kind != "call") || !ref.qualifier.empty()) return nullptr;
  return module_variable(ref.name);
}

const SymbolInfo* Resolver::module_variable(const std::string& name) {
  if (!own_.declared.count(name)) return nullptr;
  for (const SymbolInfo* s : own_.defined(own_.prefix + "." + name)) {
    if (s->kind == "variable" || s->kind == "constant") return s;
  }
  return nullptr;
}

Resolver::Targets Resolver::resolve_import(const StoredReference& ref) {
  Targets out;
  if (!maps_modules_to_files(own_.language)) {
    if (rules_.packages_are_folders()) {  // the import path, whole or by its last segment
      for (const SymbolInfo* s : package_files(own_, ref.module)) out.ids.push_back(s->id);
      return out;
    }
    if (ref.form == "star" && rules_.maps_packages()) {
      // `using N;`: the declarations of the namespace it opens.
      const std::string opened =
          ref.qualifier == engines::PROJECT_WIDE_IMPORT ? ref.module : opened_namespace(own_, ref.module);
      for (const SymbolInfo* s : namespace_declarations(opened)) out.ids.push_back(s->id);
      return out;
    }
    // A whole file named by its path (Ruby's require): the file.
    if (ref.form == "module") {
      const FileModel* target = module_file(own_, ref.module);
      const SymbolInfo* module = target != nullptr && target != &own_ ? module_symbol_of(*target) : nullptr;
      if (module != nullptr) out.ids.push_back(module->id);
      return out;
    }
    if (ref.form != "member") return out;
    Entity e = from_package_root(own_, ref.module, 0);
    if (e.kind != Entity::Kind::symbols) e = across_tree(own_, ref.name, ref.module, 0);
    for (const SymbolInfo* s : e.symbols) {
      // `use crate::backtrack;` imports the file `mod backtrack;` names.
      const FileModel* home = s->kind == "module" ? home_of(s) : nullptr;
      const std::optional<std::string> file =
          home != nullptr && !home->is_module_symbol(s)
              ? rules_.declared_module_file(home->path, s->name, [this](const std::string& p) { return exists(p); })
              : std::nullopt;
      const FileModel* declared = file ? model_at(*file) : nullptr;
      const SymbolInfo* module = declared != nullptr ? module_symbol_of(*declared) : nullptr;
      out.ids.push_back((module != nullptr ? module : s)->id);
    }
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
  // A whole module, or a name of it that no symbol holds: the module it
  // comes from.
  if (e.empty() && ref.form == "member") target = reexported_from(*target, ref.name);
  if (target != &own_) {
    if (const SymbolInfo* module = module_symbol_of(*target)) out.ids.push_back(module->id);
  }
  return out;
}

Symbols Resolver::next_in_order(const StoredReference& ref, const SymbolInfo& source) {
  if (ref.qualifier != "super" || !rules_.follows_resolution_order()) return {};
  const SymbolInfo* cls = enclosing_class(own_, &source);
  if (cls == nullptr) return {};
  std::unordered_map<std::int64_t, Symbols> known;
  return first_in_order(resolution_order(cls, 0, known), 1, ref.name);
}

Resolver::Targets Resolver::resolve(const StoredReference& ref, const SymbolInfo& source) {
  Targets out;
  // Every name with a prefix (built in a string): kept as an unresolved name;
  // a name a string holds, likewise while some symbol bears it.
  if (!ref.name.empty() && ref.name.back() == '*') return out;
  if (ref.form == "string") return out;
  if (ref.kind == "import") return resolve_import(ref);
  // `self` outside any class or mixin (a wrapper's parameter) shows no type either.
  const bool unknown = ref.qualifier == "?" || (ref.qualifier == "self" && enclosing_class(own_, &source) == nullptr &&
                                                enclosing_mixin(own_, &source) == nullptr);
  if (unknown) {
    if (ref.kind == "call") out.ids = untyped_receiver(ref, ref.qualifier == "self");
    return out;
  }
  // `super::f()`: a name of a module around, looked up as code there sees it.
  const bool member = !ref.qualifier.empty() && !rules_.is_module_path_head(ref.qualifier);
  if (ref.kind == "call" && ref.name == "constructor" && rules_.names_constructors_after_class() &&
      (ref.qualifier == "super" || ref.qualifier == "self")) {
    // `super(...)`, `this(...)`: the parent's constructors, or the class's own.
    Symbols constructors;
    for (const SymbolInfo* cls : path_entity(own_, source, ref.qualifier, 0).symbols) {
      for (const SymbolInfo* s : constructors_of(cls)) add_unique(constructors, s);
    }
    out.ids = ids_where(overloads(constructors, ref.arguments, source, 0), [](std::string_view k) { return is_callable(k); });
    return out;
  }
  Entity e;
  if (Symbols found = rooted(ref.qualifier, ref.name); !found.empty()) {
    e = Entity::of_symbols(std::move(found));
  } else if (Symbols next = next_in_order(ref, source); !next.empty()) {
    e = Entity::of_symbols(std::move(next));
  } else if (member) {
    Entity base = path_entity(own_, source, ref.qualifier, 0);
    // An item of a container whose items no declaration shows (indexed or
    // not) is as unknown as any other receiver, and so is what calling a call's result
    // gives where no declaration shows that; in plain JavaScript, where
    // types are documentation, so is what a callback receives from a callee
    // the tree does not declare. A parameter whose stated type leads
    // nowhere is as unknown as an untyped one; what is taken from it is no
    // guess. So is a local holding what a call returns where the call's
    // declaration is not followed.
    const bool guessed = ((ref.qualifier.find("[]") != std::string::npos ||
                           ref.qualifier.find(engines::INDEXED_MEMBER) != std::string::npos ||
                           ref.qualifier.find("()(") != std::string::npos ||
                           (own_.language == "javascript" && ref.qualifier.find(",") != std::string::npos) ||
                           (rules_.guesses_through_unfollowed_calls() && ref.qualifier.starts_with(':') &&
                            ref.qualifier.find("()") != std::string::npos)) &&
                          !names_parameter(ref.qualifier)) ||
                         is_stated_parameter(ref.qualifier);
    if (base.empty() && ref.kind == "call" && guessed) {
      out.ids = untyped_receiver(ref, false);
      return out;
    }
    if (base.empty() && ref.kind == "call" && rules_.duck_typed() && untyped_value(ref.qualifier)) {
      out.ids = duck_receiver(ref);
      return out;
    }
    e = member_of(base, ref.name, 0, true);
    if (e.empty() && base.empty() && ref.kind == "call" && rules_.methods_share_names_with_trait_impls()) {
      if (Symbols impls = trait_path_call(ref, source); !impls.empty()) {
        out.ids = ids_where(impls, [](std::string_view k) { return is_callable(k); });
        return out;
      }
    }
    if (ref.kind == "call" && e.kind == Entity::Kind::symbols) {
      // A method the call cannot name by its type arguments is none the
      // type has for it: an extension method may be.
      keep_written_arity(e.symbols, ref.form);
      if (e.symbols.empty()) e = {};
    }
    if (e.empty() && ref.kind == "call" && rules_.has_extension_methods()) {
      // A method the receiver's type lacks: an extension method, its
      // receiver the first argument.
      e = Entity::of_symbols(extension_methods(ref.name, ref.qualifier, source));
      keep_written_arity(e.symbols, ref.form);
      keep_built(e.symbols, source, ref.line);
      if (!e.empty() && ref.arguments.size() >= 2) {
        e.symbols = overloads(e.symbols, "(" + ref.qualifier + (ref.arguments == "()" ? "" : ";") +
                                             ref.arguments.substr(1), source, 0);
        return Targets{ids_where(e.symbols, [](std::string_view k) { return is_callable(k); }), {}, true};
      }
    }
  } else if (ref.form == "macro") {
    e = Entity::of_symbols(macros_named(ref.name, ref.module));
  } else {
    e = lookup(own_, &source, ref.name, 0, ref.kind == "reference");
    // A macro of the name runs only where it is called as `name!`.
    if (e.kind == Entity::Kind::symbols) {
      std::erase_if(e.symbols, [&](const SymbolInfo* s) {
        const FileModel* home = home_of(s);
        return home != nullptr && home->macros.count(s->id) != 0;
      });
      if (e.symbols.empty()) e = {};
    }
    // A name read as a value and found nowhere is a local or a builtin.
    if (ref.kind == "reference") out.keep_pending = false;
    if (e.empty() && ref.kind == "call" && rules_.duck_typed()) {
      out.ids = duck_bare_call(ref, source);
      return out;
    }
  }
  if (ref.kind == "call" || ref.kind == "type") e = module_value(e, 0);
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
    // A method the class lacks may be its prototype's, outside the class.
    if (e.empty() && ref.qualifier == "self" && rules_.defines_methods_outside_classes()) {
      out.ids = unknown_receiver(ref.name, ref.source_id, true);
      return out;
    }
    if (e.kind == Entity::Kind::symbols) {
      prefer_own_body(e.symbols, source);
      if (rules_.methods_share_names_with_trait_impls()) {
        if (!ref.arguments.empty()) keep_fitting_namesakes(e.symbols, ref.arguments, source, ref.form == "conversion");
        // `Error::custom(..)`, `Self::new(..)`: a function through its type's
        // name (a type is named in capitals), not a method of a value.
        const std::string_view last = std::string_view(ref.qualifier).substr(ref.qualifier.rfind('.') + 1);
        const bool through_type = !last.empty() && std::isupper(static_cast<unsigned char>(last.front())) &&
                                  last.find_first_of("([") == std::string_view::npos;
        drop_trait_namesakes(e.symbols, source, through_type);
      }
      if (rules_.calls_make_tuple_types_only()) {
        // `Table(x)` makes no type of named fields: a variant or a function
        // of the name the code does not show is meant.
        std::erase_if(e.symbols, [&](const SymbolInfo* s) {
          const FileModel* home = is_class_like(s->kind) && s->name == ref.name ? home_of(s) : nullptr;
          if (home == nullptr) return false;
          read_name(*home, s->name);
          return !home->tuple_types.count(s->id);
        });
      }
      keep_written_arity(e.symbols, ref.form);
      keep_built(e.symbols, source, ref.line);
      if (!member || ref.qualifier == "self") {
        // What the own object's methods are called by names none of those
        // whose name is no call's (see FileModel::unnamed).
        std::erase_if(e.symbols, [&](const SymbolInfo* s) {
          const FileModel* home = is_callable(s->kind) ? home_of(s) : nullptr;
          if (home == nullptr) return false;
          read_name(*home, s->name);
          return home->unnamed.count(s->id) != 0;
        });
      }
      if (!ref.arguments.empty() && !rules_.methods_share_names_with_trait_impls()) {
        e.symbols = overloads(e.symbols, ref.arguments, source, 0);
      }
      out.ids = ids_where(e.symbols, [](std::string_view k) { return is_callable(k); });
      if (rules_.names_constructors_after_class()) {
        // Making a T runs the constructor of T its arguments fit.
        Symbols constructors;
        for (const SymbolInfo* s : e.symbols) {
          if (!is_class_like(s->kind)) continue;
          for (const SymbolInfo* c : constructors_of(s)) add_unique(constructors, c);
        }
        if (!constructors.empty()) {
          for (const SymbolInfo* c : overloads(constructors, ref.arguments, source, 0)) out.ids.push_back(c->id);
        }
      }
      const auto holders = [](std::string_view k) { return k == "variable" || k == "constant"; };
      // A class's attribute holding what the tree does not define (a
      // library's class) is read: what runs is none of the tree's.
      const auto attribute = [&](const SymbolInfo* s) {
        const FileModel* home = home_of(s);
        const SymbolInfo* owner = home == nullptr ? nullptr : home->parent_of(*s);
        return owner != nullptr && owner->kind == "class";
      };
      if (out.ids.empty() && !rules_.calls_holders() && std::all_of(e.symbols.begin(), e.symbols.end(), attribute)) {
        out.read_ids = ids_where(e.symbols, holders);
      } else if (out.ids.empty()) {
        out.ids = ids_where(e.symbols, holders);
      } else if (member) {
        // An attribute holding a class or function (`self.provider_class()`)
        // is read where what it holds is called.
        for (std::int64_t id : ids_where(e.symbols, holders)) out.read_ids.push_back(id);
      }
      // A type that cannot be called converts (Go's `Pos(x)`): it runs
      // nothing, yet the type is used.
      if (out.ids.empty()) out.read_ids = ids_where(e.symbols, [](std::string_view k) { return is_class_like(k); });
    } else if (e.kind == Entity::Kind::instance && !e.symbols.empty() && !is_class_like(e.symbols[0]->kind) &&
               same_language(e.symbols[0])) {
      // A value of a known type held by a variable (a Go field of a named
      // function type): what runs is not shown, the variable is read, or
      // called where the family calls what a holder holds by its name.
      (rules_.calls_holders() ? out.ids : out.read_ids).push_back(e.symbols[0]->id);
    }
  } else if (ref.kind == "type") {
    if (e.kind == Entity::Kind::symbols) out.ids = ids_where(e.symbols, [](std::string_view k) { return is_class_like(k); });
  } else {
    // A variable holding an object literal stands for it (the literal's
    // members are its module's names): the variable is what is read.
    const bool held = e.kind == Entity::Kind::module && !e.symbols.empty() &&
                      (e.symbols[0]->kind == "variable" || e.symbols[0]->kind == "constant");
    const SymbolInfo* module = e.kind == Entity::Kind::module && !held ? module_symbol_of(*e.file) : nullptr;
    if (held) {
      out.ids.push_back(e.symbols[0]->id);
    } else if (module != nullptr) {
      out.ids.push_back(module->id);
    } else if (e.kind == Entity::Kind::symbols) {
      out.ids = ids_where(e.symbols, [](std::string_view k) { return k != "file" && k != "module"; });
      // A field read beside a method of its name reads the field.
      if (rules_.reads_fields_apart()) {
        std::vector<std::int64_t> fields = ids_where(e.symbols, [](std::string_view k) { return !is_callable(k) || is_class_like(k); });
        if (!fields.empty()) out.ids = std::move(fields);
      }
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
