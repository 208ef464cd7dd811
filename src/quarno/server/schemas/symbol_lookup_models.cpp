// Models of "search_symbols", "get_symbol" and "get_references".

#include "quarno/server/schemas/requests.h"
#include "quarno/server/schemas/responses.h"

namespace quarno::server::schemas {

// The order of these five bind() calls is the order model() publishes, because the constructor
// copies each binding's field into the Model in sequence; reordering them changes the schema but
// not the struct.
const RequestModel<SearchSymbolsRequest>& SearchSymbolsRequest::binding() {
  using R = SearchSymbolsRequest;
  // Of the five fields only query has no default; the table records null, false, 20 and 0 for the
  // rest, with limit bounded by 1 and 100 and offset given only a lower bound of 0.
  static const RequestModel<R> m{
      "SearchSymbolsRequest",
      "Request model for search_symbols tool.\n"
      "\n"
      "Pre-indexed symbol search - faster than grep and uses fewer tokens than file reading.\n"
      "Supports fuzzy matching: 'Auth' finds 'AuthService', 'authenticate', 'AuthController'.\n"
      "\n"
      "PREFER OVER grep when:\n"
      "    - Looking for functions, classes, methods by name\n"
      "    - Need structured metadata (file, line, signature) not raw text\n"
      "    - Want to avoid scanning all files",
      {
          bind(&R::query, string_field("query").desc(
                              "Symbol name or pattern. Partial names work: 'User' matches "
                              "'UserService', 'createUser', 'UserController'. Case-insensitive.")),
          bind(&R::kind, string_field("kind").or_null().def(nullptr).desc(
                             "Filter by symbol kind: 'class', 'function', 'method', 'variable', "
                             "'interface', 'type'. Omit to search all kinds.")),
          bind(&R::include_snippets,
               boolean_field("include_snippets")
                   .def(false)
                   .desc("Include code snippets for matched symbols. Useful when you need to see "
                         "implementation without a separate file read.")),
          bind(&R::limit, integer_field("limit").def(20).ge(1).le(100).desc(
                              "Maximum results. Start with 20, increase if needed.")),
          bind(&R::offset, integer_field("offset").def(0).ge(0).desc(
                               "Number of results to skip for pagination.")),
      }};
  return m;
}

// Only symbols lacks a default; the four pagination fields default to 0 or false, and offset here
// corresponds to the request's own offset field.
const Model& SearchSymbolsResponse::model() {
  static const Model m{"SearchSymbolsResponse",
                       "Response model for search_symbols tool.",
                       {
                           record_list_field("symbols", SymbolInfo::model()),
                           integer_field("total_count").def(0),
                           boolean_field("truncated").def(false),
                           boolean_field("has_more").def(false),
                           integer_field("offset").def(0),
                       }};
  return m;
}

// A single non-nullable string field, with no default, bound to the fqn member.
const RequestModel<GetSymbolRequest>& GetSymbolRequest::binding() {
  using R = GetSymbolRequest;
  static const RequestModel<R> m{
      "GetSymbolRequest",
      "Request model for get_symbol tool.\n"
      "\n"
      "Get complete details about a symbol when you have its FQN (fully qualified name).\n"
      "Returns exact location, signature, and export status without reading the file.\n"
      "\n"
      "Use AFTER search_symbols or get_references to get full details about a specific symbol.",
      {
          bind(&R::fqn,
               string_field("fqn").desc("Fully qualified name as returned by search_symbols or "
                                        "get_references. Example: "
                                        "'src/services/auth.py::AuthService::authenticate'")),
      }};
  return m;
}

// found is the only field without a default; every other field is nullable with a null default, so
// values that hold only found and message still fit this model.
const Model& GetSymbolResponse::model() {
  static const Model m{
      "GetSymbolResponse",
      "Response model for get_symbol tool.",
      {
          boolean_field("found").desc("Whether the symbol was found"),
          string_field("message").or_null().def(nullptr).desc("Error message if not found"),
          string_field("fqn").or_null().def(nullptr),
          string_field("name").or_null().def(nullptr),
          string_field("kind").or_null().def(nullptr),
          string_field("file").or_null().def(nullptr),
          integer_field("start_line").or_null().def(nullptr),
          integer_field("end_line").or_null().def(nullptr),
          string_field("signature").or_null().def(nullptr),
          boolean_field("is_export").or_null().def(nullptr),
          string_field("docstring")
              .or_null()
              .def(nullptr)
              .desc("Documentation string extracted from the symbol"),
          boolean_field("docstring_truncated")
              .or_null()
              .def(nullptr)
              .desc("True if the docstring was truncated (exceeds max length)"),
      }};
  return m;
}

// limit here defaults to 50 with bounds 1 and 200, against 20 and 100 for search_symbols; offset
// again has only a lower bound of 0.
const RequestModel<GetReferencesRequest>& GetReferencesRequest::binding() {
  using R = GetReferencesRequest;
  static const RequestModel<R> m{
      "GetReferencesRequest",
      "Request model for get_references tool.\n"
      "\n"
      "Find all places where a symbol is used across the codebase.\n"
      "Essential for understanding impact before refactoring or renaming.\n"
      "\n"
      "Returns semantic references (not just text matches):\n"
      "    - Function calls\n"
      "    - Import statements\n"
      "    - Type annotations\n"
      "    - Inheritance (extends/implements)\n"
      "\n"
      "PREFER OVER grep when:\n"
      "    - Need to find all usages of a function/class\n"
      "    - Planning to rename or modify a symbol\n"
      "    - Understanding code dependencies",
      {
          bind(&R::fqn, string_field("fqn").desc(
                            "Fully qualified name of the symbol to find references for. Get this "
                            "from search_symbols or get_definition.")),
          bind(&R::limit, integer_field("limit").def(50).ge(1).le(200).desc(
                              "Maximum number of references to return.")),
          bind(&R::offset, integer_field("offset").def(0).ge(0).desc(
                               "Number of references to skip for pagination.")),
      }};
  return m;
}

// name, kind and fqn are plain strings, none with a default.
const Model& CallerSymbolInfo::model() {
  static const Model m{"CallerSymbolInfo",
                       "Caller symbol information.",
                       {
                           string_field("name"),
                           string_field("kind"),
                           string_field("fqn"),
                       }};
  return m;
}

// caller_symbol nests CallerSymbolInfo's model as a nullable record defaulting to null, so
// building this static first builds CallerSymbolInfo's; file and line are the only fields without
// defaults.
const Model& ReferenceInfo::model() {
  static const Model m{
      "ReferenceInfo",
      "Reference information with enhanced caller details.",
      {
          string_field("file"),
          integer_field("line"),
          string_field("context").or_null().def(nullptr),
          record_field("caller_symbol", CallerSymbolInfo::model()).or_null().def(nullptr),
          string_field("usage_type").or_null().def(nullptr),
      }};
  return m;
}

// Lists ReferenceInfo records under references; no count or pagination fields are declared, unlike
// SearchSymbolsResponse.
const Model& GetReferencesResponse::model() {
  static const Model m{"GetReferencesResponse",
                       "Response model for get_references tool.",
                       {
                           record_list_field("references", ReferenceInfo::model()),
                       }};
  return m;
}

}  // namespace quarno::server::schemas
