#pragma once
// git's ignore rules over a whole work tree, judged here instead of by git:
// every .gitignore speaks for the paths below its own folder (a deeper file
// before a shallower one), then the repository's info/exclude, then the
// user's excludes file; within one file the last matching pattern decides,
// and nothing below an ignored folder can be re-included. git's own matcher
// backtracks over "**" and can take minutes on one crafted line; here each
// pattern is compiled once (gitignore.h), so every path costs time linear in
// its length. Each folder's state is worked out once and kept, so asking
// about many files of one folder reads its ignore files once.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quarno/indexing/gitignore.h"

namespace quarno::indexing {

// Where the rules of the work tree holding a root come from.
struct IgnoreSources {
  std::filesystem::path top;  // the work tree's top folder
  std::string prefix;         // the root below top: "" or "a/b/"
  std::optional<std::filesystem::path> info_exclude;
  std::optional<std::filesystem::path> excludes_file;
};

// Asks git (two short commands that match no pattern) where the rules of the
// work tree holding `root` live: none when root lies in no work tree or git
// cannot answer. Throws Cancelled on a stop request of the thread's scope.
std::optional<IgnoreSources> locate_ignore_sources(const std::filesystem::path& root,
                                                   std::chrono::duration<double> timeout);

class WorkTreeIgnores {
 public:
  explicit WorkTreeIgnores(IgnoreSources sources);

  // True when git ignores `path` (relative to the root, "/"-separated, no
  // trailing "/"), itself or through a folder above it. Not thread-safe: it
  // remembers what it has read.
  bool ignored(std::string_view path, bool is_dir);
  // Forgets every rule read; the files are read again as paths are asked.
  void reload();
  // True when info/exclude or the excludes file changed since they were read
  // (the .gitignore files are in the tree, where a watcher sees them change).
  bool outer_rules_changed() const;

 private:
  struct Folder {
    std::optional<GitignoreSpec> rules;  // its own .gitignore, when it has rules
    std::size_t base = 0;                // length of its "a/b/" prefix
    const Folder* up = nullptr;          // the nearest folder above with rules
    bool ignored = false;                // itself or a folder above it
    const Folder* first_with_rules() const { return rules ? this : up; }
  };
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>()(text);
    }
  };
  struct Stamp {
    std::int64_t mtime_ns = -1;
    std::uintmax_t size = 0;
    bool operator==(const Stamp&) const = default;
  };

  // `from_top` is a folder relative to the top ("" for the top itself).
  const Folder& folder(std::string_view from_top);
  const Folder& add_folder(std::string_view from_top);
  IgnoreVerdict verdict(std::string_view from_top, bool is_dir, const Folder* rules) const;
  static Stamp stamp_of(const std::optional<std::filesystem::path>& file);

  IgnoreSources sources_;
  // info/exclude, then the excludes file: the order git asks them in.
  std::vector<GitignoreSpec> outer_;
  std::vector<Stamp> outer_stamps_;
  std::unordered_map<std::string, Folder, TextHash, std::equal_to<>> folders_;
};

}  // namespace quarno::indexing
