#pragma once
// The environment every git process runs with. The server's own environment
// may hold variables meant for some other use of git (a shell's GIT_DIR, a
// hook's GIT_INDEX_FILE, a debugging GIT_TRACE): inherited, they would point
// git at another repository, index or object store, or make it write files
// where they say. The repository is always the one git finds from the folder
// it runs in.

#include <string>
#include <vector>

namespace quarno::git {

// The process's environment without any GIT_* variable, except those that
// choose which user and system configuration files git reads (as HOME
// does); git's settings for one command come from the command line alone.
std::vector<std::string> git_environment();

}  // namespace quarno::git
