// Models of "get_tests_for", "get_code_for_test" and "get_tool_performance_stats".

#include "quarno/server/schemas/requests.h"
#include "quarno/server/schemas/responses.h"

namespace quarno::server::schemas {

// path has no default while include_indirect defaults to false; the std::string and bool members
// match these non-nullable string and boolean fields, as bind() requires.
const RequestModel<GetTestsForRequest>& GetTestsForRequest::binding() {
  using R = GetTestsForRequest;
  static const RequestModel<R> m{
      "GetTestsForRequest",
      "Request model for get_tests_for tool.\n"
      "\n"
      "Find test files that cover a source file by analyzing import relationships.\n"
      "Helps identify which tests to run after modifying code.\n"
      "\n"
      "Use this to:\n"
      "    - Find tests to run after modifying a source file\n"
      "    - Understand test coverage for a module\n"
      "    - Identify which tests to update when changing an API",
      {
          bind(&R::path, string_field("path").desc("Source file path to find tests for.")),
          bind(&R::include_indirect,
               boolean_field("include_indirect")
                   .def(false)
                   .desc("Include tests for files that import this file (transitive coverage). "
                         "When True, finds tests for the whole dependency tree.")),
      }};
  return m;
}

// Shared by TestFileInfo and SourceFileInfo, whose statics each call this on their first
// construction; all three fields lack defaults.
const Model& ImportedSymbolInfo::model() {
  static const Model m{"ImportedSymbolInfo",
                       "Information about an imported symbol.",
                       {
                           string_field("fqn"),
                           string_field("name"),
                           integer_field("import_line"),
                       }};
  return m;
}

const Model& TestFileInfo::model() {
  static const Model m{"TestFileInfo",
                       "Information about a test file that covers a source file.",
                       {
                           string_field("path"),
                           record_list_field("imported_symbols", ImportedSymbolInfo::model()),
                       }};
  return m;
}

// total_count is declared with no default here, unlike the total_count of SearchSymbolsResponse,
// which defaults to 0.
const Model& GetTestsForResponse::model() {
  static const Model m{"GetTestsForResponse",
                       "Response model for get_tests_for tool.",
                       {
                           record_list_field("tests", TestFileInfo::model()),
                           integer_field("total_count"),
                       }};
  return m;
}

// One non-nullable string field, path, naming the test file to map back to sources.
const RequestModel<GetCodeForTestRequest>& GetCodeForTestRequest::binding() {
  using R = GetCodeForTestRequest;
  static const RequestModel<R> m{
      "GetCodeForTestRequest",
      "Request model for get_code_for_test tool.\n"
      "\n"
      "Find source files covered by a test file (reverse mapping).\n"
      "Helps understand what a test file actually validates.\n"
      "\n"
      "Use this to:\n"
      "    - Review test coverage for a specific test file\n"
      "    - Identify source files when debugging a failing test\n"
      "    - Understand what code changes might affect a test",
      {
          bind(&R::path,
               string_field("path").desc("Test file path to find covered source files for.")),
      }};
  return m;
}

// Same shape as TestFileInfo, a path plus the ImportedSymbolInfo list, differing only in model
// name and docstring.
const Model& SourceFileInfo::model() {
  static const Model m{"SourceFileInfo",
                       "Information about a source file covered by a test.",
                       {
                           string_field("path"),
                           record_list_field("imported_symbols", ImportedSymbolInfo::model()),
                       }};
  return m;
}

// Adds a nullable error string defaulting to null beside the list and a total_count declared with
// no default.
const Model& GetCodeForTestResponse::model() {
  static const Model m{"GetCodeForTestResponse",
                       "Response model for get_code_for_test tool.",
                       {
                           record_list_field("source_files", SourceFileInfo::model()),
                           integer_field("total_count"),
                           string_field("error").or_null().def(nullptr),
                       }};
  return m;
}

// count and errors are integer fields, while the four timing fields are number fields; none of the
// seven has a default.
const Model& ToolPerformanceInfo::model() {
  static const Model m{"ToolPerformanceInfo",
                       "Performance information for a single tool.",
                       {
                           string_field("name"),
                           integer_field("count"),
                           number_field("avg_ms"),
                           number_field("p95_ms"),
                           number_field("min_ms"),
                           number_field("max_ms"),
                           integer_field("errors"),
                       }};
  return m;
}

// Lists one ToolPerformanceInfo record per entry under tools.
const Model& GetToolPerformanceStatsResponse::model() {
  static const Model m{"GetToolPerformanceStatsResponse",
                       "Response model for get_tool_performance_stats tool.",
                       {
                           record_list_field("tools", ToolPerformanceInfo::model()),
                       }};
  return m;
}

}  // namespace quarno::server::schemas
