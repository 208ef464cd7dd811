#pragma once
// What the tool tests share: the tool server under test and calls on it.

#include <memory>
#include <string>

#include "quarno/common/json_text.h"
#include "quarno/server/tool_server.h"

namespace quarno::testing {

// A fixture part: the fixture sets `server`, and its tests call tools on it by
// name as a client does, answered as JSON (the text a client receives is
// tested in test_tool_server_call).
class CallsTools {
 protected:
  Json call(const std::string& tool, const Json& arguments = Json::object()) const {
    return server->dispatch_tool(tool, arguments);
  }

  std::unique_ptr<server::ToolServer> server;
};

}  // namespace quarno::testing
