// How symbols and files relate: type hierarchies, related files and similar
// symbols.

#include "quarno/server/schemas/requests.h"
#include "quarno/server/tool_rows.h"

namespace quarno::server {

// Returns the three rows on how symbols and files relate. Each reads Reads::kIndex under
// kReadsOnly hints, so it runs on a call worker rather than on the loop.
std::vector<ToolRow> relation_tool_rows() {
  // get_type_hierarchy keeps its details to one sentence. Its request schema still defines the
  // arguments the tool accepts.
  return {
    {.name = "get_type_hierarchy",
     .request = &schemas::GetTypeHierarchyRequest::model(),
     .title = "Get type hierarchy",
     .summary = "Show the base types and subtypes of a class or interface.",
     .details = "Use before changing a class that others extend or implement.",
     .hints = kReadsOnly,
     .reads = Reads::kIndex,
     .handle = &call<&ToolServer::handle_get_type_hierarchy>},
    {.name = "get_related_files",
     .request = &schemas::GetRelatedFilesRequest::model(),
     .title = "Get related files",
     .summary =
         "Find files related to one file: what it imports, what imports it, its tests or tested "
         "code, configuration files and files in the same directory.",
     .details =
         "Use to know what else to open when working on a file. Entries give the path, the kinds "
         "of relation and a confidence; relationship_types narrows them to test, config, imports "
         "or directory.",
     .hints = kReadsOnly,
     .reads = Reads::kIndex,
     .handle = &call<&ToolServer::handle_get_related_files>},
    {.name = "find_similar",
     .request = &schemas::FindSimilarRequest::model(),
     .title = "Find similar",
     .summary = "Find symbols that resemble a given symbol in name, parameters and length.",
     .details =
         "Use to find existing implementations to follow or to reuse. Entries give the symbol and "
         "a similarity score.",
     .hints = kReadsOnly,
     .reads = Reads::kIndex,
     .handle = &call<&ToolServer::handle_find_similar>},
  };
}

}  // namespace quarno::server
