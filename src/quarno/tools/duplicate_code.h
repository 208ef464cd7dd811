#pragma once
// Duplicate code: groups of symbols whose bodies, read from the working tree
// and normalised (names, literals and comments set aside), share most of
// their token sequences.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quarno/common/json_text.h"

namespace quarno::storage {
class Repository;
}

namespace quarno::tools {

// One page of duplicate groups: {"duplicate_groups": [{"members": [{"fqn",
// "name", "kind", "file", "lines"}], "avg_similarity", "member_count"}],
// "total_count", "truncated", "has_more", "offset"}. Similarity is the Jaccard
// index of the bodies' token 4-grams; a group joins every pair at or above the
// threshold. Null (or empty) kinds mean functions and methods; source_only
// leaves out paths containing "test". Throws ValueError when the store has no
// working-tree root or the component does not exist.
Json handle_get_duplicate_code(storage::Repository& repository, double similarity_threshold,
                               std::int64_t min_lines,
                               const std::optional<std::vector<std::string>>& kinds,
                               const std::optional<std::string>& component, bool source_only,
                               std::int64_t limit, std::int64_t offset);

// The normalised tokens of a piece of source text: identifiers become "I"
// (keywords stay), numbers "N", string literals "S", punctuation stays;
// comments and white space are dropped. `hash_comments` treats "#" as the
// start of a comment (Python, shell, Ruby, YAML, ...).
std::vector<std::string> normalised_tokens(std::string_view text, bool hash_comments);

}  // namespace quarno::tools
