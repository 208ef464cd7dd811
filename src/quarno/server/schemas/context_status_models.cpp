// Models of "build_context_pack" and "index_status".

#include "quarno/server/schemas/requests.h"
#include "quarno/server/schemas/responses.h"

namespace quarno::server::schemas {

// Builds the request model once in a function-local static and returns it. Each bind pairs a
// member of BuildContextPackRequest with a field named by a string, so the member and that name
// must be changed together.
const RequestModel<BuildContextPackRequest>& BuildContextPackRequest::binding() {
  using R = BuildContextPackRequest;
  // The first string is the model name and the second its description; the field list follows.
  // token_budget's default of 800 lies between its ge 100 and le 4000.
  static const RequestModel<R> m{
      "BuildContextPackRequest",
      "Request model for build_context_pack tool.\n"
      "\n"
      "Use this tool FIRST when starting a coding task to get relevant context.\n"
      "It automatically selects the most relevant symbols and files within your\n"
      "token budget, saving significant tokens compared to manual file reading.\n"
      "\n"
      "Example tasks:\n"
      "    - \"fix authentication bug in login flow\"\n"
      "    - \"add validation to user registration\"\n"
      "    - \"understand how the payment system works\"",
      {
          bind(&R::task, string_field("task").desc(
                             "Natural language description of what you want to accomplish. Be "
                             "specific about the feature, bug, or area you're working on.")),
          bind(&R::token_budget,
               integer_field("token_budget")
                   .def(800)
                   .ge(100)
                   .le(4000)
                   .desc("Maximum tokens to include. Use 400-800 for focused tasks, 1500-2000 for "
                         "broader exploration, 3000+ for comprehensive context.")),
          bind(&R::component_filter,
               string_field("component_filter")
                   .or_null()
                   .def(nullptr)
                   .desc("Limit results to a specific component (e.g., 'api', 'services'). Use "
                         "get_components first to see available component names.")),
          bind(&R::include_snippets,
               boolean_field("include_snippets")
                   .def(false)
                   .desc("Include actual code snippets. Increases token usage but provides "
                         "implementation details without separate file reads.")),
          bind(&R::prefer_kinds,
               string_list_field("prefer_kinds")
                   .or_null()
                   .def(nullptr)
                   .desc(
                       "Symbol kinds to prioritize in results (e.g., ['class', 'function']). Use "
                       "this to get high-level architecture context instead of variable details.")),
      }};
  // Returns the same object on every call; the references handed out stay valid until the program
  // exits.
  return m;
}

// A nested record: BuildContextPackResponse::model embeds it, so it is built first, on that
// function's first call if not earlier.
const Model& SymbolInfo::model() {
  // Only fqn, name, kind, file and line carry no def. The optional texts are or_null with def
  // nullptr, and docstring_truncated defaults to false.
  static const Model m{"SymbolInfo",
                       "Symbol information in context pack.",
                       {
                           string_field("fqn"),
                           string_field("name"),
                           string_field("kind"),
                           string_field("file"),
                           integer_field("line"),
                           string_field("signature").or_null().def(nullptr),
                           string_field("docstring")
                               .or_null()
                               .def(nullptr)
                               .desc("Documentation string extracted from the symbol"),
                           boolean_field("docstring_truncated")
                               .def(false)
                               .desc("True if the docstring was truncated (exceeds max length)"),
                           string_field("snippet").or_null().def(nullptr).desc(
                               "Code snippet around the symbol (when include_snippets=True)"),
                       }};
  return m;
}

// Calls SymbolInfo::model() inside its own static initialiser, so the nested model is complete
// before this one stores it.
const Model& BuildContextPackResponse::model() {
  // recommendations uses default_new_list while files has no default, and indexing_in_progress
  // defaults to false.
  static const Model m{"BuildContextPackResponse",
                       "Response model for build_context_pack tool.",
                       {
                           record_list_field("symbols", SymbolInfo::model()),
                           string_list_field("files"),
                           string_list_field("recommendations").default_new_list(),
                           integer_field("tokens_used"),
                           boolean_field("indexing_in_progress").def(false),
                       }};
  return m;
}

// Nested under IndexStatusResponse as the last_index record.
const Model& LastIndexInfo::model() {
  // type is given the one_of values "full" and "delta". files_per_second is an or_null number, and
  // errors defaults to 0.
  static const Model m{
      "LastIndexInfo",
      "Information about the last completed index operation.",
      {
          string_field("type").one_of({"full", "delta"}).desc("Type of index (full or delta)"),
          string_field("completed_at").desc("ISO timestamp of completion"),
          number_field("duration_seconds").desc("Total time taken in seconds"),
          integer_field("files_processed").desc("Number of files processed"),
          number_field("files_per_second")
              .or_null()
              .def(nullptr)
              .desc("Processing rate (None if too fast to measure)"),
          integer_field("errors").def(0).desc("Number of errors during indexing"),
      }};
  return m;
}

// Builds LastIndexInfo first through record_field, then holds it as an or_null field with def
// nullptr.
const Model& IndexStatusResponse::model() {
  // progress has ge 0 and le 100. branch is or_null but, unlike last_updated, has no def. health's
  // default "healthy" is one of its four one_of values.
  static const Model m{
      "IndexStatusResponse",
      "Response model for index_status tool.",
      {
          string_field("status")
              .one_of({"ready", "indexing", "error", "stopped", "not_initialized"})
              .desc("Service status"),
          // "unknown" is what a status without a health reading reports; the
          // status tool must never fail on its own answer.
          string_field("health")
              .one_of({"healthy", "degraded", "unhealthy", "unknown"})
              .def("healthy")
              .desc("Service health based on error rate"),
          string_field("branch").or_null().desc("Current git branch"),
          integer_field("progress").ge(0).le(100).desc("Indexing progress percentage"),
          integer_field("files_indexed").def(0),
          integer_field("symbols_indexed").def(0),
          string_field("last_updated").or_null().def(nullptr),
          integer_field("errors_count").def(0),
          record_field("last_index", LastIndexInfo::model())
              .or_null()
              .def(nullptr)
              .desc("Info about the last completed index operation"),
      }};
  return m;
}

}  // namespace quarno::server::schemas
