// Classes: the bases a class names (found from its own file), the members
// its ancestry defines, the overrides below it that a call on its own object
// dispatches to, and the methods a decorator makes properties.

#include <algorithm>
#include <cctype>
#include <deque>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "quarno/indexing/link_resolver.h"

namespace quarno::indexing {

namespace {

// How many type parameters of a generic alias pass their arguments on.
constexpr int kMaxTypeArguments = 4;

// Counts a walk of classes under way for as long as it lasts.
class ClassWalk {
 public:
  explicit ClassWalk(int& walks) : walks_(walks) { ++walks_; }
  ~ClassWalk() { --walks_; }
  ClassWalk(const ClassWalk&) = delete;
  ClassWalk& operator=(const ClassWalk&) = delete;

 private:
  int& walks_;
};

// What a walk from `classes` for `name` is kept by.
std::string walk_key(const Symbols& classes, const std::string& name, int depth) {
  std::string key = name;
  key += '\0';
  key += std::to_string(depth);
  for (const SymbolInfo* cls : classes) key.append(reinterpret_cast<const char*>(&cls), sizeof cls);
  return key;
}

}  // namespace

// The classes a class names as bases, found from its own file.
Symbols Resolver::bases_of(const SymbolInfo* cls, int depth) {
  const auto cached = bases_.find(cls);
  if (cached != bases_.end()) return cached->second;
  bases_[cls] = {};  // a cycle of bases ends here
  const ClassWalk walk(class_walks_);
  Symbols out;
  const FileModel* home = home_of(cls);
  if (home != nullptr && depth <= kMaxDepth) {
    read_name(*home, cls->name);
    const SymbolInfo* scope = link_rules(home->language).reads_bases_inside_class() ? cls : home->parent_of(*cls);
    for (const auto& base : cls->bases) {
      std::string dotted(base);
      for (char& c : dotted) {
        if (c == ':' || c == '\\') c = '.';
      }
      std::vector<std::string> parts;
      for (auto& part : split_path(dotted)) {
        if (!part.empty()) parts.push_back(std::move(part));
      }
      if (parts.empty()) continue;
      Entity e;
      if (scope != nullptr && parts.size() > 1) {
        // As any dotted path: `import a.b` binds "a.b" whole.
        std::string path = parts[0];
        for (std::size_t i = 1; i < parts.size(); ++i) path += "." + parts[i];
        e = expression(*home, *scope, path, depth + 1);
      } else {
        e = lookup(*home, scope, parts[0], depth + 1);
        for (std::size_t i = 1; i < parts.size() && !e.empty(); ++i) e = member_of(e, parts[i], depth + 1, false);
      }
      bool found = false;
      for (const SymbolInfo* s : e.kind == Entity::Kind::symbols ? e.symbols : Symbols{}) {
        const FileModel* base_home = view_.file_of(s->file_id);
        if (s != cls && base_home != nullptr && holds_members(*base_home, s)) {
          add_unique(out, s);
          found = true;
        }
      }
      if (!found && &base == &cls->bases.front()) first_base_outside_.insert(cls);
    }
    // A generic alias written as another has the members of the type
    // arguments that one takes as its parts (`type Api<T> = Both<Base<T>, Extra>`).
    // An alias of what a function returns has the members of what it returns.
    if (cls->kind == "type") {
      for (const SymbolInfo* s : assigned_value(*home, std::string(cls->fqn) + "<>", depth + 1).symbols) {
        if (s != cls) add_unique(out, s);
      }
    }
    for (int i = 0; cls->kind == "type" && i < kMaxTypeArguments; ++i) {
      for (const SymbolInfo* s : passed_argument(cls, "<" + std::to_string(i) + ">", depth + 1).symbols) {
        const FileModel* base_home = view_.file_of(s->file_id);
        if (s != cls && base_home != nullptr && holds_members(*base_home, s)) add_unique(out, s);
      }
    }
  }
  bases_[cls] = out;
  return out;
}

Entity Resolver::passed_argument(const SymbolInfo* alias, const std::string& suffix, int depth) {
  const FileModel* home = home_of(alias);
  if (home == nullptr || depth > kMaxDepth) return {};
  read_name(*home, alias->name);
  for (const auto& base : alias->bases) {
    const std::string written(base);
    if (written.find_first_of(".:\\") != std::string::npos) continue;
    for (const SymbolInfo* generic : lookup(*home, home->parent_of(*alias), written, depth + 1).symbols) {
      const FileModel* generic_home = generic->kind == "type" ? home_of(generic) : nullptr;
      if (generic_home == nullptr || generic == alias) continue;
      read_name(*generic_home, generic->name);
      const auto found = generic_home->assigned.find(std::string(generic->fqn) + suffix);
      // That alias may pass it on from one it is written as in turn.
      if (found == generic_home->assigned.end()) {
        Entity given = passed_argument(generic, suffix, depth + 1);
        if (!given.empty()) return given;
        continue;
      }
      for (const StoredReference* ref : found->second) {
        if (ref->name != engines::TYPE_ARGUMENT_BIND) continue;
        const std::string key = std::string(alias->fqn) + "<" + ref->arguments + ">" + written;
        Entity given = assigned_value(*home, key, depth + 1);
        if (!given.empty()) return given;
      }
    }
  }
  return {};
}

// The members named `name` a class has in a language that looks through
// its bases in the order written, depth first: its own, then each
// ancestor's that no declaration below overrides (the same parameters); a
// field or type hides its ancestors' namesakes. A class whose first base
// lies outside the tree may have more from there: the search ends at it.
Symbols Resolver::ordered_members(const Symbols& classes, const std::string& name, int depth) {
  Symbols methods;
  const SymbolInfo* field = nullptr;  // the first field or type of the name
  std::unordered_set<std::string_view> overridden;  // parameters declared below
  std::vector<const SymbolInfo*> pending(classes.rbegin(), classes.rend());
  std::unordered_set<const SymbolInfo*> visited;
  while (!pending.empty() && depth <= kMaxDepth) {
    const SymbolInfo* cls = pending.back();
    pending.pop_back();
    if (!visited.insert(cls).second) continue;
    // A class declared in parts (C#'s partial classes) has the members of each.
    const Symbols parts = reopenings(cls);
    std::vector<std::string_view> declared_here;
    Symbols bases;
    for (const SymbolInfo* part : parts) {
      visited.insert(part);
      const FileModel* home = home_of(part);
      if (home == nullptr) continue;
      read_name(*home, name);
      if (!(rules_.names_constructors_after_class() && name == part->name)) {
        for (const SymbolInfo* s : home->members_of(*part, name)) {
          const auto declared = home->parameters.find(s->id);
          if (declared == home->parameters.end()) {
            if (field == nullptr) field = s;
          } else if (!overridden.count(declared->second->arguments)) {
            methods.push_back(s);
            declared_here.push_back(declared->second->arguments);
          }
        }
      }
      for (const SymbolInfo* base : bases_of(part, depth + 1)) add_unique(bases, base);
    }
    overridden.insert(declared_here.begin(), declared_here.end());
    if (cls->kind == "class" && first_base_outside_.count(cls)) break;
    pending.insert(pending.end(), bases.rbegin(), bases.rend());
  }
  if (field != nullptr) methods.push_back(field);
  return methods;
}

// The members named `name` of the first classes that define it, walking
// from `classes` up through their bases in order.
Symbols Resolver::inherited_member(const Symbols& classes, const std::string& name, int depth) {
  if (class_walks_ > 0) return ancestry_members(classes, name, depth);
  std::string key = walk_key(classes, name, depth);
  if (const auto known = inherited_.find(key); known != inherited_.end()) return known->second;
  Symbols found = ancestry_members(classes, name, depth);
  inherited_.emplace(std::move(key), found);
  return found;
}

Symbols Resolver::resolution_order(const SymbolInfo* cls, int depth,
                                   std::unordered_map<std::int64_t, Symbols>& known) {
  if (const auto found = known.find(cls->id); found != known.end()) return found->second;
  if (depth > kMaxDepth) return {};
  known[cls->id] = {};  // a cycle of bases admits no order
  const Symbols bases = bases_of(cls, depth + 1);
  std::vector<std::deque<const SymbolInfo*>> lines;
  for (const SymbolInfo* base : bases) {
    const Symbols order = resolution_order(base, depth + 1, known);
    if (order.empty()) return {};
    lines.emplace_back(order.begin(), order.end());
  }
  lines.emplace_back(bases.begin(), bases.end());
  const auto in_tail = [&](const SymbolInfo* s) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::deque<const SymbolInfo*>& line) {
      return std::any_of(std::next(line.begin(), line.empty() ? 0 : 1), line.end(),
                         [&](const SymbolInfo* t) { return t->id == s->id; });
    });
  };
  Symbols order{cls};
  for (;;) {
    std::erase_if(lines, [](const std::deque<const SymbolInfo*>& line) { return line.empty(); });
    if (lines.empty()) break;
    const SymbolInfo* next = nullptr;
    for (const auto& line : lines) {
      if (!in_tail(line.front())) {
        next = line.front();
        break;
      }
    }
    if (next == nullptr) return {};
    order.push_back(next);
    for (auto& line : lines) {
      if (line.front()->id == next->id) line.pop_front();
    }
  }
  known[cls->id] = order;
  return order;
}

Symbols Resolver::first_in_order(const Symbols& order, std::size_t from, const std::string& name) {
  Symbols found;
  for (std::size_t i = from; i < order.size(); ++i) {
    const FileModel* home = home_of(order[i]);
    if (home == nullptr) continue;
    read_name(*home, name);
    bool defines = false;
    for (const SymbolInfo* s : home->members_of(*order[i], name)) {
      add_unique(found, s);
      // A class method hides no instance method of its ancestors.
      defines = defines || !is_class_method(s);
    }
    if (defines) break;
  }
  return found;
}

Symbols Resolver::ancestry_members(const Symbols& classes, const std::string& name, int depth) {
  if (rules_.inherits_in_order()) return ordered_members(classes, name, depth);
  if (rules_.follows_resolution_order() && classes.size() == 1) {
    std::unordered_map<std::int64_t, Symbols> known;
    const Symbols order = resolution_order(classes.front(), depth, known);
    if (!order.empty()) return first_in_order(order, 0, name);
  }
  Symbols found;
  std::vector<const SymbolInfo*> queue(classes.begin(), classes.end());
  std::unordered_set<const SymbolInfo*> visited;
  for (std::size_t i = 0; i < queue.size() && depth <= kMaxDepth; ++i) {
    const SymbolInfo* cls = queue[i];
    if (!visited.insert(cls).second) continue;
    const Symbols definitions = reopenings(cls);
    // Constructors named after their class are no members to inherit.
    const bool constructor = rules_.names_constructors_after_class() && name == cls->name;
    bool defines = false;
    for (const SymbolInfo* definition : definitions) {
      visited.insert(definition);
      const FileModel* home = home_of(definition);
      if (home == nullptr) continue;
      read_name(*home, name);
      if (constructor) continue;
      for (const SymbolInfo* s : home->members_of(*definition, name)) {
        add_unique(found, s);
        // A class method hides no instance method of its ancestors.
        defines = defines || !is_class_method(s);
      }
      if (!defines && link_rules(home->language).packages_are_folders()) {
        for (const SymbolInfo* s : members_beside(definition, *home, name)) {
          add_unique(found, s);
          defines = true;
        }
      }
    }
    if (defines) continue;  // found on this line of ancestry
    for (const SymbolInfo* definition : definitions) {
      for (const SymbolInfo* base : bases_of(definition, depth + 1)) queue.push_back(base);
    }
  }
  return found;
}

// Classes deriving from `cls`, at any depth.
Symbols Resolver::subclasses_of(const SymbolInfo* cls, int depth) {
  const auto cached = subclasses_.find(cls);
  if (cached != subclasses_.end()) return cached->second;
  subclasses_[cls] = {};
  const ClassWalk walk(class_walks_);
  Symbols out;
  std::vector<const SymbolInfo*> queue{cls};
  std::unordered_set<const SymbolInfo*> visited{cls};
  for (std::size_t i = 0; i < queue.size() && depth <= kMaxDepth; ++i) {
    for (const SymbolInfo* candidate : based_on(queue[i]->name)) {
      if (visited.count(candidate)) continue;
      // The candidate's file decides what its base names.
      const FileModel* home = home_of(candidate);
      if (home == nullptr) continue;
      const SymbolInfo* local = home->symbol(candidate->id);
      if (local == nullptr) continue;
      const Symbols bases = bases_of(local, depth + 1);
      if (std::find(bases.begin(), bases.end(), queue[i]) == bases.end() &&
          std::none_of(bases.begin(), bases.end(), [&](const SymbolInfo* b) { return b->id == queue[i]->id; })) {
        continue;
      }
      visited.insert(candidate);
      out.push_back(local);
      queue.push_back(local);
    }
  }
  subclasses_[cls] = out;
  return out;
}

bool Resolver::derives_from(const SymbolInfo* cls, const SymbolInfo* base, int depth) {
  std::vector<const SymbolInfo*> queue{cls};
  std::unordered_set<const SymbolInfo*> visited;
  for (std::size_t i = 0; i < queue.size() && depth <= kMaxDepth; ++i) {
    if (queue[i] == base || queue[i]->id == base->id) return true;
    if (!visited.insert(queue[i]).second) continue;
    for (const SymbolInfo* up : bases_of(queue[i], depth + 1)) queue.push_back(up);
  }
  return false;
}

SymbolList Resolver::based_on(std::string_view name) {
  inputs_.insert(name_key(std::string(name)));
  return view_.classes_based_on(name);
}

// A member of an instance or class: what the first classes up the
// ancestry define, and with dispatch the overrides below.
Symbols Resolver::class_members(const Symbols& classes, const std::string& name, int depth, bool dispatch) {
  Symbols found = inherited_member(classes, name, depth);
  if (dispatch) {
    for (const SymbolInfo* cls : classes) {
      for (const SymbolInfo* sub : subclasses_of(cls, depth + 1)) {
        const FileModel* home = home_of(sub);
        if (home == nullptr) continue;
        read_name(*home, name);
        for (const SymbolInfo* s : home->members_of(*sub, name)) add_unique(found, s);
      }
    }
  }
  return found;
}

// What the includers of a mixin have under a name from their other
// ancestors (a module mixed in beside it), where that leaves a few.
Symbols Resolver::includers_member(const SymbolInfo* mixin, const std::string& name, int depth) {
  Symbols beside;
  for (const SymbolInfo* includer : subclasses_of(mixin, depth + 1)) {
    for (const SymbolInfo* s : inherited_member(Symbols{includer}, name, depth + 1)) add_unique(beside, s);
  }
  if (beside.size() > kMaxGlobalTargets) beside.clear();
  return beside;
}

const SymbolInfo* Resolver::enclosing_mixin(const FileModel& f, const SymbolInfo* from) {
  for (const SymbolInfo* s = from; s != nullptr; s = f.parent_of(*s)) {
    if (s->kind == "module" && holds_members(f, s)) return s;
  }
  return nullptr;
}

bool Resolver::is_class_method(const SymbolInfo* s) {
  const FileModel* home = home_of(s);
  return home != nullptr && home->class_methods.count(s->id) != 0;
}

bool Resolver::on_class_side(const SymbolInfo* from) {
  if (from == nullptr) return false;
  // A module's body runs on the module itself, as a class's body does.
  const FileModel* home = from->kind == "module" ? home_of(from) : nullptr;
  return is_class_like(from->kind) || is_class_method(from) || (home != nullptr && holds_members(*home, from));
}

void Resolver::keep_side(Symbols& found, bool class_side) {
  if (!class_side) {
    std::erase_if(found, [&](const SymbolInfo* s) { return is_class_method(s); });
  } else if (std::any_of(found.begin(), found.end(), [&](const SymbolInfo* s) { return is_class_method(s); })) {
    std::erase_if(found, [&](const SymbolInfo* s) { return s->kind == "method" && !is_class_method(s); });
  }
}

void Resolver::drop_interface_statics(Symbols& found, const Symbols& classes) {
  // An interface's name may reach its ancestors' defaults (`Iface.super.m()`).
  const bool from_classes = std::all_of(classes.begin(), classes.end(), [](const SymbolInfo* c) { return c->kind == "class"; });
  if (!rules_.inherits_in_order() || !from_classes) return;
  std::erase_if(found, [&](const SymbolInfo* s) {
    const FileModel* home = home_of(s);
    const SymbolInfo* owner = home == nullptr || s->kind != "method" ? nullptr : home->parent_of(*s);
    return owner != nullptr && owner->kind == "interface" &&
           std::find(classes.begin(), classes.end(), owner) == classes.end();
  });
}

Entity Resolver::class_member(const Symbols& classes, const std::string& name, int depth, bool dispatch) {
  if (class_walks_ > 0) return member_of_classes(classes, name, depth, dispatch);
  std::string key = walk_key(classes, name, depth);
  key += dispatch ? 'd' : '-';
  if (const auto known = class_member_.find(key); known != class_member_.end()) return known->second;
  Entity found = member_of_classes(classes, name, depth, dispatch);
  class_member_.emplace(std::move(key), found);
  return found;
}

Entity Resolver::member_of_classes(const Symbols& classes, const std::string& name, int depth, bool dispatch) {
  Symbols found = class_members(classes, name, depth, dispatch);
  const auto holder = [](const SymbolInfo* s) { return s->kind == "variable" || s->kind == "constant"; };
  const bool fields = !found.empty() && std::all_of(found.begin(), found.end(), holder);
  if (fields) {
    // Fields hold what their declarations or assignments give: the first
    // found (the class's own or its ancestor's, before a subclass's
    // redeclaration) that shows it, else what the classes assign to them.
    // Where only subclasses declare it, which one holds is not shown.
    const Symbols own = dispatch ? class_members(classes, name, depth, false) : found;
    for (const SymbolInfo* field : own) {
      const FileModel* home = home_of(field);
      Entity bound = home ? assigned_value(*home, std::string(field->fqn), depth + 1) : Entity();
      if (!bound.empty()) {
        bound.symbols.insert(bound.symbols.begin(), found.begin(), found.end());
        return bound;
      }
    }
  } else if (!found.empty()) {
    return Entity::of_symbols(std::move(found));
  }
  Entity assigned = assigned_attribute(classes, name, depth);
  if (!fields) return assigned;
  if (assigned.empty()) return Entity::of_symbols(std::move(found));
  assigned.symbols.insert(assigned.symbols.begin(), found.begin(), found.end());
  return assigned;
}

// An attribute an assignment binds in one of the classes or their ancestors.
Entity Resolver::assigned_attribute(const Symbols& classes, const std::string& name, int depth) {
  std::vector<const SymbolInfo*> queue(classes.begin(), classes.end());
  std::unordered_set<const SymbolInfo*> visited;
  for (std::size_t i = 0; i < queue.size() && depth <= kMaxDepth; ++i) {
    if (!visited.insert(queue[i]).second) continue;
    const FileModel* home = home_of(queue[i]);
    if (home == nullptr) continue;
    Entity bound = assigned_value(*home, std::string(queue[i]->fqn) + "." + name, depth + 1);
    if (!bound.empty()) return bound;
    for (const SymbolInfo* base : bases_of(queue[i], depth + 1)) queue.push_back(base);
  }
  return {};
}

// The constructors a class declares, named after it; the class itself when
// it declares none (its implicit one).
Symbols Resolver::constructors_of(const SymbolInfo* cls) {
  Symbols out;
  const FileModel* home = home_of(cls);
  if (home == nullptr) return out;
  read_name(*home, cls->name);
  for (const SymbolInfo* s : home->members_of(*cls, cls->name)) {
    if ((s->kind == "method" || s->kind == "function") && !home->unnamed.count(s->id)) out.push_back(s);
  }
  if (out.empty()) out.push_back(cls);
  return out;
}

// The class body of no declared class a callable is declared in, as its
// declaration states it ("Base@12", see engines::ReferenceInfo::arguments);
// empty for any other symbol.
std::string_view Resolver::anonymous_body(const SymbolInfo* s) {
  if (s->kind != "method" && s->kind != "function") return {};
  const FileModel* home = home_of(s);
  if (home == nullptr) return {};
  read_name(*home, s->name);
  const auto found = home->parameters.find(s->id);
  return found == home->parameters.end() ? std::string_view() : std::string_view(found->second->qualifier);
}

// The classes an anonymous class body extends, read where the body is
// written.
Symbols Resolver::anonymous_bases(const FileModel& f, const SymbolInfo* s, int depth) {
  const std::string_view body = anonymous_body(s);
  const SymbolInfo* around = f.parent_of(*s);
  if (body.empty() || around == nullptr || depth > kMaxDepth) return {};
  Symbols out;
  for (const SymbolInfo* base : expression(f, *around, std::string(body.substr(0, body.rfind('@'))), depth + 1).symbols) {
    if (is_class_like(base->kind)) out.push_back(base);
  }
  return out;
}

bool Resolver::holds_members(const FileModel& home, const SymbolInfo* s) const {
  if (is_class_like(s->kind)) return true;
  return s->kind == "module" && !home.is_module_symbol(s) && link_rules(home.language).modules_are_mixins();
}

Symbols Resolver::reopenings(const SymbolInfo* cls) {
  const FileModel* home = home_of(cls);
  if (home != nullptr && link_rules(home->language).impls_extend_types()) return impl_parts(*home, cls);
  if (home == nullptr || !link_rules(home->language).classes_reopen()) return {cls};
  const std::string_view name = in_file_name(*home, cls);
  Symbols out{cls};
  for (const SymbolInfo* other : named(std::string(cls->name))) {
    const FileModel* other_home = home_of(other);
    if (other_home == nullptr || other_home->language != home->language) continue;
    const SymbolInfo* local = other_home->symbol(other->id);
    if (local == nullptr || local->id == cls->id || !holds_members(*other_home, local)) continue;
    // Types of another arity are other types, whatever their name.
    if (link_rules(home->language).types_have_arity() && arity_of(local) != arity_of(cls)) continue;
    if (in_file_name(*other_home, local) == name) add_unique(out, local);
  }
  return out;
}

namespace {

// The name of the type a reference type's text names ("SparseSet" of "&'a
// SparseSet", "Map" of "&'a mut Map<K, V>"); empty for any other text, and
// for a type parameter (named in a letter or two).
std::string_view referent_name(std::string_view text) {
  if (!text.starts_with('&')) return {};
  text.remove_prefix(1);
  if (text.starts_with('\'')) text.remove_prefix(std::min(text.size(), text.find(' ') + 1));
  if (text.starts_with("mut ")) text.remove_prefix(4);
  text = text.substr(0, text.find('<'));
  const bool name = std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
  return name && text.size() > 2 ? text : std::string_view();
}

}  // namespace

const SymbolInfo* Resolver::referred_type(const SymbolInfo* impl) {
  const std::string_view referent = referent_name(impl->name);
  if (referent.empty()) return nullptr;
  Symbols types;
  for (const SymbolInfo* other : named(std::string(referent))) {
    const FileModel* other_home = same_family(other) ? home_of(other) : nullptr;
    if (other_home != nullptr && is_class_like(other->kind) && !other_home->impls.count(other->id)) {
      types.push_back(other);
    }
  }
  if (types.size() <= 1) return types.empty() ? nullptr : types.front();
  // Of several types of the name, the one the impl's file declares, else
  // the one it imports (`use crate::re_unicode::Regex` beside
  // re_bytes::Regex); none where its imports name none or several.
  const FileModel* impl_home = home_of(impl);
  if (impl_home == nullptr) return nullptr;
  const SymbolInfo* found = nullptr;
  for (const SymbolInfo* s : types) {
    if (home_of(s) != impl_home) continue;
    if (found != nullptr) return nullptr;
    found = s;
  }
  if (found != nullptr) return found;
  for (const SymbolInfo* s : through_imports(*impl_home, std::string(referent), 0).symbols) {
    if (std::find(types.begin(), types.end(), s) == types.end() || s == found) continue;
    if (found != nullptr) return nullptr;
    found = s;
  }
  return found;
}

// A type and the impl blocks of its name elsewhere; for such an impl block,
// those and the type it extends. Of several types of the name, an impl block
// extends the one its path or its file's imports name (`use crate::Value`
// beside easy::Value); where they name none or several, it is taken for a
// part of each, as its type is not told.
Symbols Resolver::impl_parts(const FileModel& home, const SymbolInfo* cls) {
  Symbols declared;
  Symbols impls;
  for (const SymbolInfo* other : named(std::string(cls->name))) {
    if (!same_family(other)) continue;
    const FileModel* other_home = home_of(other);
    if (other_home == nullptr || other_home->language != home.language || !is_class_like(other->kind)) continue;
    (other_home->impls.count(other->id) ? impls : declared).push_back(other);
  }
  const auto extended = [&](const SymbolInfo* impl) -> const SymbolInfo* {
    if (declared.size() <= 1) return declared.empty() ? nullptr : declared.front();
    const auto known = impl_types_.find(impl);
    if (known != impl_types_.end()) return known->second;
    const SymbolInfo* found = nullptr;
    if (const FileModel* impl_home = home_of(impl)) {
      const auto written = impl_home->impls.find(impl->id);
      Entity named_type = written == impl_home->impls.end() || written->second.empty()
                              ? Entity{}
                              : from_package_root(*impl_home, std::string(written->second), 0);
      if (named_type.empty()) named_type = through_imports(*impl_home, std::string(cls->name), 0);
      for (const SymbolInfo* s : named_type.symbols) {
        if (std::find(declared.begin(), declared.end(), s) == declared.end()) continue;
        if (found != nullptr && found != s) {
          found = nullptr;
          break;
        }
        found = s;
      }
    }
    return impl_types_[impl] = found;
  };
  const SymbolInfo* type = home.impls.count(cls->id) ? extended(cls) : cls;
  Symbols out{cls};
  if (declared.empty()) {
    // An impl for a reference to a type of the tree (`impl IntoIterator for
    // &'a SparseSet`): its `self` has that type's methods too.
    if (const SymbolInfo* referred = referred_type(cls)) {
      if (const FileModel* referred_home = home_of(referred)) {
        for (const SymbolInfo* part : impl_parts(*referred_home, referred)) add_unique(out, part);
      }
    }
  }
  if (type != nullptr) add_unique(out, type);
  for (const SymbolInfo* impl : impls) {
    const SymbolInfo* its = impl == cls ? type : extended(impl);
    if (type == nullptr || its == nullptr || its == type) add_unique(out, impl);
  }
  return out;
}

void Resolver::drop_trait_namesakes(Symbols& symbols, const SymbolInfo& from, bool through_type) {
  // A method a trait names: one the type's traits in the tree declare, or
  // one of the standard library's traits. Methods of one name apart (one
  // per platform) and a field beside a method are no trait's.
  const auto trait_method = [&](const SymbolInfo* s) {
    const FileModel* home = is_callable(s->kind) && !is_class_like(s->kind) ? home_of(s) : nullptr;
    const SymbolInfo* owner = home != nullptr ? home->parent_of(*s) : nullptr;
    if (owner == nullptr || !is_class_like(owner->kind)) return false;
    const std::string name(s->name);
    return rules_.is_builtin_method(name) || !class_members(bases_of(owner, 0), name, 0, false).empty();
  };
  const auto method = [](const SymbolInfo* s) { return is_callable(s->kind) && !is_class_like(s->kind); };
  // One type's: of one qualified name, or one of them in an impl block of
  // the other's type declared elsewhere.
  const auto owner_of = [&](const SymbolInfo* s) {
    const FileModel* home = home_of(s);
    return home != nullptr ? home->parent_of(*s) : nullptr;
  };
  const auto impl_block = [&](const SymbolInfo* owner) {
    const FileModel* home = owner != nullptr ? home_of(owner) : nullptr;
    return home != nullptr && home->impls.count(owner->id) != 0;
  };
  const auto same = [&](const SymbolInfo* a, const SymbolInfo* b) {
    if (a->fqn == b->fqn) return true;
    const SymbolInfo* owner_a = owner_of(a);
    const SymbolInfo* owner_b = owner_of(b);
    return owner_a != nullptr && owner_b != nullptr && owner_a->name == owner_b->name &&
           (impl_block(owner_a) || impl_block(owner_b));
  };
  const auto sharing = [&](const SymbolInfo* s) {
    return std::count_if(symbols.begin(), symbols.end(), [&](const SymbolInfo* o) { return same(o, s) && method(o); });
  };
  // Through the type's name, its own function goes before its trait impls'
  // of the name, whatever the trait (`Error::custom` beside serde's
  // `de::Error::custom`). A method call takes the one whose receiver fits
  // first (`&self` before `&mut self`), which the names do not tell.
  const auto in_trait_impl = [&](const SymbolInfo* s) {
    const FileModel* home = home_of(s);
    return home != nullptr && home->trait_impl_methods.count(s->id) != 0;
  };
  std::erase_if(symbols, [&](const SymbolInfo* s) {
    return through_type && method(s) && in_trait_impl(s) && std::any_of(symbols.begin(), symbols.end(), [&](const SymbolInfo* o) {
             return o != s && method(o) && !in_trait_impl(o) && same(o, s);
           });
  });
  std::vector<const SymbolInfo*> traits;
  for (const SymbolInfo* s : symbols) {
    if (method(s) && sharing(s) > 1 && trait_method(s)) traits.push_back(s);
  }
  if (traits.empty()) return;
  const auto of_trait = [&](const SymbolInfo* s) { return std::find(traits.begin(), traits.end(), s) != traits.end(); };
  // A trait's method calling its name delegates to the type's own; the
  // type's own (the first) calling it recurses, on another value most often.
  const auto first_of_name = [&](const SymbolInfo* s) {
    const auto first = std::find_if(symbols.begin(), symbols.end(), [&](const SymbolInfo* o) { return same(o, s) && method(o); });
    return first != symbols.end() && *first == s;
  };
  const bool delegates = std::any_of(symbols.begin(), symbols.end(), [&](const SymbolInfo* s) {
    return s->id == from.id && of_trait(s) && !first_of_name(s);
  });
  if (delegates) std::erase_if(symbols, [&](const SymbolInfo* s) { return s->id == from.id; });
  // Of two, the type's own method comes first (its impl block is written
  // before its traits'), and a call by method syntax runs it.
  Symbols kept;
  for (const SymbolInfo* s : symbols) {
    const bool first = std::none_of(kept.begin(), kept.end(), [&](const SymbolInfo* k) { return of_trait(k) && same(k, s); });
    if (!of_trait(s) || (first && static_cast<std::size_t>(sharing(s)) <= kMaxGlobalTargets)) kept.push_back(s);
  }
  symbols = std::move(kept);
}

// Of definitions sharing a qualified name, those declared in the same class
// body as `from` (the methods of one enum constant's body), else those
// nested in a definition around `from` (a local class of one overload among
// the same class in its namesakes); all when none is.
void Resolver::prefer_own_body(Symbols& symbols, const SymbolInfo& from) {
  if (symbols.size() < 2) return;
  for (const SymbolInfo* s : symbols) {
    if (s->file_id != from.file_id || s->fqn != symbols[0]->fqn) return;
  }
  const std::string_view body = anonymous_body(&from);
  Symbols same;
  for (const SymbolInfo* s : symbols) {
    if (anonymous_body(s) == body) same.push_back(s);
  }
  if (same.empty() || same.size() == symbols.size()) {
    const FileModel* home = home_of(&from);
    std::unordered_set<const SymbolInfo*> around;
    for (const SymbolInfo* s = &from; home != nullptr && s != nullptr; s = home->parent_of(*s)) around.insert(s);
    same.clear();
    for (const SymbolInfo* s : symbols) {
      if (home != nullptr && around.count(home->parent_of(*s))) same.push_back(s);
    }
  }
  if (!same.empty() && same.size() < symbols.size()) symbols = std::move(same);
}

const SymbolInfo* Resolver::enclosing_class(const FileModel& f, const SymbolInfo* from) {
  for (const SymbolInfo* s = from; s != nullptr; s = f.parent_of(*s)) {
    if (is_class_like(s->kind)) return s;
  }
  return nullptr;
}

// A method its decorator makes a property (see engines::ReferenceInfo::form).
bool Resolver::is_property(const SymbolInfo* s) {
  if (s->kind != "function" && s->kind != "method") return false;
  const FileModel* home = home_of(s);
  if (home == nullptr) return false;
  read_name(*home, s->name);
  const auto bound = home->assigned.find(std::string(s->fqn));
  return bound != home->assigned.end() &&
         std::any_of(bound->second.begin(), bound->second.end(),
                     [](const StoredReference* ref) { return ref->form == "property"; });
}

bool Resolver::typed_by_own_name(const SymbolInfo* s) {
  if (s->kind != "variable") return false;
  const FileModel* home = home_of(s);
  if (home == nullptr) return false;
  read_name(*home, s->name);
  const auto bound = home->assigned.find(std::string(s->fqn));
  return bound != home->assigned.end() &&
         std::any_of(bound->second.begin(), bound->second.end(), [&](const StoredReference* ref) {
           return ref->kind == "type" && ref->qualifier.empty() &&
                  std::string_view(ref->name).substr(0, ref->name.find('`')) == s->name;
         });
}

Symbols Resolver::trait_path_call(const StoredReference& ref, const SymbolInfo& from) {
  const std::string& path = ref.qualifier;
  if (path.empty() || path[0] == ':' || path.find_first_of("()[]") != std::string::npos) return {};
  const std::string_view trait = std::string_view(path).substr(path.rfind('.') + 1);
  if (trait.empty() || !std::isupper(static_cast<unsigned char>(trait.front()))) return {};
  // The first argument is the receiver: a reference's type is what it refers to.
  const std::size_t end = ref.arguments.find_first_of(";)");
  if (!ref.arguments.starts_with("(:") || end == std::string::npos) return {};
  std::string receiver = ref.arguments.substr(1, end - 1);
  if (receiver.starts_with(":&")) receiver.erase(1, 1);
  const Entity value = path_entity(own_, from, receiver, 0);
  if (value.kind != Entity::Kind::instance) return {};
  const Entity member = member_of(value, ref.name, 0, true);
  Symbols out;
  for (const SymbolInfo* s : member.symbols) {
    const FileModel* home = home_of(s);
    if (home == nullptr) continue;
    read_name(*home, s->name);
    const auto found = home->trait_impl_methods.find(s->id);
    if (found != home->trait_impl_methods.end() && found->second == trait) out.push_back(s);
  }
  if (out.size() > 1) out.clear();
  return out;
}

}  // namespace quarno::indexing
