// Request models of the cached-understanding and composite tools.

#include "quarno/models/understanding.h"
#include "quarno/server/schemas/requests.h"
#include "quarno/tools/understanding_handlers.h"

namespace quarno::server::schemas {

namespace {
// Shared description of the two token_budget fields below, in map_trace_to_symbols and
// build_doc_pack, which also share the default 2000 and the bounds 200 and 8000.
constexpr const char* kTokensForResponse = "Maximum tokens for response";
}  // namespace

// scope and importance are strings with no default, each restricted by one_of to four words; the
// remaining seven fields are nullable with null defaults and bind to the optional members, five
// string lists and two strings.
const RequestModel<StoreUnderstandingRequest>& StoreUnderstandingRequest::binding() {
  using R = StoreUnderstandingRequest;
  // If any of these eleven bind() calls met a member of the wrong kind, std::logic_error would
  // leave this static's initialisation unfinished, and the next call to binding() would build the
  // whole table again.
  static const RequestModel<R> m{
      "StoreUnderstandingRequest",
      "Request model for store_understanding tool.\n"
      "\n"
      "Store AI's analyzed understanding of code for future recall.\n"
      "Call this AFTER thoroughly analyzing a file to persist your understanding.",
      {
          bind(&R::scope, string_field("scope")
                              .one_of({"file", "class", "module", "project"})
                              .desc("Granularity: file, class, module, or project")),
          bind(&R::target, string_field("target").desc(
                               "Path identifier (e.g., 'src/auth/oauth.py', "
                               "'src/auth/oauth.py::OAuthClient', 'src/auth', 'project')")),
          bind(&R::purpose,
               string_field("purpose").desc("1-2 sentence summary of what this code does and why")),
          bind(&R::importance, string_field("importance")
                                   .one_of({"critical", "high", "medium", "low"})
                                   .desc("Importance for prioritization")),
          bind(&R::key_points, string_list_field("key_points")
                                   .or_null()
                                   .def(nullptr)
                                   .desc("Main functionality highlights (2-5 items)")),
          bind(&R::dependencies,
               string_list_field("dependencies")
                   .or_null()
                   .def(nullptr)
                   .desc("Key dependencies as JSON strings: '{\"name\": \"module\", \"why\": "
                         "\"reason\"}'")),
          bind(&R::patterns, string_list_field("patterns")
                                 .or_null()
                                 .def(nullptr)
                                 .desc("Design patterns used (only if verified)")),
          bind(&R::gotchas, string_list_field("gotchas").or_null().def(nullptr).desc(
                                "Non-obvious behaviors, edge cases, known issues")),
          bind(&R::related_to, string_list_field("related_to")
                                   .or_null()
                                   .def(nullptr)
                                   .desc("Paths to closely related files/modules")),
          bind(&R::confidence_notes, string_field("confidence_notes")
                                         .or_null()
                                         .def(nullptr)
                                         .desc("Caveats or uncertainty about this understanding")),
          bind(&R::analysis,
               string_field("analysis")
                   .or_null()
                   .def(nullptr)
                   .desc("Detailed free-form analysis for complex business logic, state "
                         "machines, workflows")),
      }};
  return m;
}

// Two fields: target with no default and include_related defaulting to false; both members are
// non-optional, matching fields declared without or_null().
const RequestModel<RecallUnderstandingRequest>& RecallUnderstandingRequest::binding() {
  using R = RecallUnderstandingRequest;
  static const RequestModel<R> m{
      "RecallUnderstandingRequest",
      "Request model for recall_understanding tool.\n"
      "\n"
      "Retrieve previously stored understanding of code.\n"
      "Call this FIRST before reading any file to check for cached analysis.",
      {
          bind(&R::target, string_field("target").desc(
                               "Target path to recall (e.g., 'src/auth/oauth.py', "
                               "'src/auth/oauth.py::OAuthClient', 'src/auth', 'project')")),
          bind(&R::include_related, boolean_field("include_related")
                                        .def(false)
                                        .desc("Also return understanding of related targets")),
      }};
  return m;
}

// Returns a plain Model because no typed record is bound; both statics are built once on the first
// call, the scope list before the Model that uses it.
const Model& GetUnderstandingStatsRequest::model() {
  // Allowed scope words are a copy of models::VALID_SCOPES with "all" appended; for example, a
  // VALID_SCOPES of three words yields four, the last being "all".
  static const std::vector<std::string> scopes = [] {
    std::vector<std::string> words(models::VALID_SCOPES().begin(), models::VALID_SCOPES().end());
    words.emplace_back("all");
    return words;
  }();
  // Unlike the other limit fields this one has a lower bound of 0 and an upper bound of
  // tools::MAX_STATS_LIMIT; scope defaults to "all", the word appended above, and sort_by takes
  // its allowed words from tools::stats_sort_orders() with importance as its default.
  static const Model m{
      "GetUnderstandingStatsRequest",
      "Request model for get_understanding_stats tool.\n"
      "\n"
      "Summarise the cached understandings by scope, one page of entries per scope.",
      {
          integer_field("limit").def(50).ge(0).le(tools::MAX_STATS_LIMIT).desc(
              "Maximum number of entries listed"),
          integer_field("offset").def(0).ge(0).desc("Number of entries to skip for pagination"),
          string_field("filter").or_null().def(nullptr).desc(
              "Only targets that contain this text, or match it as a glob pattern when it holds "
              "*, ? or ["),
          string_field("scope")
              .one_of(scopes)
              .def("all")
              .desc("Only entries of this scope"),
          string_field("sort_by")
              .one_of(tools::stats_sort_orders())
              .def("importance")
              .desc("Order of the listed entries"),
          boolean_field("include_fresh")
              .def(true)
              .desc("List entries that are still fresh (false: only stale ones)"),
          boolean_field("case_insensitive")
              .def(true)
              .desc("Match filter without regard to case"),
      }};
  return m;
}

// scope is restricted by one_of to file, class, module or all and is also nullable with a null
// default, which lets it bind to the OptString member; target has no default.
const RequestModel<InvalidateUnderstandingRequest>& InvalidateUnderstandingRequest::binding() {
  using R = InvalidateUnderstandingRequest;
  static const RequestModel<R> m{
      "InvalidateUnderstandingRequest",
      "Request model for invalidate_understanding tool.\n"
      "\n"
      "Manually invalidate cached understanding entries.\n"
      "Use when cached analysis is known to be incorrect.",
      {
          bind(&R::target,
               string_field("target").desc("Target path to invalidate (e.g., 'src/auth/oauth.py', "
                                           "'src/auth')")),
          bind(&R::scope,
               string_field("scope")
                   .one_of({"file", "class", "module", "all"})
                   .or_null()
                   .def(nullptr)
                   .desc("Scope to invalidate: 'file', 'class', 'module', or 'all' (default)")),
      }};
  return m;
}

// Both branch fields are nullable with null defaults; token_budget defaults to 4000 within bounds
// 500 and 16000, include_call_graph defaults to true and include_snippets to false.
const RequestModel<BuildDeltaContextPackRequest>& BuildDeltaContextPackRequest::binding() {
  using R = BuildDeltaContextPackRequest;
  static const RequestModel<R> m{
      "BuildDeltaContextPackRequest",
      "Request model for build_delta_context_pack tool.\n"
      "\n"
      "Build token-budgeted context focused on changes between branches.\n"
      "Useful for PR review and incremental change analysis.",
      {
          bind(&R::base_branch,
               string_field("base_branch")
                   .or_null()
                   .def(nullptr)
                   .desc("Base branch to compare against (auto-detects if not specified)")),
          bind(&R::target_branch, string_field("target_branch")
                                      .or_null()
                                      .def(nullptr)
                                      .desc("Target branch (current branch if not specified)")),
          bind(&R::token_budget, integer_field("token_budget")
                                     .def(4000)
                                     .ge(500)
                                     .le(16000)
                                     .desc("Maximum tokens for context (default: 4000)")),
          bind(&R::include_call_graph, boolean_field("include_call_graph")
                                           .def(true)
                                           .desc("Include callers of changed symbols")),
          bind(&R::include_snippets, boolean_field("include_snippets")
                                         .def(false)
                                         .desc("Include code snippets from changed files")),
      }};
  return m;
}

// trace is the only field without a default; token_budget reuses kTokensForResponse along with
// build_doc_pack's default of 2000 and bounds of 200 and 8000.
const RequestModel<MapTraceToSymbolsRequest>& MapTraceToSymbolsRequest::binding() {
  using R = MapTraceToSymbolsRequest;
  static const RequestModel<R> m{
      "MapTraceToSymbolsRequest",
      "Request model for map_trace_to_symbols tool.\n"
      "\n"
      "Parse stack traces or log excerpts and map them to indexed symbols.\n"
      "Supports Python, JavaScript, Java, Go, C#, and Rust trace formats.",
      {
          bind(&R::trace, string_field("trace").desc("Raw stack trace or log excerpt to parse")),
          bind(&R::include_callers, boolean_field("include_callers")
                                        .def(false)
                                        .desc("Include callers of matched symbols")),
          bind(&R::token_budget,
               integer_field("token_budget").def(2000).ge(200).le(8000).desc(kTokensForResponse)),
      }};
  return m;
}

// changed_files is a nullable string list bound to an OptStrings member, so null and an empty list
// stay distinct in the record.
const RequestModel<GetRecommendedTestsRequest>& GetRecommendedTestsRequest::binding() {
  using R = GetRecommendedTestsRequest;
  // limit defaults to 50 within bounds 1 and 200, the same as in get_references and
  // get_api_endpoints.
  static const RequestModel<R> m{
      "GetRecommendedTestsRequest",
      "Request model for get_recommended_tests tool.\n"
      "\n"
      "Get recommended tests for a change set based on code coverage analysis.\n"
      "Helps identify which tests to run after making changes.",
      {
          bind(&R::changed_files,
               string_list_field("changed_files")
                   .or_null()
                   .def(nullptr)
                   .desc("List of changed files (if not provided, uses uncommitted changes)")),
          bind(&R::base_branch,
               string_field("base_branch")
                   .or_null()
                   .def(nullptr)
                   .desc("Base branch for diff (used if changed_files not provided)")),
          bind(&R::include_transitive, boolean_field("include_transitive")
                                           .def(true)
                                           .desc("Include tests for transitive dependencies")),
          bind(&R::limit,
               integer_field("limit").def(50).ge(1).le(200).desc("Maximum tests to return")),
      }};
  return m;
}

// include is nullable and defaults to null; token_budget matches map_trace_to_symbols' field in
// default, bounds and description.
const RequestModel<BuildDocPackRequest>& BuildDocPackRequest::binding() {
  using R = BuildDocPackRequest;
  static const RequestModel<R> m{
      "BuildDocPackRequest",
      "Request model for build_doc_pack tool.\n"
      "\n"
      "Build compact summary of key documentation and configuration files.\n"
      "Useful for AI agent onboarding to a codebase.",
      {
          bind(&R::include, string_list_field("include").or_null().def(nullptr).desc(
                                "Types to include: readme, config, architecture, contributing, "
                                "changelog, api")),
          bind(&R::token_budget,
               integer_field("token_budget").def(2000).ge(200).le(8000).desc(kTokensForResponse)),
      }};
  return m;
}

}  // namespace quarno::server::schemas
