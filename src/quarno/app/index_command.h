#pragma once
// `dunvo-quarno index [--repo DIR] [--full]`: brings the index of DIR (by
// default the current directory) up to date in DIR/memory/codebase-index.

#include <string>
#include <vector>

namespace quarno::app {

// args are the words after "index". Returns the process exit status: 0 when
// the run completed, 1 when it failed, 2 for a usage error.
int run_index_command(const std::vector<std::string>& args);

}  // namespace quarno::app
