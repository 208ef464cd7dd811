#include "quarno/git/work_tree_changes.h"

#include <algorithm>

#include <system_error>

#include "quarno/common/utf8.h"
#include "quarno/git/git.h"

namespace quarno::git {

namespace {

bool unhashed(const std::string& id) { return id.find_first_not_of('0') == std::string::npos; }

bool regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec));
}

}  // namespace

void drop_unchanged_work_files(const std::filesystem::path& root, std::vector<FileChange>& changes) {
  // Only a file modified in place may be touched alone. hash-object reads its
  // paths a line each, follows a link and would wait on a pipe: only regular
  // files go to it, as files git stores as such.
  std::vector<std::size_t> candidates;
  std::string paths;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const FileChange& change = changes[i];
    if (change.status != 'M' || change.old_mode != change.new_mode || !change.new_mode.starts_with("100") ||
        !unhashed(change.new_id) || unhashed(change.old_id) || change.path.find('\n') != std::string::npos ||
        !regular_file(root / change.path)) {
      continue;
    }
    candidates.push_back(i);
    paths += change.path + '\n';
  }
  if (candidates.empty()) return;
  // Hashed as git would store them (attributes and line-end conversion
  // applied), written nowhere.
  const auto hashed = run_bytes(root, {"hash-object", "--stdin-paths"}, paths);
  if (!hashed.ok) return;
  const auto ids = utf8::split(hashed.out, "\n");
  if (ids.size() < candidates.size()) return;
  std::vector<bool> unchanged(changes.size(), false);
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    unchanged[candidates[k]] = ids[k] == changes[candidates[k]].old_id;
  }
  std::size_t i = 0;
  std::erase_if(changes, [&](const FileChange&) { return unchanged[i++]; });
}

}  // namespace quarno::git
