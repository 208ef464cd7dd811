/*
 * Decides whether a folder may be taken as the root to index. It first resolves the folder and
 * refuses the file system's root, then asks git whether the folder lies in a git folder, and says
 * which folder to give instead.
 */
#include "quarno/app/repository_root.h"

#include <system_error>

#include "quarno/git/git_inputs.h"

namespace quarno::app {

namespace fs = std::filesystem;

std::optional<std::string> refused_root(const fs::path& root) {
  std::error_code ec;
  // Both calls report into ec. If resolving fails, the root check is skipped rather than refused,
  // and the git check below still runs on the path as given.
  const fs::path real = fs::weakly_canonical(fs::absolute(root, ec), ec);
  if (!ec && real == real.root_path()) {
    return "refusing to index the file system's root " + real.string() +
           ": give the folder of a repository";
  }
  const auto git_folder = git::enclosing_git_folder(root);
  if (!git_folder) return std::nullopt;
  if (git_folder->filename() == ".git") {
    return root.string() + " lies in the git folder " + git_folder->string() +
           ", which holds no working tree: give the work tree's folder " +
           git_folder->parent_path().string();
  }
  return root.string() + " lies in the bare git repository " + git_folder->string() +
         ": it has no working tree to index, and the index would be written among git's own "
         "files; index a clone that has a working tree";
}

}  // namespace quarno::app
