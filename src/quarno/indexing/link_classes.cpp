// Classes: the bases a class names (found from its own file), the members
// its ancestry defines, the overrides below it that a call on its own object
// dispatches to, and the methods a decorator makes properties.

#include <unordered_set>

#include "quarno/indexing/link_resolver.h"

namespace quarno::indexing {

// The classes a class names as bases, found from its own file.
Symbols Resolver::bases_of(const SymbolInfo* cls, int depth) {
  const auto cached = bases_.find(cls);
  if (cached != bases_.end()) return cached->second;
  bases_[cls] = {};  // a cycle of bases ends here
  Symbols out;
  const FileModel* home = home_of(cls);
  if (home != nullptr && depth <= kMaxDepth) {
    read_name(*home, cls->name);
    const SymbolInfo* scope = home->parent_of(*cls);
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
      Entity e = lookup(*home, scope, parts[0], depth + 1);
      for (std::size_t i = 1; i < parts.size() && !e.empty(); ++i) e = member_of(e, parts[i], depth + 1, false);
      if (e.kind != Entity::Kind::symbols) continue;
      for (const SymbolInfo* s : e.symbols) {
        if (is_class_like(s->kind) && s != cls) add_unique(out, s);
      }
    }
  }
  bases_[cls] = out;
  return out;
}

// The members named `name` of the first classes that define it, walking
// from `classes` up through their bases in order.
Symbols Resolver::inherited_member(const Symbols& classes, const std::string& name, int depth) {
  Symbols found;
  std::vector<const SymbolInfo*> queue(classes.begin(), classes.end());
  std::unordered_set<const SymbolInfo*> visited;
  for (std::size_t i = 0; i < queue.size() && depth <= kMaxDepth; ++i) {
    const SymbolInfo* cls = queue[i];
    if (!visited.insert(cls).second) continue;
    const FileModel* home = home_of(cls);
    if (home == nullptr) continue;
    read_name(*home, name);
    const SymbolList defined = home->defined(std::string(cls->fqn) + "." + name);
    if (!defined.empty()) {
      for (const SymbolInfo* s : defined) add_unique(found, s);
      continue;  // found on this line of ancestry
    }
    for (const SymbolInfo* base : bases_of(cls, depth + 1)) queue.push_back(base);
  }
  return found;
}

// Classes deriving from `cls`, at any depth.
Symbols Resolver::subclasses_of(const SymbolInfo* cls, int depth) {
  const auto cached = subclasses_.find(cls);
  if (cached != subclasses_.end()) return cached->second;
  subclasses_[cls] = {};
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
        for (const SymbolInfo* s : home->defined(std::string(sub->fqn) + "." + name)) add_unique(found, s);
      }
    }
  }
  return found;
}

Entity Resolver::class_member(const Symbols& classes, const std::string& name, int depth, bool dispatch) {
  Symbols found = class_members(classes, name, depth, dispatch);
  if (!found.empty()) {
    if (found.size() == 1 && (found[0]->kind == "variable" || found[0]->kind == "constant")) {
      const FileModel* home = home_of(found[0]);
      if (home) {
        Entity bound = assigned_value(*home, std::string(found[0]->fqn), depth + 1);
        if (!bound.empty()) {
          bound.symbols.insert(bound.symbols.begin(), found[0]);
          return bound;
        }
      }
    }
    return Entity::of_symbols(std::move(found));
  }
  // An attribute an assignment binds in the class or one of its ancestors.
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

}  // namespace quarno::indexing
