#include "quarno/git/branch.h"

#include <chrono>
#include <optional>
#include <vector>

#include "quarno/common/logging.h"
#include "quarno/common/utf8.h"
#include "quarno/git/git.h"

namespace quarno::git {

namespace fs = std::filesystem;

std::string current_git_branch(const fs::path& repo_root) {
  auto git = [&](std::vector<std::string> args) -> std::optional<std::string> {
    auto result = run_git(repo_root, args, "", std::chrono::seconds(10));
    if (result.exit_code != 0) return std::nullopt;
    return std::string(utf8::strip(utf8::decode_replace(result.out)));
  };
  try {
    if (auto branch = git({"symbolic-ref", "--short", "-q", "HEAD"})) return *branch;
    if (auto commit = git({"rev-parse", "--short", "HEAD"})) {
      return "HEAD detached at " + *commit;
    }
    return "";
  } catch (const std::exception& error) {
    get_logger("git")->debug("No git branch for {}: {}", repo_root.string(), error.what());
    return "";
  }
}

}  // namespace quarno::git
