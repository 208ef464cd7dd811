#pragma once
// Where one discovery looks: the whole tree, or only at and below some paths
// (a force_reindex that names them). A named path is judged by the checks
// a walk of the whole tree makes on its way to it, folder by folder, so it is
// taken or left exactly as that walk would take or leave it, at the cost of
// the folders on its way instead of the whole tree.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarno::indexing {

struct DiscoveryScope {
  // Relative to the root, "/"-separated, without a trailing "/"; none: the
  // whole tree.
  std::optional<std::vector<std::string>> paths;

  bool whole() const { return !paths; }
  // The scope of `within` (absolute paths): the whole tree when it is
  // empty, names the root itself or names very many paths; a path outside
  // the root names nothing.
  static DiscoveryScope of(const std::filesystem::path& root, const std::vector<std::filesystem::path>& within);
};

// The folders on the way to `relative` ("a/b/c.go": "a", "a/b"), nearest the
// root first; the path itself is not among them.
std::vector<std::string_view> folders_on_the_way(std::string_view relative);

}  // namespace quarno::indexing
