// Symbol search with snippets, the context pack, and the tools answered by the
// query handlers.

#include "quarno/files/snippet.h"
#include "quarno/responses/builders.h"
#include "quarno/server/schemas/requests.h"
#include "quarno/server/schemas/responses.h"
#include "quarno/server/tool_server.h"
#include "quarno/storage/repository.h"
#include "quarno/tools/context_builder.h"
#include "quarno/tools/query_handlers.h"

namespace quarno::server {

namespace {

// Looks up a hit's stored path in the batch map, which is keyed by symbol id, so a symbol with no
// id or an id of 0 gets no path rather than a lookup.
std::optional<std::string> path_of(const std::unordered_map<std::int64_t, std::string>& paths,
                                   const models::Symbol& symbol) {
  if (!symbol.id || *symbol.id == 0) return std::nullopt;
  const auto it = paths.find(*symbol.id);
  if (it == paths.end()) return std::nullopt;
  return it->second;
}

}  // namespace

// The root is passed as the optional it is, so the builder gets no root when none is configured;
// the pack is shaped by the response model before it is returned.
Json ToolServer::handle_build_context_pack(const Json& arguments) {
  const auto request = schemas::BuildContextPackRequest::from_arguments(arguments);
  const tools::ContextPack pack = context_builder->build_context_pack(
      request.task, request.token_budget, request.component_filter, request.include_snippets,
      repo_root, request.prefer_kinds);
  return schemas::build_record(schemas::BuildContextPackResponse::model(), tools::pack_answer(pack));
}

Json ToolServer::handle_search_symbols(const Json& arguments) {
  const auto request = schemas::SearchSymbolsRequest::from_arguments(arguments);
  const auto found =
      repository.search_symbols(request.query, request.kind, request.limit, request.offset);
  const auto paths = repository.get_file_paths_batch(found.symbols);
  // Snippets are read only when asked for and a root is configured; otherwise no entry gets a
  // "snippet" key at all.
  const bool snippets = request.include_snippets && repo_root && !repo_root->empty();
  Json hits = Json::array();
  for (const auto& hit : found.symbols) {
    const auto path = path_of(paths, hit);
    Json entry = responses::build_symbol_search_result(hit, path);
    // A hit without a stored path keeps its entry but gets no snippet key, while an unreadable
    // file gives a snippet of null.
    if (snippets && path && !path->empty()) {
      // Stored paths are relative to the root, so they are joined under it before reading.
      const auto snippet = extract_snippet(*repo_root / *path, hit.start_line, hit.end_line);
      entry["snippet"] = snippet ? Json(*snippet) : Json(nullptr);
    }
    hits.push_back(std::move(entry));
  }
  // The total is the search's own count, not the size of this page, so a client can page on with
  // the offset.
  return responses::build_paginated_response(std::move(hits), found.total_count, request.offset,
                                          "symbols");
}

// Reads through the safe reader, so a stored path that now leads outside the
// root, or through a symbolic link, gives no snippet rather than other content.
std::optional<std::string> ToolServer::extract_snippet(const std::filesystem::path& file_path,
                                                   int start_line, int end_line, int max_lines) {
  // Without a root there is nothing to resolve the path against, so no snippet is returned;
  // max_lines passes on to the reader unchanged.
  if (!repo_root || repo_root->empty()) return std::nullopt;
  return quarno::files::read_snippet(file_path, *repo_root, start_line, end_line, max_lines);
}

Json ToolServer::handle_get_symbol(const Json& arguments) {
  const auto request = schemas::GetSymbolRequest::from_arguments(arguments);
  return tools::handle_get_symbol(repository, request.fqn);
}

Json ToolServer::handle_get_references(const Json& arguments) {
  const auto request = schemas::GetReferencesRequest::from_arguments(arguments);
  // Unlike get_symbol, the references tool also receives the optional root along with the paging
  // values.
  return tools::handle_get_references(repository, request.fqn, request.limit, request.offset, repo_root);
}

Json ToolServer::handle_get_components() { return tools::handle_get_components(repository); }

Json ToolServer::handle_get_dependencies(const Json& arguments) {
  const auto request = schemas::GetDependenciesRequest::from_arguments(arguments);
  return tools::handle_get_dependencies(repository, request.component);
}

}  // namespace quarno::server
