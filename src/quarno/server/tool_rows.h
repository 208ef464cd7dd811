#pragma once
// What the family files of the tool registry share: the hint sets, the
// adapter from a row to the tool server's handler, and the families, each a
// run of neighbouring tools in tool-list order.

#include <type_traits>
#include <vector>

#include "quarno/server/tool_registry.h"
#include "quarno/server/tool_server.h"

namespace quarno::server {

inline constexpr ToolHints kReadsOnly{};
// Writes that add or refresh entries and remove nothing the agent relies on.
inline constexpr ToolHints kWrites{false, false, false};
// Writes that drop stored entries.
inline constexpr ToolHints kDrops{false, true, true};

// Calls the handler; one that takes no arguments ignores the call's.
template <auto handler>
Json call(ToolServer& server, const Json& arguments) {
  if constexpr (std::is_invocable_v<decltype(handler), ToolServer&, const Json&>) {
    return (server.*handler)(arguments);
  } else {
    return (server.*handler)();
  }
}

std::vector<ToolRow> core_tool_rows();             // index_status .. force_reindex
std::vector<ToolRow> analysis_tool_rows();         // get_dead_code .. get_duplicate_code
std::vector<ToolRow> test_and_timing_tool_rows();  // get_tests_for .. get_tool_performance_stats
std::vector<ToolRow> navigation_tool_rows();       // get_file_symbols .. search_code
std::vector<ToolRow> git_tool_rows();              // get_recent_changes .. get_branch_diff
std::vector<ToolRow> relation_tool_rows();         // get_type_hierarchy .. find_similar
std::vector<ToolRow> understanding_tool_rows();    // store_understanding .. invalidate_understanding
std::vector<ToolRow> composite_tool_rows();        // build_delta_context_pack .. build_doc_pack

}  // namespace quarno::server
