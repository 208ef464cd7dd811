// The tool list, built anew from the registry on every request so a client
// that changes its copy changes nothing here.

#include "quarno/server/tool_registry.h"
#include "quarno/server/tool_server.h"

namespace quarno::server {

std::vector<mcp::Tool> ToolServer::list_tools() {
  std::vector<mcp::Tool> tools;
  tools.reserve(tool_registry().size());
  for (const ToolRow& row : tool_registry()) {
    mcp::Tool tool;
    tool.name = row.name;
    tool.description = row.description();
    tool.inputSchema = row.input_schema();
    tool.annotations = row.annotations();
    tools.push_back(std::move(tool));
  }
  return tools;
}

}  // namespace quarno::server
