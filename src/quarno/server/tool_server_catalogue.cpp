// The tool list: 36 tools in a fixed order, each with its description and
// annotations and the input schema of its request model (or an empty object
// schema for the tools that take no declared arguments).

#include "quarno/server/schemas/model.h"
#include "quarno/server/schemas/requests.h"
#include "quarno/server/tool_server.h"
#include "quarno/tools/tool_descriptions.h"

namespace quarno::server {

namespace {

using schemas::Model;

struct CatalogueRow {
  const char* name;
  const Model& (*model)();  // null: the empty object schema
};

template <class R>
const Model& model_of() {
  return R::model();
}

// Same names and order as dispatch_tool.
const CatalogueRow kCatalogue[] = {
    {"index_status", nullptr},
    {"build_context_pack", &model_of<schemas::BuildContextPackRequest>},
    {"search_symbols", &model_of<schemas::SearchSymbolsRequest>},
    {"get_symbol", &model_of<schemas::GetSymbolRequest>},
    {"get_references", &model_of<schemas::GetReferencesRequest>},
    {"get_components", nullptr},
    {"get_api_endpoints", &model_of<schemas::GetApiEndpointsRequest>},
    {"get_dependencies", &model_of<schemas::GetDependenciesRequest>},
    {"force_reindex", &model_of<schemas::ForceReindexRequest>},
    {"get_dead_code", &model_of<schemas::GetDeadCodeRequest>},
    {"find_circular_dependencies", &model_of<schemas::FindCircularDependenciesRequest>},
    {"analyze_impact", &model_of<schemas::AnalyzeImpactRequest>},
    {"get_duplicate_code", &model_of<schemas::GetDuplicateCodeRequest>},
    {"get_tests_for", &model_of<schemas::GetTestsForRequest>},
    {"get_code_for_test", &model_of<schemas::GetCodeForTestRequest>},
    {"get_tool_performance_stats", nullptr},
    {"get_file_symbols", &model_of<schemas::GetFileSymbolsRequest>},
    {"get_definition", &model_of<schemas::GetDefinitionRequest>},
    {"get_callers", &model_of<schemas::GetCallersRequest>},
    {"list_files", &model_of<schemas::ListFilesRequest>},
    {"get_file_imports", &model_of<schemas::GetFileImportsRequest>},
    {"search_code", &model_of<schemas::SearchCodeRequest>},
    {"get_recent_changes", &model_of<schemas::GetRecentChangesRequest>},
    {"get_hotspots", &model_of<schemas::GetHotspotsRequest>},
    {"get_branch_diff", &model_of<schemas::GetBranchDiffRequest>},
    {"get_type_hierarchy", &model_of<schemas::GetTypeHierarchyRequest>},
    {"get_related_files", &model_of<schemas::GetRelatedFilesRequest>},
    {"find_similar", &model_of<schemas::FindSimilarRequest>},
    {"store_understanding", &model_of<schemas::StoreUnderstandingRequest>},
    {"recall_understanding", &model_of<schemas::RecallUnderstandingRequest>},
    {"get_understanding_stats", &model_of<schemas::GetUnderstandingStatsRequest>},
    {"invalidate_understanding", &model_of<schemas::InvalidateUnderstandingRequest>},
    {"build_delta_context_pack", &model_of<schemas::BuildDeltaContextPackRequest>},
    {"map_trace_to_symbols", &model_of<schemas::MapTraceToSymbolsRequest>},
    {"get_recommended_tests", &model_of<schemas::GetRecommendedTestsRequest>},
    {"build_doc_pack", &model_of<schemas::BuildDocPackRequest>},
};

}  // namespace

std::vector<mcp::Tool> Zelvor::list_tools() {
  std::vector<mcp::Tool> tools;
  tools.reserve(std::size(kCatalogue));
  for (const CatalogueRow& row : kCatalogue) {
    mcp::Tool tool;
    tool.name = row.name;
    tool.description = tools::get_full_description(row.name);
    tool.inputSchema = row.model ? schemas::json_schema(row.model()) : schemas::empty_input_schema();
    tool.annotations = tools::TOOL_DESCRIPTIONS().at(row.name).annotations;
    tools.push_back(std::move(tool));
  }
  return tools;
}

}  // namespace quarno::server
