// Which stored component a file belongs to.

#include <fnmatch.h>

#include <algorithm>

#include "quarno/common/utf8.h"
#include "quarno/indexing/component_matcher.h"
#include "quarno/indexing/indexer.h"

namespace quarno::indexing {

namespace {
// Backslashes become forward slashes, so patterns and paths written with either separator compare
// alike.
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

ComponentMatcher::ComponentMatcher(const std::vector<models::Component>& components) {
  for (const auto& component : components) {
    // A component with no id or no pattern can never be chosen, so it is left out.
    if (!component.id || !component.path_pattern) continue;
    std::string pattern = forward_slashes(*component.path_pattern);
    const std::size_t depth = utf8::length(without_double_star_segments(pattern));
    entries_.push_back({*component.id, std::move(pattern), depth});
  }
}

std::optional<std::int64_t> ComponentMatcher::best_for(const std::string& relative_path) const {
  const std::string path = forward_slashes(relative_path);
  const Entry* best = nullptr;
  for (const auto& entry : entries_) {
    // fnmatch returns zero on a match; FNM_PATHNAME is not set, so '*' also matches '/'.
    if (::fnmatch(entry.pattern.c_str(), path.c_str(), FNM_NOESCAPE) != 0) continue;
    // The comparison is strict, so among equally deep matches the first component in the list
    // wins.
    if (best == nullptr || entry.depth > best->depth) best = &entry;
  }
  if (best == nullptr) return std::nullopt;
  return best->id;
}

std::optional<std::int64_t> Indexer::find_component_for_path(const std::string& relative_path) {
  // A new matcher is built from every stored component on each call.
  return ComponentMatcher(repository.get_all_components()).best_for(relative_path);
}

}  // namespace quarno::indexing
