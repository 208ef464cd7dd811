// Analysis tools: dead code, dependency cycles and the impact of a change.
// Each answer is the store's result copied into the tool's response record.

#include "quarno/server/schemas/requests.h"
#include "quarno/server/schemas/responses.h"
#include "quarno/server/tool_server.h"
#include "quarno/storage/repository.h"

namespace quarno::server {

Json ToolServer::handle_get_dead_code(const Json& arguments) {
  const auto request = schemas::GetDeadCodeRequest::from_arguments(arguments);
  const auto page = repository.get_dead_code(request.component, request.limit, request.offset);
  Json dead_symbols = Json::array();
  for (const auto& item : page.dead_symbols) {
    dead_symbols.push_back(schemas::build_record<schemas::DeadSymbolInfo>(Json{
        {"fqn", item.fqn}, {"name", item.name}, {"kind", item.kind}, {"file", item.file}, {"line", item.line}}));
  }
  return schemas::build_record<schemas::GetDeadCodeResponse>(Json{{"dead_symbols", std::move(dead_symbols)},
                                                                  {"total_count", page.total_count},
                                                                  {"truncated", page.truncated}});
}

Json ToolServer::handle_find_circular_dependencies(const Json& arguments) {
  const auto request = schemas::FindCircularDependenciesRequest::from_arguments(arguments);
  const auto found = repository.find_circular_dependencies(request.level);
  Json items = Json::array();
  for (const auto& cycle : found.cycles) {
    items.push_back(schemas::build_record<schemas::CircularDependencyInfo>(
        Json{{"nodes", cycle.nodes}, {"type", cycle.type}}));
  }
  Json answer = schemas::build_record<schemas::FindCircularDependenciesResponse>(
      Json{{"cycles", std::move(items)}, {"cycle_count", found.cycles.size()}});
  if (found.truncated) {
    answer["truncated"] = true;
    answer["hint"] = "The shortest cycles are listed; longer ones were not all searched.";
  }
  return answer;
}

namespace {

// A caller entry of the store reshaped into the six fields of a caller record;
// a missing key is an internal failure, a refused value a validation error.
Json caller_records(std::vector<Json>& entries) {
  Json records = Json::array();
  for (auto& entry : entries) {
    Json fields = Json::object();
    for (const char* key : {"name", "kind", "fqn", "line", "file", "depth"}) fields[key] = std::move(entry.at(key));
    records.push_back(schemas::build_record<schemas::CallerInfo>(std::move(fields)));
  }
  return records;
}

}  // namespace

Json ToolServer::handle_analyze_impact(const Json& arguments) {
  const auto request = schemas::AnalyzeImpactRequest::from_arguments(arguments);
  auto impact = repository.analyze_impact(request.fqn, request.depth, request.include_tests);
  Json values = Json::object();
  values["fqn"] = impact.fqn;
  values["direct_callers"] = caller_records(impact.direct_callers);
  values["transitive_callers"] = caller_records(impact.transitive_callers);
  values["affected_files"] = impact.affected_files;
  values["affected_components"] = impact.affected_components;
  values["affected_tests"] = impact.affected_tests;
  values["impact_score"] = impact.impact_score;
  values["depth"] = impact.depth;
  return schemas::build_record<schemas::AnalyzeImpactResponse>(std::move(values));
}

}  // namespace quarno::server
