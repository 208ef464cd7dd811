// Receivers of no stated type, where the family's values are duck typed
// (LinkRules::duck_typed): a parameter, a block's parameter or what an
// unknown method returns is of whichever class has the method called. Only
// a name one class defines (with its reopenings and the classes below it
// overriding it) tells that class; a name unrelated classes define tells
// none. The family's built-in and library method names never get here.

#include <algorithm>
#include <cctype>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarno/indexing/link_resolver.h"

namespace quarno::indexing {

Symbols Resolver::duck_methods(const std::string& name, std::int64_t source_id) {
  struct Found {
    const SymbolInfo* method;
    const SymbolInfo* owner;
    // The class's name in its file: a class reopened in other files is one.
    std::string_view cls;
  };
  std::vector<Found> found;
  for (const SymbolInfo* s : named(name)) {
    if (s->id == source_id || (s->kind != "method" && s->kind != "function") || !same_language(s)) continue;
    const FileModel* home = home_of(s);
    const SymbolInfo* owner = home == nullptr ? nullptr : home->parent_of(*s);
    if (owner == nullptr || !holds_members(*home, owner) || is_property(s)) continue;
    found.push_back({s, owner, in_file_name(*home, owner)});
  }
  // A value is an instance more often than a class or module: where both
  // sides define the name, the instances' methods are meant.
  const auto class_side = [&](const Found& entry) { return is_class_method(entry.method); };
  if (!std::all_of(found.begin(), found.end(), class_side)) std::erase_if(found, class_side);
  // The classes in the order their methods come, each with its methods: a
  // name many classes define is looked up by many calls, so each class is
  // weighed once, against the others' classes.
  std::unordered_map<std::string_view, std::size_t> class_at;
  std::vector<std::vector<const Found*>> classes;
  for (const Found& entry : found) {
    const auto [at, fresh] = class_at.try_emplace(entry.cls, classes.size());
    if (fresh) classes.emplace_back();
    classes[at->second].push_back(&entry);
  }
  for (const auto& root : classes) {
    const std::string_view root_name = root.front()->cls;
    const auto below_root = [&](const Found& other) {
      return other.cls == root_name || std::any_of(root.begin(), root.end(), [&](const Found* part) {
               return derives_from(other.owner, part->owner, 0);
             });
    };
    if (!std::all_of(found.begin(), found.end(), below_root)) continue;
    Symbols out;
    for (const Found* entry : root) add_unique(out, entry->method);
    return out;
  }
  return {};
}

std::vector<std::int64_t> Resolver::untyped_receiver(const StoredReference& ref, bool own_object) {
  std::vector<std::int64_t> ids = unknown_receiver(ref.name, ref.source_id, own_object);
  return ids.empty() ? duck_receiver(ref) : ids;
}

bool Resolver::duck_name(const std::string& name) const {
  return rules_.duck_typed() && !rules_.is_builtin_method(name) && !rules_.is_library_method(name);
}

std::vector<std::int64_t> Resolver::duck_receiver(const StoredReference& ref) {
  if (!duck_name(ref.name) || !untyped_value(ref.qualifier)) return {};
  return ids_where(duck_methods(ref.name, ref.source_id), [](std::string_view k) { return is_callable(k); });
}

// A class's method no scope shows may come from where the code does not say
// (a base outside the tree, a method defined at run time); not from a class
// around the code's own, which it does not see.
std::vector<std::int64_t> Resolver::duck_bare_call(const StoredReference& ref, const SymbolInfo& source) {
  if (!duck_name(ref.name) || (enclosing_class(own_, &source) == nullptr && enclosing_mixin(own_, &source) == nullptr)) {
    return {};
  }
  Symbols found = duck_methods(ref.name, ref.source_id);
  std::erase_if(found, [&](const SymbolInfo* s) {
    const SymbolInfo* owner = s->file_id == own_.id ? own_.parent_of(*s) : nullptr;
    for (const SymbolInfo* up = &source; owner != nullptr && up != nullptr; up = own_.parent_of(*up)) {
      if (up->id == owner->id) return true;
    }
    return false;
  });
  return ids_where(found, [](std::string_view k) { return is_callable(k); });
}

bool Resolver::untyped_value(std::string_view qualifier) {
  while (!qualifier.empty() && (qualifier[0] == ':' || qualifier[0] == '&')) qualifier.remove_prefix(1);
  if (qualifier.empty() || qualifier[0] == '\\') return false;
  if (!std::isupper(static_cast<unsigned char>(qualifier[0]))) return true;
  // From a constant: what one of its methods returns is a value
  // (":Shop.Service:place()"); the object it makes (":Thin.Server",
  // "Thin.Server()") or an item it gives ("Rake.Task[]") is the constant's.
  const std::size_t cut = qualifier.find_last_of(".:");
  const std::string_view last = cut == std::string_view::npos ? qualifier : qualifier.substr(cut + 1);
  return last.ends_with("()") && !std::isupper(static_cast<unsigned char>(last[0]));
}

}  // namespace quarno::indexing
