/*
 * Asks git for the checked-out branch, falling back to a short commit hash on a detached head, and
 * picks the default branch from a local main or master, else from the ref that origin's HEAD
 * points at.
 */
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
  // Each call may run for 10 seconds; a nonzero exit gives none, and the output is decoded with
  // replacement characters and stripped.
  auto git = [&](std::vector<std::string> args) -> std::optional<std::string> {
    auto result = run_git(repo_root, args, "", std::chrono::seconds(10));
    if (result.exit_code != 0) return std::nullopt;
    return std::string(utf8::strip(utf8::decode_replace(result.out)));
  };
  // An exception from running git, such as a time-out, is logged at debug level and reported as no
  // branch.
  try {
    // symbolic-ref -q exits nonzero on a detached head, which passes control on to rev-parse.
    if (auto branch = git({"symbolic-ref", "--short", "-q", "HEAD"})) return *branch;
    if (auto commit = git({"rev-parse", "--short", "HEAD"})) {
      return "HEAD detached at " + *commit;
    }
    // Both fail in a repository with no commit yet.
    return "";
  } catch (const std::exception& error) {
    get_logger("git")->debug("No git branch for {}: {}", repo_root.string(), error.what());
    return "";
  }
}

std::optional<std::string> default_branch(const fs::path& repo_root) {
  // main is tried before master, so it wins when both exist.
  for (const char* name : {"main", "master"}) {
    if (resolve_commit(repo_root, std::string("refs/heads/") + name)) return std::string(name);
  }
  const auto remote_head = run(repo_root, {"symbolic-ref", "--quiet", "refs/remotes/origin/HEAD"});
  if (!remote_head.ok) return std::nullopt;
  std::string ref = utf8::strip(remote_head.out);
  const std::string prefix = "refs/remotes/";
  // "refs/remotes/origin/main" becomes "origin/main", which must still resolve to a commit.
  if (ref.starts_with(prefix)) ref.erase(0, prefix.size());
  if (!ref.empty() && resolve_commit(repo_root, ref)) return ref;
  return std::nullopt;
}

}  // namespace quarno::git
