/*
 * Declares one typed record per tool request that takes arguments, each deriving from Request<R>,
 * whose model() and from_arguments() both go through the static binding() that
 * QUARNO_REQUEST_BINDING declares and that is defined out of line. Each binding() builds its
 * RequestModel once as a function-local static, and bind() checks every member's C++ type against
 * its declared field at that moment. A mismatched table therefore throws std::logic_error on the
 * first call, and because the static's initialisation did not complete, the next call tries to
 * build it again. from_arguments starts from a value-initialised record and overwrites each bound
 * member from the record build_request returns, so a member left out of the table keeps its zero
 * or empty value. The order of bind() calls, not the order of members here, sets the order of the
 * published fields.
 */
#pragma once
// The typed request records of the tools that take arguments. Each is filled
// by from_arguments (validation per its declared table) and publishes its
// input schema through model(). Integers are std::int64_t, numbers double,
// "or null" fields std::optional.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quarno/server/schemas/request_binding.h"

namespace quarno::server::schemas {

using OptString = std::optional<std::string>;
using OptStrings = std::optional<std::vector<std::string>>;

// Declares, without defining, the static accessor that each record's Request base calls; the body
// is a function-local static RequestModel defined out of line, and the macro is undefined at the
// end of this header so it does not reach includers.
#define QUARNO_REQUEST_BINDING(R) static const RequestModel<R>& binding()

// ---- context pack ----
struct BuildContextPackRequest : Request<BuildContextPackRequest> {
  std::string task;
  // Integer fields bind to std::int64_t, and bind() accepts this member only for a non-nullable
  // integer field; a member of a type with no MemberKind specialisation, such as int, does not
  // compile at all.
  std::int64_t token_budget{};
  // bind() compares nullability both ways, so this OptString accepts only a nullable string field,
  // and a nullable field on a plain std::string member throws std::logic_error just as this one
  // would with a non-nullable field.
  OptString component_filter;
  bool include_snippets{};
  // A JSON null leaves this optional empty; any other value is read into a fresh vector that is
  // then moved in.
  OptStrings prefer_kinds;
  QUARNO_REQUEST_BINDING(BuildContextPackRequest);
};

// ---- symbol lookup ----
struct SearchSymbolsRequest : Request<SearchSymbolsRequest> {
  std::string query;
  OptString kind;
  bool include_snippets{};
  // limit and offset hold 0 only until parse(), which value-initialises the record and then
  // assigns every bound member from the record build_request returns.
  std::int64_t limit{};
  std::int64_t offset{};
  QUARNO_REQUEST_BINDING(SearchSymbolsRequest);
};

struct GetSymbolRequest : Request<GetSymbolRequest> {
  std::string fqn;
  QUARNO_REQUEST_BINDING(GetSymbolRequest);
};

struct GetReferencesRequest : Request<GetReferencesRequest> {
  std::string fqn;
  std::int64_t limit{};
  std::int64_t offset{};
  QUARNO_REQUEST_BINDING(GetReferencesRequest);
};

// ---- components, API endpoints, dependencies ----
struct GetApiEndpointsRequest : Request<GetApiEndpointsRequest> {
  OptString kind;
  std::int64_t limit{};
  QUARNO_REQUEST_BINDING(GetApiEndpointsRequest);
};

struct GetDependenciesRequest : Request<GetDependenciesRequest> {
  OptString component;
  QUARNO_REQUEST_BINDING(GetDependenciesRequest);
};

// ---- reindex and dead code ----
struct ForceReindexRequest : Request<ForceReindexRequest> {
  // An empty optional (from null) and an optional holding an empty list stay distinct in this
  // record, since read_into resets the optional only on null.
  OptStrings paths;
  bool clear_existing{};
  QUARNO_REQUEST_BINDING(ForceReindexRequest);
};

struct GetDeadCodeRequest : Request<GetDeadCodeRequest> {
  OptString component;
  std::int64_t limit{};
  std::int64_t offset{};
  QUARNO_REQUEST_BINDING(GetDeadCodeRequest);
};

// ---- cycles and impact ----
struct FindCircularDependenciesRequest : Request<FindCircularDependenciesRequest> {
  std::string level;  // "component" or "file"
  QUARNO_REQUEST_BINDING(FindCircularDependenciesRequest);
};

struct AnalyzeImpactRequest : Request<AnalyzeImpactRequest> {
  std::string fqn;
  std::int64_t depth{};
  bool include_tests{};
  QUARNO_REQUEST_BINDING(AnalyzeImpactRequest);
};

// ---- duplicates ----
struct GetDuplicateCodeRequest : Request<GetDuplicateCodeRequest> {
  // MemberKind maps double to FieldType::Number, so this threshold must be declared with
  // number_field for bind() to accept it.
  double similarity_threshold{};
  std::int64_t min_lines{};
  OptStrings kinds;
  OptString component;
  bool source_only{};
  std::int64_t limit{};
  std::int64_t offset{};
  QUARNO_REQUEST_BINDING(GetDuplicateCodeRequest);
};

// ---- test mapping ----
struct GetTestsForRequest : Request<GetTestsForRequest> {
  std::string path;
  bool include_indirect{};
  QUARNO_REQUEST_BINDING(GetTestsForRequest);
};

struct GetCodeForTestRequest : Request<GetCodeForTestRequest> {
  std::string path;
  QUARNO_REQUEST_BINDING(GetCodeForTestRequest);
};

// ---- navigation and search ----
struct GetFileSymbolsRequest : Request<GetFileSymbolsRequest> {
  std::string path;
  bool include_private{};
  OptStrings kinds;
  QUARNO_REQUEST_BINDING(GetFileSymbolsRequest);
};

struct GetDefinitionRequest : Request<GetDefinitionRequest> {
  std::string name;
  OptString context_file;
  QUARNO_REQUEST_BINDING(GetDefinitionRequest);
};

struct GetCallersRequest : Request<GetCallersRequest> {
  std::string fqn;
  std::int64_t depth{};
  std::int64_t limit{};
  std::int64_t offset{};
  QUARNO_REQUEST_BINDING(GetCallersRequest);
};

struct ListFilesRequest : Request<ListFilesRequest> {
  OptString path;
  OptString pattern;
  OptString component;
  bool include_stats{};
  std::int64_t limit{};
  std::int64_t offset{};
  QUARNO_REQUEST_BINDING(ListFilesRequest);
};

struct GetFileImportsRequest : Request<GetFileImportsRequest> {
  std::string path;
  bool resolve_internal{};
  QUARNO_REQUEST_BINDING(GetFileImportsRequest);
};

struct SearchCodeRequest : Request<SearchCodeRequest> {
  std::string query;
  bool is_regex{};
  OptString file_pattern;
  OptString component;
  bool case_sensitive{};
  std::int64_t context_lines{};
  std::int64_t limit{};
  std::int64_t offset{};
  bool source_only{};
  QUARNO_REQUEST_BINDING(SearchCodeRequest);
};

// ---- git history and structure ----
struct GetRecentChangesRequest : Request<GetRecentChangesRequest> {
  std::string since;
  OptString branch;
  bool include_symbols{};
  std::int64_t limit{};
  std::int64_t offset{};
  QUARNO_REQUEST_BINDING(GetRecentChangesRequest);
};

struct GetHotspotsRequest : Request<GetHotspotsRequest> {
  std::string since;
  OptString branch;
  std::string group_by;  // "file" or "component"
  std::int64_t limit{};
  std::int64_t offset{};
  QUARNO_REQUEST_BINDING(GetHotspotsRequest);
};

struct GetBranchDiffRequest : Request<GetBranchDiffRequest> {
  OptString base_branch;
  OptString head_branch;
  bool include_symbols{};
  std::int64_t limit{};
  std::int64_t offset{};
  QUARNO_REQUEST_BINDING(GetBranchDiffRequest);
};

struct GetTypeHierarchyRequest : Request<GetTypeHierarchyRequest> {
  std::string fqn;
  std::string direction;  // "ancestors", "descendants" or "both"
  std::int64_t depth{};
  std::int64_t limit{};
  std::int64_t offset{};
  QUARNO_REQUEST_BINDING(GetTypeHierarchyRequest);
};

struct GetRelatedFilesRequest : Request<GetRelatedFilesRequest> {
  std::string path;
  OptStrings relationship_types;
  QUARNO_REQUEST_BINDING(GetRelatedFilesRequest);
};

struct FindSimilarRequest : Request<FindSimilarRequest> {
  std::string fqn;
  double similarity_threshold{};
  std::int64_t limit{};
  QUARNO_REQUEST_BINDING(FindSimilarRequest);
};

// ---- cached understanding and composite tools ----
struct StoreUnderstandingRequest : Request<StoreUnderstandingRequest> {
  std::string scope;  // "file", "class", "module" or "project"
  std::string target;
  std::string purpose;
  std::string importance;  // "critical", "high", "medium" or "low"
  // Five optional string lists and two optional strings follow; each needs a nullable declaration
  // in the table to pass bind().
  OptStrings key_points;
  OptStrings dependencies;
  OptStrings patterns;
  OptStrings gotchas;
  OptStrings related_to;
  OptString confidence_notes;
  OptString analysis;
  QUARNO_REQUEST_BINDING(StoreUnderstandingRequest);
};

struct RecallUnderstandingRequest : Request<RecallUnderstandingRequest> {
  std::string target;
  bool include_related{};
  QUARNO_REQUEST_BINDING(RecallUnderstandingRequest);
};

// The statistics tool reads its arguments itself (null also takes a default),
// so its model only publishes them.
struct GetUnderstandingStatsRequest {
  // Having no Request base, this struct has no from_arguments and no binding(), so its model()
  // builds a plain Model rather than a RequestModel and no typed record is ever filled.
  static const Model& model();
};

struct InvalidateUnderstandingRequest : Request<InvalidateUnderstandingRequest> {
  std::string target;
  OptString scope;  // "file", "class", "module", "all", or null
  QUARNO_REQUEST_BINDING(InvalidateUnderstandingRequest);
};

struct BuildDeltaContextPackRequest : Request<BuildDeltaContextPackRequest> {
  OptString base_branch;
  OptString target_branch;
  std::int64_t token_budget{};
  bool include_call_graph{};
  bool include_snippets{};
  QUARNO_REQUEST_BINDING(BuildDeltaContextPackRequest);
};

struct MapTraceToSymbolsRequest : Request<MapTraceToSymbolsRequest> {
  std::string trace;
  bool include_callers{};
  std::int64_t token_budget{};
  QUARNO_REQUEST_BINDING(MapTraceToSymbolsRequest);
};

struct GetRecommendedTestsRequest : Request<GetRecommendedTestsRequest> {
  OptStrings changed_files;
  OptString base_branch;
  bool include_transitive{};
  std::int64_t limit{};
  QUARNO_REQUEST_BINDING(GetRecommendedTestsRequest);
};

struct BuildDocPackRequest : Request<BuildDocPackRequest> {
  OptStrings include;
  std::int64_t token_budget{};
  QUARNO_REQUEST_BINDING(BuildDocPackRequest);
};

#undef QUARNO_REQUEST_BINDING

}  // namespace quarno::server::schemas
