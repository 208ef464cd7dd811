#include "quarno/tools/work_tree_stamp.h"

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string_view>
#include <system_error>

#include "quarno/git/git.h"
#include "quarno/git/git_inputs.h"
#include "quarno/indexing/work_tree_ignores.h"

namespace quarno::tools {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSubmoduleMode = "160000";

// git's own files that shape what it says of the tree beyond the index:
// the configuration, the attributes and the excludes outside the tree.
std::vector<fs::path> settings_files(const git::GitFolders& folders) {
  std::vector<fs::path> files = git::config_files(folders);
  for (const auto& file : {git::system_config_file(), git::default_attributes_file()}) {
    if (file) files.push_back(*file);
  }
  files.push_back(folders.common_dir / "info" / "attributes");
  files.push_back(folders.common_dir / "info" / "exclude");
  return files;
}

// The tracked paths of `ls-files -z --stage` output ("mode id stage\tpath"),
// each once; none when one of them is a submodule.
std::optional<std::vector<std::string>> tracked_files(std::string_view listing) {
  std::vector<std::string> paths;
  while (!listing.empty()) {
    const auto end = std::min(listing.find('\0'), listing.size());
    const std::string_view entry = listing.substr(0, end);
    listing.remove_prefix(std::min(end + 1, listing.size()));
    const auto tab = entry.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    if (entry.starts_with(kSubmoduleMode)) return std::nullopt;
    // A file in conflict is listed once per stage, one after another.
    const std::string_view path = entry.substr(tab + 1);
    if (paths.empty() || paths.back() != path) paths.emplace_back(path);
  }
  return paths;
}

// The folders git walks for untracked files (none it ignores, and not git's
// own), and the ignore and attribute files in them.
void add_walked_folders(const fs::path& root, indexing::WorkTreeIgnores& ignores,
                        const std::function<bool(const std::string&)>& skipped, std::vector<fs::path>& out) {
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    const fs::path dir = folder.empty() ? root : root / folder;
    out.push_back(dir);
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr) continue;
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == ".." || name == ".git") continue;
      const std::string path = folder.empty() ? std::string(name) : folder + "/" + std::string(name);
      bool is_dir = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        std::error_code ec;
        is_dir = fs::is_directory(fs::symlink_status(root / path, ec));
      }
      if (is_dir) {
        if (!skipped(path + "/") && !ignores.ignored(path, true)) pending.push_back(path);
      } else if (name == ".gitignore" || name == ".gitattributes") {
        out.push_back(root / path);
      }
    }
    ::closedir(listing);
  }
}

}  // namespace

std::optional<WorkTreeStamp> WorkTreeStamp::take(const fs::path& root,
                                                 const std::function<bool(const std::string&)>& skipped,
                                                 std::chrono::system_clock::time_point git_reads_after) {
  const std::int64_t started =
      std::chrono::duration_cast<std::chrono::nanoseconds>(git_reads_after.time_since_epoch()).count();
  const auto folders = git::find_git_folders(root);
  std::error_code ec;
  if (!folders || !fs::equivalent(folders->top, root, ec)) return std::nullopt;

  // Whatever changes from here on changes after `started`, which the
  // settling check below catches, wherever it falls among the steps and
  // git's reads.
  std::vector<fs::path> settings = settings_files(*folders);
  settings.push_back(folders->git_dir / "index");
  WorkTreeStamp stamp;
  stamp.stamps_.add(std::move(settings));

  auto listed = std::async(std::launch::async, [&] { return git::run(root, {"ls-files", "-z", "--stage"}); });
  // Where git's rules live, as git finds them for a work tree's top.
  indexing::IgnoreSources sources;
  sources.top = root;
  sources.info_exclude = folders->common_dir / "info" / "exclude";
  sources.excludes_file = git::excludes_file(root, std::chrono::duration<double>(git::git_timeout_seconds()));
  const auto listing = listed.get();
  if (!listing.ok) return std::nullopt;
  const auto tracked = tracked_files(listing.out);
  if (!tracked) return std::nullopt;

  std::vector<fs::path> paths;
  if (sources.excludes_file) paths.push_back(*sources.excludes_file);
  indexing::WorkTreeIgnores ignores(std::move(sources));
  add_walked_folders(root, ignores, skipped, paths);
  for (const auto& path : *tracked) {
    if (!skipped(path)) paths.push_back(root / path);
  }
  stamp.stamps_.add(std::move(paths));
  if (!stamp.stamps_.settled_before(started)) return std::nullopt;
  return stamp;
}

}  // namespace quarno::tools
