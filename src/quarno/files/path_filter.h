#pragma once
// Which directories and paths file discovery and the file watcher leave out:
// version-control metadata, dependency folders, virtual environments, caches,
// build outputs and the index's own data folder.

#include <filesystem>
#include <string>
#include <string_view>

namespace quarno::files {

// `name` is the directory's own name, `dirpath` the directory that holds it.
// A folder holding "pyvenv.cfg" is a virtual environment whatever its name;
// a vendored folder (vendored_folders.h) is skipped too.
// A folder named like a build output inside a `src` folder is a source
// package (src/main/java/org/x/build/); give should_skip_path the path from
// the root too, or folders above the root would count.
bool should_skip_directory(std::string_view name, const std::filesystem::path& dirpath);

// True when any folder on the path is one that should_skip_directory skips by
// name (markers on disk are not looked at), or the file itself is a compiled by-product. Give the path relative to
// the repository root: folders above the root would be judged too.
bool should_skip_path(const std::filesystem::path& path);

// A path relative to the root as gitignore patterns see it: parts joined by
// "/".
std::string relative_slash_text(const std::filesystem::path& relative);

}  // namespace quarno::files
