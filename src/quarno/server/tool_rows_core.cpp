// The core tools: the server's state, the context pack for a task, symbol
// lookup, the component map and re-indexing.

#include "quarno/server/schemas/requests.h"
#include "quarno/server/tool_rows.h"

namespace quarno::server {

// Builds the rows for the nine core tools. Each row pairs a tool name with its request schema, the
// text an agent reads, its hints, what it reads and the handler bound through call. The rows are
// aggregates filled by designated initializers, so the fields must keep ToolRow's declaration
// order or the file no longer compiles, and a field left out takes its default. Every handler here
// is handle_ followed by the tool name. Keep that pairing when adding a row. The details also name
// other tools (get_components, get_symbol, analyze_impact, index_status), so renaming a tool means
// editing those strings too.
std::vector<ToolRow> core_tool_rows() {
  // The reads field decides where a call is answered. index_status and force_reindex read
  // Reads::kServerState, so they run on the event loop, where the status and the indexing runs
  // live, and they are never held while no store is in place. The others go to the call workers
  // off the loop and wait while the store is unusable. A nullptr request marks a tool given no
  // request schema, as for index_status and get_components. The status words and the 100 percent
  // progress promised in index_status's details are the values ToolServer::set_status is given.
  return {
    {.name = "index_status",
     .request = nullptr,
     .title = "Index status",
     .summary = "Report the server's state and the size of the index.",
     .details =
         "Call this first in a session, and again while indexing runs. Returns status (\"ready\", "
         "\"indexing\" or \"error\"), health, branch, progress (percent of the running indexing "
         "run's files, 100 when none runs), files_indexed, symbols_indexed, last_updated (when the "
         "last completed indexing run finished, whichever process ran it; null before any), "
         "errors_count and last_index (type, completion time, duration and rate of the last "
         "completed re-index, or null). Answers from the other tools may be incomplete while "
         "status is \"indexing\".",
     .hints = kReadsOnly,
     .reads = Reads::kServerState,
     .handle = &call<&ToolServer::handle_index_status>},
    {.name = "build_context_pack",
     .request = &schemas::BuildContextPackRequest::model(),
     .title = "Build context pack",
     .summary = "Gather the symbols most relevant to a task, packed into a token budget.",
     .details =
         "Use at the start of a coding task instead of reading many files: describe the task in "
         "plain words and get the matching symbols (qualified name, kind, file, line, signature, "
         "doc comment, optionally a code snippet), the files they live in and recommendations for "
         "next steps. Narrow it with component_filter (see get_components) and prefer_kinds; raise "
         "token_budget for broader exploration.",
     .hints = kReadsOnly,
     .reads = Reads::kIndex,
     .handle = &call<&ToolServer::handle_build_context_pack>},
    {.name = "search_symbols",
     .request = &schemas::SearchSymbolsRequest::model(),
     .title = "Search symbols",
     .summary = "Find classes, functions, methods and other symbols by (partial) name.",
     .details =
         "Case-insensitive match on symbol names, optionally limited to one kind ('class', "
         "'function', 'method', 'variable', 'constant', 'interface', 'type', 'enum', 'module'). "
         "Exact names come first, then names that start with the query, names that contain it and "
         "symbols whose qualified name contains it; within each group code comes before "
         "documentation and configuration files and definitions before variables. Returns a page "
         "of hits with fqn, name, kind, file, line, signature and doc comment; include_snippets "
         "adds the source. Use the fqn of a hit with get_symbol, get_references, get_callers or "
         "analyze_impact. Paginate with limit and offset.",
     .hints = kReadsOnly,
     .reads = Reads::kIndex,
     .handle = &call<&ToolServer::handle_search_symbols>},
    {.name = "get_symbol",
     .request = &schemas::GetSymbolRequest::model(),
     .title = "Get symbol",
     .summary = "Get the full details of one symbol by its fully qualified name.",
     .details =
         "Returns found, the symbol's name, kind, file, start and end line, signature, export flag "
         "and doc comment. Take the fqn from search_symbols, get_file_symbols or get_definition.",
     .hints = kReadsOnly,
     .reads = Reads::kIndex,
     .handle = &call<&ToolServer::handle_get_symbol>},
    {.name = "get_references",
     .request = &schemas::GetReferencesRequest::model(),
     .title = "Get references",
     .summary = "List the places that refer to a symbol (calls, imports, type uses).",
     .details =
         "Use before changing or removing a symbol to see who depends on it. Each reference gives "
         "the file, the line where the reference is written, that line's text as context, the "
         "referring symbol and the kind of use (the first place when one symbol refers to it "
         "several times). Paginate with limit and offset.",
     .hints = kReadsOnly,
     .reads = Reads::kIndex,
     .handle = &call<&ToolServer::handle_get_references>},
    {.name = "get_components",
     .request = nullptr,
     .title = "Get components",
     .summary = "List the repository's architectural components with their sizes.",
     .details =
         "Components are groups of files found from directory conventions (api, services, models, "
         "tests, ...). Each entry gives name, layer, path pattern, file count and symbol count. "
         "Use the names as component_filter in build_context_pack or with get_dependencies.",
     .hints = kReadsOnly,
     .reads = Reads::kIndex,
     .handle = &call<&ToolServer::handle_get_components>},
    {.name = "get_api_endpoints",
     .request = &schemas::GetApiEndpointsRequest::model(),
     .title = "Get API endpoints",
     .summary =
         "List the symbols that look like API endpoints: controllers, route handlers and exported "
         "entry points.",
     .details =
         "Use to learn a service's public surface. Each endpoint gives fqn, name, kind, file, "
         "line, signature and component. Filter with kind ('class' for controllers, 'function' or "
         "'method' for handlers).",
     .hints = kReadsOnly,
     .reads = Reads::kIndex,
     .handle = &call<&ToolServer::handle_get_api_endpoints>},
    {.name = "get_dependencies",
     .request = &schemas::GetDependenciesRequest::model(),
     .title = "Get dependencies",
     .summary = "Show which components depend on which, counted by references between their files.",
     .details =
         "Give a component name to see only what it depends on; omit it for the whole picture. "
         "Each entry gives source, target and the number of references.",
     .hints = kReadsOnly,
     .reads = Reads::kIndex,
     .handle = &call<&ToolServer::handle_get_dependencies>},
    {.name = "force_reindex",
     .request = &schemas::ForceReindexRequest::model(),
     .title = "Force re-index",
     .summary = "Rebuild the index in the background.",
     .details =
         "Use when answers look stale (files changed outside the agent's view) or after large "
         "changes. Returns at once with \"accepted\" or \"failed\"; poll index_status until status "
         "is \"ready\" again.",
     .hints = kWrites,
     .reads = Reads::kServerState,
     .handle = &call<&ToolServer::handle_force_reindex>},
  };
}

}  // namespace quarno::server
