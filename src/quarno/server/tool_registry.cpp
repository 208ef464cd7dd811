/*
 * Builds the tool list once by joining the family row lists in a fixed order, finds a tool by a
 * linear scan over it, and turns a row's fields into its description, annotations and input
 * schema.
 */
#include "quarno/server/tool_registry.h"

#include "quarno/server/tool_rows.h"

namespace quarno::server {

std::string ToolRow::description() const {
  return std::string(summary) + "\n\n" + std::string(details);
}

Json ToolRow::annotations() const {
  Json annotations = Json::object();
  annotations["title"] = title;
  annotations["readOnlyHint"] = hints.read_only;
  annotations["destructiveHint"] = hints.destructive;
  annotations["idempotentHint"] = hints.idempotent;
  // False for every tool; no row field sets it.
  annotations["openWorldHint"] = false;
  return annotations;
}

Json ToolRow::input_schema() const {
  return request ? schemas::json_schema(*request) : schemas::empty_input_schema();
}

const std::vector<ToolRow>& tool_registry() {
  // Initialised on the first call, thread-safely under C++ static rules; the vector lives until
  // exit, so pointers from find_tool stay valid.
  static const std::vector<ToolRow> rows = [] {
    std::vector<ToolRow> all;
    for (auto family : {core_tool_rows, analysis_tool_rows, test_and_timing_tool_rows,
                        navigation_tool_rows, git_tool_rows, relation_tool_rows,
                        understanding_tool_rows, composite_tool_rows}) {
      std::vector<ToolRow> part = family();
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  }();
  return rows;
}

const ToolRow* find_tool(std::string_view name) {
  for (const ToolRow& row : tool_registry()) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace quarno::server
