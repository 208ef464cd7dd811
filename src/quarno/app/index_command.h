#pragma once
// `dunvo-quarno index [--repo DIR] [--full]`: brings the index of DIR (by
// default the current directory) up to date in DIR/memory/codebase-index.

#include <string>
#include <vector>

namespace quarno::app {

// args are the words after "index". Returns the process exit status: 0 when
// the run completed, 1 when it failed, 2 for a usage error.
int run_index_command(const std::vector<std::string>& args);

// Whether the run these words ask for reads the whole tree (--full, or no
// store yet): only then does a heap of huge pages pay for itself. A delta
// reads what changed, most often a few files, and a fresh heap would cost
// it more than the pages save.
bool index_reads_whole_tree(const std::vector<std::string>& args);

}  // namespace quarno::app
