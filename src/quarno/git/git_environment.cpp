#include "quarno/git/git_environment.h"

#include <algorithm>
#include <string_view>

extern char** environ;

namespace quarno::git {

namespace {

// Where the user's and the system's configuration live, not what a command
// does: the configuration itself cannot start a program (git.h).
constexpr std::string_view kKept[] = {"GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM", "GIT_CONFIG_NOSYSTEM"};

bool kept(std::string_view entry) {
  if (!entry.starts_with("GIT_")) return true;
  const std::string_view name = entry.substr(0, entry.find('='));
  return std::find(std::begin(kKept), std::end(kKept), name) != std::end(kKept);
}

}  // namespace

std::vector<std::string> git_environment() {
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (kept(*entry)) environment.emplace_back(*entry);
  }
  return environment;
}

}  // namespace quarno::git
