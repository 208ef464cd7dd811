#pragma once
// The configuration the indexer reads.

#include <optional>
#include <string>
#include <vector>

namespace quarno::indexing {

struct IndexConfig {
  // Languages whose parse error texts are not reported. A configuration
  // without this collection is refused by the indexer; an empty one means
  // every language's errors are reported.
  std::optional<std::vector<std::string>> no_parser_languages = std::vector<std::string>{};
  // Time-out of each git command of file discovery, in seconds.
  double git_timeout_s = 30.0;
};

struct Config {
  IndexConfig index;
};

}  // namespace quarno::indexing
