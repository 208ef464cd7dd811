// Items and results of the analysis, navigation, history and maintenance tools.

#include "quarno/responses/builders.h"
#include "quarno/responses/presence.h"
#include "quarno/responses/symbol_keys.h"

namespace quarno::responses {

using detail::to_value;
using presence::put_unless_null;
using presence::put_when_non_empty;

// fqn, name, kind and line are always written; file is always written as well, as null when absent
// via to_value, while signature appears only under the non-empty rule of put_when_non_empty.
Json build_dead_code_result(const std::string& fqn, const std::string& name,
                            const std::string& kind, const OptString& file, std::int64_t line,
                            const OptString& signature) {
  Json out = Json::object();
  out["fqn"] = fqn;
  out["name"] = name;
  out["kind"] = kind;
  out["file"] = to_value(file);
  out["line"] = line;
  put_when_non_empty(out, "signature", signature);
  return out;
}

// The symbol's own keys are written by put_symbol_at_line, and similarity is added after them.
Json build_similar_symbol(const models::Symbol& symbol, const OptString& file_path,
                          double similarity) {
  Json out = Json::object();
  put_symbol_at_line(out, symbol, file_path);
  out["similarity"] = similarity;
  return out;
}

// Only path is required; component and symbol_count are left out entirely when null rather than
// written as null, so a symbol_count of 0 is still written.
Json build_file_info(const std::string& path, const OptString& component,
                     std::optional<std::int64_t> symbol_count) {
  Json out = Json::object();
  out["path"] = path;
  put_unless_null(out, "component", component);
  put_unless_null(out, "symbol_count", symbol_count);
  return out;
}

// names and resolved_path follow the written-unless-null rule, so an empty names list is still
// written as [].
Json build_file_import(const std::string& module, const OptStrings& names,
                       const OptString& resolved_path) {
  Json out = Json::object();
  out["module"] = module;
  put_unless_null(out, "names", names);
  put_unless_null(out, "resolved_path", resolved_path);
  return out;
}

// relationship_type is written under the shorter key "type"; confidence is dropped when null.
Json build_related_file(const std::string& path, const std::string& relationship_type,
                        std::optional<double> confidence) {
  Json out = Json::object();
  out["path"] = path;
  out["type"] = relationship_type;
  put_unless_null(out, "confidence", confidence);
  return out;
}

// The context lists use the non-empty rule, so an empty context_before list is left out just like
// an absent one.
Json build_code_match(const std::string& file, std::int64_t line, const std::string& content,
                      const OptStrings& context_before, const OptStrings& context_after) {
  Json out = Json::object();
  out["file"] = file;
  out["line"] = line;
  out["content"] = content;
  put_when_non_empty(out, "context_before", context_before);
  put_when_non_empty(out, "context_after", context_after);
  return out;
}

// last_commit and symbols_changed are left out when absent or empty; commit_count is always
// written, even when it is 0.
Json build_recent_change(const std::string& file, const std::string& change_type,
                         std::int64_t commit_count, const OptString& last_commit,
                         const OptStrings& symbols_changed) {
  Json out = Json::object();
  out["file"] = file;
  out["change_type"] = change_type;
  out["commit_count"] = commit_count;
  put_when_non_empty(out, "last_commit", last_commit);
  put_when_non_empty(out, "symbols_changed", symbols_changed);
  return out;
}

// author_count and complexity_score are omitted when null, so a hotspot may carry only path and
// change_count.
Json build_hotspot(const std::string& path, std::int64_t change_count,
                   std::optional<std::int64_t> author_count,
                   std::optional<double> complexity_score) {
  Json out = Json::object();
  out["path"] = path;
  out["change_count"] = change_count;
  put_unless_null(out, "author_count", author_count);
  put_unless_null(out, "complexity_score", complexity_score);
  return out;
}

// additions and deletions default to 0 and are always written; symbols_affected appears only when
// non-empty.
Json build_branch_diff_file(const std::string& file, const std::string& status,
                            std::int64_t additions, std::int64_t deletions,
                            const OptStrings& symbols_affected) {
  Json out = Json::object();
  out["file"] = file;
  out["status"] = status;
  out["additions"] = additions;
  out["deletions"] = deletions;
  put_when_non_empty(out, "symbols_affected", symbols_affected);
  return out;
}

// Unlike most builders here, file and line are always present, written as null when unknown, so
// every node has the same six keys.
Json build_type_hierarchy_node(const std::string& fqn, const std::string& name,
                               const std::string& kind, const OptString& file,
                               std::optional<std::int64_t> line, std::int64_t depth) {
  Json out = Json::object();
  out["fqn"] = fqn;
  out["name"] = name;
  out["kind"] = kind;
  out["file"] = to_value(file);
  out["line"] = to_value(line);
  out["depth"] = depth;
  return out;
}

// The node list is written as a JSON array in the given order; nothing checks that it closes a
// cycle.
Json build_circular_dependency(const std::vector<std::string>& nodes,
                               const std::string& cycle_type) {
  Json out = Json::object();
  out["nodes"] = nodes;
  out["type"] = cycle_type;
  return out;
}

// All eight keys are always written, and empty lists are written as [].
Json build_impact_analysis(const std::string& fqn, const Json& direct_callers,
                           const Json& transitive_callers,
                           const std::vector<std::string>& affected_files,
                           const std::vector<std::string>& affected_components,
                           const std::vector<std::string>& affected_tests, double impact_score,
                           std::int64_t depth) {
  Json out = Json::object();
  out["fqn"] = fqn;
  out["direct_callers"] = direct_callers;
  out["transitive_callers"] = transitive_callers;
  out["affected_files"] = affected_files;
  out["affected_components"] = affected_components;
  out["affected_tests"] = affected_tests;
  out["impact_score"] = impact_score;
  out["depth"] = depth;
  return out;
}

// symbols_imported is omitted when absent or empty.
Json build_test_coverage(const std::string& test_file, const std::string& source_file,
                         const OptStrings& symbols_imported) {
  Json out = Json::object();
  out["test_file"] = test_file;
  out["source_file"] = source_file;
  put_when_non_empty(out, "symbols_imported", symbols_imported);
  return out;
}

// clear_existing is always written, false by default.
Json build_force_reindex_response(const std::string& status, const std::string& message,
                                  bool clear_existing) {
  Json out = Json::object();
  out["status"] = status;
  out["message"] = message;
  out["clear_existing"] = clear_existing;
  return out;
}

// tool_name is written under the key "tool"; all seven keys are always present, including an
// error_count of 0.
Json build_tool_performance_stat(const std::string& tool_name, std::int64_t call_count,
                                 double avg_ms, double min_ms, double max_ms, double p95_ms,
                                 std::int64_t error_count) {
  Json out = Json::object();
  out["tool"] = tool_name;
  out["call_count"] = call_count;
  out["avg_ms"] = avg_ms;
  out["min_ms"] = min_ms;
  out["max_ms"] = max_ms;
  out["p95_ms"] = p95_ms;
  out["error_count"] = error_count;
  return out;
}

}  // namespace quarno::responses
