// The composite tools, which gather several answers into one pack: a branch's
// changes, a stack trace's symbols, the tests to run and the documentation.

#include "quarno/server/schemas/requests.h"
#include "quarno/server/tool_rows.h"

namespace quarno::server {

// Returns the four composite rows; tool_registry appends them last, so they close the tool list.
std::vector<ToolRow> composite_tool_rows() {
  // Every row here is kReadsOnly and Reads::kIndex, like the analysis rows: such a call waits
  // while a first build fills the store and is answered off the loop, so a pack that came to read
  // only server state would need kServerState instead. find_tool matches the name exactly and
  // case-sensitively, so changing a name renames the tool clients call. Each request model is
  // non-null, so input_schema is built from it rather than from the empty object schema. summary
  // and details become one description joined by a blank line, which is why summary stays one
  // sentence. The handler pointer is checked at compile time through call.
  return {
    {.name = "build_delta_context_pack",
     .request = &schemas::BuildDeltaContextPackRequest::model(),
     .title = "Build delta context pack",
     .summary =
         "Gather context for the changes between two branches: changed symbols, affected files and "
         "their callers.",
     .details =
         "Use when reviewing or continuing work on a branch. Defaults compare the current branch "
         "with its base; fits the answer into token_budget.",
     .hints = kReadsOnly,
     .reads = Reads::kIndex,
     .handle = &call<&ToolServer::handle_build_delta_context_pack>},
    {.name = "map_trace_to_symbols",
     .request = &schemas::MapTraceToSymbolsRequest::model(),
     .title = "Map trace to symbols",
     .summary = "Map a stack trace or error output to the indexed symbols it passes through.",
     .details =
         "Paste the trace: returns the matching symbols with files and lines, optionally with "
         "their callers, within token_budget.",
     .hints = kReadsOnly,
     .reads = Reads::kIndex,
     .handle = &call<&ToolServer::handle_map_trace_to_symbols>},
    {.name = "get_recommended_tests",
     .request = &schemas::GetRecommendedTestsRequest::model(),
     .title = "Get recommended tests",
     .summary = "Recommend the tests to run for a set of changed files (or a branch's changes).",
     .details =
         "Give changed_files or base_branch. Tests come best first, each with a score and its "
         "reasons: changed tests, tests named for a changed file, tests by the changed symbols "
         "they use; a test named for what a changed code line names (test_retry for a line "
         "reading max_retries) ranks above tests tied as closely. include_transitive adds the "
         "tests reached through other files, nearest first.",
     .hints = kReadsOnly,
     .reads = Reads::kIndex,
     .handle = &call<&ToolServer::handle_get_recommended_tests>},
    {.name = "build_doc_pack",
     .request = &schemas::BuildDocPackRequest::model(),
     .title = "Build doc pack",
     .summary =
         "Gather the repository's documentation (readme, architecture, contributing, changelog, "
         "configuration, API docs) into a token budget.",
     .details = "Use when starting on an unfamiliar repository.",
     .hints = kReadsOnly,
     .reads = Reads::kIndex,
     .handle = &call<&ToolServer::handle_build_doc_pack>},
  };
}

}  // namespace quarno::server
