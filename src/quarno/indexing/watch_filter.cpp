/*
 * Decides which directories and files the file watcher follows, using the same tests file
 * discovery applies. The constructor asks git once where the work tree's ignore rules live. If git
 * answers, a WorkTreeIgnores is kept and answers ignore queries. Otherwise only the root
 * .gitignore rules are held. The name and place checks are const; ignored() may reload or cache
 * rules, so it is not.
 */
#include "quarno/indexing/watch_filter.h"

#include <chrono>
#include <system_error>

#include "quarno/engines/languages.h"
#include "quarno/files/path_filter.h"
#include "quarno/files/safe_reader.h"
#include "quarno/files/vendored_folders.h"

namespace quarno::indexing {

namespace fs = std::filesystem;

namespace {

// Bounds the single git call the constructor makes to find the ignore sources.
constexpr std::chrono::seconds kGitTimeout{10};

bool inside(const fs::path& path, const fs::path& dir) {
  return quarno::files::lexical_relative(path, dir).has_value();
}

}  // namespace

WatchFilter::WatchFilter(fs::path root, std::vector<fs::path> excluded)
    : root_(std::move(root)), excluded_(std::move(excluded)) {
  // Exactly one of work_tree_ and root_rules_ is set here, and reload_ignore_rules keeps to the
  // same branch.
  if (auto sources = locate_ignore_sources(root_, kGitTimeout)) {
    work_tree_.emplace(std::move(*sources));
  } else {
    root_rules_ = read_root_gitignore(root_);
  }
}

void WatchFilter::reload_ignore_rules() {
  if (work_tree_) {
    work_tree_->reload();
  } else {
    root_rules_ = read_root_gitignore(root_);
  }
}

bool WatchFilter::enter_directory(const fs::path& dir) const {
  const auto relative = quarno::files::lexical_relative(dir, root_);
  if (!relative) return false;
  for (const auto& excluded : excluded_) {
    if (inside(dir, excluded)) return false;
  }
  std::error_code ec;
  const auto status = fs::symlink_status(dir, ec);
  // symlink_status refuses a link to a directory, and a directory that has vanished gives an error
  // and is rejected.
  if (ec || !fs::is_directory(status)) return false;
  // The root is watched whatever its own name.
  if (relative->empty() || relative->native() == ".") return true;
  // Appending a child name tests the folder as the parent of a file, so a skipped folder anywhere
  // along the path rejects it.
  if (quarno::files::should_skip_path(*relative / "x")) return false;
  // A folder may have become vendored since its parent was entered.
  if (quarno::files::VendoredFolders(root_).holds(*relative)) return false;
  return !quarno::files::should_skip_directory(dir.filename().string(), dir.parent_path());
}

bool WatchFilter::watch_alone(const fs::path& dir) const {
  const auto relative = quarno::files::lexical_relative(dir, root_);
  // True only for a directory under the root that is_vendored_folder accepts while VendoredFolders
  // does not yet hold it.
  return relative && !quarno::files::VendoredFolders(root_).holds(*relative) &&
         quarno::files::is_vendored_folder(dir);
}

bool WatchFilter::indexable_name(const fs::path& file) const {
  const auto relative = quarno::files::lexical_relative(file, root_);
  if (!relative || relative->empty() || quarno::files::should_skip_path(*relative) ||
      quarno::files::VendoredFolders(root_).holds(*relative)) {
    return false;
  }
  for (const auto& excluded : excluded_) {
    if (inside(file, excluded)) return false;
  }
  const std::string name = file.filename().string();
  // Config names must match the whole file name, while extensions match as suffixes: an extension
  // ".x" accepts "a.x".
  for (const auto& [config_name, language] : engines::CONFIG_FILENAMES()) {
    if (name == config_name) return true;
  }
  for (const auto& [language, extensions] : engines::LANGUAGE_EXTENSIONS()) {
    for (const auto& extension : extensions) {
      if (name.ends_with(extension)) return true;
    }
  }
  return false;
}

std::set<fs::path> WatchFilter::ignored(const std::vector<fs::path>& paths, bool is_dir) {
  std::set<fs::path> out;
  std::vector<std::pair<std::string, fs::path>> asked;
  for (const auto& path : paths) {
    const auto relative = quarno::files::lexical_relative(path, root_);
    // Paths outside the root, and the root itself, are never reported.
    if (!relative || relative->empty()) continue;
    asked.emplace_back(quarno::files::relative_slash_text(*relative), path);
  }
  if (asked.empty()) return out;
  if (work_tree_) {
    // Rules outside the tree change unseen by the watches: looked at here.
    if (work_tree_->outer_rules_changed()) work_tree_->reload();
    for (const auto& [text, path] : asked) {
      if (work_tree_->ignored(text, is_dir)) out.insert(path);
    }
    return out;
  }
  // With no root .gitignore rules read, nothing is ignored.
  if (!root_rules_) return out;
  // Without git the directory walk prunes ignored folders only when no rule
  // re-includes something below them; the watcher follows the same rule.
  if (is_dir && root_rules_->has_negation) return out;
  for (const auto& [text, path] : asked) {
    // A trailing "/" lets patterns that only match directories apply to directory queries.
    if (root_rules_->spec.match_file(text + (is_dir ? "/" : ""))) out.insert(path);
  }
  return out;
}

bool readable_source_file(const fs::path& file) {
  std::error_code ec;
  const auto status = fs::symlink_status(file, ec);
  if (ec || !fs::is_regular_file(status)) return false;
  const auto size = fs::file_size(file, ec);
  // A file exactly kMaxReadBytes long is accepted; a size error is rejected.
  return !ec && size <= quarno::files::kMaxReadBytes;
}

}  // namespace quarno::indexing
