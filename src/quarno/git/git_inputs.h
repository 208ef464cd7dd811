#pragma once
// The files git opens as it runs: the work tree's HEAD and the configuration
// always, the index and the ignore rules for the commands that read them. git
// opens them without a time limit, so a named pipe or a device in the place
// of one holds up each such git process until its time-out. They are looked
// at before git starts, and the one in the way is named.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarno::git {

// Where git keeps the files of a work tree.
struct GitFolders {
  std::filesystem::path top;         // the work tree's top folder
  std::filesystem::path git_dir;     // its .git folder, or the one its .git file names
  std::filesystem::path common_dir;  // what every work tree of the repository shares
};

// The folders of the work tree holding `root`: the nearest folder at or
// above it with a .git entry, found without running git. None outside one.
std::optional<GitFolders> find_git_folders(const std::filesystem::path& root);

// The git folder that `root` lies in (a bare repository, or at or below the
// .git folder of a work tree), found as git finds it: at each level from
// `root` up, a .git entry first (then `root` lies in that work tree), then
// the folder itself (HEAD, objects and refs in it). None in a work tree or
// outside any repository.
std::optional<std::filesystem::path> enclosing_git_folder(const std::filesystem::path& root);

// The configuration files git reads: the repository's and the user's.
std::vector<std::filesystem::path> config_files(const GitFolders& folders);

// git's excludes file while core.excludesFile is unset.
std::optional<std::filesystem::path> default_excludes_file();
// The system-wide configuration file, none while git is told to skip it.
std::optional<std::filesystem::path> system_config_file();
// git's attributes file while core.attributesFile is unset.
std::optional<std::filesystem::path> default_attributes_file();

// The first of the files that git run with `args` (the command word first)
// opens (HEAD and the configuration files; the index; info/exclude and the
// excludes file, which `excludes_file` finds once the configuration is known
// to be readable; the .gitignore of the top folder and of `root`) that is a
// pipe, a device or a socket, as a message that names it; none when nothing
// is in git's way.
std::optional<std::string> blocked_git_input(
    const GitFolders& folders, const std::filesystem::path& root, const std::vector<std::string>& args,
    const std::function<std::optional<std::filesystem::path>()>& excludes_file);

}  // namespace quarno::git
