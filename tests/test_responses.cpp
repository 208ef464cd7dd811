/*
 * Checks the JSON response builders by rendering each built value and an expected literal through
 * the same indented formatter, so key order, a null key versus an absent one, and 0 versus 0.0 all
 * count. Pagination comes first: the fields build_paginated_response adds after the items, the
 * hint text add_pagination_hint writes, and the fixed empty and error shapes. Per-record builders
 * follow, each with its own rule for which optional keys appear, then the understanding responses
 * and the table of per-tool empty responses with its fallback. Each table test runs one loop over
 * a case array under SCOPED_TRACE, so a failing row prints its label.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quarno/common/json_text.h"
#include "quarno/responses/builders.h"

namespace pv = quarno::responses;
using quarno::dumps_indent2;
using quarno::Json;

namespace {

// Results are compared as the text a client reads, so key order and the
// integer/float distinction both count.
void expect_text(const Json& actual, const char* expected) {
  // Parsing the literal first and dumping both sides with dumps_indent2 removes the literal's own
  // spacing and line breaks, while a key out of order, or 20 written where 20.0 is built, still
  // makes the two strings differ.
  EXPECT_EQ(dumps_indent2(actual), dumps_indent2(Json::parse(expected)));
}

// Builds one fixed symbol; with with_optionals false, signature and docstring stay unset and
// docstring_truncated keeps its default, which the expected texts below show as null, null and
// false.
quarno::models::Symbol sample_symbol(bool with_optionals) {
  quarno::models::Symbol s;
  s.name = "login";
  s.kind = "method";
  s.fqn = "src.auth.AuthService.login";
  s.start_line = 10;
  s.end_line = 24;
  s.is_export = true;
  if (with_optionals) {
    s.signature = "def login(self, user)";
    s.docstring = "Logs in.";
    s.docstring_truncated = true;
  }
  return s;
}

// Returns [0, 1, ..., n-1]; the pagination test calls it twice per row, once as builder input and
// once through dump() for the expected prefix, so both sides hold the same item text.
Json items(int n) {
  Json out = Json::array();
  for (int i = 0; i < n; ++i) out.push_back(i);
  return out;
}

// One pagination row: how many items are on the page, the total the caller reports, the page's
// offset and the key the items go under.
struct PageCase {
  const char* label;
  int count;
  std::int64_t total;
  // Signed, so a negative offset can be passed; the builder echoes it unchanged in the offset key.
  std::int64_t offset;
  const char* key;
  const char* expected_tail;  // every key after the items key
};

// Across the rows, truncated and has_more are both true exactly when offset plus count is below
// total: 20 + 20 = 40 < 57 for the middle page, but 40 + 17 = 57 for the last page, and 0 + 10 is
// not below a total of 5. The hint appears only in those rows. An offset above zero gives the
// 1-based range offset+1 to offset+count (21-40), an offset of zero or below gives the plain
// count, and an empty page at a positive offset adds "at offset".
TEST(Pagination, PagedResultsAndHints) {
  const PageCase cases[] = {
      {"whole list", 20, 20, 0, "items",
       R"j("total_count": 20, "truncated": false, "has_more": false, "offset": 0})j"},
      {"first page", 20, 21, 0, "items",
       R"j("total_count": 21, "truncated": true, "has_more": true, "offset": 0,
          "hint": "Showing 20 of 21. Use offset/limit to paginate."})j"},
      {"first of three", 20, 57, 0, "symbols",
       R"j("total_count": 57, "truncated": true, "has_more": true, "offset": 0,
          "hint": "Showing 20 of 57. Use offset/limit to paginate."})j"},
      {"middle page", 20, 57, 20, "items",
       R"j("total_count": 57, "truncated": true, "has_more": true, "offset": 20,
          "hint": "Showing 21-40 of 57. Use offset/limit to paginate."})j"},
      {"last page", 17, 57, 40, "items",
       R"j("total_count": 57, "truncated": false, "has_more": false, "offset": 40})j"},
      {"nothing at all", 0, 0, 0, "items",
       R"j("total_count": 0, "truncated": false, "has_more": false, "offset": 0})j"},
      {"total below page end", 10, 5, 0, "items",
       R"j("total_count": 5, "truncated": false, "has_more": false, "offset": 0})j"},
      {"negative offset takes the count form", 5, 50, -3, "items",
       R"j("total_count": 50, "truncated": true, "has_more": true, "offset": -3,
          "hint": "Showing 5 of 50. Use offset/limit to paginate."})j"},
      {"empty page short of the total", 0, 57, 50, "items",
       R"j("total_count": 57, "truncated": true, "has_more": true, "offset": 50,
          "hint": "Showing 0 of 57 at offset 50. Use offset/limit to paginate."})j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The expected text is the key, the dumped items and the row's tail joined by plain
    // concatenation, so each expected_tail must start with the key that follows the items and end
    // with the object's closing brace.
    const std::string expected =
        std::string("{\"") + c.key + "\": " + items(c.count).dump() + ", " + c.expected_tail;
    expect_text(pv::build_paginated_response(items(c.count), c.total, c.offset, c.key),
                expected.c_str());
  }
}

// add_pagination_hint also works on dictionaries the paginated builder did not make: it decides
// from has_more, reads offset and total_count when present, and takes the page size from its
// second argument.
TEST(Pagination, HintOnForeignDictionaries) {
  Json no_flag = {{"total_count", 9}};
  // Without has_more the dictionary is left as it is, even though a total is present.
  pv::add_pagination_hint(no_flag, 3);
  expect_text(no_flag, R"j({"total_count": 9})j");

  Json no_total = Json::object();
  no_total["has_more"] = true;
  no_total["offset"] = 4;
  // A missing total_count is shown as 0, while offset 4 with a page of 2 gives the range 5-6; the
  // new hint key goes after the existing keys.
  pv::add_pagination_hint(no_total, 2);
  expect_text(no_total,
              R"j({"has_more": true, "offset": 4,
                  "hint": "Showing 5-6 of 0. Use offset/limit to paginate."})j");

  // An existing hint is replaced where it stands; no offset takes the count form.
  Json existing = Json::parse(R"j({"hint": "old", "has_more": 1, "total_count": 8})j");
  // has_more holds 1 rather than true and still produces a hint. The reference returned is the
  // argument itself, checked by address on the next line.
  Json& same = pv::add_pagination_hint(existing, 3);
  EXPECT_EQ(&same, &existing);
  expect_text(existing,
              R"j({"hint": "Showing 3 of 8. Use offset/limit to paginate.", "has_more": 1,
                  "total_count": 8})j");

  // A failure leaves the dictionary as it was.
  Json bad = Json::parse(R"j({"has_more": true, "total_count": "many"})j");
  // With a string total_count the call throws; EXPECT_ANY_THROW pins only that something is
  // thrown, not which type.
  EXPECT_ANY_THROW(pv::add_pagination_hint(bad, 1));
  expect_text(bad, R"j({"has_more": true, "total_count": "many"})j");
}

TEST(Pagination, EmptyPagesAndErrors) {
  // The empty page puts its list under items unless another key is given.
  Json a = pv::build_empty_paginated_response();
  Json b = pv::build_empty_paginated_response("files");
  expect_text(a, R"j({"items": [], "total_count": 0, "truncated": false, "has_more": false,
                     "offset": 0})j");
  expect_text(b, R"j({"files": [], "total_count": 0, "truncated": false, "has_more": false,
                     "offset": 0})j");

  expect_text(pv::build_error_response("boom"), R"j({"error": "boom"})j");
  // Each extra pair is copied after error in the order given, and nullptr becomes null.
  expect_text(pv::build_error_response("boom", {{"target", "a.py"}, {"scope", nullptr}}),
              R"j({"error": "boom", "target": "a.py", "scope": null})j");
  // An extra named error is refused with std::invalid_argument rather than accepted alongside the
  // message.
  EXPECT_THROW(pv::build_error_response("x", {{"error", "y"}}), std::invalid_argument);
}

// Each builder emits its keys in a fixed order and writes unset optionals as null rather than
// omitting them. File handling differs: search results and full details give null without a file,
// while build_api_endpoint gives an empty string, both when no file is passed and when the one
// passed is empty. build_file_symbol has no file key at all, and build_index_status_response fills
// its counts with 0 and last_updated with null when only four arguments are given.
TEST(SymbolBuilders, KeysInOrder) {
  const auto full = sample_symbol(true);
  const auto bare = sample_symbol(false);
  // Each case stores the built value, so every builder in the array runs while the array is
  // initialized, before any SCOPED_TRACE; a builder that throws there fails the test without
  // naming its row.
  struct Case {
    const char* label;
    Json actual;
    const char* expected;
  };
  const Case cases[] = {
      {"status, four arguments", pv::build_index_status_response("ready", "healthy", "main", 100),
       R"j({"status": "ready", "health": "healthy", "branch": "main", "progress": 100,
           "files_indexed": 0, "symbols_indexed": 0, "last_updated": null, "errors_count": 0})j"},
      {"status, all arguments",
       pv::build_index_status_response("indexing", "unknown", std::nullopt, 42, 7, 90,
                                       "2026-01-02T03:04:05", 2),
       R"j({"status": "indexing", "health": "unknown", "branch": null, "progress": 42,
           "files_indexed": 7, "symbols_indexed": 90, "last_updated": "2026-01-02T03:04:05",
           "errors_count": 2})j"},
      {"search hit without file", pv::build_symbol_search_result(bare),
       R"j({"fqn": "src.auth.AuthService.login", "name": "login", "kind": "method", "file": null,
           "line": 10, "signature": null, "docstring": null, "docstring_truncated": false})j"},
      {"search hit", pv::build_symbol_search_result(full, "src/auth.py"),
       R"j({"fqn": "src.auth.AuthService.login", "name": "login", "kind": "method",
           "file": "src/auth.py", "line": 10, "signature": "def login(self, user)",
           "docstring": "Logs in.", "docstring_truncated": true})j"},
      {"full details", pv::build_symbol_full_details(bare),
       R"j({"found": true, "fqn": "src.auth.AuthService.login", "name": "login", "kind": "method",
           "file": null, "start_line": 10, "end_line": 24, "signature": null, "is_export": true,
           "docstring": null, "docstring_truncated": false})j"},
      {"file symbol", pv::build_file_symbol(full),
       R"j({"fqn": "src.auth.AuthService.login", "name": "login", "kind": "method", "line": 10,
           "end_line": 24, "signature": "def login(self, user)", "is_export": true,
           "docstring": "Logs in.", "docstring_truncated": true})j"},
      {"endpoint without file", pv::build_api_endpoint(bare),
       R"j({"fqn": "src.auth.AuthService.login", "name": "login", "kind": "method", "file": "",
           "line": 10, "signature": null, "component": null})j"},
      {"endpoint with empty file", pv::build_api_endpoint(full, "", "api"),
       R"j({"fqn": "src.auth.AuthService.login", "name": "login", "kind": "method", "file": "",
           "line": 10, "signature": "def login(self, user)", "component": "api"})j"},
      {"endpoint", pv::build_api_endpoint(bare, "src/auth.py"),
       R"j({"fqn": "src.auth.AuthService.login", "name": "login", "kind": "method",
           "file": "src/auth.py", "line": 10, "signature": null, "component": null})j"},
      {"dependency", pv::build_dependency("api", "core", 3),
       R"j({"source": "api", "target": "core", "count": 3})j"},
      {"definition", pv::build_definition_result(full, std::nullopt, 0.9),
       R"j({"fqn": "src.auth.AuthService.login", "name": "login", "kind": "method", "file": null,
           "start_line": 10, "end_line": 24, "signature": "def login(self, user)",
           "confidence": 0.9})j"},
      {"caller", pv::build_caller("a.b", "a.py", 3, 1),
       R"j({"fqn": "a.b", "file": "a.py", "line": 3, "depth": 1})j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    expect_text(c.actual, c.expected);
  }
}

// Records of other shapes are read by attribute name.
struct FakeReference {
  // build_reference puts file_path under the key file; the other members appear under their own
  // names, in the order the expected text shows.
  std::string file_path = "b.py";
  int line = 4;
  // Left unset so the test sees an empty optional written as null.
  std::optional<std::string> context;
  // A JSON object member is copied into the output as it stands.
  Json caller_symbol = {{"name", "f"}};
  std::optional<std::string> usage_type = "call";
};
// The unset layer becomes null, and a symbol_count of 0 is kept rather than dropped.
struct FakeComponent {
  std::string name = "api";
  std::optional<std::string> layer;
  std::optional<std::string> path_pattern = "src/api/**";
  int file_count = 2;
  int symbol_count = 0;
};

TEST(SymbolBuilders, RecordsReadByAttribute) {
  expect_text(pv::build_reference(FakeReference{}),
              R"j({"file": "b.py", "line": 4, "context": null, "caller_symbol": {"name": "f"},
                  "usage_type": "call"})j");
  expect_text(pv::build_component(FakeComponent{}),
              R"j({"name": "api", "layer": null, "path_pattern": "src/api/**", "file_count": 2,
                  "symbol_count": 0})j");
}

// Each builder has its own rule for optional keys, and the rows pin them. Some drop an empty
// value: a dead-code signature left out or empty, an empty leading context list for a code match,
// an empty last_commit and an empty symbols_imported list. Others keep whatever is passed, even
// empty or zero: file info's component and symbol count, an empty import names list, a confidence,
// author count or complexity score of 0. A value not passed is left out, except where the builder
// writes a default, such as branch-diff additions and deletions or hierarchy file, line and depth.
TEST(AnalysisBuilders, PresenceRules) {
  // One symbol with every optional set, so the similar-symbol row can show signature next to
  // similarity.
  const auto sym = sample_symbol(true);
  struct Case {
    const char* label;
    Json actual;
    const char* expected;
  };
  const Case cases[] = {
      {"dead code, null signature", pv::build_dead_code_result("a.f", "f", "function", "a.py", 3),
       R"j({"fqn": "a.f", "name": "f", "kind": "function", "file": "a.py", "line": 3})j"},
      {"dead code, empty signature",
       pv::build_dead_code_result("a.f", "f", "function", std::nullopt, 3, ""),
       R"j({"fqn": "a.f", "name": "f", "kind": "function", "file": null, "line": 3})j"},
      {"dead code, signature", pv::build_dead_code_result("a.f", "f", "function", "a.py", 3, "f()"),
       R"j({"fqn": "a.f", "name": "f", "kind": "function", "file": "a.py", "line": 3,
           "signature": "f()"})j"},
      {"similar symbol", pv::build_similar_symbol(sym, "src/auth.py", 0.5),
       R"j({"fqn": "src.auth.AuthService.login", "name": "login", "kind": "method",
           "file": "src/auth.py", "line": 10, "signature": "def login(self, user)",
           "similarity": 0.5})j"},
      {"file info, path only", pv::build_file_info("a.py"), R"j({"path": "a.py"})j"},
      {"file info, zero count", pv::build_file_info("a.py", "", 0),
       R"j({"path": "a.py", "component": "", "symbol_count": 0})j"},
      {"import, empty names", pv::build_file_import("os", std::vector<std::string>{}),
       R"j({"module": "os", "names": []})j"},
      {"import, resolved only", pv::build_file_import("x", std::nullopt, "x.py"),
       R"j({"module": "x", "resolved_path": "x.py"})j"},
      {"related, zero confidence", pv::build_related_file("a_test.py", "test", 0.0),
       R"j({"path": "a_test.py", "type": "test", "confidence": 0.0})j"},
      {"related, no confidence", pv::build_related_file("a.cfg", "config"),
       R"j({"path": "a.cfg", "type": "config"})j"},
      {"code match",
       pv::build_code_match("a.py", 5, "x = 1", std::vector<std::string>{},
                            std::vector<std::string>{"y = 2"}),
       R"j({"file": "a.py", "line": 5, "content": "x = 1", "context_after": ["y = 2"]})j"},
      {"recent change",
       pv::build_recent_change("a.py", "modified", 2, "", std::vector<std::string>{"a.f"}),
       R"j({"file": "a.py", "change_type": "modified", "commit_count": 2,
           "symbols_changed": ["a.f"]})j"},
      {"recent change, all", pv::build_recent_change("a.py", "added", 1, "abc123"),
       R"j({"file": "a.py", "change_type": "added", "commit_count": 1, "last_commit": "abc123"})j"},
      {"hotspot, zero authors", pv::build_hotspot("a.py", 9, 0),
       R"j({"path": "a.py", "change_count": 9, "author_count": 0})j"},
      {"hotspot, zero score", pv::build_hotspot("a.py", 9, std::nullopt, 0.0),
       R"j({"path": "a.py", "change_count": 9, "complexity_score": 0.0})j"},
      {"branch diff", pv::build_branch_diff_file("a.py", "added"),
       R"j({"file": "a.py", "status": "added", "additions": 0, "deletions": 0})j"},
      {"branch diff, symbols",
       pv::build_branch_diff_file("a.py", "modified", 3, 1, std::vector<std::string>{"a.f"}),
       R"j({"file": "a.py", "status": "modified", "additions": 3, "deletions": 1,
           "symbols_affected": ["a.f"]})j"},
      {"hierarchy node", pv::build_type_hierarchy_node("a.C", "C", "class"),
       R"j({"fqn": "a.C", "name": "C", "kind": "class", "file": null, "line": null, "depth": 0})j"},
      {"cycle", pv::build_circular_dependency({"api", "core", "api"}, "component"),
       R"j({"nodes": ["api", "core", "api"], "type": "component"})j"},
      {"impact",
       pv::build_impact_analysis("a.f", Json::parse(R"j([{"fqn": "b.g"}])j"), Json::array(),
                                 {"b.py"}, {}, {"test_a.py"}, 0.25, 3),
       R"j({"fqn": "a.f", "direct_callers": [{"fqn": "b.g"}], "transitive_callers": [],
           "affected_files": ["b.py"], "affected_components": [], "affected_tests": ["test_a.py"],
           "impact_score": 0.25, "depth": 3})j"},
      {"test coverage, empty imports",
       pv::build_test_coverage("test_a.py", "a.py", std::vector<std::string>{}),
       R"j({"test_file": "test_a.py", "source_file": "a.py"})j"},
      {"test coverage", pv::build_test_coverage("test_a.py", "a.py", std::vector<std::string>{"f"}),
       R"j({"test_file": "test_a.py", "source_file": "a.py", "symbols_imported": ["f"]})j"},
      {"force reindex", pv::build_force_reindex_response("accepted", "Reindex started"),
       R"j({"status": "accepted", "message": "Reindex started", "clear_existing": false})j"},
      {"tool stat", pv::build_tool_performance_stat("search_symbols", 4, 1.5, 1.0, 2.0, 2.0),
       R"j({"tool": "search_symbols", "call_count": 4, "avg_ms": 1.5, "min_ms": 1.0,
           "max_ms": 2.0, "p95_ms": 2.0, "error_count": 0})j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    expect_text(c.actual, c.expected);
  }
}

// Success and failure produce different key sets from the same arguments. A stored understanding
// shows id and message and ignores scope, target and error; a failed one shows only the error, and
// not even that when it is empty. A recall that found something copies fresh, scope, understanding
// and access_count but drops an empty warning, an empty related list and the suggestion; a miss
// shows only the suggestion.
TEST(UnderstandingBuilders, SuccessAndFailureShapes) {
  struct Case {
    const char* label;
    Json actual;
    const char* expected;
  };
  // Filled so the found row can show which fields survive: access_count 0 stays, while the empty
  // warning, the empty related list and the suggestion do not appear.
  pv::RecallFields found_fields;
  found_fields.fresh = false;
  found_fields.scope = "file";
  found_fields.understanding = Json::parse(R"j({"purpose": "p", "importance": "high"})j");
  found_fields.access_count = 0;
  found_fields.warning = "";
  found_fields.related_understanding = Json::array();
  found_fields.suggestion = "ignored";
  // Only suggestion should reach a not-found response; the understanding set here is expected to
  // vanish.
  pv::RecallFields missing_fields;
  missing_fields.suggestion = "Store one first";
  missing_fields.understanding = Json::object({{"purpose", "p"}});

  // The understanding-stats builder adds a hint only when has_more is true. In the second stats
  // row the offset and the entries listed under by_scope (3 + 2, the module scope having none) are
  // both 5, and the hint reads 5 of 12; with an empty by_scope it reads 0 of 7. The fifth argument
  // is copied to truncated, which is false when left out.
  const Case cases[] = {
      {"stored",
       pv::build_store_understanding_response(true, 5, std::nullopt, std::nullopt, "Stored",
                                              "ignored"),
       R"j({"stored": true, "id": 5, "message": "Stored"})j"},
      {"not stored, error",
       pv::build_store_understanding_response(false, 5, "file", "a.py", "m", "bad scope"),
       R"j({"stored": false, "error": "bad scope"})j"},
      {"not stored, empty error",
       pv::build_store_understanding_response(false, 5, std::nullopt, std::nullopt, std::nullopt,
                                              ""),
       R"j({"stored": false})j"},
      {"recalled", pv::build_recall_understanding_response(true, "a.py", found_fields),
       R"j({"found": true, "target": "a.py", "fresh": false, "scope": "file",
           "understanding": {"purpose": "p", "importance": "high"}, "access_count": 0})j"},
      {"not recalled", pv::build_recall_understanding_response(false, "a.py", missing_fields),
       R"j({"found": false, "target": "a.py", "suggestion": "Store one first"})j"},
      {"stats, no more",
       pv::build_understanding_stats_response(3, Json::parse(R"j({"file": 7})j"), 0, false, true),
       R"j({"total": 3, "by_scope": {"file": 7}, "offset": 0, "has_more": false,
           "truncated": true})j"},
      {"stats, more",
       pv::build_understanding_stats_response(
           12, Json::parse(R"j({"file": {"entries": [1, 2, 3]}, "class": {"entries": [4, 5]},
                              "module": {"count": 0}})j"),
           5, true, false),
       R"j({"total": 12, "by_scope": {"file": {"entries": [1, 2, 3]}, "class": {"entries": [4, 5]},
           "module": {"count": 0}}, "offset": 5, "has_more": true, "truncated": false,
           "hint": "Showing 5 of 12 entries. Use offset/limit to paginate."})j"},
      {"stats, more, empty", pv::build_understanding_stats_response(7, Json::object(), 0, true),
       R"j({"total": 7, "by_scope": {}, "offset": 0, "has_more": true, "truncated": false,
           "hint": "Showing 0 of 7 entries. Use offset/limit to paginate."})j"},
      {"invalidated, empty error", pv::build_invalidate_understanding_response(2, "src", "all", ""),
       R"j({"invalidated": 2, "target": "src", "scope": "all"})j"},
      {"invalidated, error", pv::build_invalidate_understanding_response(0, "src", "x", "bad"),
       R"j({"invalidated": 0, "target": "src", "scope": "x", "error": "bad"})j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    expect_text(c.actual, c.expected);
  }
  // With more entries to come, every scope must be a dictionary.
  EXPECT_ANY_THROW(
      pv::build_understanding_stats_response(1, Json::parse(R"j({"file": 3})j"), 0, true));
}

// The table holds exactly these 32 tools in this order, checked by walking the object's keys by
// position, so adding or moving a tool changes this list. Names not in the table, including ones
// that differ only by case, fall back to a bare error response.
TEST(EmptyResponses, EveryRowAndTheFallback) {
  const std::pair<const char*, const char*> rows[] = {
      {"index_status",
       R"j({"status": "not_initialized", "health": "unknown", "branch": null, "progress": 0,
           "files_indexed": 0, "symbols_indexed": 0, "errors_count": 0})j"},
      {"build_context_pack", R"j({"message": "Repository not initialized", "status": "failed"})j"},
      {"search_symbols",
       R"j({"symbols": [], "total_count": 0, "truncated": false, "has_more": false, "offset": 0})j"},
      {"get_symbol", R"j({"found": false, "message": "Repository not initialized"})j"},
      {"get_references",
       R"j({"references": [], "total_count": 0, "truncated": false, "has_more": false,
           "offset": 0, "usage_counts": {}})j"},
      {"get_components", R"j({"components": []})j"},
      {"get_api_endpoints",
       R"j({"endpoints": [], "total_count": 0, "truncated": false, "has_more": false,
           "offset": 0})j"},
      {"get_dependencies", R"j({"dependencies": []})j"},
      {"get_file_symbols", R"j({"error": "Repository not initialized", "symbols": []})j"},
      {"get_definition",
       R"j({"found": false, "message": "Repository not initialized", "definitions": []})j"},
      {"get_callers",
       R"j({"target": "", "callers": [], "total_count": 0, "truncated": false, "has_more": false,
           "offset": 0})j"},
      {"list_files",
       R"j({"files": [], "total_count": 0, "truncated": false, "has_more": false, "offset": 0})j"},
      {"get_file_imports",
       R"j({"error": "Repository not initialized", "imports": [], "external_dependencies": []})j"},
      {"search_code",
       R"j({"error": "Repository not initialized", "matches": [], "total_count": 0,
           "truncated": false, "has_more": false, "offset": 0})j"},
      {"get_recent_changes",
       R"j({"error": "Repository not initialized", "files": [], "commit_count": 0,
           "total_count": 0, "truncated": false, "has_more": false, "offset": 0})j"},
      {"get_hotspots",
       R"j({"error": "Repository not initialized", "hotspots": [], "total_count": 0,
           "truncated": false, "has_more": false, "offset": 0})j"},
      {"get_branch_diff", R"j({"error": "Repository not initialized", "files": []})j"},
      {"get_type_hierarchy",
       R"j({"error": "Repository not initialized", "ancestors": [], "descendants": []})j"},
      {"get_related_files", R"j({"error": "Repository not initialized", "related": []})j"},
      {"find_similar", R"j({"error": "Repository not initialized", "similar": []})j"},
      {"force_reindex", R"j({"message": "Repository not initialized", "status": "failed"})j"},
      {"get_dead_code",
       R"j({"dead_symbols": [], "total_count": 0, "truncated": false, "has_more": false,
           "offset": 0})j"},
      {"find_circular_dependencies", R"j({"cycles": [], "level": "component", "total_count": 0})j"},
      {"analyze_impact",
       R"j({"fqn": "", "direct_callers": 0, "transitive_callers": 0, "affected_files": [],
           "affected_components": [], "affected_tests": [], "impact_score": 0.0, "depth": 0})j"},
      {"get_duplicate_code",
       R"j({"duplicate_groups": [], "total_count": 0, "truncated": false, "has_more": false,
           "offset": 0})j"},
      {"get_tests_for", R"j({"tests": [], "total_count": 0})j"},
      {"get_code_for_test", R"j({"source_files": [], "total_count": 0})j"},
      {"get_tool_performance_stats", R"j({"tools": []})j"},
      {"store_understanding", R"j({"stored": false, "error": "Repository not initialized"})j"},
      {"recall_understanding",
       R"j({"found": false, "target": "", "suggestion": "Repository not initialized"})j"},
      {"get_understanding_stats",
       R"j({"total": 0, "by_scope": {}, "offset": 0, "has_more": false, "truncated": false})j"},
      {"invalidate_understanding", R"j({"invalidated": 0, "target": "", "scope": ""})j"},
  };
  const Json& table = pv::empty_tool_responses();
  // Asserted first so the positional walk below never steps past the table's end.
  ASSERT_EQ(table.size(), 32u);
  std::size_t i = 0;
  for (const auto& [tool, expected] : rows) {
    SCOPED_TRACE(tool);
    // std::next advances an iterator i places from the start, so key() gives the i-th key in the
    // table's stored order.
    EXPECT_EQ(std::next(table.begin(), static_cast<long>(i++)).key(), tool);
    expect_text(pv::get_empty_response(tool), expected);
  }
  // build_doc_pack and build_delta_context_pack have no row of their own, and Index_status differs
  // from index_status only by case, so all four get the fallback.
  for (const char* name :
       {"build_doc_pack", "build_delta_context_pack", "no_such_tool", "Index_status"}) {
    SCOPED_TRACE(name);
    expect_text(pv::get_empty_response(name), R"j({"error": "Repository not initialized"})j");
  }
  // The list_files row equals the generic empty page under the key files.
  EXPECT_EQ(pv::get_empty_response("list_files"), pv::build_empty_paginated_response("files"));
}

// get_empty_response hands out a separate value each time: adding a key and an item to one result
// leaves the next lookup as the table holds it. Tools whose rows have the same content compare
// equal as values.
TEST(EmptyResponses, CopiesAreIndependent) {
  Json first = pv::get_empty_response("get_components");
  first["extra"] = 1;
  first["components"].push_back("x");
  expect_text(pv::get_empty_response("get_components"), R"j({"components": []})j");
  EXPECT_EQ(pv::get_empty_response("build_context_pack"), pv::get_empty_response("force_reindex"));
}

}  // namespace
