// Models of "force_reindex" and "get_dead_code".

#include "quarno/server/schemas/requests.h"
#include "quarno/server/schemas/responses.h"

namespace quarno::server::schemas {

// Both fields are optional. Omitting paths leaves it null in the record; the published schema
// types paths as "array" with no default, while null is still accepted.
const RequestModel<ForceReindexRequest>& ForceReindexRequest::binding() {
  using R = ForceReindexRequest;
  // Built once on first call and shared by every caller.
  static const RequestModel<R> m{
      "ForceReindexRequest",
      "Request model for force_reindex tool.\n"
      "\n"
      "Trigger manual reindexing when the index is stale or incomplete.\n"
      "Runs in the background - check index_status for progress.\n"
      "\n"
      "Use when:\n"
      "    - After git pull/checkout that changed many files\n"
      "    - When index_status shows errors\n"
      "    - When search results seem stale or incomplete",
      {
          bind(&R::paths, string_list_field("paths").or_null().def(nullptr).desc(
                              "Specific paths to reindex (files or directories). Omit to reindex "
                              "the entire repository.")),
          bind(&R::clear_existing,
               boolean_field("clear_existing")
                   .def(false)
                   .desc("Clear the index before reindexing. Use True for a fresh start if the "
                         "index is corrupted. Use False (default) for incremental updates.")),
      }};
  return m;
}

// A plain Model rather than a RequestModel: only status is required, and it must be one of three
// words, published as an "enum".
const Model& ForceReindexResponse::model() {
  // The name becomes the schema's "title" and the docstring its "description". A status of "done"
  // fails with "Input should be 'accepted', 'in_progress' or 'failed'".
  static const Model m{"ForceReindexResponse",
                       "Response model for force_reindex tool.",
                       {
                           string_field("status").one_of({"accepted", "in_progress", "failed"}),
                           string_field("message").or_null().def(nullptr),
                           boolean_field("clear_existing").or_null().def(nullptr),
                           string_field("error").or_null().def(nullptr),
                       }};
  return m;
}

// All optional; limit runs 1 to 500 with default 100, offset 0 upward with no upper bound.
const RequestModel<GetDeadCodeRequest>& GetDeadCodeRequest::binding() {
  using R = GetDeadCodeRequest;
  static const RequestModel<R> m{
      "GetDeadCodeRequest",
      "Request model for get_dead_code tool.\n"
      "\n"
      "Find unused symbols (dead code) in the codebase - symbols with zero\n"
      "incoming references that are not exported or entry points.\n"
      "\n"
      "Use this to:\n"
      "    - Identify candidates for removal during cleanup\n"
      "    - Find forgotten or deprecated code\n"
      "    - Reduce codebase size and complexity",
      {
          bind(&R::component,
               string_field("component")
                   .or_null()
                   .def(nullptr)
                   .desc("Filter to a specific component. Use get_components first to "
                         "see available component names.")),
          bind(&R::limit, integer_field("limit").def(100).ge(1).le(500).desc(
                              "Maximum number of dead symbols to return.")),
          bind(&R::offset,
               integer_field("offset").def(0).ge(0).desc("Skip first N results for pagination.")),
      }};
  return m;
}

// All five fields are required and non-nullable, so a symbol without a line fails with "Field
// required"; line has no bounds, and 12.0 is stored as 12.
const Model& DeadSymbolInfo::model() {
  static const Model m{"DeadSymbolInfo",
                       "Information about a dead (unused) symbol.",
                       {
                           string_field("fqn"),
                           string_field("name"),
                           string_field("kind"),
                           string_field("file"),
                           integer_field("line"),
                       }};
  return m;
}

// dead_symbols stores the address of DeadSymbolInfo's static model, which lives for the whole
// program. A failure inside an item is located like "dead_symbols.3.line", and the schema embeds
// the item model as "items".
const Model& GetDeadCodeResponse::model() {
  // A dictionary already holding exactly these three keys in this order is checked in place
  // instead of being rebuilt.
  static const Model m{"GetDeadCodeResponse",
                       "Response model for get_dead_code tool.",
                       {
                           record_list_field("dead_symbols", DeadSymbolInfo::model()),
                           integer_field("total_count"),
                           boolean_field("truncated"),
                       }};
  return m;
}

}  // namespace quarno::server::schemas
