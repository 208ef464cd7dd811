#pragma once
// Response builders for the items and results that several tools share:
// symbol records, files, history rows, the understanding cache's answers,
// paging and error results. Each builder returns a new ordered object whose
// key order is part of the tool's contract; values are placed as given, never
// converted or checked.
//
// Optional keys follow one presence rule each: always written, written unless
// null, written when non-empty, or written with "" as a fallback.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarno/common/json_text.h"
#include "quarno/models/symbol.h"

namespace quarno::responses {

using OptString = std::optional<std::string>;
using OptStrings = std::optional<std::vector<std::string>>;

// ---- paged, error and empty results -------------------------------------

// Adds "hint" when "has_more" is truthy; returns the same object. The object is
// left untouched when reading its counts fails.
Json& add_pagination_hint(Json& response, std::int64_t items_count);

// {items_key: items, "total_count", "truncated", "has_more", "offset"[, "hint"]}
Json build_paginated_response(Json items, std::int64_t total_count, std::int64_t offset,
                              const std::string& items_key = "items");

// An empty page: a fresh empty list under items_key, counts 0, flags false.
Json build_empty_paginated_response(const std::string& items_key = "items");

// {"error": error, extra fields in the caller's order}. A further "error" key
// is a caller bug and throws std::invalid_argument.
Json build_error_response(const std::string& error,
                          const std::vector<std::pair<std::string, Json>>& extra_fields = {});

// ---- symbol-shaped results ----------------------------------------------

Json build_index_status_response(const std::string& status, const std::string& health,
                                 const OptString& branch, std::int64_t progress,
                                 std::int64_t files_indexed = 0, std::int64_t symbols_indexed = 0,
                                 const OptString& last_updated = std::nullopt,
                                 std::int64_t errors_count = 0);
Json build_symbol_search_result(const models::Symbol& symbol,
                                const OptString& file_path = std::nullopt);
Json build_symbol_full_details(const models::Symbol& symbol,
                               const OptString& file_path = std::nullopt);
Json build_file_symbol(const models::Symbol& symbol);
Json build_api_endpoint(const models::Symbol& symbol, const OptString& file_path = std::nullopt,
                        const OptString& component_name = std::nullopt);
Json build_dependency(const std::string& source, const std::string& target, std::int64_t count);
Json build_definition_result(const models::Symbol& symbol, const OptString& file_path,
                             double confidence);
Json build_caller(const std::string& caller_fqn, const OptString& file_path, std::int64_t line,
                  std::int64_t depth);

namespace detail {
// Record attributes are written as the record holds them; an empty optional
// is null. Any other type needs a nlohmann to_json.
template <class T>
Json to_value(const T& value) {
  return Json(value);
}
template <class T>
Json to_value(const std::optional<T>& value) {
  return value ? to_value(*value) : Json(nullptr);
}
}  // namespace detail

// Reads file_path, line, context, caller_symbol and usage_type of a reference record.
template <class Reference>
Json build_reference(const Reference& reference) {
  Json out = Json::object();
  out["file"] = detail::to_value(reference.file_path);
  out["line"] = detail::to_value(reference.line);
  out["context"] = detail::to_value(reference.context);
  out["caller_symbol"] = detail::to_value(reference.caller_symbol);
  out["usage_type"] = detail::to_value(reference.usage_type);
  return out;
}

// Reads name, layer, path_pattern, file_count and symbol_count of a component record.
template <class ComponentInfo>
Json build_component(const ComponentInfo& component) {
  Json out = Json::object();
  out["name"] = detail::to_value(component.name);
  out["layer"] = detail::to_value(component.layer);
  out["path_pattern"] = detail::to_value(component.path_pattern);
  out["file_count"] = detail::to_value(component.file_count);
  out["symbol_count"] = detail::to_value(component.symbol_count);
  return out;
}

// ---- analysis results ---------------------------------------------------

Json build_dead_code_result(const std::string& fqn, const std::string& name,
                            const std::string& kind, const OptString& file, std::int64_t line,
                            const OptString& signature = std::nullopt);
Json build_similar_symbol(const models::Symbol& symbol, const OptString& file_path,
                          double similarity);
Json build_file_info(const std::string& path, const OptString& component = std::nullopt,
                     std::optional<std::int64_t> symbol_count = std::nullopt);
Json build_file_import(const std::string& module, const OptStrings& names = std::nullopt,
                       const OptString& resolved_path = std::nullopt);
Json build_related_file(const std::string& path, const std::string& relationship_type,
                        std::optional<double> confidence = std::nullopt);
Json build_code_match(const std::string& file, std::int64_t line, const std::string& content,
                      const OptStrings& context_before = std::nullopt,
                      const OptStrings& context_after = std::nullopt);
Json build_recent_change(const std::string& file, const std::string& change_type,
                         std::int64_t commit_count, const OptString& last_commit = std::nullopt,
                         const OptStrings& symbols_changed = std::nullopt);
Json build_hotspot(const std::string& path, std::int64_t change_count,
                   std::optional<std::int64_t> author_count = std::nullopt,
                   std::optional<double> complexity_score = std::nullopt);
Json build_branch_diff_file(const std::string& file, const std::string& status,
                            std::int64_t additions = 0, std::int64_t deletions = 0,
                            const OptStrings& symbols_affected = std::nullopt);
Json build_type_hierarchy_node(const std::string& fqn, const std::string& name,
                               const std::string& kind, const OptString& file = std::nullopt,
                               std::optional<std::int64_t> line = std::nullopt,
                               std::int64_t depth = 0);
Json build_circular_dependency(const std::vector<std::string>& nodes,
                               const std::string& cycle_type);
// The caller lists are lists of objects, written as given.
Json build_impact_analysis(const std::string& fqn, const Json& direct_callers,
                           const Json& transitive_callers,
                           const std::vector<std::string>& affected_files,
                           const std::vector<std::string>& affected_components,
                           const std::vector<std::string>& affected_tests, double impact_score,
                           std::int64_t depth);
Json build_test_coverage(const std::string& test_file, const std::string& source_file,
                         const OptStrings& symbols_imported = std::nullopt);
Json build_force_reindex_response(const std::string& status, const std::string& message,
                                  bool clear_existing = false);
Json build_tool_performance_stat(const std::string& tool_name, std::int64_t call_count,
                                 double avg_ms, double min_ms, double max_ms, double p95_ms,
                                 std::int64_t error_count = 0);

// ---- cached-understanding results ---------------------------------------

Json build_store_understanding_response(bool stored, std::optional<std::int64_t> id = std::nullopt,
                                        const OptString& scope = std::nullopt,
                                        const OptString& target = std::nullopt,
                                        const OptString& message = std::nullopt,
                                        const OptString& error = std::nullopt);

// The optional parts of a recall result; a Json null means "not given".
struct RecallFields {
  std::optional<bool> fresh;
  OptString scope;
  Json understanding = nullptr;
  OptString cached_at;
  std::optional<std::int64_t> access_count;
  OptString warning;
  Json related_understanding = nullptr;
  OptString suggestion;
};
Json build_recall_understanding_response(bool found, const std::string& target,
                                         const RecallFields& fields = {});

// by_scope maps each scope to an object whose "entries" list is counted for the hint.
Json build_understanding_stats_response(std::int64_t total, const Json& by_scope,
                                        std::int64_t offset = 0, bool has_more = false,
                                        bool truncated = false);
Json build_invalidate_understanding_response(std::int64_t invalidated, const std::string& target,
                                             const std::string& scope,
                                             const OptString& error = std::nullopt);

// ---- empty results of an uninitialised repository -----------------------

// The 32 fixed rows, tool name -> result, in table order. Never changed after load.
const Json& empty_tool_responses();

// An independent copy of the tool's row, or {"error": "Repository not initialized"}
// for a tool without a row (exact, case-sensitive match).
Json get_empty_response(const std::string& tool_name);

}  // namespace quarno::responses
