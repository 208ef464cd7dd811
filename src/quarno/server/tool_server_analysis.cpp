// Analysis tools: dead code, dependency cycles and the impact of a change.
// Each answer is checked against the tool's response record.

#include "quarno/server/schemas/requests.h"
#include "quarno/server/schemas/responses.h"
#include "quarno/server/tool_server.h"
#include "quarno/tools/code_analysis.h"

namespace quarno::server {

Json ToolServer::handle_get_dead_code(const Json& arguments) {
  const auto request = schemas::GetDeadCodeRequest::from_arguments(arguments);
  return schemas::build_record<schemas::GetDeadCodeResponse>(
      tools::handle_get_dead_code(repository, request.component, request.limit, request.offset));
}

Json ToolServer::handle_find_circular_dependencies(const Json& arguments) {
  const auto request = schemas::FindCircularDependenciesRequest::from_arguments(arguments);
  Json answer = tools::handle_find_circular_dependencies(repository, request.level);
  // The note on a search cut short follows the record's keys.
  Json record = schemas::build_record<schemas::FindCircularDependenciesResponse>(answer);
  for (auto& item : answer.items()) {
    if (!record.contains(item.key())) record[item.key()] = std::move(item.value());
  }
  return record;
}

Json ToolServer::handle_analyze_impact(const Json& arguments) {
  const auto request = schemas::AnalyzeImpactRequest::from_arguments(arguments);
  return schemas::build_record<schemas::AnalyzeImpactResponse>(
      tools::handle_analyze_impact(repository, request.fqn, request.depth, request.include_tests));
}

}  // namespace quarno::server
