#pragma once
// Answers of the analysis tools: dead code, dependency cycles and the impact
// of changing one symbol. What a request names that the index lacks is a
// ValueError.

#include <cstdint>
#include <optional>
#include <string>

#include "quarno/common/json_text.h"

namespace quarno::storage {
class Repository;
}

namespace quarno::tools {

// {"dead_symbols": [{fqn, name, kind, file, line}], total_count, truncated};
// an unknown component is "Component not found: <name>".
Json handle_get_dead_code(storage::Repository& repository, const std::optional<std::string>& component,
                          std::int64_t limit, std::int64_t offset);

// {"cycles": [{nodes, type}], cycle_count}, with "truncated" and a "hint"
// when the search stopped before listing every cycle. level is "component"
// or "file"; any other is "Invalid level: <level>".
Json handle_find_circular_dependencies(storage::Repository& repository, const std::string& level);

// {fqn, direct_callers, transitive_callers (each {name, kind, fqn, line,
// file, depth}), affected_files, affected_components, affected_tests,
// impact_score, depth}; an fqn that is not indexed is "Symbol not found: <fqn>".
Json handle_analyze_impact(storage::Repository& repository, const std::string& fqn, std::int64_t depth,
                           bool include_tests);

}  // namespace quarno::tools
