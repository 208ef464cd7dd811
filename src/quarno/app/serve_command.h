#pragma once
// `dunvo-quarno serve [--repo DIR] [--db PATH] [--no-watch]`: serves the MCP
// tools of one repository on stdin/stdout and keeps its index current in the
// background, following changes of the working tree as they happen.

#include <string>
#include <vector>

namespace quarno::app {

// args: the words after "serve". Returns the process exit status.
int run_serve_command(const std::vector<std::string>& args);

}  // namespace quarno::app
