// The analysis tools: dead code, dependency cycles, the impact of a change
// and duplicated code.

#include "quarno/server/schemas/requests.h"
#include "quarno/server/tool_rows.h"

namespace quarno::server {

// Returns the four analysis rows; tool_registry appends them right after the core rows, so their
// order here is their order in the tool list.
std::vector<ToolRow> analysis_tool_rows() {
  // Designated initializers must follow the members' declared order, so a new row keeps name,
  // request, title, summary, details, hints, reads, handle in that sequence. All four are
  // kReadsOnly and Reads::kIndex: they wait while a first build fills the store and are answered
  // off the loop. Each request model is non-null, so input_schema builds from it. The summary and
  // details are joined with a blank line into the description. call<&ToolServer::handle_...> names
  // its handler at compile time, so a handler that does not exist stops the build, and call
  // forwards the arguments only when the handler accepts them.
  return {
    {.name = "get_dead_code",
     .request = &schemas::GetDeadCodeRequest::model(),
     .title = "Get dead code",
     .summary = "Find symbols that nothing in the index refers to.",
     .details =
         "Use for clean-up work. Candidates are the symbols of code files that are not exported, "
         "not in tests and not entry points, and that no indexed reference names; narrow them to "
         "one component. Check candidates with get_references before deleting: dynamic uses are "
         "not indexed.",
     .hints = kReadsOnly,
     .reads = Reads::kIndex,
     .handle = &call<&ToolServer::handle_get_dead_code>},
    {.name = "find_circular_dependencies",
     .request = &schemas::FindCircularDependenciesRequest::model(),
     .title = "Find circular dependencies",
     .summary = "Detect dependency cycles between components or, with level 'file', between files.",
     .details =
         "Use when untangling architecture or chasing import-order problems. Each cycle lists its "
         "nodes in order and its type.",
     .hints = kReadsOnly,
     .reads = Reads::kIndex,
     .handle = &call<&ToolServer::handle_find_circular_dependencies>},
    {.name = "analyze_impact",
     .request = &schemas::AnalyzeImpactRequest::model(),
     .title = "Analyze impact",
     .summary = "Estimate what a change to one symbol affects.",
     .details =
         "Use before refactoring: returns the direct and transitive callers, the affected files, "
         "components and tests of the symbol given by fqn, and an impact score.",
     .hints = kReadsOnly,
     .reads = Reads::kIndex,
     .handle = &call<&ToolServer::handle_analyze_impact>},
    {.name = "get_duplicate_code",
     .request = &schemas::GetDuplicateCodeRequest::model(),
     .title = "Get duplicate code",
     .summary = "Find groups of symbols whose bodies are the same or nearly the same.",
     .details =
         "Use to spot copy-pasted code worth merging. Each group lists its members (fqn, kind, "
         "file and length in lines) with their member count and average similarity.",
     .hints = kReadsOnly,
     .reads = Reads::kIndex,
     .handle = &call<&ToolServer::handle_get_duplicate_code>},
  };
}

}  // namespace quarno::server
