#pragma once
// The response models and the nested records inside them. A tool answers with
// a response's dictionary form: build_record<IndexStatusResponse>(values)
// validates the values and returns the fields in declaration order.

#include "quarno/server/schemas/model.h"

namespace quarno::server::schemas {

#define QUARNO_RECORD(M)         \
  struct M {                     \
    static const Model& model(); \
  }

// context pack and index status
QUARNO_RECORD(SymbolInfo);
QUARNO_RECORD(BuildContextPackResponse);
QUARNO_RECORD(LastIndexInfo);
QUARNO_RECORD(IndexStatusResponse);
// symbol lookup
QUARNO_RECORD(SearchSymbolsResponse);
QUARNO_RECORD(GetSymbolResponse);
QUARNO_RECORD(CallerSymbolInfo);
QUARNO_RECORD(ReferenceInfo);
QUARNO_RECORD(GetReferencesResponse);
// components, API endpoints, dependencies
QUARNO_RECORD(ComponentInfoResponse);
QUARNO_RECORD(GetComponentsResponse);
QUARNO_RECORD(ApiEndpointInfo);
QUARNO_RECORD(GetApiEndpointsResponse);
QUARNO_RECORD(DependencyInfo);
QUARNO_RECORD(GetDependenciesResponse);
// reindex and dead code
QUARNO_RECORD(ForceReindexResponse);
QUARNO_RECORD(DeadSymbolInfo);
QUARNO_RECORD(GetDeadCodeResponse);
// cycles and impact
QUARNO_RECORD(CircularDependencyInfo);
QUARNO_RECORD(FindCircularDependenciesResponse);
QUARNO_RECORD(CallerInfo);
QUARNO_RECORD(AnalyzeImpactResponse);
// duplicates
QUARNO_RECORD(DuplicateMember);
QUARNO_RECORD(DuplicateGroup);
QUARNO_RECORD(GetDuplicateCodeResponse);
// test mapping and tool performance
QUARNO_RECORD(ImportedSymbolInfo);
QUARNO_RECORD(TestFileInfo);
QUARNO_RECORD(GetTestsForResponse);
QUARNO_RECORD(SourceFileInfo);
QUARNO_RECORD(GetCodeForTestResponse);
QUARNO_RECORD(ToolPerformanceInfo);
QUARNO_RECORD(GetToolPerformanceStatsResponse);

#undef QUARNO_RECORD

// Validates values against M and returns the dictionary form.
template <class M>
Json build_record(Json values) {
  return build_record(M::model(), std::move(values));
}

}  // namespace quarno::server::schemas
