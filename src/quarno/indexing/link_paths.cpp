// Receivers written as paths (see engines::ReferenceInfo::qualifier): the
// segments of a dotted path, each a name maybe followed by "()" (what a call
// returns) or "(i,j)" (what a callback receives), read from a name, self,
// super or a local's value, and a member of what each stands for.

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

// ("run", "()") of "run()"; (part, "") without a suffix.
std::pair<std::string, std::string> split_suffix(const std::string& part) {
  const std::size_t open = part.find('(');
  if (open == std::string::npos) return {part, {}};
  return {part.substr(0, open), part.substr(open)};
}

}  // namespace

// What a qualifier (see engines::ReferenceInfo) stands for.
Entity Resolver::path_entity(const FileModel& f, const SymbolInfo& from, const std::string& qualifier, int depth) {
  if (qualifier.empty() || qualifier == "?" || depth > kMaxDepth) return {};
  if (qualifier[0] == ':') {
    // A local's value (a declared type or what a call returns), maybe
    // followed by ":" and members of it.
    const std::size_t colon = qualifier.find(':', 1);
    Entity e = as_value(expression(f, from, qualifier.substr(1, colon == std::string::npos ? colon : colon - 1),
                                   depth + 1));
    if (colon != std::string::npos) {
      for (const auto& part : split_path(qualifier.substr(colon + 1))) e = segment(e, part, depth + 1);
    }
    return e;
  }
  return expression(f, from, qualifier, depth);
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
  std::vector<std::string> parts = split_path(path);
  Entity e;
  std::size_t used = 1;
  const auto [head, head_suffix] = split_suffix(parts[0]);
  if (head == "self" && head_suffix.empty()) {
    const SymbolInfo* cls = enclosing_class(f, &from);
    if (cls == nullptr) return {};
    e = Entity::of_instance(Symbols{cls}, true);
  } else if (head == "super" && head_suffix.empty()) {
    const SymbolInfo* cls = enclosing_class(f, &from);
    if (cls == nullptr) return {};
    e = Entity::of_instance(bases_of(cls, depth + 1), false);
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
    if (e.empty()) e = apply_suffix(lookup(f, &from, head, depth + 1), head_suffix, depth + 1);
  }
  for (std::size_t i = used; i < parts.size() && !e.empty(); ++i) e = segment(e, parts[i], depth + 1);
  return e;
}

Entity Resolver::segment(const Entity& e, const std::string& part, int depth) {
  const auto [name, suffix] = split_suffix(part);
  Entity member = member_of(e, name, depth, false);
  // Reading a property gives what its getter returns.
  if (suffix.empty() && member.kind == Entity::Kind::symbols &&
      std::all_of(member.symbols.begin(), member.symbols.end(), [&](const SymbolInfo* s) { return is_property(s); })) {
    return apply_suffix(member, "()", depth);
  }
  return apply_suffix(member, suffix, depth);
}

// What a call returns ("()") or what a callback receives ("(i,j)"), from
// the callee's declaration; calling a class makes an instance of it.
Entity Resolver::apply_suffix(const Entity& e, const std::string& suffix, int depth) {
  if (suffix.empty() || e.empty()) return e;
  if (e.kind != Entity::Kind::symbols || depth > kMaxDepth) return {};
  Symbols classes;
  Symbols callables;
  for (const SymbolInfo* s : e.symbols) {
    if (is_class_like(s->kind)) {
      classes.push_back(s);
    } else if (s->kind == "function" || s->kind == "method") {
      callables.push_back(s);
    }
  }
  if (suffix == "()" && !classes.empty()) return Entity::of_instance(std::move(classes), false);
  if (!classes.empty()) {
    // A construction's callbacks are its constructor's.
    for (const char* ctor : {"constructor", "__init__"}) {
      for (const SymbolInfo* s : inherited_member(classes, ctor, depth + 1)) add_unique(callables, s);
    }
  }
  for (const SymbolInfo* callable : callables) {
    const FileModel* home = home_of(callable);
    if (home == nullptr) continue;
    Entity value = assigned_value(*home, std::string(callable->fqn) + suffix, depth + 1);
    if (!value.empty()) return value;
  }
  return {};
}

// A member of an entity.
Entity Resolver::member_of(const Entity& e, const std::string& name, int depth, bool final_member) {
  if (depth > kMaxDepth || name.empty()) return {};
  switch (e.kind) {
    case Entity::Kind::none:
      return {};
    case Entity::Kind::module:
      return module_member(*e.file, name, depth + 1);
    case Entity::Kind::instance:
      return class_member(e.symbols, name, depth + 1, e.dispatch && final_member);
    case Entity::Kind::symbols: {
      Symbols classes;
      for (const SymbolInfo* s : e.symbols) {
        if (is_class_like(s->kind)) classes.push_back(s);
      }
      if (classes.empty()) return {};
      Entity member = class_member(classes, name, depth + 1, false);
      // Ruby's `Foo.new` and Rust's `Foo::new()` make a Foo.
      if (member.empty() && final_member && name == "new") return Entity::of_symbols(std::move(classes));
      return member;
    }
  }
  return {};
}

}  // namespace quarno::indexing
