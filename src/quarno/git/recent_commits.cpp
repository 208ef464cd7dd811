#include "quarno/git/recent_commits.h"

#include <string_view>

#include "quarno/git/git.h"

namespace quarno::git {

std::vector<RecentCommit> read_recent_commits(const std::filesystem::path& root, std::size_t commits) {
  std::vector<RecentCommit> recent;
  if (commits == 0) return recent;
  GitResult r;
  try {
    // --relative: paths as the store has them when the root is below the top.
    r = run(root, {"log", "-n", std::to_string(commits), "--no-merges", "--no-renames", "--relative",
                   "--name-only", "-z", "--format=%x1e%s", "HEAD", "--"});
  } catch (const std::exception&) {
    return recent;
  }
  if (!r.ok) return recent;  // no repository (git says so at once), or no commit
  // Each commit starts with a record separator and its subject, ended by a
  // NUL; its paths follow, each ended by a NUL (the first after the newline
  // that ends the header).
  std::string_view out(r.out);
  while (!out.empty()) {
    const std::size_t end = std::min(out.find('\0'), out.size());
    std::string_view token = out.substr(0, end);
    out.remove_prefix(std::min(end + 1, out.size()));
    if (token.starts_with('\x1e')) {
      recent.push_back({std::string(token.substr(1)), {}});
      continue;
    }
    while (!token.empty() && token.front() == '\n') token.remove_prefix(1);
    if (!token.empty() && !recent.empty()) recent.back().paths.emplace_back(token);
  }
  return recent;
}

}  // namespace quarno::git
