/*
 * Answers the type-hierarchy tool by resolving the requested name with find_symbol and asking the
 * repository for the ancestors, descendants or both of the symbol it found, bounded by depth,
 * limit and offset. The root's location and each reached type become JSON, while bases the index
 * lacks are kept by name only. Every answer, including a failed lookup and a non-type, carries the
 * same list, paging and offset keys.
 */
#include "quarno/tools/type_hierarchy.h"

#include "quarno/storage/repository.h"
#include "quarno/tools/answer_parts.h"
#include "quarno/tools/symbol_names.h"

namespace quarno::tools {

namespace {

// An entry without an indexed type has null location fields and only its external name. via_key is
// "subtype" for ancestors and "supertype" for descendants, and holds the type the entry was
// reached from.
Json entries(const std::vector<storage::Repository::HierarchyEntry>& found, const std::string& via_key) {
  Json out = Json::array();
  for (const auto& entry : found) {
    if (!entry.type) {
      out.push_back(Json{{"fqn", nullptr}, {"name", entry.external_name}, {"kind", nullptr},
                         {"file", nullptr}, {"line", nullptr}, {"depth", entry.depth},
                         {via_key, entry.via}, {"external", true}});
      continue;
    }
    Json item = symbol_at_line(entry.type->symbol, entry.type->file_path);
    item["depth"] = entry.depth;
    item[via_key] = entry.via;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

Json handle_get_type_hierarchy(storage::Repository& repository, const std::string& fqn,
                               const std::string& direction, std::int64_t depth, std::int64_t limit,
                               std::int64_t offset) {
  // A direction other than these three words sets neither flag, so the answer then carries neither
  // list.
  const bool want_up = direction == "ancestors" || direction == "both";
  const bool want_down = direction == "descendants" || direction == "both";
  Json result{{"fqn", fqn}, {"direction", direction}};
  // Gives error answers the shape of a success: an empty list for each asked direction and no
  // further page, plus the error text.
  auto finish_empty = [&](const std::string& error) {
    if (want_up) result["ancestors"] = Json::array();
    if (want_down) result["descendants"] = Json::array();
    result["truncated"] = false;
    result["has_more"] = false;
    result["offset"] = offset;
    result["error"] = error;
    return result;
  };
  const SymbolLookup lookup = find_symbol(repository, fqn);
  const auto hierarchy = lookup.symbol ? repository.get_type_hierarchy(lookup.symbol->fqn, want_up, want_down, depth,
                                                                       limit, offset)
                                       : std::nullopt;
  if (!hierarchy) return finish_empty(symbol_not_found(fqn, lookup));
  // Replaces the requested name with the fqn of the symbol the lookup resolved, which may be
  // written differently from what was asked.
  result["fqn"] = hierarchy->root.symbol.fqn;
  const auto& root = hierarchy->root;
  result["name"] = root.symbol.name;
  result["kind"] = root.symbol.kind;
  result["file"] = root.file_path;
  result["line"] = root.symbol.start_line;
  // The root's name, kind and location are already set, so the agent still learns what the name is
  // when it is not a type.
  if (!hierarchy->is_type) return finish_empty("Not a type: " + fqn + " is a " + root.symbol.kind);
  if (want_up) result["ancestors"] = entries(hierarchy->ancestors, "subtype");
  if (want_down) result["descendants"] = entries(hierarchy->descendants, "supertype");
  result["truncated"] = hierarchy->truncated;
  // has_more mirrors truncated; the repository gives only the one flag.
  result["has_more"] = hierarchy->truncated;
  result["offset"] = offset;
  return result;
}

}  // namespace quarno::tools
