// The fixed results of every tool while no repository is initialised.

#include "quarno/responses/builders.h"

namespace quarno::responses {

namespace {

// A row is either written out as JSON text or is an empty page under items_key.
struct EmptyRow {
  // Key under which the row is stored. build_table assigns by key, so a later row with the same
  // name would replace an earlier one.
  const char* tool;
  const char* body;       // JSON object text, key order as given
  // When set, body is ignored and the row is built as an empty page with this key as its list.
  const char* items_key;  // set for the rows that are empty pages
};

// Every row sets exactly one of body and items_key. The three paged rows (search_symbols,
// get_api_endpoints, list_files) take their keys from build_empty_paginated_response, so they
// share the paging keys of build_paginated_response.
constexpr EmptyRow kEmptyRows[] = {
    {"index_status",
     R"({"status": "not_initialized", "health": "unknown", "branch": null, "progress": 0,
         "files_indexed": 0, "symbols_indexed": 0, "errors_count": 0})",
     nullptr},
    {"build_context_pack", R"({"message": "Repository not initialized", "status": "failed"})",
     nullptr},
    {"search_symbols", nullptr, "symbols"},
    {"get_symbol", R"({"found": false, "message": "Repository not initialized"})", nullptr},
    {"get_references",
     R"({"references": [], "total_count": 0, "truncated": false, "has_more": false,
         "offset": 0, "usage_counts": {}})",
     nullptr},
    {"get_components", R"({"components": []})", nullptr},
    {"get_api_endpoints", nullptr, "endpoints"},
    {"get_dependencies", R"({"dependencies": []})", nullptr},
    {"get_file_symbols", R"({"error": "Repository not initialized", "symbols": []})", nullptr},
    {"get_definition",
     R"({"found": false, "message": "Repository not initialized", "definitions": []})", nullptr},
    {"get_callers",
     R"({"target": "", "callers": [], "total_count": 0, "truncated": false, "has_more": false,
         "offset": 0})",
     nullptr},
    {"list_files", nullptr, "files"},
    {"get_file_imports",
     R"({"error": "Repository not initialized", "imports": [], "external_dependencies": []})",
     nullptr},
    {"search_code",
     R"({"error": "Repository not initialized", "matches": [], "total_count": 0,
         "truncated": false, "has_more": false, "offset": 0})",
     nullptr},
    {"get_recent_changes",
     R"({"error": "Repository not initialized", "files": [], "commit_count": 0,
         "total_count": 0, "truncated": false, "has_more": false, "offset": 0})",
     nullptr},
    {"get_hotspots",
     R"({"error": "Repository not initialized", "hotspots": [], "total_count": 0,
         "truncated": false, "has_more": false, "offset": 0})",
     nullptr},
    {"get_branch_diff", R"({"error": "Repository not initialized", "files": []})", nullptr},
    {"get_type_hierarchy",
     R"({"error": "Repository not initialized", "ancestors": [], "descendants": []})", nullptr},
    {"get_related_files", R"({"error": "Repository not initialized", "related": []})", nullptr},
    {"find_similar", R"({"error": "Repository not initialized", "similar": []})", nullptr},
    {"force_reindex", R"({"message": "Repository not initialized", "status": "failed"})", nullptr},
    {"get_dead_code",
     R"({"dead_symbols": [], "total_count": 0, "truncated": false, "has_more": false,
         "offset": 0})",
     nullptr},
    {"find_circular_dependencies", R"({"cycles": [], "level": "component", "total_count": 0})",
     nullptr},
    {"analyze_impact",
     R"({"fqn": "", "direct_callers": 0, "transitive_callers": 0, "affected_files": [],
         "affected_components": [], "affected_tests": [], "impact_score": 0.0, "depth": 0})",
     nullptr},
    {"get_duplicate_code",
     R"({"duplicate_groups": [], "total_count": 0, "truncated": false, "has_more": false,
         "offset": 0})",
     nullptr},
    {"get_tests_for", R"({"tests": [], "total_count": 0})", nullptr},
    {"get_code_for_test", R"({"source_files": [], "total_count": 0})", nullptr},
    {"get_tool_performance_stats", R"({"tools": []})", nullptr},
    {"store_understanding", R"({"stored": false, "error": "Repository not initialized"})", nullptr},
    {"recall_understanding",
     R"({"found": false, "target": "", "suggestion": "Repository not initialized"})", nullptr},
    {"get_understanding_stats",
     R"({"total": 0, "by_scope": {}, "offset": 0, "has_more": false, "truncated": false})",
     nullptr},
    {"invalidate_understanding", R"({"invalidated": 0, "target": "", "scope": ""})", nullptr},
};

// Builds the lookup table from kEmptyRows. Paged rows get their object from
// build_empty_paginated_response, and every other row gets its body text parsed.
Json build_table() {
  Json table = Json::object();
  for (const auto& row : kEmptyRows) {
    // items_key is tested first, so a paged row's body is never read.
    table[row.tool] =
        row.items_key ? build_empty_paginated_response(row.items_key) : Json::parse(row.body);
  }
  return table;
}

}  // namespace

// The table is a function-local static, so it is built once, on the first call, and C++ runs that
// initialisation only once even if the first calls happen concurrently. Every later call returns
// the same object.
const Json& empty_tool_responses() {
  static const Json table = build_table();
  return table;
}

// Looks the tool up in the shared table and returns a copy. For example, "list_files" yields
// {"files": [], "total_count": 0, "truncated": false, "has_more": false, "offset": 0}. A name with
// no row, such as "foo", falls through to a result holding only the error key.
Json get_empty_response(const std::string& tool_name) {
  const Json& table = empty_tool_responses();
  auto it = table.find(tool_name);
  if (it != table.end()) return *it;  // a deep copy: nothing inside is shared
  Json out = Json::object();
  out["error"] = "Repository not initialized";
  return out;
}

}  // namespace quarno::responses
