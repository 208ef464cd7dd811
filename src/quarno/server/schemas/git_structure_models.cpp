// Request models of the git history and structure tools.

#include "quarno/server/schemas/requests.h"

namespace quarno::server::schemas {

namespace {
// Shared description for the offset fields of GetHotspotsRequest and GetTypeHierarchyRequest;
// GetRecentChangesRequest and GetBranchDiffRequest word their own.
constexpr const char* kSkipResults = "Skip first N results for pagination";
// Shared by the branch fields of GetRecentChangesRequest and GetHotspotsRequest. Both constants
// have internal linkage through the unnamed namespace.
constexpr const char* kBranchFilter = "Optional branch filter";
}  // namespace

// Builds the request model once in a function-local static. since is a plain string with default
// "7d", not or_null, while branch is or_null with def nullptr.
const RequestModel<GetRecentChangesRequest>& GetRecentChangesRequest::binding() {
  using R = GetRecentChangesRequest;
  // limit defaults to 50 within ge 1 and le 200, and offset defaults to 0 with no upper bound.
  static const RequestModel<R> m{
      "GetRecentChangesRequest",
      "Request model for get_recent_changes tool.\n"
      "\n"
      "Get files changed in a time period.",
      {
          bind(&R::since,
               string_field("since").def("7d").desc("Time spec like '7d', '24h', or ISO date")),
          bind(&R::branch, string_field("branch").or_null().def(nullptr).desc(kBranchFilter)),
          bind(
              &R::include_symbols,
              boolean_field("include_symbols").def(false).desc("Include changed symbols per file")),
          bind(&R::limit, integer_field("limit").def(50).ge(1).le(200).desc(
                              "Maximum number of changed files to return")),
          bind(&R::offset,
               integer_field("offset").def(0).ge(0).desc("Skip first N files for pagination")),
      }};
  return m;
}

// Same shape as GetRecentChangesRequest, but since defaults to "30d", group_by is added and limit
// has a lower cap.
const RequestModel<GetHotspotsRequest>& GetHotspotsRequest::binding() {
  using R = GetHotspotsRequest;
  // group_by has the one_of values "file" and "component" and defaults to "file". limit defaults
  // to 20 within 1 to 100.
  static const RequestModel<R> m{
      "GetHotspotsRequest",
      "Request model for get_hotspots tool.\n"
      "\n"
      "Get files with most changes (churn hotspots).",
      {
          bind(&R::since,
               string_field("since").def("30d").desc("Time spec for how far back to look")),
          bind(&R::branch, string_field("branch").or_null().def(nullptr).desc(kBranchFilter)),
          bind(&R::group_by, string_field("group_by")
                                 .one_of({"file", "component"})
                                 .def("file")
                                 .desc("Group by file or component")),
          bind(&R::limit,
               integer_field("limit").def(20).ge(1).le(100).desc("Maximum number of hotspots")),
          bind(&R::offset, integer_field("offset").def(0).ge(0).desc(kSkipResults)),
      }};
  return m;
}

// Both branch names are or_null with def nullptr, and include_symbols defaults to false.
const RequestModel<GetBranchDiffRequest>& GetBranchDiffRequest::binding() {
  using R = GetBranchDiffRequest;
  // limit defaults to 50 within 1 to 200, the same as in GetRecentChangesRequest.
  static const RequestModel<R> m{
      "GetBranchDiffRequest",
      "Request model for get_branch_diff tool.\n"
      "\n"
      "Get diff between two branches.",
      {
          bind(&R::base_branch,
               string_field("base_branch")
                   .or_null()
                   .def(nullptr)
                   .desc("Base branch to compare against (the repository's default branch if not "
                         "specified: main, master or the remote's HEAD)")),
          bind(&R::head_branch, string_field("head_branch")
                                    .or_null()
                                    .def(nullptr)
                                    .desc("Head branch (current if not specified)")),
          bind(&R::include_symbols, boolean_field("include_symbols")
                                        .def(false)
                                        .desc("Include affected symbols per file")),
          bind(&R::limit, integer_field("limit").def(50).ge(1).le(200).desc(
                              "Maximum number of files to return")),
          bind(&R::offset,
               integer_field("offset").def(0).ge(0).desc("Number of files to skip for pagination")),
      }};
  return m;
}

// Only fqn has no def. direction has the one_of values "ancestors", "descendants" and "both", with
// "both" as its default.
const RequestModel<GetTypeHierarchyRequest>& GetTypeHierarchyRequest::binding() {
  using R = GetTypeHierarchyRequest;
  // depth defaults to 3 within ge 1 and le 10, a wider range than AnalyzeImpactRequest's 1 to 5.
  // limit defaults to 50 within 1 to 200.
  static const RequestModel<R> m{
      "GetTypeHierarchyRequest",
      "Request model for get_type_hierarchy tool.\n"
      "\n"
      "Get inheritance hierarchy for a class or interface.",
      {
          bind(&R::fqn, string_field("fqn").desc("Fully qualified name of the type")),
          bind(&R::direction, string_field("direction")
                                  .one_of({"ancestors", "descendants", "both"})
                                  .def("both")
                                  .desc("Direction to traverse")),
          bind(&R::depth,
               integer_field("depth").def(3).ge(1).le(10).desc("Maximum depth to traverse")),
          bind(&R::limit, integer_field("limit").def(50).ge(1).le(200).desc(
                              "Maximum children per level for pagination")),
          bind(&R::offset, integer_field("offset").def(0).ge(0).desc(kSkipResults)),
      }};
  return m;
}

// Binds only path, which has no def, and relationship_types, an or_null string list with def
// nullptr.
const RequestModel<GetRelatedFilesRequest>& GetRelatedFilesRequest::binding() {
  using R = GetRelatedFilesRequest;
  static const RequestModel<R> m{
      "GetRelatedFilesRequest",
      "Request model for get_related_files tool.\n"
      "\n"
      "Find files related to a given file.",
      {
          bind(&R::path, string_field("path").desc("Path to the source file")),
          bind(&R::relationship_types,
               string_list_field("relationship_types")
                   .or_null()
                   .def(nullptr)
                   .desc("Filter by relationship types (test, config, imports)")),
      }};
  return m;
}

// fqn has no def. similarity_threshold defaults to 0.5 within 0.0 to 1.0, lower than
// GetDuplicateCodeRequest's 0.7.
const RequestModel<FindSimilarRequest>& FindSimilarRequest::binding() {
  using R = FindSimilarRequest;
  // limit defaults to 10 within ge 1 and le 50, and this model binds no offset field.
  static const RequestModel<R> m{
      "FindSimilarRequest",
      "Request model for find_similar tool.\n"
      "\n"
      "Find symbols structurally similar to the given symbol.",
      {
          bind(&R::fqn, string_field("fqn").desc("FQN of the symbol to find similar ones for")),
          bind(&R::similarity_threshold, number_field("similarity_threshold")
                                             .def(0.5)
                                             .ge(0.0)
                                             .le(1.0)
                                             .desc("Minimum similarity score")),
          bind(&R::limit,
               integer_field("limit").def(10).ge(1).le(50).desc("Maximum number of results")),
      }};
  // Returned by reference from the static, which stays valid until the program exits.
  return m;
}

}  // namespace quarno::server::schemas
