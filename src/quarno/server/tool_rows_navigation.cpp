// Finding one's way through the indexed files: a file's symbols, a name's
// definition, callers, the file list, a file's imports and text search.

#include "quarno/server/schemas/requests.h"
#include "quarno/server/tool_rows.h"

namespace quarno::server {

// Returns the six rows for walking the indexed files. Like the git rows, they read Reads::kIndex
// and change nothing, so they are answered off the event loop. While no store is in place, they
// are held until one is back or their wait runs out.
std::vector<ToolRow> navigation_tool_rows() {
  // The details steer agents between tools: search_code sends names to search_symbols, and
  // get_symbol's text points at get_file_symbols and get_definition. Renaming any of these means
  // updating the strings of rows in other files as well. When a held call is answered after its
  // wait ran out during the first build, a progress hint is joined in front of any hint the
  // handler sets.
  return {
    {.name = "get_file_symbols",
     .request = &schemas::GetFileSymbolsRequest::model(),
     .title = "Get file symbols",
     .summary = "List every symbol defined in one file, in source order.",
     .details =
         "A quick outline of a file without reading it: each symbol gives fqn, kind, line range, "
         "signature, export flag and doc comment. The path is relative to the repository root.",
     .hints = kReadsOnly,
     .reads = Reads::kIndex,
     .handle = &call<&ToolServer::handle_get_file_symbols>},
    {.name = "get_definition",
     .request = &schemas::GetDefinitionRequest::model(),
     .title = "Get definition",
     .summary = "Find where a name is defined.",
     .details =
         "Give a symbol name (optionally the file where it is used, to rank nearby definitions "
         "first). Returns candidate definitions with fqn, file, line and a confidence, the most "
         "likely first.",
     .hints = kReadsOnly,
     .reads = Reads::kIndex,
     .handle = &call<&ToolServer::handle_get_definition>},
    {.name = "get_callers",
     .request = &schemas::GetCallersRequest::model(),
     .title = "Get callers",
     .summary = "Find the functions and methods that call a symbol, up to a chosen depth.",
     .details =
         "Use to trace how code is reached. Each caller gives fqn, file, line and its depth (1 for "
         "direct callers). Paginate with limit and offset.",
     .hints = kReadsOnly,
     .reads = Reads::kIndex,
     .handle = &call<&ToolServer::handle_get_callers>},
    {.name = "list_files",
     .request = &schemas::ListFilesRequest::model(),
     .title = "List files",
     .summary = "List the indexed files, filtered by path prefix, pattern or component.",
     .details =
         "Use to explore the repository's layout. Entries give path, language and component, and "
         "with include_stats the symbol counts. Paginate with limit and offset.",
     .hints = kReadsOnly,
     .reads = Reads::kIndex,
     .handle = &call<&ToolServer::handle_list_files>},
    {.name = "get_file_imports",
     .request = &schemas::GetFileImportsRequest::model(),
     .title = "Get file imports",
     .summary = "List what one file imports: names resolved to indexed symbols, and the others.",
     .details =
         "Use to understand a file's dependencies before editing it. Internal entries give the "
         "imported symbol and its file, external ones the name and the line of the import.",
     .hints = kReadsOnly,
     .reads = Reads::kIndex,
     .handle = &call<&ToolServer::handle_get_file_imports>},
    {.name = "search_code",
     .request = &schemas::SearchCodeRequest::model(),
     .title = "Search code",
     .summary = "Search the text of the indexed files, by plain text or regular expression.",
     .details =
         "Use for strings, comments, configuration keys and anything that is not a symbol name "
         "(for names prefer search_symbols). Matches give file, line, the line's text and optional "
         "context lines.",
     .hints = kReadsOnly,
     .reads = Reads::kIndex,
     .handle = &call<&ToolServer::handle_search_code>},
  };
}

}  // namespace quarno::server
