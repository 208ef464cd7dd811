#pragma once
// The registry of tools: one row per tool, in the order the tool list shows
// them. Listing, dispatch, call routing and the request schemas all read these
// rows, so a tool is added or changed in one place: its row, in the
// tool_rows_*.cpp file of its family (tool_rows.h says which family holds
// which tools). The handler and the request model it names live with the
// tool server's other handlers and in schemas/.

#include <string>
#include <string_view>
#include <vector>

#include "quarno/common/json_text.h"
#include "quarno/server/schemas/model.h"

namespace quarno::server {

class ToolServer;

// The MCP annotation hints a client may use to decide whether to ask before
// calling.
struct ToolHints {
  bool read_only = true;
  bool destructive = false;
  bool idempotent = true;
};

// What a tool's answer depends on, which decides when and where it is
// answered.
enum class Reads {
  // The indexed code: while a first build fills the store such a call waits
  // for it (call_parking.h), and it is answered off the loop.
  kIndex,
  // Timing statistics or the understanding cache: answered at once, off the
  // loop.
  kOther,
  // The server's status and runs, which live on the loop: answered there, at
  // once.
  kServerState,
};

struct ToolRow {
  std::string_view name;
  // Validates and describes the arguments; null for a tool that takes none
  // (its input schema is the empty object schema).
  const schemas::Model* request;
  std::string_view title;
  std::string_view summary;  // one sentence
  std::string_view details;  // when to use it, what it returns, how to follow up
  ToolHints hints;
  Reads reads;
  Json (*handle)(ToolServer& server, const Json& arguments);

  // The summary and the details as one text.
  std::string description() const;
  // {"title", "readOnlyHint", "destructiveHint", "idempotentHint", "openWorldHint"}
  Json annotations() const;
  // A new value on every call, so a caller may change it.
  Json input_schema() const;
};

// Every tool, in tool-list order.
const std::vector<ToolRow>& tool_registry();

// The row of the tool with exactly this name (case-sensitive; handler names
// are never derived from it), or nullptr.
const ToolRow* find_tool(std::string_view name);

}  // namespace quarno::server
