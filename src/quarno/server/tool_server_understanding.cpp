// The understanding tools: the agent's own cache of what it understood about
// files, classes, modules and the project, kept by the understanding handlers.

#include "quarno/files/request_path.h"
#include "quarno/server/schemas/model.h"
#include "quarno/server/schemas/requests.h"
#include "quarno/server/tool_server.h"
#include "quarno/tools/understanding_handlers.h"

namespace quarno::server {

namespace {

// The statistics tool has no request model: its keys are read as given, and
// a present key keeps its value, null included.
const Json& argument_or(const Json& arguments, const char* key, const Json& fallback) {
  const auto it = arguments.find(key);
  return it == arguments.end() ? fallback : *it;
}

}  // namespace

Json ToolServer::handle_store_understanding(const Json& arguments) {
  const auto request = schemas::StoreUnderstandingRequest::from_arguments(arguments);
  return tools::handle_store_understanding(
      repository, request.scope, quarno::files::request_path(request.target, repo_root), request.purpose, request.importance,
      request.key_points, request.dependencies, request.patterns, request.gotchas,
      request.related_to, request.confidence_notes, request.analysis);
}

Json ToolServer::handle_recall_understanding(const Json& arguments) {
  const auto request = schemas::RecallUnderstandingRequest::from_arguments(arguments);
  return tools::handle_recall_understanding(
      repository, quarno::files::request_path(request.target, repo_root), request.include_related);
}

Json ToolServer::handle_get_understanding_stats(const Json& arguments) {
  if (!arguments.is_object()) {
    throw schemas::ArgumentsNotObject("get_understanding_stats arguments must be an object, got " +
                                      std::string(arguments.type_name()));
  }
  static const Json kLimit = 50, kOffset = 0, kNone = nullptr, kSortBy = "importance",
                    kTrue = true;
  return tools::handle_get_understanding_stats(
      repository, argument_or(arguments, "limit", kLimit), argument_or(arguments, "offset", kOffset),
      argument_or(arguments, "filter", kNone), argument_or(arguments, "scope", kNone),
      argument_or(arguments, "sort_by", kSortBy), argument_or(arguments, "include_fresh", kTrue),
      argument_or(arguments, "case_insensitive", kTrue));
}

Json ToolServer::handle_invalidate_understanding(const Json& arguments) {
  const auto request = schemas::InvalidateUnderstandingRequest::from_arguments(arguments);
  return tools::handle_invalidate_understanding(
      repository, quarno::files::request_path(request.target, repo_root), request.scope);
}

}  // namespace quarno::server
