// Tools whose request passes straight to one answer function: a file's
// imports, text search, type hierarchies, related files and similar symbols.

#include "quarno/files/request_path.h"
#include "quarno/server/schemas/requests.h"
#include "quarno/server/tool_server.h"
#include "quarno/storage/repository.h"
#include "quarno/tools/code_search.h"
#include "quarno/tools/file_imports.h"
#include "quarno/tools/related_files.h"
#include "quarno/tools/similar_symbols.h"
#include "quarno/tools/type_hierarchy.h"

namespace quarno::server {

// The path is mapped against the root the same way as in the other path-taking tools, and
// resolve_internal passes on unchanged.
Json ToolServer::handle_get_file_imports(const Json& arguments) {
  const auto request = schemas::GetFileImportsRequest::from_arguments(arguments);
  return tools::handle_get_file_imports(repository, quarno::files::request_path(request.path, repo_root),
                                        request.resolve_internal);
}

Json ToolServer::handle_search_code(const Json& arguments) {
  const auto request = schemas::SearchCodeRequest::from_arguments(arguments);
  // The one tool here that receives the optional root alongside the repository; every option of
  // the request is passed in the handler's parameter order.
  return tools::handle_search_code(repository, repo_root, request.query, request.is_regex, request.file_pattern,
                                   request.component, request.case_sensitive, request.context_lines, request.limit,
                                   request.offset, request.source_only);
}

Json ToolServer::handle_get_type_hierarchy(const Json& arguments) {
  const auto request = schemas::GetTypeHierarchyRequest::from_arguments(arguments);
  // Direction, depth and paging are handed on exactly as the request model parsed them.
  return tools::handle_get_type_hierarchy(repository, request.fqn, request.direction, request.depth,
                                          request.limit, request.offset);
}

Json ToolServer::handle_get_related_files(const Json& arguments) {
  const auto request = schemas::GetRelatedFilesRequest::from_arguments(arguments);
  // The relationship types pass through untouched, so whatever the request model accepted reaches
  // the handler.
  return tools::handle_get_related_files(repository, quarno::files::request_path(request.path, repo_root),
                                         request.relationship_types);
}

Json ToolServer::handle_find_similar(const Json& arguments) {
  const auto request = schemas::FindSimilarRequest::from_arguments(arguments);
  // This tool takes a limit but no offset, so its results cannot be paged.
  return tools::handle_find_similar(repository, request.fqn, request.similarity_threshold, request.limit);
}

}  // namespace quarno::server
