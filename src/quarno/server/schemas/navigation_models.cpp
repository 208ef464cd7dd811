// Request models of the navigation and discovery tools.

#include "quarno/server/schemas/requests.h"

namespace quarno::server::schemas {

namespace {
// Shared by the offset fields of three models below, so their descriptions read alike.
constexpr const char* kSkipResults = "Skip first N results for pagination";
constexpr const char* kComponentFilter = "Filter by component name";
}  // namespace

// Only path is required. Leaving out kinds yields null in the record; since kinds is a nullable
// list, its schema says "array" at the top level and announces no default.
const RequestModel<GetFileSymbolsRequest>& GetFileSymbolsRequest::binding() {
  using R = GetFileSymbolsRequest;
  // Built once, on first call, and kept for the rest of the program, so the returned reference
  // never dangles.
  static const RequestModel<R> m{
      "GetFileSymbolsRequest",
      "Request model for get_file_symbols tool.\n"
      "\n"
      "Get all symbols in a file without reading entire content.\n"
      "Uses ~10x fewer tokens than reading the full file.",
      {
          bind(&R::path, string_field("path").desc("File path to get symbols for")),
          bind(&R::include_private,
               boolean_field("include_private").def(true).desc("Include private/internal symbols")),
          bind(&R::kinds, string_list_field("kinds").or_null().def(nullptr).desc(
                              "Filter by symbol kinds (class, function, method, etc.)")),
      }};
  return m;
}

// name is required and context_file may be omitted or null, e.g. {"name": "foo"} gives
// context_file null.
const RequestModel<GetDefinitionRequest>& GetDefinitionRequest::binding() {
  using R = GetDefinitionRequest;
  static const RequestModel<R> m{
      "GetDefinitionRequest",
      "Request model for get_definition tool.\n"
      "\n"
      "Find where a symbol is defined (go-to-definition).",
      {
          bind(&R::name, string_field("name").desc("Symbol name to find definition for")),
          bind(&R::context_file, string_field("context_file")
                                     .or_null()
                                     .def(nullptr)
                                     .desc("File path for context-based disambiguation")),
      }};
  return m;
}

const RequestModel<GetCallersRequest>& GetCallersRequest::binding() {
  using R = GetCallersRequest;
  // A depth of 2.5 is refused as having a fractional part rather than rounded.
  static const RequestModel<R> m{
      "GetCallersRequest",
      "Request model for get_callers tool.\n"
      "\n"
      "Find all functions that call a given symbol.",
      {
          bind(&R::fqn, string_field("fqn").desc("Fully qualified name of the target symbol")),
          bind(&R::depth, integer_field("depth").def(1).ge(1).le(5).desc(
                              "How deep to traverse call hierarchy")),
          bind(&R::limit, integer_field("limit").def(50).ge(1).le(200).desc(
                              "Maximum number of callers to return")),
          bind(&R::offset, integer_field("offset").def(0).ge(0).desc(kSkipResults)),
      }};
  // Returns the one shared instance; each call hands back the same object.
  return m;
}

// Every field is optional, so an empty object is valid and the schema's required list is empty; a
// missing limit becomes 100.
const RequestModel<ListFilesRequest>& ListFilesRequest::binding() {
  using R = ListFilesRequest;
  // A limit of 600 is refused with "Input should be less than or equal to 500 (input: 600)".
  static const RequestModel<R> m{
      "ListFilesRequest",
      "Request model for list_files tool.\n"
      "\n"
      "List indexed files with filtering.",
      {
          bind(&R::path, string_field("path").or_null().def(nullptr).desc(
                             "Filter by path prefix (directory)")),
          bind(&R::pattern, string_field("pattern").or_null().def(nullptr).desc(
                                "Glob pattern to match (e.g., **/*.py)")),
          bind(&R::component,
               string_field("component").or_null().def(nullptr).desc(kComponentFilter)),
          bind(&R::include_stats,
               boolean_field("include_stats").def(false).desc("Include symbol count per file")),
          bind(&R::limit, integer_field("limit").def(100).ge(1).le(500).desc(
                              "Maximum number of files to return")),
          bind(&R::offset, integer_field("offset").def(0).ge(0).desc(kSkipResults)),
      }};
  return m;
}

// A JSON string such as "true" for resolve_internal is refused, since booleans are judged by JSON
// type alone.
const RequestModel<GetFileImportsRequest>& GetFileImportsRequest::binding() {
  using R = GetFileImportsRequest;
  static const RequestModel<R> m{
      "GetFileImportsRequest",
      "Request model for get_file_imports tool.\n"
      "\n"
      "Get all imports for a file, separating internal and external dependencies.",
      {
          bind(&R::path, string_field("path").desc("File path to get imports for")),
          bind(&R::resolve_internal, boolean_field("resolve_internal")
                                         .def(true)
                                         .desc("Resolve internal imports to file paths")),
      }};
  return m;
}

// query is the only required field of nine. context_lines accepts 0 to 10, so unlike limit it may
// be 0.
const RequestModel<SearchCodeRequest>& SearchCodeRequest::binding() {
  using R = SearchCodeRequest;
  // file_pattern and component are nullable strings defaulting to null, so sending null and
  // leaving them out give the same record value.
  static const RequestModel<R> m{
      "SearchCodeRequest",
      "Request model for search_code tool.\n"
      "\n"
      "Full-text search across indexed files.",
      {
          bind(&R::query, string_field("query").desc("Search query (text or regex pattern)")),
          bind(&R::is_regex,
               boolean_field("is_regex").def(false).desc("Treat query as regex pattern")),
          bind(&R::file_pattern, string_field("file_pattern")
                                     .or_null()
                                     .def(nullptr)
                                     .desc("Glob pattern to filter files (e.g., **/*.py)")),
          bind(&R::component,
               string_field("component").or_null().def(nullptr).desc(kComponentFilter)),
          bind(&R::case_sensitive,
               boolean_field("case_sensitive").def(true).desc("Case-sensitive search")),
          bind(&R::context_lines, integer_field("context_lines")
                                      .def(2)
                                      .ge(0)
                                      .le(10)
                                      .desc("Context lines before/after match")),
          bind(&R::limit,
               integer_field("limit").def(50).ge(1).le(200).desc("Maximum number of matches")),
          bind(&R::offset, integer_field("offset").def(0).ge(0).desc(kSkipResults)),
          bind(&R::source_only, boolean_field("source_only")
                                    .def(false)
                                    .desc("Exclude documentation files (.md, .txt, .rst, .adoc)")),
      }};
  return m;
}

}  // namespace quarno::server::schemas
