#pragma once
// The agent's store of its own understanding of the code: store, recall,
// statistics and invalidation of cached entries about files, classes,
// modules and the whole project. An entry is fresh while the indexed source
// it describes hashes to what it hashed to when the entry was stored.

#include <optional>
#include <string>
#include <vector>

#include "quarno/common/json_text.h"

namespace quarno::storage {
class Repository;
}

namespace quarno::tools {

using OptText = std::optional<std::string>;
using OptTexts = std::optional<std::vector<std::string>>;

// Targets as agents write them ("./src/auth/", "src\\auth") name the same
// entry as "src/auth".
std::string normalise_target(const std::string& target);

// {"stored": true, "id", "scope", "target", "message"}, or {"stored": false,
// "error"} when the entry is refused (an empty target).
Json handle_store_understanding(storage::Repository& repository, const std::string& scope,
                                const std::string& target, const std::string& purpose,
                                const std::string& importance, const OptTexts& key_points,
                                const OptTexts& dependencies, const OptTexts& patterns,
                                const OptTexts& gotchas, const OptTexts& related_to,
                                const OptText& confidence_notes, const OptText& analysis);

// The newest entry for the target, counted as accessed, with its freshness
// (and a warning when stale); include_related adds entries of the same
// target in other scopes, the targets it names as related, the entries
// around it and those within it.
Json handle_recall_understanding(storage::Repository& repository, const std::string& target,
                                 bool include_related);

// The most entries one statistics page lists, and its orders by name.
inline constexpr std::int64_t MAX_STATS_LIMIT = 1000;
std::vector<std::string> stats_sort_orders();

// Counts and one page of entries per scope. Values arrive unchecked from the
// agent: null takes the default, a wrong type or an out-of-range number is a
// ValueError. filter matches target paths (a glob when it holds * ? or [, a
// substring otherwise); include_fresh false lists only stale entries.
Json handle_get_understanding_stats(storage::Repository& repository, const Json& limit,
                                    const Json& offset, const Json& filter_pattern,
                                    const Json& scope_filter, const Json& sort_by,
                                    const Json& include_fresh, const Json& case_insensitive);

// Drops the target's entries of one scope, or of every scope when the scope
// is none or "all" (see Repository::delete_understandings for what a target
// covers).
Json handle_invalidate_understanding(storage::Repository& repository, const std::string& target,
                                     const OptText& scope);

}  // namespace quarno::tools
