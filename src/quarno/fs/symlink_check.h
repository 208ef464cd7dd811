#pragma once
// Refuses a path that runs through a symbolic link anywhere along its length.

#include <filesystem>

#include "quarno/common/errors.h"

namespace quarno::fs {

class SymlinkInPathError : public ValueError {
 public:
  using ValueError::ValueError;
};

// Checks every existing leading part of the absolute form of `path` (the
// path itself included) and throws SymlinkInPathError ("Symlink in path:
// <part>") at the first one that is a symbolic link. Parts that do not exist
// cannot be links and end the check. Nothing is resolved.
void verify_no_symlinks_in_path(const std::filesystem::path& path);

}  // namespace quarno::fs
