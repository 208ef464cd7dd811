#pragma once
// The composite context tools: answers assembled from the index, git and the
// working tree for one agent task at a time (the context of a change set,
// the code behind a stack trace, the tests to run for a change, and the
// repository's key documentation), each within a token budget.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quarno/common/json_text.h"

namespace quarno::storage {
class Repository;
}

namespace quarno::tools {

class ContextBuilder;

// The symbols touched by the changes between base_branch and target_branch
// (see collect_changes for the defaults), each marked "added", "modified" or
// "deleted" against the base, with their files and, with include_call_graph,
// their callers: {"base", "base_commit", "base_detected", "target",
// "symbols", "affected_files", "affected_files_total", "callers",
// "tokens_used", "token_budget", "truncated", "omitted_symbols",
// "indexing_in_progress"}. A git failure answers "error" first, with the
// lists empty.
Json handle_build_delta_context_pack(storage::Repository& repository,
                                     ContextBuilder& context_builder,
                                     const std::filesystem::path& repo_root,
                                     const std::optional<std::string>& base_branch,
                                     const std::optional<std::string>& target_branch,
                                     std::int64_t token_budget, bool include_call_graph,
                                     bool include_snippets);

// Every file:line frame of a stack trace or log excerpt (Python, JavaScript,
// Java/Kotlin, C#, Go, Rust, Ruby, PHP, C/C++ and the plain path:line form),
// mapped to the indexed file and the innermost indexed symbol enclosing the
// line: {"frames", "symbols", "total_frames", "resolved_frames",
// "tokens_used", "truncated"} (+ "message" when no frame was found).
Json handle_map_trace_to_symbols(storage::Repository& repository, const std::string& trace,
                                 bool include_callers, std::int64_t token_budget,
                                 const std::optional<std::filesystem::path>& repo_root);

// Tests to run for a change set, best first: the changed tests themselves,
// tests importing or named after a changed file and, with include_transitive,
// tests reaching it through other files. Without changed_files the change set
// comes from git (see collect_changes): {"tests", "total_count",
// "changed_files", "truncated"} (+ "skipped_files", or "error" first).
Json handle_get_recommended_tests(storage::Repository& repository,
                                  const std::filesystem::path& repo_root,
                                  const std::optional<std::vector<std::string>>& changed_files,
                                  const std::optional<std::string>& base_branch,
                                  bool include_transitive, std::int64_t limit);

// The repository's key documents by kind ("readme", "architecture",
// "contributing", "config", "api", "changelog"; all when include is none),
// condensed to share the token budget: {"docs", "tokens_used",
// "token_budget", "missing", "unknown_kinds"}. "api" comes from the doc
// comments of exported symbols in the index.
Json handle_build_doc_pack(storage::Repository& repository, const std::filesystem::path& repo_root,
                           const std::optional<std::vector<std::string>>& include,
                           std::int64_t token_budget);

}  // namespace quarno::tools
