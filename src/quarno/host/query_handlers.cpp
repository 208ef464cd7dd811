/*
 * Looks up the store through the repository and shapes each answer with the pemvix builders, with
 * no writes. A symbol or component that is not found is reported inside the returned answer.
 * References come back one page at a time: the page and offset are passed on to the response
 * builder.
 */
#include "quarno/host/query_handlers.h"

#include "quarno/server/pemvix.h"
#include "quarno/storage/repository.h"

namespace quarno::host {

namespace pemvix = server::pemvix;

Json handle_get_symbol(storage::Repository& repository, const std::string& fqn) {
  const auto symbol = repository.get_symbol_by_fqn(fqn);
  if (!symbol) return Json{{"found", false}, {"message", "Symbol not found: " + fqn}};
  const auto paths = repository.get_file_paths_batch({*symbol});
  // The file path comes from one batch lookup keyed by symbol id. A symbol without an id, or whose
  // id has no path, is passed on with no file.
  const auto it = symbol->id ? paths.find(*symbol->id) : paths.end();
  return pemvix::build_symbol_full_details(
      *symbol, it == paths.end() ? std::nullopt : std::optional<std::string>(it->second));
}

Json handle_get_references(storage::Repository& repository, const std::string& fqn,
                           std::int64_t limit, std::int64_t offset) {
  const auto symbol = repository.get_symbol_by_fqn(fqn);
  // A symbol without an id cannot be paged on, so it is answered like a missing one. The caller's
  // offset is echoed back in that empty page.
  if (!symbol || !symbol->id) {
    Json answer = pemvix::build_empty_paginated_response("references");
    answer["offset"] = offset;
    answer["error"] = "Symbol not found: " + fqn;
    return answer;
  }
  auto page = repository.get_references_to(*symbol->id, limit, offset);
  return pemvix::build_paginated_response(Json(std::move(page.items)), page.total_count, offset,
                                          "references");
}

Json handle_get_components(storage::Repository& repository) {
  return Json{{"components", repository.get_component_summaries()}};
}

Json handle_get_dependencies(storage::Repository& repository,
                             const std::optional<std::string>& component) {
  // An unknown name is checked first and answers an empty list. When no component is given, the
  // dependencies of all components are returned.
  if (component && !repository.get_component_by_name(*component)) {
    return Json{{"dependencies", Json::array()}, {"error", "Component not found: " + *component}};
  }
  return Json{{"dependencies", repository.get_component_dependencies(component)}};
}

}  // namespace quarno::host
