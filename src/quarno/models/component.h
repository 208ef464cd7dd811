#pragma once
// Components: groups of files found from directory conventions (a layer such
// as "api" or "service" plus a path pattern), and their summary with counts.

#include <cstdint>
#include <optional>
#include <string>

namespace quarno::models {

struct Component {
  std::optional<std::int64_t> id;
  std::string name;
  std::optional<std::string> layer;         // plain layer word
  std::optional<std::string> path_pattern;  // shell-style pattern over relative paths
  bool operator==(const Component&) const = default;
};

// A component with the number of files and symbols it holds.
struct ComponentInfo {
  std::optional<std::int64_t> id;
  std::string name;
  std::optional<std::string> layer;
  std::optional<std::string> path_pattern;
  std::int64_t file_count = 0;
  std::int64_t symbol_count = 0;
  bool operator==(const ComponentInfo&) const = default;
};

}  // namespace quarno::models
