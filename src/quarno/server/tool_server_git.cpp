// The git history tools: recent changes, churn hotspots and branch
// differences of the repository at the server's root.

#include "quarno/server/schemas/requests.h"
#include "quarno/server/tool_server.h"
#include "quarno/tools/git_history.h"

namespace quarno::server {

namespace {

// Checked before the arguments: without a root there is no history to read.
bool has_root(const std::optional<std::filesystem::path>& root) { return root && !root->empty(); }

Json no_root() { return Json{{"error", "Repository root not configured"}}; }

}  // namespace

Json ToolServer::handle_get_recent_changes(const Json& arguments) {
  if (!has_root(repo_root)) return no_root();
  const auto request = schemas::GetRecentChangesRequest::from_arguments(arguments);
  return tools::handle_get_recent_changes(*repo_root, request.since, request.branch, request.include_symbols,
                                          request.limit, request.offset);
}

Json ToolServer::handle_get_hotspots(const Json& arguments) {
  if (!has_root(repo_root)) return no_root();
  const auto request = schemas::GetHotspotsRequest::from_arguments(arguments);
  return tools::handle_get_hotspots(repository, *repo_root, request.since, request.branch, request.group_by,
                                    request.limit, request.offset);
}

Json ToolServer::handle_get_branch_diff(const Json& arguments) {
  if (!has_root(repo_root)) return no_root();
  const auto request = schemas::GetBranchDiffRequest::from_arguments(arguments);
  return tools::handle_get_branch_diff(*repo_root, request.base_branch, request.head_branch,
                                       request.include_symbols, request.limit, request.offset);
}

}  // namespace quarno::server
