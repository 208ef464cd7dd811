// The understanding cache: what an agent has worked out about the code, kept
// for later sessions.

#include "quarno/server/schemas/requests.h"
#include "quarno/server/tool_rows.h"

namespace quarno::server {

// Returns the four rows of the understanding cache. All read Reads::kOther, so they run off the
// event loop and are held while no store is in place.
std::vector<ToolRow> understanding_tool_rows() {
  // The hints differ by effect: store_understanding writes (kWrites), invalidate_understanding
  // deletes (kDrops), and the other two only read. The argument list in get_understanding_stats's
  // details is plain text, so it does not follow changes to GetUnderstandingStatsRequest and must
  // be updated by hand.
  return {
    {.name = "store_understanding",
     .request = &schemas::StoreUnderstandingRequest::model(),
     .title = "Store understanding",
     .summary =
         "Save your analysis of a file, class, module or the whole project for later sessions.",
     .details =
         "Call after you have worked out what some code does: give scope, target, purpose, "
         "importance and optional key points, dependencies, patterns and gotchas. A later "
         "recall_understanding returns it, marked stale when the code has changed since.",
     .hints = kWrites,
     .reads = Reads::kOther,
     .handle = &call<&ToolServer::handle_store_understanding>},
    {.name = "recall_understanding",
     .request = &schemas::RecallUnderstandingRequest::model(),
     .title = "Recall understanding",
     .summary = "Retrieve a stored understanding of a file, class, module or the project.",
     .details =
         "Call before reading code you may have analysed before: a fresh entry saves re-reading "
         "the files. Returns whether one was found, whether it is still fresh and its content.",
     .hints = kReadsOnly,
     .reads = Reads::kOther,
     .handle = &call<&ToolServer::handle_recall_understanding>},
    {.name = "get_understanding_stats",
     .request = &schemas::GetUnderstandingStatsRequest::model(),
     .title = "Understanding stats",
     .summary = "Summarise the stored understandings by scope, with freshness.",
     .details =
         "Use to see what has been analysed already. Optional arguments: limit, offset, filter, "
         "scope, sort_by, include_fresh, case_insensitive.",
     .hints = kReadsOnly,
     .reads = Reads::kOther,
     .handle = &call<&ToolServer::handle_get_understanding_stats>},
    {.name = "invalidate_understanding",
     .request = &schemas::InvalidateUnderstandingRequest::model(),
     .title = "Invalidate understanding",
     .summary = "Delete stored understandings that are wrong or outdated.",
     .details = "Give the target and optionally a scope ('file', 'class', 'module' or 'all').",
     .hints = kDrops,
     .reads = Reads::kOther,
     .handle = &call<&ToolServer::handle_invalidate_understanding>},
  };
}

}  // namespace quarno::server
