#include "quarno/git/recent_files.h"

#include <cmath>
#include <string_view>

#include "quarno/git/git.h"

namespace quarno::git {

RecentFiles read_recent_files(const std::filesystem::path& root, std::size_t commits, double half_life) {
  RecentFiles recent;
  if (commits == 0) return recent;
  GitResult r;
  try {
    // --relative: paths as the store has them when the root is below the top.
    r = run(root, {"log", "-n", std::to_string(commits), "--no-merges", "--no-renames", "--relative",
                   "--name-only", "-z", "--format=%x1e", "HEAD", "--"});
  } catch (const std::exception&) {
    return recent;
  }
  if (!r.ok) return recent;  // no repository (git says so at once), or no commit
  // Each commit starts with a record separator; its paths follow, each
  // ended by a NUL (the first after the newline that ends the header).
  double age = -1;
  std::string_view out(r.out);
  while (!out.empty()) {
    const std::size_t end = std::min(out.find('\0'), out.size());
    std::string_view token = out.substr(0, end);
    out.remove_prefix(std::min(end + 1, out.size()));
    if (token == "\x1e") {
      ++age;
      continue;
    }
    while (!token.empty() && token.front() == '\n') token.remove_prefix(1);
    if (!token.empty() && age >= 0) recent[std::string(token)] += std::exp2(-age / half_life);
  }
  return recent;
}

}  // namespace quarno::git
