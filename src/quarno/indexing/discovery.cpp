// Which files of the repository are indexed: git's view of the working tree
// (tracked plus untracked-but-not-ignored, git's ignore rules applied by our
// own matcher), or a directory walk that honours the root .gitignore when git
// cannot answer.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "quarno/common/cancellation.h"
#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/common/utf8.h"
#include "quarno/files/path_filter.h"
#include "quarno/files/safe_reader.h"
#include "quarno/files/vendored_folders.h"
#include "quarno/git/git.h"
#include "quarno/git/git_inputs.h"
#include "quarno/indexing/discovery_scope.h"
#include "quarno/indexing/discovery_walks.h"
#include "quarno/indexing/index_config.h"
#include "quarno/indexing/indexer.h"
#include "quarno/indexing/work_tree_ignores.h"

namespace quarno::indexing {

namespace {

std::vector<std::string> split_nul(const std::string& out) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= out.size()) {
    const auto end = out.find('\0', start);
    const auto stop = end == std::string::npos ? out.size() : end;
    if (stop > start) pieces.emplace_back(out, start, stop - start);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return pieces;
}

// Output that is not valid text makes the whole git answer unusable.
git::ProcessResult run_git_text(const std::vector<std::string>& args, const fs::path& cwd,
                                std::string_view input, double timeout_s) {
  auto result = git::run_git(cwd, args, input, std::chrono::duration<double>(timeout_s));
  if (!utf8::is_valid(result.out)) throw git::ProcessError("undecodable git output");
  return result;
}

std::vector<std::string> components_of(const fs::path& path) {
  std::vector<std::string> parts;
  for (const auto& part : path) parts.push_back(part.string());
  return parts;
}

}  // namespace

bool Indexer::is_indexable_file(const std::string& filename, const std::set<std::string>& extensions,
                                const std::set<std::string>& config_filenames) const {
  if (config_filenames.count(filename)) return true;
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](const std::string& ext) { return filename.ends_with(ext); });
}

std::optional<std::vector<std::string>> Indexer::get_git_tracked_files(const DiscoveryScope& scope) {
  const double timeout_s = config() ? config()->index.git_timeout_s : git::git_timeout_seconds();
  const std::chrono::duration<double> timeout(timeout_s);
  // With no .git entry at or above the root git finds no work tree here
  // either (the environment cannot name one, git_environment.h): asking it
  // would cost a process start on every run over such a tree.
  if (!git::find_git_folders(repo_root)) return std::nullopt;
  try {
    // Listing the index matches no ignore pattern, so git's own matcher never
    // runs: the rules are applied below, in linear time.
    std::vector<std::string> args{"ls-files", "-z", "--recurse-submodules"};
    if (scope.paths) {
      args.push_back("--");
      for (const auto& path : *scope.paths) args.push_back(":(literal)" + path);
    }
    const auto tracked = run_git_text(args, repo_root, "", timeout_s);
    if (tracked.exit_code != 0) return std::nullopt;
    auto sources = locate_ignore_sources(repo_root, timeout);
    if (!sources) return std::nullopt;
    WorkTreeIgnores ignores(std::move(*sources));

    std::set<std::string> result;
    UntrackedWalk walk(*this, ignores, result);
    if (scope.paths) {
      for (const auto& path : *scope.paths) walk.at(path);
    } else {
      walk.whole();
    }
    walk.report();
    // A tracked file that the rules ignore stays out too; one the walk took
    // is known not to be.
    for (auto& entry : split_nul(tracked.out)) {
      if (!result.contains(entry) && !ignores.ignored(entry, false)) result.insert(std::move(entry));
    }
    return std::vector<std::string>(result.begin(), result.end());
  } catch (const git::ProcessError&) {
    return std::nullopt;
  }
}

std::vector<fs::path> Indexer::discover_files(const std::vector<fs::path>& within) {
  std::vector<fs::path> paths;
  for (auto& file : discover_disk_files(within)) paths.push_back(std::move(file.path));
  return paths;
}

std::vector<DiskFile> Indexer::discover_disk_files(const std::vector<fs::path>& within) {
  // A stop request ends discovery at once, inside a git call too.
  const CancelScope scope([this]() { return cancel_requested(); });
  // A missing root would look like a repository whose files were all deleted.
  std::error_code root_ec;
  if (!fs::is_directory(repo_root, root_ec)) {
    throw ValueError("Repository root is not a directory: " + repo_root.string());
  }
  const DiscoveryScope looked_at = DiscoveryScope::of(repo_root, within);
  if (looked_at.paths && looked_at.paths->empty()) return {};

  const auto listing = get_git_tracked_files(looked_at);
  if (!listing) return stat_files(*this, discover_files_fallback(looked_at));

  const NameRule names;
  std::vector<DiskFile> found;
  UnreadableEntries unreadable;
  quarno::files::VendoredFolders vendored(repo_root);
  for (const auto& relative_text : *listing) {
    const fs::path relative(relative_text);
    // The whole relative path goes to the filter: it judges every folder on
    // the way and takes the last component for the file itself.
    if (relative.has_parent_path() && (quarno::files::should_skip_path(relative) || vendored.holds(relative))) {
      continue;
    }
    fs::path full = repo_root / relative;
    // The one look at the file: its type, and the time a delta compares.
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) {
      // A link loop or an unreadable folder on the way: this entry only.
      if (errno != ENOENT) unreadable.add(full, std::error_code(errno, std::generic_category()));
      continue;
    }
    if (S_ISLNK(st.st_mode)) continue;
    if (!is_indexable_file(full.filename().string(), names.extensions, names.config_filenames)) continue;
    found.push_back({std::move(full), relative_text, quarno::files::mtime_seconds(st)});
  }
  unreadable.report();
  return found;
}

std::pair<std::optional<GitignoreSpec>, bool> Indexer::load_gitignore() {
  auto rules = read_root_gitignore(repo_root);
  if (!rules) return {std::nullopt, false};
  return {std::move(rules->spec), rules->has_negation};
}

std::vector<fs::path> Indexer::discover_files_fallback(const DiscoveryScope& scope) {
  auto [spec, has_negation] = load_gitignore();
  std::vector<fs::path> found;
  RootRulesWalk walk(*this, std::move(spec), has_negation, found);
  if (scope.paths) {
    for (const auto& path : *scope.paths) walk.at(path);
  } else {
    walk.whole();
  }
  walk.report();
  std::vector<std::pair<std::vector<std::string>, fs::path>> keyed;
  keyed.reserve(found.size());
  for (auto& path : found) keyed.emplace_back(components_of(path), std::move(path));
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  // Named paths may overlap (a folder and a file in it).
  keyed.erase(std::unique(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
              keyed.end());
  std::vector<fs::path> sorted;
  sorted.reserve(keyed.size());
  for (auto& [key, path] : keyed) sorted.push_back(std::move(path));
  return sorted;
}

}  // namespace quarno::indexing
