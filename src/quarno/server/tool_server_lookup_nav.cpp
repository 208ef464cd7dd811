// Navigation tools: the outline of one file, definitions of a name, callers of
// a symbol, and the listing of indexed files.

#include "quarno/files/request_path.h"
#include "quarno/responses/builders.h"
#include "quarno/server/schemas/requests.h"
#include "quarno/server/tool_server.h"
#include "quarno/storage/repository.h"
#include "quarno/tools/query_handlers.h"

namespace quarno::server {

// The client's path is mapped against the root for the lookup. A missing file or one without a
// usable id still answers with the path and an empty list, plus an error.
Json ToolServer::handle_get_file_symbols(const Json& arguments) {
  const auto request = schemas::GetFileSymbolsRequest::from_arguments(arguments);
  // The answer names the file as the client did.
  const auto file = repository.get_file_by_path(quarno::files::request_path(request.path, repo_root));
  if (!file || !file->id() || *file->id() == 0) {
    return Json{{"path", request.path}, {"symbols", Json::array()}, {"error", "File not found"}};
  }
  // An absent or empty kinds list means every kind is kept.
  const bool by_kind = request.kinds && !request.kinds->empty();
  Json symbols = Json::array();
  for (const auto& symbol : repository.get_symbols_by_file(*file->id())) {
    if (by_kind && std::find(request.kinds->begin(), request.kinds->end(), symbol.kind) ==
                       request.kinds->end())
      continue;
    // Privacy is judged only by a leading underscore in the name.
    if (!request.include_private && symbol.name.starts_with('_')) continue;
    symbols.push_back(responses::build_file_symbol(symbol));
  }
  return Json{{"path", request.path}, {"symbols", std::move(symbols)}};
}

Json ToolServer::handle_get_definition(const Json& arguments) {
  const auto request = schemas::GetDefinitionRequest::from_arguments(arguments);
  Json definitions = Json::array();
  // The context file is mapped like any other request path before the repository weighs candidates
  // by it.
  const auto context_file = quarno::files::request_path(request.context_file, repo_root);
  for (const auto& [symbol, confidence] : repository.find_definition(request.name, context_file)) {
    // Each definition gets its own file lookup; when the record is missing, "file" is null rather
    // than the definition being dropped.
    const auto file = repository.get_file_by_id(symbol.file_id);
    definitions.push_back(Json{{"fqn", symbol.fqn},
                               {"file", file ? Json(file->path()) : Json(nullptr)},
                               {"line", symbol.start_line},
                               {"confidence", confidence}});
  }
  return Json{{"definitions", std::move(definitions)}};
}

Json ToolServer::handle_get_callers(const Json& arguments) {
  const auto request = schemas::GetCallersRequest::from_arguments(arguments);
  // Depth and paging pass through as parsed; the walk itself happens in the query handler.
  return tools::handle_get_callers(repository, request.fqn, request.depth, request.limit, request.offset);
}

Json ToolServer::handle_list_files(const Json& arguments) {
  const auto request = schemas::ListFilesRequest::from_arguments(arguments);
  // Only the path is mapped against the root; pattern, component and paging pass on as the client
  // gave them.
  return tools::handle_list_files(repository, quarno::files::request_path(request.path, repo_root), request.pattern,
                                  request.component, request.include_stats, request.limit, request.offset);
}

}  // namespace quarno::server
