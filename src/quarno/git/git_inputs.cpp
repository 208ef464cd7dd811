/*
 * Finds a work tree's git folders by walking up from a folder and reading .git and commondir files
 * directly, without running git. It also lists the configuration, excludes and attributes files
 * git would take from HOME, XDG_CONFIG_HOME and the GIT_CONFIG_* variables. blocked_git_input ties
 * these together. reads_of decides from the command word which optional inputs count. HEAD, the
 * configuration, the index, the exclude files and the .gitignore files are then checked in that
 * order, and the first that special_file_kind reports a kind for becomes the message.
 */
#include "quarno/git/git_inputs.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "quarno/common/utf8.h"
#include "quarno/files/special_file.h"

namespace quarno::git {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> environment_path(const char* name) {
  const char* value = std::getenv(name);
  // An unset or empty variable counts as absent, so an empty HOME is skipped rather than giving a
  // relative ".gitconfig".
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// The folder a small file of git's names ("gitdir: <path>", a commondir
// file), relative to the folder holding it.
std::optional<fs::path> named_folder(const fs::path& file, std::string_view prefix) {
  std::ifstream in(file);
  std::string line;
  // Only the first line is read; a file that cannot be opened or is empty names no folder.
  if (!in || !std::getline(in, line)) return std::nullopt;
  std::string_view text = utf8::strip_view(line);
  if (!text.starts_with(prefix)) return std::nullopt;
  text.remove_prefix(prefix.size());
  text = utf8::strip_view(text);
  if (text.empty()) return std::nullopt;
  const fs::path named(text);
  // A relative name is taken from the file's folder: "gitdir: ../.git/worktrees/a" in /w/sub/.git
  // gives /w/.git/worktrees/a.
  return (named.is_absolute() ? named : file.parent_path() / named).lexically_normal();
}

// How git's file `shown` is in the way, when it is.
std::optional<std::string> in_the_way(const fs::path& path, const std::string& shown, bool follow_links) {
  const auto kind = files::special_file_kind(path, follow_links);
  if (!kind) return std::nullopt;
  return "git cannot run: " + shown + " is " + *kind + ", not a file, and git would wait on it";
}

// What a git command opens besides HEAD and the configuration.
struct Reads {
  bool index = false;
  bool excludes = false;    // info/exclude and the excludes file
  bool gitignores = false;  // the work tree's .gitignore files
};

// A diff compares with the working tree unless it names two revisions,
// which stand between "--end-of-options" and "--".
bool diffs_working_tree(const std::vector<std::string>& args) {
  const auto start = std::find(args.begin(), args.end(), "--end-of-options");
  if (start == args.end()) return true;
  // Counts the words between the two markers: "A B" is 2, so false; "A" alone is 1, so true.
  // Without "--" every word after the marker is counted.
  return std::find(start + 1, args.end(), "--") - (start + 1) < 2;
}

// Any command not named here reads nothing extra, so only HEAD and the configuration are checked
// for it.
Reads reads_of(const std::vector<std::string>& args) {
  if (args.empty()) return {};
  const auto has = [&](std::string_view word) { return std::find(args.begin(), args.end(), word) != args.end(); };
  const std::string& command = args.front();
  if (command == "ls-files") {
    const bool others = has("--others") || has("-o");
    return {true, others, others};
  }
  if (command == "status") return {true, true, true};
  // With --no-index, check-ignore matches paths against the ignore rules without the index, so
  // only the index is left out.
  if (command == "check-ignore") return {!has("--no-index"), true, true};
  if (command == "diff") {
    const bool tree = diffs_working_tree(args);
    return {tree, tree, false};
  }
  return {};
}

}  // namespace

std::optional<GitFolders> find_git_folders(const fs::path& root) {
  std::error_code ec;
  fs::path dir = fs::absolute(root, ec).lexically_normal();
  if (ec) return std::nullopt;
  // Ancestors are looked at without opening anything but a .git file, which
  // is read only when it is a regular file.
  for (;;) {
    const fs::path marker = dir / ".git";
    // fs::status follows a link, so a .git link to a folder counts as a folder; a failed status
    // counts as no entry and the walk moves up.
    const auto status = fs::status(marker, ec);
    if (fs::is_directory(status)) {
      GitFolders folders{dir, marker, marker};
      // commondir is read with an empty prefix, so its first non-blank line is the name. "../.."
      // in /w/.git/worktrees/a gives /w/.git.
      if (const auto common = named_folder(marker / "commondir", "")) folders.common_dir = *common;
      return folders;
    }
    if (fs::is_regular_file(status)) {
      const auto git_dir = named_folder(marker, "gitdir:");
      // A .git file that names no folder ends the search instead of going on to the parent.
      if (!git_dir) return std::nullopt;
      GitFolders folders{dir, *git_dir, *git_dir};
      if (const auto common = named_folder(*git_dir / "commondir", "")) folders.common_dir = *common;
      return folders;
    }
    // The root folder has no relative path, so the walk stops there.
    if (!dir.has_relative_path()) return std::nullopt;
    dir = dir.parent_path();
  }
}

std::optional<fs::path> enclosing_git_folder(const fs::path& root) {
  std::error_code ec;
  fs::path dir = fs::absolute(root, ec).lexically_normal();
  if (ec) return std::nullopt;
  // Drops a trailing separator: "/r/repo.git/" has an empty filename and becomes "/r/repo.git".
  if (!dir.has_filename() && dir.has_relative_path()) dir = dir.parent_path();
  for (;;) {
    // symlink_status makes a .git link or file count too; any .git entry means this level is a
    // work tree's top.
    if (fs::exists(fs::symlink_status(dir / ".git", ec))) return std::nullopt;
    // HEAD may be any kind of entry, but objects and refs must be folders, with links followed.
    if (fs::exists(fs::symlink_status(dir / "HEAD", ec)) && fs::is_directory(dir / "objects", ec) &&
        fs::is_directory(dir / "refs", ec)) {
      return dir;
    }
    if (!dir.has_relative_path()) return std::nullopt;
    dir = dir.parent_path();
  }
}

std::vector<fs::path> config_files(const GitFolders& folders) {
  // The repository's own file comes first. GIT_CONFIG_GLOBAL replaces both user files; otherwise
  // ~/.gitconfig and the XDG file are both listed.
  std::vector<fs::path> files{folders.common_dir / "config"};
  if (const auto global = environment_path("GIT_CONFIG_GLOBAL")) {
    files.emplace_back(*global);
  } else {
    if (const auto home = environment_path("HOME")) files.push_back(fs::path(*home) / ".gitconfig");
    if (const auto config_home = environment_path("XDG_CONFIG_HOME")) {
      files.push_back(fs::path(*config_home) / "git" / "config");
    } else if (const auto home = environment_path("HOME")) {
      files.push_back(fs::path(*home) / ".config" / "git" / "config");
    }
  }
  return files;
}

std::optional<fs::path> default_excludes_file() {
  if (const auto config_home = environment_path("XDG_CONFIG_HOME")) {
    return fs::path(*config_home) / "git" / "ignore";
  }
  if (const auto home = environment_path("HOME")) return fs::path(*home) / ".config" / "git" / "ignore";
  return std::nullopt;
}

std::optional<fs::path> system_config_file() {
  // getenv is used here, not environment_path, so an empty GIT_CONFIG_NOSYSTEM still skips the
  // system file. An empty GIT_CONFIG_SYSTEM falls back to /etc/gitconfig.
  if (std::getenv("GIT_CONFIG_NOSYSTEM") != nullptr) return std::nullopt;
  return fs::path(environment_path("GIT_CONFIG_SYSTEM").value_or("/etc/gitconfig"));
}

std::optional<fs::path> default_attributes_file() {
  if (const auto config_home = environment_path("XDG_CONFIG_HOME")) {
    return fs::path(*config_home) / "git" / "attributes";
  }
  if (const auto home = environment_path("HOME")) return fs::path(*home) / ".config" / "git" / "attributes";
  return std::nullopt;
}

std::optional<std::string> blocked_git_input(const GitFolders& folders, const fs::path& root,
                                             const std::vector<std::string>& args,
                                             const std::function<std::optional<fs::path>()>& excludes_file) {
  const Reads reads = reads_of(args);
  // Within the work tree the file is named as the user sees it; git's own
  // files as they lie.
  const auto shown = [&](const fs::path& path) {
    // With top /w, /w/.git/HEAD shows as ".git/HEAD", while /home/u/.gitconfig starts with ".."
    // and keeps its full path.
    const auto relative = path.lexically_relative(folders.top);
    return relative.empty() || *relative.begin() == ".." ? path.string() : relative.string();
  };
  const fs::path head = folders.git_dir / "HEAD";
  // HEAD lies in git_dir, per work tree, with links followed.
  if (auto blocked = in_the_way(head, shown(head), true)) return blocked;
  for (const fs::path& path : config_files(folders)) {
    if (auto blocked = in_the_way(path, shown(path), true)) return blocked;
  }
  const fs::path index = folders.git_dir / "index";
  if (reads.index) {
    if (auto blocked = in_the_way(index, shown(index), true)) return blocked;
  }
  if (reads.excludes) {
    // info/exclude lies in common_dir, shared by every work tree, while the index lies in git_dir.
    const fs::path info_exclude = folders.common_dir / "info" / "exclude";
    if (auto blocked = in_the_way(info_exclude, shown(info_exclude), true)) return blocked;
    // excludes_file is called only here, after every configuration file has passed.
    if (const auto excludes = excludes_file()) {
      if (auto blocked = in_the_way(*excludes, excludes->string() + " (the excludes file)", true)) return blocked;
    }
  }
  if (reads.gitignores) {
    // git does not follow a link in the place of a .gitignore.
    std::error_code ec;
    // The top folder and `root` are both checked; when they are the same folder it is checked
    // twice.
    for (const fs::path& folder : {folders.top, fs::absolute(root, ec).lexically_normal()}) {
      const fs::path rules = folder / ".gitignore";
      if (auto blocked = in_the_way(rules, shown(rules), false)) return blocked;
    }
  }
  return std::nullopt;
}

}  // namespace quarno::git
