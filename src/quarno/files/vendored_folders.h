#pragma once
// Folders of third-party code that a package manager copied into the tree
// (Go's vendor/ with its modules.txt, Composer's vendor/ beside composer.json,
// Bundler's vendor/bundle, a `cargo vendor` folder): left out like
// node_modules, since its symbols, links, duplicates and dead code are not
// the repository's own. A folder counts only when the package manager's own
// marker is there, so a hand-written vendor/ folder stays indexed.
// QUARNO_INDEX_VENDORED switched on indexes them again, and nothing else
// that is skipped.

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quarno::files {

// True when vendored folders are indexed after all (QUARNO_INDEX_VENDORED).
bool vendored_folders_indexed();

// `dir` is a vendored folder and vendored folders are left out.
bool is_vendored_folder(const std::filesystem::path& dir);

// `file` is where a package manager's marker would make a folder vendored
// or not by appearing or going (the watcher then compares the whole tree).
bool moves_vendored_folder(const std::filesystem::path& file);

// Judges the folders on the way to files of one tree, each folder once.
class VendoredFolders {
 public:
  explicit VendoredFolders(std::filesystem::path root);
  // True when a folder on the way to `relative` (a file's path relative to
  // the root; the file itself is not judged) is a vendored folder.
  bool holds(const std::filesystem::path& relative);

 private:
  std::filesystem::path root_;
  bool indexed_;
  std::unordered_map<std::string, bool> judged_;
};

}  // namespace quarno::files
