// The tool -> request model table and the list of every declared model.

#include "quarno/server/schemas/catalogue.h"

#include "quarno/server/schemas/requests.h"
#include "quarno/server/schemas/responses.h"

namespace quarno::server::schemas {

const std::vector<ToolRequestModel>& request_models() {
  static const std::vector<ToolRequestModel> table{
      {"build_context_pack", BuildContextPackRequest::model()},
      {"search_symbols", SearchSymbolsRequest::model()},
      {"get_symbol", GetSymbolRequest::model()},
      {"get_references", GetReferencesRequest::model()},
      {"get_api_endpoints", GetApiEndpointsRequest::model()},
      {"get_dependencies", GetDependenciesRequest::model()},
      {"force_reindex", ForceReindexRequest::model()},
      {"get_dead_code", GetDeadCodeRequest::model()},
      {"find_circular_dependencies", FindCircularDependenciesRequest::model()},
      {"analyze_impact", AnalyzeImpactRequest::model()},
      {"get_duplicate_code", GetDuplicateCodeRequest::model()},
      {"get_tests_for", GetTestsForRequest::model()},
      {"get_code_for_test", GetCodeForTestRequest::model()},
      {"get_file_symbols", GetFileSymbolsRequest::model()},
      {"get_definition", GetDefinitionRequest::model()},
      {"get_callers", GetCallersRequest::model()},
      {"list_files", ListFilesRequest::model()},
      {"get_file_imports", GetFileImportsRequest::model()},
      {"search_code", SearchCodeRequest::model()},
      {"get_recent_changes", GetRecentChangesRequest::model()},
      {"get_hotspots", GetHotspotsRequest::model()},
      {"get_branch_diff", GetBranchDiffRequest::model()},
      {"get_type_hierarchy", GetTypeHierarchyRequest::model()},
      {"get_related_files", GetRelatedFilesRequest::model()},
      {"find_similar", FindSimilarRequest::model()},
      {"store_understanding", StoreUnderstandingRequest::model()},
      {"recall_understanding", RecallUnderstandingRequest::model()},
      {"get_understanding_stats", GetUnderstandingStatsRequest::model()},
      {"invalidate_understanding", InvalidateUnderstandingRequest::model()},
      {"build_delta_context_pack", BuildDeltaContextPackRequest::model()},
      {"map_trace_to_symbols", MapTraceToSymbolsRequest::model()},
      {"get_recommended_tests", GetRecommendedTestsRequest::model()},
      {"build_doc_pack", BuildDocPackRequest::model()},
  };
  return table;
}

const Model* request_model_for_tool(std::string_view tool) {
  for (const auto& entry : request_models()) {
    if (entry.tool == tool) return &entry.model;
  }
  return nullptr;
}

Json input_schema_for_tool(std::string_view tool) {
  const Model* model = request_model_for_tool(tool);
  return model ? json_schema(*model) : empty_input_schema();
}

const std::vector<const Model*>& all_models() {
  static const std::vector<const Model*> models{
      &BuildContextPackRequest::model(),
      &SymbolInfo::model(),
      &BuildContextPackResponse::model(),
      &LastIndexInfo::model(),
      &IndexStatusResponse::model(),
      &SearchSymbolsRequest::model(),
      &SearchSymbolsResponse::model(),
      &GetSymbolRequest::model(),
      &GetSymbolResponse::model(),
      &GetReferencesRequest::model(),
      &CallerSymbolInfo::model(),
      &ReferenceInfo::model(),
      &GetReferencesResponse::model(),
      &ComponentInfoResponse::model(),
      &GetComponentsResponse::model(),
      &GetApiEndpointsRequest::model(),
      &ApiEndpointInfo::model(),
      &GetApiEndpointsResponse::model(),
      &DependencyInfo::model(),
      &GetDependenciesRequest::model(),
      &GetDependenciesResponse::model(),
      &ForceReindexRequest::model(),
      &ForceReindexResponse::model(),
      &GetDeadCodeRequest::model(),
      &DeadSymbolInfo::model(),
      &GetDeadCodeResponse::model(),
      &FindCircularDependenciesRequest::model(),
      &CircularDependencyInfo::model(),
      &FindCircularDependenciesResponse::model(),
      &AnalyzeImpactRequest::model(),
      &CallerInfo::model(),
      &AnalyzeImpactResponse::model(),
      &GetDuplicateCodeRequest::model(),
      &DuplicateMember::model(),
      &DuplicateGroup::model(),
      &GetDuplicateCodeResponse::model(),
      &GetTestsForRequest::model(),
      &ImportedSymbolInfo::model(),
      &TestFileInfo::model(),
      &GetTestsForResponse::model(),
      &GetCodeForTestRequest::model(),
      &SourceFileInfo::model(),
      &GetCodeForTestResponse::model(),
      &ToolPerformanceInfo::model(),
      &GetToolPerformanceStatsResponse::model(),
      &GetFileSymbolsRequest::model(),
      &GetDefinitionRequest::model(),
      &GetCallersRequest::model(),
      &ListFilesRequest::model(),
      &GetFileImportsRequest::model(),
      &SearchCodeRequest::model(),
      &GetRecentChangesRequest::model(),
      &GetHotspotsRequest::model(),
      &GetBranchDiffRequest::model(),
      &GetTypeHierarchyRequest::model(),
      &GetRelatedFilesRequest::model(),
      &FindSimilarRequest::model(),
      &StoreUnderstandingRequest::model(),
      &RecallUnderstandingRequest::model(),
      &GetUnderstandingStatsRequest::model(),
      &InvalidateUnderstandingRequest::model(),
      &BuildDeltaContextPackRequest::model(),
      &MapTraceToSymbolsRequest::model(),
      &GetRecommendedTestsRequest::model(),
      &BuildDocPackRequest::model(),
  };
  return models;
}

}  // namespace quarno::server::schemas
