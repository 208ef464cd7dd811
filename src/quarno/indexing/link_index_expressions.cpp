// What a value indexed (`v[i]`, see engines::INDEXED_MEMBER) gives: what the
// index method of the tree's impl of the index trait for the value's type
// returns (`impl Index<&str> for Table`: an Item), else an element the
// value's declaration states (a Vec's, a slice's), else a map's value, else
// an element of what the type derefs to (`Program` holding `[Inst]`).

#include <algorithm>
#include <string>
#include <string_view>

#include "quarno/indexing/link_resolver.h"

namespace quarno::indexing {

Entity Resolver::indexed(const Entity& e, int depth) {
  if (e.empty() || depth > kMaxDepth) return {};
  const std::string method(rules_.index_method());
  if (e.kind == Entity::Kind::instance && !method.empty()) {
    // Only the trait's method: an inherent `index()` is another method.
    Entity member = member_of(e, method, depth + 1, false);
    std::erase_if(member.symbols, [&](const SymbolInfo* s) {
      const FileModel* home = home_of(s);
      const SymbolInfo* owner = home == nullptr ? nullptr : home->parent_of(*s);
      return owner == nullptr || std::none_of(owner->bases.begin(), owner->bases.end(), [&](std::string_view base) {
               base = base.substr(0, base.find('<'));
               const std::size_t cut = base.rfind(':');
               return base.substr(cut == std::string_view::npos ? 0 : cut + 1) == rules_.index_trait();
             });
    });
    if (member.kind == Entity::Kind::symbols && !member.symbols.empty()) {
      Entity got = apply_suffix(member, "()", depth + 1);
      if (!got.empty()) return got;
    }
  }
  for (const char* element : {"[]", "[][1]"}) {
    Entity got = apply_suffix(e, element, depth + 1);
    if (!got.empty()) return got;
  }
  if (e.kind == Entity::Kind::instance && rules_.derefs_to_target()) {
    return apply_suffix(member_of(e, "deref", depth + 1, false), "()[]", depth + 1);
  }
  return {};
}

}  // namespace quarno::indexing
