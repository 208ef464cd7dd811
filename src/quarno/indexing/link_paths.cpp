// Receivers written as paths (see engines::ReferenceInfo::qualifier): the
// segments of a dotted path, each a name maybe followed by "()" (what a call
// returns) or "(i,j)" (what a callback receives), read from a name, self,
// super or a local's value, and a member of what each stands for; a head
// "name(fixture)" is what the test framework passes to a parameter.

#include <algorithm>
#include <string>

#include "quarno/indexing/link_resolver.h"

namespace quarno::indexing {

std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('.', start);
    if (end == std::string::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

namespace {

// ("run", "()") of "run()", ("items", "[]") of "items[]"; (part, "") without a suffix.
std::pair<std::string, std::string> split_suffix(const std::string& part) {
  const std::size_t open = part.find_first_of("([");
  if (open == std::string::npos) return {part, {}};
  return {part.substr(0, open), part.substr(open)};
}

// "(j)": parameter j of a function, where "(i,j)" is one of a callback.
bool is_parameter_suffix(const std::string& suffix) {
  return suffix.size() > 2 && suffix.front() == '(' && suffix.back() == ')' &&
         std::all_of(suffix.begin() + 1, suffix.end() - 1, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool is_stated_parameter(const std::string& qualifier) {
  const std::size_t open = qualifier.rfind('(');
  return qualifier.starts_with(':') && qualifier.find(':', 1) == std::string::npos && open != std::string::npos &&
         is_parameter_suffix(qualifier.substr(open));
}

bool names_parameter(const std::string& path) {
  for (std::size_t open = path.find('('); open != std::string::npos; open = path.find('(', open + 1)) {
    const std::size_t close = path.find(')', open);
    if (close != std::string::npos && is_parameter_suffix(path.substr(open, close - open + 1))) return true;
  }
  return false;
}

// What a qualifier (see engines::ReferenceInfo) stands for.
Entity Resolver::path_entity(const FileModel& f, const SymbolInfo& from, const std::string& qualifier, int depth) {
  if (qualifier.empty() || qualifier == "?" || depth > kMaxDepth) return {};
  if (qualifier[0] == ':') {
    // A local's value (a declared type or what a call returns), maybe
    // followed by ":" and members of it.
    const std::size_t colon = qualifier.find(':', 1);
    const Entity named =
        expression(f, from, qualifier.substr(1, colon == std::string::npos ? colon : colon - 1), depth + 1);
    const Entity value = module_value(named, depth + 1);
    const Entity old_style = old_style_instance(named, value);
    Entity e = old_style.empty() ? as_value(value) : old_style;
    if (colon != std::string::npos) e = segments(std::move(e), split_path(qualifier.substr(colon + 1)), 0, depth + 1);
    return e;
  }
  return expression(f, from, qualifier, depth);
}

// An old-style constructor's instance has the functions of its module (its
// prototype's) as methods: the module whose one value the constructor is,
// or the home of a constructor defined at module level where methods sit
// outside classes. `named` is what the code names, `value` what it stands
// for (see module_value).
Entity Resolver::old_style_instance(const Entity& named, const Entity& value) {
  if (value.kind != Entity::Kind::symbols ||
      std::any_of(value.symbols.begin(), value.symbols.end(), [](const SymbolInfo* s) { return is_class_like(s->kind); })) {
    return {};
  }
  if (named.kind == Entity::Kind::module) return named;
  const SymbolInfo* ctor = value.symbols.size() == 1 ? value.symbols[0] : nullptr;
  const FileModel* home = ctor != nullptr && ctor->kind == "function" ? home_of(ctor) : nullptr;
  if (home == nullptr || !link_rules(home->language).defines_methods_outside_classes() ||
      home->parent_of(*ctor) != home->module_symbol) {
    return {};
  }
  return Entity::of_module(home);
}

// A declared type stands for an instance of it. Only calls on the method's
// own object dispatch to overrides: a declared type names the member the
// code means.
Entity Resolver::as_value(Entity e) {
  if (e.kind != Entity::Kind::symbols) return e;
  Symbols classes;
  for (const SymbolInfo* s : e.symbols) {
    if (is_class_like(s->kind)) classes.push_back(s);
  }
  return Entity::of_instance(std::move(classes), false);
}

// A dotted path of segments, each a name maybe followed by "()" or "(i,j)".
Entity Resolver::expression(const FileModel& f, const SymbolInfo& from, const std::string& path, int depth) {
  if (path.starts_with('\\')) return rooted_path(path, depth);
  // A path from a package's root (`toml_edit.easy.from_str`, `crate.de.Item`):
  // the members of its modules, else (a name a glob import re-exports) what
  // its segments after the head name.
  if (Entity rooted = from_package_root(f, path, depth); !rooted.empty()) return rooted;
  std::vector<std::string> parts = split_path(path);
  // A type's path from the crate's root or a module around (Rust's
  // `input: crate::Item`) names what its other segments name.
  while (parts.size() > 1 && link_rules(f.language).is_module_path_head(parts[0])) parts.erase(parts.begin());
  Entity e;
  std::size_t used = 1;
  const auto [head, head_suffix] = split_suffix(parts[0]);
  // A package's own name alone (`toml_edit::from_str`) is its root module.
  Entity root = parts.size() == 1 && head_suffix.empty() ? package_root(f, head) : Entity{};
  if (!root.empty()) {
    e = std::move(root);
  } else if (head == "self" && head_suffix.empty()) {
    // In an anonymous class body, the instance is of what the body extends.
    Symbols bases = anonymous_bases(f, &from, depth + 1);
    const SymbolInfo* cls = enclosing_class(f, &from);
    // Where methods sit outside classes, an old-style instance has its
    // module's functions (its prototype's) as methods.
    const SymbolInfo* mixin = cls == nullptr ? enclosing_mixin(f, &from) : nullptr;
    if (bases.empty() && cls == nullptr && link_rules(f.language).defines_methods_outside_classes()) {
      e = Entity::of_module(&f);
    } else if (bases.empty() && mixin != nullptr && is_class_method(&from)) {
      e = Entity::of_symbols(Symbols{mixin});  // in a module's own method, self is the module
    } else if (bases.empty() && mixin != nullptr) {
      // In a mixin's method, self is an object of whichever class includes it.
      e = Entity::of_instance(Symbols{mixin}, true);
    } else if (bases.empty() && cls == nullptr) {
      return {};
    } else if (bases.empty() && is_class_method(&from)) {
      e = Entity::of_symbols(Symbols{cls});  // in a class method, self is the class
    } else {
      e = bases.empty() ? Entity::of_instance(Symbols{cls}, true) : Entity::of_instance(std::move(bases), false);
    }
  } else if (head == link_rules(f.language).own_type_name() && !head.empty()) {
    const SymbolInfo* cls = enclosing_class(f, &from);
    if (cls == nullptr) return {};
    e = apply_suffix(Entity::of_symbols(Symbols{cls}), head_suffix, depth + 1);
  } else if (head == "super" && head_suffix.empty()) {
    // The parent classes; interfaces are no parents whose code super runs.
    const SymbolInfo* cls = enclosing_class(f, &from);
    if (cls == nullptr) return {};
    Symbols parents = bases_of(cls, depth + 1);
    std::erase_if(parents, [](const SymbolInfo* s) { return s->kind == "interface"; });
    e = Entity::of_instance(std::move(parents), false);
  } else {
    // `import a.b` binds the dotted name whole: the longest bound prefix wins.
    for (std::size_t n = parts.size(); n > 1 && e.empty(); --n) {
      std::string dotted = parts[0];
      bool plain = parts[0].find('(') == std::string::npos;
      for (std::size_t i = 1; i < n; ++i) {
        dotted += "." + parts[i];
        plain = plain && parts[i].find('(') == std::string::npos;
      }
      if (plain) read_name(f, dotted);
      if (plain && f.bindings.count(dotted)) {
        e = through_imports(f, dotted, depth + 1);
        used = n;
      }
    }
    if (e.empty() && head_suffix == "(fixture)") {
      e = fixture(f, head, depth);
    } else if (e.empty()) {
      // A path's head is a value where one bears its name (a member named
      // like its type is that member: its type's statics and extension
      // methods are reached through it alike).
      e = apply_suffix(lookup(f, &from, head, depth + 1, true), head_suffix, depth + 1);
      // A package's variable is no symbol: what it holds is read where it is bound.
      if (e.empty() && head_suffix.empty() && link_rules(f.language).packages_are_folders()) {
        e = folder_value(f, head, depth + 1);
      }
    }
    // CommonJS code reaches its own module's members through `exports`.
    if (e.empty() && head == "exports" && head_suffix.empty() && link_rules(f.language).exports_one_value()) {
      e = Entity::of_module(&f);
    }
  }
  return segments(std::move(e), parts, used, depth + 1);
}

Entity Resolver::segments(Entity e, const std::vector<std::string>& parts, std::size_t from, int depth) {
  Entity before;  // what the segment before the current one is a member of
  for (std::size_t i = from; i < parts.size() && !e.empty(); ++i) {
    Entity next = segment(e, parts[i], depth);
    const auto [name, suffix] = split_suffix(parts[i]);
    if (next.empty() && i > from && suffix == "(0,0)" && rules_.library_method_passes_elements(name)) {
      next = segment(before, parts[i - 1] + "[]", depth);
    }
    before = std::move(e);
    e = std::move(next);
  }
  return e;
}

Entity Resolver::segment(const Entity& e, const std::string& part, int depth) {
  if (part == engines::INDEXED_MEMBER) return indexed(e, depth);
  const auto [name, suffix] = split_suffix(part);
  Entity member = member_of(e, name, depth, false);
  // Where a field and a method of one name are two members (Rust's
  // `self.decor` beside `fn decor()`), a name read is the field: what its
  // declaration states.
  if (suffix.empty() && e.kind == Entity::Kind::instance && rules_.reads_fields_apart() &&
      member.kind == Entity::Kind::symbols &&
      std::any_of(member.symbols.begin(), member.symbols.end(),
                  [](const SymbolInfo* s) { return is_callable(s->kind) && !is_class_like(s->kind); })) {
    Entity field = assigned_attribute(e.symbols, name, depth);
    if (!field.empty()) return field;
  }
  // Reading a property gives what its getter returns.
  if (suffix.empty() && member.kind == Entity::Kind::symbols &&
      std::all_of(member.symbols.begin(), member.symbols.end(), [&](const SymbolInfo* s) { return is_property(s); })) {
    return apply_suffix(member, "()", depth);
  }
  // A method declared to return the type of the object it is called on (a
  // builder's setter) returns that object's type, a subclass's too.
  if (suffix == "()" && e.kind == Entity::Kind::instance && returns_receiver(member)) {
    Symbols classes;
    for (const SymbolInfo* s : e.symbols) {
      if (is_class_like(s->kind)) classes.push_back(s);
    }
    return Entity::of_instance(std::move(classes), false);
  }
  if (member.empty() && suffix == "()" && rules_.library_method_keeps_value(name)) {
    // So too on a declared type standing for a value of it (`pool.clone()`
    // with `pool: Arc<Pool>`).
    if (e.kind == Entity::Kind::instance) return e;
    if (e.kind == Entity::Kind::symbols && !e.symbols.empty() &&
        std::all_of(e.symbols.begin(), e.symbols.end(), [](const SymbolInfo* s) { return is_class_like(s->kind); })) {
      return Entity::of_instance(e.symbols, false);
    }
  }
  if (member.empty() && suffix.starts_with("()[]")) {
    // A library collection's `get(k)`, `values()`: an element the
    // collection's declaration states.
    for (std::string_view element : rules_.library_method_elements(name)) {
      Entity got = apply_suffix(e, std::string(element) + suffix.substr(4), depth);
      if (!got.empty()) return got;
    }
  }
  Entity applied = apply_suffix(member, suffix, depth);
  // An attribute's items may be bound under the item's own name
  // (`self.tags: Dict[str, Tag]` binds "tags[]").
  if (applied.empty() && suffix.starts_with('[')) return member_of(e, part, depth, false);
  return applied;
}

bool Resolver::returns_receiver(const Entity& member) {
  if (member.kind != Entity::Kind::symbols || member.symbols.empty()) return false;
  for (const SymbolInfo* s : member.symbols) {
    const FileModel* home = is_callable(s->kind) && !is_class_like(s->kind) ? home_of(s) : nullptr;
    if (home == nullptr) return false;
    read_name(*home, s->name);
    const auto found = home->assigned.find(std::string(s->fqn) + "()");
    if (found == home->assigned.end() ||
        std::none_of(found->second.begin(), found->second.end(),
                     [](const StoredReference* ref) { return ref->name == engines::RECEIVER_TYPE; })) {
      return false;
    }
  }
  return true;
}

// What a call returns ("()") or what a callback receives ("(i,j)"), from
// the callee's declaration; calling a class makes an instance of it. An
// element ("[]") of what a variable holds or a call returns ("()[]") is what
// the declaration says its elements are.
Entity Resolver::apply_suffix(const Entity& called, const std::string& suffix, int depth) {
  if (suffix.empty() || called.empty()) return called;
  const Entity e = module_value(called, depth);
  // A type alias of a function type is called for what that function
  // returns, and so is a value of it (a variable the alias types); a
  // function of it receives its parameters' types ("(j)"). An interface's
  // call signature is the same.
  if ((suffix == "()" || is_parameter_suffix(suffix)) &&
      (e.kind == Entity::Kind::symbols || e.kind == Entity::Kind::instance) && depth <= kMaxDepth) {
    for (const SymbolInfo* alias : e.symbols) {
      const FileModel* home = alias->kind == "type" || alias->kind == "interface" ? home_of(alias) : nullptr;
      Entity value = home == nullptr ? Entity() : assigned_value(*home, std::string(alias->fqn) + suffix, depth + 1);
      if (value.empty() && alias->kind == "type") value = passed_argument(alias, suffix, depth + 1);
      if (!value.empty()) return value;
    }
  }
  // Calling what a call returns (a class a factory gives), a parameter of
  // an element (`links[](0)`): one suffix at a time, where no declaration
  // binds them together.
  const std::size_t first = suffix.find_first_of(")]") + 1;
  auto one_at_a_time = [&]() {
    if (first == 0 || first >= suffix.size() || depth > kMaxDepth) return Entity();
    return apply_suffix(apply_suffix(called, suffix.substr(0, first), depth + 1), suffix.substr(first), depth + 1);
  };
  // A type stands for a value of it where a declaration states the type
  // (`k: &Keys`).
  const bool typed_value =
      e.kind == Entity::Kind::instance ||
      (e.kind == Entity::Kind::symbols && !e.symbols.empty() &&
       std::all_of(e.symbols.begin(), e.symbols.end(), [](const SymbolInfo* s) { return is_class_like(s->kind); }));
  if (typed_value && suffix.starts_with("[]") && !rules_.element_method().empty() && depth <= kMaxDepth) {
    // An alias of a collection (`type Pairs = IndexMap<K, V>`): the
    // elements its declaration states; else an iterator of the tree's own
    // (`for m in re.find_iter(t)`): what its element method's option holds;
    // else a collection of the tree's own (`for v in array.iter_mut()`): the
    // elements of the iterator its collection method returns.
    for (const SymbolInfo* s : e.symbols) {
      const FileModel* home = s->kind == "type" ? home_of(s) : nullptr;
      Entity element = home == nullptr ? Entity() : assigned_value(*home, std::string(s->fqn) + suffix, depth + 1);
      if (!element.empty()) return element;
    }
    const std::string method(rules_.element_method());
    Entity element = apply_suffix(member_of(e, method, depth + 1, false), "()[]" + suffix.substr(2), depth + 1);
    if (!element.empty()) return element;
    if (!rules_.collection_method().empty()) {
      const std::string collection(rules_.collection_method());
      element = apply_suffix(member_of(e, collection, depth + 1, false), "()" + suffix, depth + 1);
      if (!element.empty()) return element;
    }
  }
  if (e.kind != Entity::Kind::symbols || depth > kMaxDepth) return one_at_a_time();
  Symbols classes;
  Symbols callables;
  for (const SymbolInfo* s : e.symbols) {
    if (is_class_like(s->kind)) {
      classes.push_back(s);
    } else if (s->kind == "function" || s->kind == "method" || s->kind == "variable" || s->kind == "constant") {
      callables.push_back(s);
    }
  }
  // A variant of an enum makes an instance of the enum (Rust's `Kind::Raw(x)`).
  if (suffix == "()" && classes.empty()) {
    Symbols enums;
    for (const SymbolInfo* s : callables) {
      const FileModel* home = s->kind == "constant" ? home_of(s) : nullptr;
      const SymbolInfo* owner = home != nullptr ? home->parent_of(*s) : nullptr;
      if (owner != nullptr && owner->kind == "enum") add_unique(enums, owner);
    }
    if (!enums.empty()) return Entity::of_instance(std::move(enums), false);
  }
  if (suffix == "()" && !classes.empty()) return Entity::of_instance(std::move(classes), false);
  if (!classes.empty()) {
    // A construction's callbacks are its constructor's.
    for (const char* ctor : {"constructor", "__init__"}) {
      for (const SymbolInfo* s : inherited_member(classes, ctor, depth + 1)) add_unique(callables, s);
    }
  }
  // An element of a class that is a collection type (Go's `type L []*T`).
  if (suffix.starts_with("[")) callables.insert(callables.end(), classes.begin(), classes.end());
  for (const SymbolInfo* callable : callables) {
    const FileModel* home = home_of(callable);
    if (home == nullptr) continue;
    Entity value = assigned_value(*home, std::string(callable->fqn) + suffix, depth + 1);
    if (!value.empty()) return value;
    if (suffix.starts_with('[') && (callable->kind == "variable" || callable->kind == "constant")) {
      // The elements of what a field holds, where its type states them.
      Entity held = assigned_value(*home, std::string(callable->fqn), depth + 1);
      if (held.kind == Entity::Kind::instance) value = apply_suffix(held, suffix, depth + 1);
      if (!value.empty()) return value;
    }
  }
  return one_at_a_time();
}

// What an object's class is (`obj.class`): its classes, themselves; for a
// mixin's object, the classes including it and the mixin itself, whose bases
// hold what its included hook extends into every includer.
Entity Resolver::class_of(const Entity& object, int depth) {
  Symbols classes;
  for (const SymbolInfo* s : object.symbols) {
    add_unique(classes, s);
    if (is_class_like(s->kind)) continue;
    for (const SymbolInfo* includer : subclasses_of(s, depth + 1)) {
      if (is_class_like(includer->kind)) add_unique(classes, includer);
    }
  }
  return Entity::of_symbols(std::move(classes));
}

Entity Resolver::fixture(const FileModel& f, const std::string& name, int depth) {
  auto given = [&](const FileModel& m) {
    Entity e = module_member(m, name, depth);
    const bool function = e.kind == Entity::Kind::symbols &&
                          std::any_of(e.symbols.begin(), e.symbols.end(),
                                      [](const SymbolInfo* s) { return s->kind == "function"; });
    return function ? apply_suffix(e, "()", depth) : Entity();
  };
  Entity e = given(f);
  for (const auto& path : link_rules(f.language).fixture_modules(f.path)) {
    if (!e.empty()) break;
    if (const FileModel* m = model_at(path)) e = given(*m);
  }
  return e;
}

// A member of an entity.
// A name of a module written in the code: its own items, else those of
// the file a declaration without a body names.
Entity Resolver::code_module_member(const Symbols& symbols, const std::string& name, int depth) {
  for (const SymbolInfo* s : symbols) {
    const FileModel* home = home_of(s);
    if (home == nullptr || s->kind != "module") continue;
    // A file's own module symbol (`use crate::backtrack;` finds
    // src/backtrack.rs's): the file's names.
    if (home->is_module_symbol(s)) {
      Entity inner = module_member(*home, name, depth);
      if (!inner.empty()) return inner;
      continue;
    }
    Entity inner = member_in(*home, std::string(s->fqn), name, depth);
    if (inner.empty()) inner = imported_in(*home, s, name, depth);
    if (!inner.empty()) return inner;
    const auto path = link_rules(home->language).declared_module_file(
        home->path, s->name, [this](const std::string& p) { return exists(p); });
    if (const FileModel* file = path ? model_at(*path) : nullptr) return module_member(*file, name, depth);
  }
  return {};
}

// A member the module of a function or object value sets on it (see
// LinkRules::values_hold_set_members).
Entity Resolver::set_member(const Symbols& symbols, const std::string& name, int depth) {
  for (const SymbolInfo* s : symbols) {
    const FileModel* home = home_of(s);
    if (home == nullptr || !link_rules(home->language).values_hold_set_members() ||
        (s->kind != "function" && s->kind != "variable" && s->kind != "constant")) {
      continue;
    }
    Entity inner = member_in(*home, std::string(s->fqn), name, depth);
    if (!inner.empty()) return inner;
  }
  return {};
}

Entity Resolver::member_of(const Entity& e, const std::string& name, int depth, bool final_member) {
  if (depth > kMaxDepth || name.empty()) return {};
  if (rules_.types_have_arity()) {
    const std::size_t tick = name.find('`');
    if (tick != std::string::npos) {
      return one_part_each(
          of_arity(member_of(e, name.substr(0, tick), depth, final_member), std::string_view(name).substr(tick)));
    }
  }
  switch (e.kind) {
    case Entity::Kind::none:
      return {};
    case Entity::Kind::module: {
      Entity member = module_member(*e.file, name, depth + 1);
      if (!member.empty()) return member;
      // A member of the one value the module exports (a class's static).
      Entity value = module_value(e, depth + 1);
      if (value.kind != Entity::Kind::module) member = member_of(value, name, depth + 1, final_member);
      if (!member.empty()) return member;
      // An old-style instance's member its prototype inherits (`inherits(F, Base)`).
      const Entity base = assigned_value(*e.file, e.file->prefix + "." + engines::PROTOTYPE_BIND, depth + 1);
      const Entity base_value = module_value(base, depth + 1);
      Entity parent = old_style_instance(base, base_value);
      if (parent.empty()) parent = as_value(base_value);
      if (parent.kind == Entity::Kind::module && parent.file == e.file) return {};
      return member_of(parent, name, depth + 1, final_member);
    }
    case Entity::Kind::package:
      return package_member(e, name, depth);
    case Entity::Kind::instance: {
      if (!final_member && name == rules_.class_of_object() && !name.empty()) return class_of(e, depth + 1);
      Entity member = class_member(e.symbols, name, depth + 1, e.dispatch && final_member);
      // A mixin's object has what its includers have beside it.
      if (member.empty() && e.symbols.size() == 1 && !is_class_like(e.symbols[0]->kind)) {
        member = Entity::of_symbols(includers_member(e.symbols[0], name, depth + 1));
      }
      if (member.empty() && rules_.derefs_to_target() && name != "deref" && depth <= kMaxDepth) {
        const Entity target = apply_suffix(class_member(e.symbols, "deref", depth + 1, false), "()", depth + 1);
        if (target.kind == Entity::Kind::instance && target.symbols != e.symbols) {
          return member_of(target, name, depth + 1, final_member);
        }
      }
      if (member.kind != Entity::Kind::symbols) return member;
      keep_side(member.symbols, false);
      return member.symbols.empty() ? Entity{} : member;
    }
    case Entity::Kind::symbols: {
      Symbols classes;
      for (const SymbolInfo* s : e.symbols) {
        const FileModel* home = view_.file_of(s->file_id);
        if (home != nullptr && holds_members(*home, s)) classes.push_back(s);
      }
      if (classes.empty()) {
        Entity inner = code_module_member(e.symbols, name, depth + 1);
        if (inner.empty()) inner = set_member(e.symbols, name, depth + 1);
        // A definition its decorator turned into an object of a class
        // (`@cli.group()`): that object's member.
        if (inner.empty() && e.symbols.size() == 1 && is_callable(e.symbols[0]->kind)) {
          const SymbolInfo* s = e.symbols[0];
          if (const FileModel* home = home_of(s)) {
            read_name(*home, std::string(s->name));
            const Entity made = assigned_value(*home, std::string(s->fqn) + DECORATED_SUFFIX, depth + 1);
            if (made.kind == Entity::Kind::instance) return member_of(made, name, depth + 1, final_member);
          }
        }
        // The statics of an old-style constructor its module exports where
        // the file names them at its top (`var F = module.exports = function
        // () {}`, `F.create = function`) are its module's names.
        const Entity old_style = inner.empty() ? old_style_instance(e, e) : Entity();
        if (old_style.empty() || module_value(old_style, depth + 1).symbols != e.symbols) return inner;
        return module_member(*old_style.file, name, depth + 1);
      }
      Entity member = class_member(classes, name, depth + 1, false);
      if (member.kind == Entity::Kind::symbols) {
        keep_side(member.symbols, true);
        drop_interface_statics(member.symbols, classes);
        if (rules_.class_methods_apart()) {
          // The class reaches no method of its instances: only a module's may
          // be the class's own (extended into it, or a module's function).
          std::erase_if(member.symbols, [&](const SymbolInfo* s) {
            const FileModel* home = home_of(s);
            const SymbolInfo* owner = home == nullptr ? nullptr : home->parent_of(*s);
            return s->kind == "method" && !is_class_method(s) && owner != nullptr && owner->kind == "class";
          });
          if (member.symbols.empty()) member = {};
        }
      }
      // Ruby's `Foo.new` and Rust's `Foo::new()` make a Foo.
      // An impl block of a type declared outside the tree makes none.
      std::erase_if(classes, [&](const SymbolInfo* s) { return view_.file_of(s->file_id)->impls.count(s->id) != 0; });
      if (member.empty() && final_member && name == "new" && !classes.empty()) {
        return Entity::of_symbols(std::move(classes));
      }
      return member;
    }
  }
  return {};
}

}  // namespace quarno::indexing
