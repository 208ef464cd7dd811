#include "quarno/indexing/discovery_scope.h"

#include "quarno/files/path_filter.h"
#include "quarno/files/safe_reader.h"

namespace quarno::indexing {

namespace {

// More named paths than this are looked for in a walk of the whole tree:
// each is an argument of git's listing, whose length the system bounds.
constexpr std::size_t kMostNamedPaths = 1000;

}  // namespace

DiscoveryScope DiscoveryScope::of(const std::filesystem::path& root, const std::vector<std::filesystem::path>& within) {
  if (within.empty() || within.size() > kMostNamedPaths) return {};
  std::vector<std::string> paths;
  for (const auto& path : within) {
    const auto relative = quarno::files::lexical_relative(path, root);
    if (!relative) continue;
    std::string text = quarno::files::relative_slash_text(relative->lexically_normal());
    while (text.ends_with('/')) text.pop_back();
    if (text.empty() || text == ".") return {};
    paths.push_back(std::move(text));
  }
  return {std::move(paths)};
}

std::vector<std::string_view> folders_on_the_way(std::string_view relative) {
  std::vector<std::string_view> folders;
  for (auto slash = relative.find('/'); slash != std::string_view::npos; slash = relative.find('/', slash + 1)) {
    folders.push_back(relative.substr(0, slash));
  }
  return folders;
}

}  // namespace quarno::indexing
