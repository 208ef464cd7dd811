#pragma once
// What an agent reads about each tool in the tool list: a description that
// says what the tool answers and when to reach for it, and the MCP annotations
// (read-only, destructive, idempotent, open-world hints).

#include <string>
#include <unordered_map>

#include "quarno/common/json_text.h"

namespace quarno::tools {

struct ToolDescription {
  std::string summary;  // one sentence
  std::string details;  // when to use it, what it returns, how to follow up
  Json annotations;     // {"title", "readOnlyHint", "destructiveHint", "idempotentHint", "openWorldHint"}
};

// Keyed by tool name; holds an entry for each of the 36 tools.
const std::unordered_map<std::string, ToolDescription>& TOOL_DESCRIPTIONS();

// The summary and the details as one text. Throws std::out_of_range for a
// name that is not a tool.
std::string get_full_description(const std::string& name);

}  // namespace quarno::tools
