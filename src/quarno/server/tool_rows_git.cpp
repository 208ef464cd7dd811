// The git history tools: recent changes, churn hotspots and branch differences.

#include "quarno/server/schemas/requests.h"
#include "quarno/server/tool_rows.h"

namespace quarno::server {

// Returns the three git history rows. All read Reads::kIndex and carry kReadsOnly hints, so each
// call runs on a call worker off the event loop, up to four such calls at a time.
std::vector<ToolRow> git_tool_rows() {
  // A batch that mixes one of these with index_status or force_reindex is answered on the loop
  // instead, since a batch goes off the loop only when every tool in it does.
  return {
    {.name = "get_recent_changes",
     .request = &schemas::GetRecentChangesRequest::model(),
     .title = "Get recent changes",
     .summary = "List the files changed in git over a recent period.",
     .details =
         "Use to catch up with recent work. Entries give the file, change type, number of commits, "
         "authors and the last commit.",
     .hints = kReadsOnly,
     .reads = Reads::kIndex,
     .handle = &call<&ToolServer::handle_get_recent_changes>},
    {.name = "get_hotspots",
     .request = &schemas::GetHotspotsRequest::model(),
     .title = "Get hotspots",
     .summary = "List the files that change most often (churn hotspots) in git history.",
     .details =
         "Hotspots are where bugs and merge conflicts concentrate; entries give the change count, "
         "the number of authors and the lines added and deleted.",
     .hints = kReadsOnly,
     .reads = Reads::kIndex,
     .handle = &call<&ToolServer::handle_get_hotspots>},
    {.name = "get_branch_diff",
     .request = &schemas::GetBranchDiffRequest::model(),
     .title = "Get branch diff",
     .summary = "List the files that differ between two git branches, with line counts.",
     .details =
         "Use to review a branch or to scope a pull request. Compares head_branch (the current "
         "branch by default) with its merge base with base_branch (the repository's default branch "
         "by default: main, master or the remote's HEAD). Entries give the file, its status and "
         "the lines added and deleted.",
     .hints = kReadsOnly,
     .reads = Reads::kIndex,
     .handle = &call<&ToolServer::handle_get_branch_diff>},
  };
}

}  // namespace quarno::server
