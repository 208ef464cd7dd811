// Which stored component a file belongs to.

#include <fnmatch.h>

#include <algorithm>

#include "quarno/common/utf8.h"
#include "quarno/indexing/indexer.h"

namespace quarno::indexing {

namespace {
std::string forward_slashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::string without_double_star_segments(std::string pattern) {
  for (auto pos = pattern.find("/**"); pos != std::string::npos; pos = pattern.find("/**")) {
    pattern.erase(pos, 3);
  }
  return pattern;
}
}  // namespace

std::optional<std::int64_t> Indexer::find_component_for_path(const std::string& relative_path) {
  return best_component_for_path(relative_path, repository.get_all_components());
}

std::optional<std::int64_t> best_component_for_path(const std::string& relative_path,
                                                    const std::vector<models::Component>& components) {
  const std::string path = forward_slashes(relative_path);
  std::optional<std::int64_t> best_id;
  std::size_t best_score = 0;
  for (const auto& component : components) {
    if (!component.id || !component.path_pattern) continue;
    const std::string pattern = forward_slashes(*component.path_pattern);
    // Shell-style wildcards where "*" also crosses "/", compared with case as
    // this platform compares file names.
    if (::fnmatch(pattern.c_str(), path.c_str(), FNM_NOESCAPE) != 0) continue;
    const std::size_t score = utf8::length(without_double_star_segments(pattern));
    if (!best_id || score > best_score) {
      best_id = component.id;
      best_score = score;
    }
  }
  return best_id;
}

}  // namespace quarno::indexing
