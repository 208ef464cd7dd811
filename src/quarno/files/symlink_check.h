#pragma once
// Refuses a path that runs through a symbolic link anywhere along its length,
// or along the part of it below a directory that is trusted as it is.

#include <filesystem>

#include "quarno/common/errors.h"

namespace quarno::files {

class SymlinkInPathError : public ValueError {
 public:
  using ValueError::ValueError;
};

// Checks every existing leading part of the absolute form of `path` (the
// path itself included) and throws SymlinkInPathError ("Symlink in path:
// <part>") at the first one that is a symbolic link. Parts that do not exist
// cannot be links and end the check. Nothing is resolved.
void verify_no_symlinks_in_path(const std::filesystem::path& path);

// The same for the parts of `path` below `base` only (`base` is taken as it
// is, whatever it is reached through). `path` must lie under `base`
// lexically (a ValueError otherwise).
void verify_no_symlinks_below(const std::filesystem::path& base, const std::filesystem::path& path);

// Creates `base` when missing, then `dir` and every missing directory between
// `base` and it, each one
// made in and opened from its parent without following a link, so a link on
// the way is refused (SymlinkInPathError), never followed, even when it
// appears during the call. OSError when a part cannot be made or is no
// directory; a ValueError when `dir` does not lie under `base`.
void create_directories_below(const std::filesystem::path& base, const std::filesystem::path& dir);

}  // namespace quarno::files
