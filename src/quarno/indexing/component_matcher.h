#pragma once
// Which stored component a file belongs to: the component whose path pattern
// matches it most deeply (shell-style wildcards, "*" crossing "/", case as
// this platform compares file names); equal depths keep the earlier one.
// The patterns are prepared once for the many files of a run.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quarno/models/component.h"

namespace quarno::indexing {

class ComponentMatcher {
 public:
  explicit ComponentMatcher(const std::vector<models::Component>& components);
  std::optional<std::int64_t> best_for(const std::string& relative_path) const;

 private:
  struct Entry {
    std::int64_t id;
    std::string pattern;
    std::size_t depth;
  };
  std::vector<Entry> entries_;
};

}  // namespace quarno::indexing
