#pragma once
// Answer of the text search over the indexed files of the working tree.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "quarno/common/json_text.h"

namespace quarno::storage {
class Repository;
}

namespace quarno::tools {

// {query, is_regex, matches: [{file, line, column, text, context_before,
// context_after}], total_count, truncated, has_more, offset, files_searched},
// with "files_skipped" (files that could not be read as text),
// "total_is_lower_bound" (counting stopped at its cap) and a "hint" (the time
// budget ran out) when they apply. An empty query, no root, an unknown
// component, a pattern that is no pattern or a regex that does not compile
// answers "error"; a regex past its length limit is a ValueError.
Json handle_search_code(storage::Repository& repository, const std::optional<std::filesystem::path>& repo_root,
                        const std::string& query_text, bool is_regex, const std::optional<std::string>& file_pattern,
                        const std::optional<std::string>& component, bool case_sensitive,
                        std::int64_t context_lines, std::int64_t limit, std::int64_t offset, bool source_only);

// Reads what a search keeps of each indexed file whose stamp moved since it
// was kept (or that none was kept of), so that the next search passes over
// the files it rules out unread. A stop request (cancellation.h) ends it
// between batches of files.
void prepare_search_filters(storage::Repository& repository, const std::filesystem::path& root);

}  // namespace quarno::tools
