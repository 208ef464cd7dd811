// The list of every declared model.

#include "quarno/server/schemas/catalogue.h"

#include "quarno/server/schemas/requests.h"
#include "quarno/server/schemas/responses.h"

namespace quarno::server::schemas {

// Returns pointers into the models' function-local statics, each built on the first call to its
// model(). The list owns none of them, and they stay valid for the life of the program.
const std::vector<const Model*>& all_models() {
  // The vector is built once, on the first call, through thread-safe static initialisation.
  // Entries are mostly grouped by tool: a request, then its nested records, then the response, so
  // SymbolInfo comes before BuildContextPackResponse and CallerInfo before AnalyzeImpactResponse.
  // Nested models are built whenever a response's model() asks for them, so the order of this list
  // does not decide the order of construction.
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
  // Every caller gets this same vector, so its pointers compare equal across calls.
  return models;
}

}  // namespace quarno::server::schemas
