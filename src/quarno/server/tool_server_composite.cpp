// The composite context tools, answered by the composite handlers from
// the store, git and the working tree under the server's root.

#include "quarno/server/schemas/requests.h"
#include "quarno/server/tool_server.h"
#include "quarno/tools/composite_handlers.h"
#include "quarno/tools/context_builder.h"

namespace quarno::server {

namespace {

// The error text of every answer given when the server was built without a repository root.
constexpr const char* kNoRoot = "Repository root not configured";

// Built anew for every call: a caller may change what it receives.
Json no_root(std::initializer_list<std::pair<const char*, Json>> empty_fields) {
  Json out = Json::object();
  out["error"] = kNoRoot;
  // The empty fields keep the tool's usual answer shape, so that test recommendations without a
  // root come back as {"error": ..., "tests": [], "total_count": 0}.
  for (const auto& [key, value] : empty_fields) out[key] = value;
  return out;
}

}  // namespace

Json ToolServer::handle_build_delta_context_pack(const Json& arguments) {
  // The root is checked before the arguments are parsed, so a server without a root gives the
  // empty answer even for arguments that would fail validation.
  if (!repo_root) {
    return no_root({{"symbols", Json::array()}, {"affected_files", Json::array()}, {"callers", Json::array()}});
  }
  const auto request = schemas::BuildDeltaContextPackRequest::from_arguments(arguments);
  return tools::handle_build_delta_context_pack(
      repository, *context_builder, *repo_root, request.base_branch, request.target_branch,
      request.token_budget, request.include_call_graph, request.include_snippets);
}

// Unlike its neighbours, this handler has no root check: it passes the optional root through, and
// the composite handler works with or without one.
Json ToolServer::handle_map_trace_to_symbols(const Json& arguments) {
  const auto request = schemas::MapTraceToSymbolsRequest::from_arguments(arguments);
  return tools::handle_map_trace_to_symbols(repository, request.trace, request.include_callers,
                                           request.token_budget, repo_root);
}

Json ToolServer::handle_get_recommended_tests(const Json& arguments) {
  // Recommended tests are worked out from changed files and a base branch under the root, so
  // without a root only the empty list and a count of 0 come back.
  if (!repo_root) return no_root({{"tests", Json::array()}, {"total_count", 0}});
  const auto request = schemas::GetRecommendedTestsRequest::from_arguments(arguments);
  return tools::handle_get_recommended_tests(repository, *repo_root, request.changed_files,
                                            request.base_branch, request.include_transitive,
                                            request.limit);
}

Json ToolServer::handle_build_doc_pack(const Json& arguments) {
  if (!repo_root) return no_root({{"docs", Json::array()}, {"tokens_used", 0}});
  const auto request = schemas::BuildDocPackRequest::from_arguments(arguments);
  return tools::handle_build_doc_pack(repository, *repo_root, request.include, request.token_budget);
}

}  // namespace quarno::server
