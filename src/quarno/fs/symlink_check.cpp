/*
 * Builds the absolute path back up one component at a time, testing each growing prefix with
 * symlink_status so that no link is followed.
 */
#include "quarno/fs/symlink_check.h"

#include <system_error>

namespace quarno::fs {

namespace fs = std::filesystem;

void verify_no_symlinks_in_path(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) throw OSError(ec.value(), path.string());
  fs::path part;
  for (const auto& component : absolute) {
    part /= component;
    // An empty trailing component, "." and ".." join the prefix but are not tested on their own;
    // for "/a/../b" the prefixes tested are "/", "/a" and "/a/../b".
    if (component.empty() || component == "." || component == "..") continue;
    const fs::file_status status = fs::symlink_status(part, ec);
    if (ec || !fs::exists(status)) return;
    if (fs::is_symlink(status)) throw SymlinkInPathError("Symlink in path: " + part.string());
  }
}

}  // namespace quarno::fs
