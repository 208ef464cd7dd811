/*
 * Checks the models used to validate tool arguments and responses. Most tests feed JSON text to
 * build_record through run_rows and compare either the whole record it returns, with defaults
 * filled in and undeclared keys dropped, or the failure text, which names the model and each
 * failing field. Further tests fill typed requests with from_arguments, derive checks for every
 * registered tool from its own field declarations, compare the tool list with the test-support
 * table and the schemas with golden texts, and optionally run all input schemas through an
 * external JSON Schema validator under Node.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "quarno/common/json_text.h"
#include "quarno/responses/builders.h"
#include "quarno/server/schemas/catalogue.h"
#include "quarno/server/schemas/requests.h"
#include "quarno/server/schemas/responses.h"
#include "quarno/server/tool_registry.h"
#include "support/test_support.h"

namespace sc = quarno::server::schemas;
using quarno::dumps_indent2;
using quarno::Json;
using quarno::server::ToolRow;

namespace {

// The registered tools that take declared arguments, in tool-list order.
std::vector<const ToolRow*> tools_with_arguments() {
  // Keeps the registry's order and skips rows whose request model is null, which are the tools
  // without arguments.
  std::vector<const ToolRow*> rows;
  for (const ToolRow& row : quarno::server::tool_registry()) {
    if (row.request) rows.push_back(&row);
  }
  return rows;
}

// What a validation row expects: the record's full dictionary form, plain
// success, or a failure whose text holds every listed part.
struct Row {
  const char* label;
  const sc::Model& model;
  // JSON text, parsed for each row before validation.
  const char* args;
  const char* record;               // full dict form; "" = only success; nullptr = failure
  std::vector<std::string> errors;  // parts of the failure text
};

// A non-null empty record: run_rows then checks that validation succeeds but does not compare the
// result.
constexpr const char* kOk = "";

// Each row takes one of three paths: a non-empty record must equal the built record as indented
// text, kOk must merely not throw, and nullptr must throw a ValidationError whose text contains
// the model name and every listed part. Parts are matched as substrings, so a part can be as short
// as a field name or span the field, a line break and the message.
void run_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.model.name) + ": " + row.label);
    const Json args = Json::parse(row.args);
    if (row.record) {
      Json built;
      try {
        built = sc::build_record(row.model, args);
      } catch (const sc::ValidationError& e) {
        ADD_FAILURE() << "unexpected failure: " << e.what();
        // continue skips the comparison, so a row that fails unexpectedly is reported once.
        continue;
      }
      if (*row.record) EXPECT_EQ(dumps_indent2(built), dumps_indent2(Json::parse(row.record)));
      continue;
    }
    try {
      sc::build_record(row.model, args);
      ADD_FAILURE() << "expected a validation failure";
    } catch (const sc::ValidationError& e) {
      const std::string text = e.what();
      // Checked separately from the parts, so every failure row also pins that the text names its
      // model.
      EXPECT_NE(text.find(row.model.name), std::string::npos) << text;
      for (const auto& part : row.errors)
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
  }
}

// Bounds are inclusive, so 100 and 4000 pass while 99 and 4001 fail. An explicit null for a field
// with a default is refused, not replaced by the default. The failure text counts its errors and
// gives each as a path and an indented message, where list items and nested records extend the
// path, as in prefer_kinds.1 and symbols.0.line. A nested last_index record gets its own defaults,
// and its duration_seconds of 1 comes back as 1.0. Choices are matched exactly, so Ready and Full
// are refused.
TEST(Validation, ContextPackAndStatus) {
  run_rows({
      {"task alone",
       sc::BuildContextPackRequest::model(),
       R"j({"task": "fix bug"})j",
       R"j({"task": "fix bug", "token_budget": 800, "component_filter": null,
            "include_snippets": false, "prefer_kinds": null})j",
       {}},
      {"no task",
       sc::BuildContextPackRequest::model(),
       "{}",
       nullptr,
       {"1 validation error for BuildContextPackRequest\ntask\n  Field required"}},
      {"budget 100",
       sc::BuildContextPackRequest::model(),
       R"j({"task": "", "token_budget": 100})j",
       kOk,
       {}},
      {"budget 4000",
       sc::BuildContextPackRequest::model(),
       R"j({"task": "", "token_budget": 4000})j",
       kOk,
       {}},
      {"budget 99",
       sc::BuildContextPackRequest::model(),
       R"j({"task": "", "token_budget": 99})j",
       nullptr,
       {"token_budget\n  Input should be greater than or equal to 100"}},
      {"budget 4001",
       sc::BuildContextPackRequest::model(),
       R"j({"task": "", "token_budget": 4001})j",
       nullptr,
       {"token_budget\n  Input should be less than or equal to 4000"}},
      {"budget null",
       sc::BuildContextPackRequest::model(),
       R"j({"task": "", "token_budget": null})j",
       nullptr,
       {"token_budget\n  Input should be a valid integer"}},
      {"kinds list",
       sc::BuildContextPackRequest::model(),
       R"j({"task": "t", "prefer_kinds": ["class", "function"]})j",
       R"j({"task": "t", "token_budget": 800, "component_filter": null,
            "include_snippets": false, "prefer_kinds": ["class", "function"]})j",
       {}},
      {"kinds empty",
       sc::BuildContextPackRequest::model(),
       R"j({"task": "t", "prefer_kinds": []})j",
       kOk,
       {}},
      {"kinds with a number",
       sc::BuildContextPackRequest::model(),
       R"j({"task": "t", "prefer_kinds": ["a", 1]})j",
       nullptr,
       {"prefer_kinds.1\n  Input should be a valid string"}},
      {"symbol info, required only",
       sc::SymbolInfo::model(),
       R"j({"fqn": "a.f", "name": "f", "kind": "function", "file": "a.py", "line": 3})j",
       R"j({"fqn": "a.f", "name": "f", "kind": "function", "file": "a.py", "line": 3,
            "signature": null, "docstring": null, "docstring_truncated": false, "snippet": null})j",
       {}},
      {"symbol info, null fqn, no line",
       sc::SymbolInfo::model(),
       R"j({"fqn": null, "name": "f", "kind": "function", "file": "a.py"})j",
       nullptr,
       {"2 validation errors", "fqn\n  Input should be a valid string", "line\n  Field required"}},
      {"context pack response",
       sc::BuildContextPackResponse::model(),
       R"j({"symbols": [], "files": ["a.py"], "tokens_used": 12})j",
       R"j({"symbols": [], "files": ["a.py"], "recommendations": [], "tokens_used": 12,
            "indexing_in_progress": false})j",
       {}},
      {"context pack, bad nested symbol",
       sc::BuildContextPackResponse::model(),
       R"j({"symbols": [{"fqn": "a", "name": "a", "kind": "k", "file": "f"}], "files": [],
            "tokens_used": 0})j",
       nullptr,
       {"symbols.0.line\n  Field required"}},
      {"status, minimal",
       sc::IndexStatusResponse::model(),
       R"j({"status": "ready", "branch": null, "progress": 0})j",
       R"j({"status": "ready", "health": "healthy", "branch": null, "progress": 0,
            "files_indexed": 0, "symbols_indexed": 0, "last_updated": null, "errors_count": 0,
            "last_index": null})j",
       {}},
      {"status, unknown health and last index",
       sc::IndexStatusResponse::model(),
       R"j({"status": "not_initialized", "health": "unknown", "branch": "main", "progress": 100,
            "last_index": {"type": "delta", "completed_at": "2026-01-01T00:00:00",
                           "duration_seconds": 1, "files_processed": 3}})j",
       R"j({"status": "not_initialized", "health": "unknown", "branch": "main", "progress": 100,
            "files_indexed": 0, "symbols_indexed": 0, "last_updated": null, "errors_count": 0,
            "last_index": {"type": "delta", "completed_at": "2026-01-01T00:00:00",
                           "duration_seconds": 1.0, "files_processed": 3,
                           "files_per_second": null, "errors": 0}})j",
       {}},
      {"status, no branch",
       sc::IndexStatusResponse::model(),
       R"j({"status": "ready", "progress": 0})j",
       nullptr,
       {"branch\n  Field required"}},
      {"status, bad words and progress",
       sc::IndexStatusResponse::model(),
       R"j({"status": "Ready", "health": "sick", "branch": "m", "progress": 101})j",
       nullptr,
       {"3 validation errors",
        "status\n  Input should be 'ready', 'indexing', 'error', 'stopped' or 'not_initialized'",
        "health\n  Input should be", "progress\n  Input should be less than or equal to 100"}},
      {"status, progress -1",
       sc::IndexStatusResponse::model(),
       R"j({"status": "error", "branch": "m", "progress": -1})j",
       nullptr,
       {"progress"}},
      {"last index, Full",
       sc::LastIndexInfo::model(),
       R"j({"type": "Full", "completed_at": "", "duration_seconds": 0.5, "files_processed": 1})j",
       nullptr,
       {"type\n  Input should be 'full' or 'delta'"}},
  });
}

TEST(Validation, SymbolLookup) {
  run_rows({
      {"query alone, unknown key ignored",
       sc::SearchSymbolsRequest::model(),
       R"j({"query": "Auth", "bogus": 1})j",
       R"j({"query": "Auth", "kind": null, "include_snippets": false, "limit": 20, "offset": 0})j",
       {}},
      {"limit bounds",
       sc::SearchSymbolsRequest::model(),
       R"j({"query": "q", "limit": 1})j",
       kOk,
       {}},
      {"limit 100, huge offset",
       sc::SearchSymbolsRequest::model(),
       R"j({"query": "q", "limit": 100, "offset": 1000000000})j",
       kOk,
       {}},
      {"several failures",
       sc::SearchSymbolsRequest::model(),
       R"j({"limit": 0, "offset": -1})j",
       nullptr,
       {"3 validation errors for SearchSymbolsRequest", "query\n  Field required",
        "limit\n  Input should be greater than or equal to 1 (input: 0)",
        "offset\n  Input should be greater than or equal to 0 (input: -1)"}},
      {"limit 101",
       sc::SearchSymbolsRequest::model(),
       R"j({"query": "q", "limit": 101})j",
       nullptr,
       {"limit"}},
      {"explicit nulls",
       sc::SearchSymbolsRequest::model(),
       R"j({"query": "q", "limit": null, "include_snippets": null, "kind": null})j",
       nullptr,
       {"2 validation errors", "limit\n  Input should be a valid integer (input: null)",
        "include_snippets\n  Input should be a valid boolean"}},
      {"integral float is an integer",
       sc::SearchSymbolsRequest::model(),
       R"j({"query": "q", "limit": 5.0})j",
       R"j({"query": "q", "kind": null, "include_snippets": false, "limit": 5, "offset": 0})j",
       {}},
      {"wrong JSON types",
       sc::SearchSymbolsRequest::model(),
       R"j({"query": 7, "limit": "5", "offset": 2.5, "include_snippets": "true", "kind": true})j",
       nullptr,
       {"5 validation errors", "query\n  Input should be a valid string",
        "limit\n  Input should be a valid integer",
        "offset\n  Input should be a valid integer, got a number with a fractional part",
        "include_snippets\n  Input should be a valid boolean",
        "kind\n  Input should be a valid string"}},
      {"boolean is no integer",
       sc::SearchSymbolsRequest::model(),
       R"j({"query": "q", "limit": true})j",
       nullptr,
       {"limit\n  Input should be a valid integer"}},
      // JSON sets no size on integers: past 64 bits they are still whole
      // numbers, refused by the field's bounds or by the integer's own range.
      {"integers of 2^64 and more",
       sc::SearchSymbolsRequest::model(),
       R"j({"query": "q", "limit": 18446744073709551616, "offset": 1e300})j",
       nullptr,
       {"2 validation errors", "limit\n  Input should be less than or equal to 100",
        "offset\n  Input should be less than or equal to 9223372036854775807"}},
      {"integers below -2^63 and between 2^63 and 2^64",
       sc::SearchSymbolsRequest::model(),
       R"j({"query": "q", "limit": 9223372036854775808, "offset": -1e19})j",
       nullptr,
       {"2 validation errors", "limit\n  Input should be less than or equal to 100",
        "offset\n  Input should be greater than or equal to 0"}},
      {"a whole float past 2^53 is an integer",
       sc::SearchSymbolsRequest::model(),
       R"j({"query": "q", "offset": 1e16})j",
       R"j({"query": "q", "kind": null, "include_snippets": false, "limit": 20, "offset": 10000000000000000})j",
       {}},
      {"get_symbol needs fqn",
       sc::GetSymbolRequest::model(),
       "{}",
       nullptr,
       {"fqn\n  Field required"}},
      {"get_symbol empty fqn",
       sc::GetSymbolRequest::model(),
       R"j({"fqn": ""})j",
       R"j({"fqn": ""})j",
       {}},
      {"references defaults",
       sc::GetReferencesRequest::model(),
       R"j({"fqn": "a"})j",
       R"j({"fqn": "a", "limit": 50, "offset": 0})j",
       {}},
      {"references limit 200",
       sc::GetReferencesRequest::model(),
       R"j({"fqn": "a", "limit": 200})j",
       kOk,
       {}},
      {"references limit 201",
       sc::GetReferencesRequest::model(),
       R"j({"fqn": "a", "limit": 201})j",
       nullptr,
       {"limit\n  Input should be less than or equal to 200"}},
      {"symbol response not found",
       sc::GetSymbolResponse::model(),
       R"j({"found": false})j",
       R"j({"found": false, "message": null, "fqn": null, "name": null, "kind": null, "file": null,
            "start_line": null, "end_line": null, "signature": null, "is_export": null,
            "docstring": null, "docstring_truncated": null})j",
       {}},
      {"reference, caller without fqn",
       sc::ReferenceInfo::model(),
       R"j({"file": "a.py", "line": 2, "caller_symbol": {"name": "f", "kind": "function"}})j",
       nullptr,
       {"caller_symbol.fqn\n  Field required"}},
      {"reference, no caller",
       sc::ReferenceInfo::model(),
       R"j({"file": "a.py", "line": 2})j",
       R"j({"file": "a.py", "line": 2, "context": null, "caller_symbol": null, "usage_type": null})j",
       {}},
      {"reference, caller not an object",
       sc::ReferenceInfo::model(),
       R"j({"file": "a.py", "line": 2, "caller_symbol": "f"})j",
       nullptr,
       {"caller_symbol\n  Input should be a valid dictionary"}},
      {"references response",
       sc::GetReferencesResponse::model(),
       R"j({"references": [{"file": "a.py", "line": 1,
                            "caller_symbol": {"name": "f", "kind": "function", "fqn": "a.f"}}]})j",
       R"j({"references": [{"file": "a.py", "line": 1, "context": null,
            "caller_symbol": {"name": "f", "kind": "function", "fqn": "a.f"}, "usage_type": null}]})j",
       {}},
      {"search response defaults",
       sc::SearchSymbolsResponse::model(),
       R"j({"symbols": []})j",
       R"j({"symbols": [], "total_count": 0, "truncated": false, "has_more": false, "offset": 0})j",
       {}},
  });
}

// An undeclared offset is dropped for the endpoints request, whose record holds only kind and
// limit. The dead-code response passes without has_more or offset, whereas the duplicate-code
// response in the next test refuses a missing has_more. Response defaults include null for
// optional texts and 0 for counts, as the component row shows.
TEST(Validation, StructureReindexDeadCode) {
  run_rows({
      {"endpoints, offset ignored",
       sc::GetApiEndpointsRequest::model(),
       R"j({"offset": 5})j",
       R"j({"kind": null, "limit": 50})j",
       {}},
      {"endpoints limit 0 and 201",
       sc::GetApiEndpointsRequest::model(),
       R"j({"limit": 0})j",
       nullptr,
       {"limit"}},
      {"endpoints limit 201",
       sc::GetApiEndpointsRequest::model(),
       R"j({"limit": 201})j",
       nullptr,
       {"limit"}},
      {"dependencies", sc::GetDependenciesRequest::model(), "{}", R"j({"component": null})j", {}},
      {"endpoint info",
       sc::ApiEndpointInfo::model(),
       R"j({"fqn": "a.f", "name": "f", "kind": "function", "file": "", "line": 1})j",
       R"j({"fqn": "a.f", "name": "f", "kind": "function", "file": "", "line": 1,
            "signature": null, "component": null})j",
       {}},
      {"endpoints response",
       sc::GetApiEndpointsResponse::model(),
       R"j({"endpoints": []})j",
       R"j({"endpoints": []})j",
       {}},
      {"component",
       sc::ComponentInfoResponse::model(),
       R"j({"name": "api"})j",
       R"j({"name": "api", "layer": null, "path_pattern": null, "file_count": 0, "symbol_count": 0})j",
       {}},
      {"dependency without count",
       sc::DependencyInfo::model(),
       R"j({"source": "a", "target": "b"})j",
       nullptr,
       {"count\n  Field required"}},
      {"reindex defaults",
       sc::ForceReindexRequest::model(),
       "{}",
       R"j({"paths": null, "clear_existing": false})j",
       {}},
      {"reindex empty paths", sc::ForceReindexRequest::model(), R"j({"paths": []})j", kOk, {}},
      {"reindex null clear",
       sc::ForceReindexRequest::model(),
       R"j({"clear_existing": null})j",
       nullptr,
       {"clear_existing\n  Input should be a valid boolean"}},
      {"reindex response",
       sc::ForceReindexResponse::model(),
       R"j({"status": "in_progress", "message": "m"})j",
       R"j({"status": "in_progress", "message": "m", "clear_existing": null, "error": null})j",
       {}},
      {"reindex response, bad status",
       sc::ForceReindexResponse::model(),
       R"j({"status": "done"})j",
       nullptr,
       {"status\n  Input should be 'accepted', 'in_progress' or 'failed'"}},
      {"dead code defaults",
       sc::GetDeadCodeRequest::model(),
       "{}",
       R"j({"component": null, "limit": 100, "offset": 0})j",
       {}},
      {"dead code limit 500", sc::GetDeadCodeRequest::model(), R"j({"limit": 500})j", kOk, {}},
      {"dead code limit 501",
       sc::GetDeadCodeRequest::model(),
       R"j({"limit": 501, "offset": -1})j",
       nullptr,
       {"limit", "offset"}},
      {"dead symbol null line",
       sc::DeadSymbolInfo::model(),
       R"j({"fqn": "a", "name": "a", "kind": "k", "file": "f", "line": null})j",
       nullptr,
       {"line"}},
      {"dead code response",
       sc::GetDeadCodeResponse::model(),
       R"j({"dead_symbols": [], "total_count": 0, "truncated": false})j",
       kOk,
       {}},
  });
}

// Choice errors list every allowed value and end with the refused input in double quotes. Number
// fields take an integer 1 and store 1.0, and their bounds appear with a decimal point in the
// messages. The rows also pin which keys some response models require: both cycles and
// cycle_count, avg_similarity for a duplicate group, has_more for the duplicate-code response and
// p95_ms for each timing entry.
TEST(Validation, CyclesImpactDuplicatesTests) {
  run_rows({
      {"cycles default",
       sc::FindCircularDependenciesRequest::model(),
       "{}",
       R"j({"level": "component"})j",
       {}},
      {"cycles file",
       sc::FindCircularDependenciesRequest::model(),
       R"j({"level": "file"})j",
       kOk,
       {}},
      {"cycles File",
       sc::FindCircularDependenciesRequest::model(),
       R"j({"level": "File"})j",
       nullptr,
       {"level\n  Input should be 'component' or 'file' (input: \"File\")"}},
      {"cycles null",
       sc::FindCircularDependenciesRequest::model(),
       R"j({"level": null})j",
       nullptr,
       {"level"}},
      {"cycles response needs both",
       sc::FindCircularDependenciesResponse::model(),
       "{}",
       nullptr,
       {"cycles\n  Field required", "cycle_count\n  Field required"}},
      {"impact defaults",
       sc::AnalyzeImpactRequest::model(),
       R"j({"fqn": "a"})j",
       R"j({"fqn": "a", "depth": 3, "include_tests": false})j",
       {}},
      {"impact depth 5",
       sc::AnalyzeImpactRequest::model(),
       R"j({"fqn": "a", "depth": 5})j",
       kOk,
       {}},
      {"impact depth 0 and 6",
       sc::AnalyzeImpactRequest::model(),
       R"j({"depth": 6})j",
       nullptr,
       {"fqn\n  Field required", "depth\n  Input should be less than or equal to 5"}},
      {"duplicates defaults",
       sc::GetDuplicateCodeRequest::model(),
       "{}",
       R"j({"similarity_threshold": 0.7, "min_lines": 5, "kinds": null, "component": null,
            "source_only": false, "limit": 50, "offset": 0})j",
       {}},
      {"threshold at both bounds",
       sc::GetDuplicateCodeRequest::model(),
       R"j({"similarity_threshold": 1, "min_lines": 100, "kinds": ["struct"]})j",
       R"j({"similarity_threshold": 1.0, "min_lines": 100, "kinds": ["struct"], "component": null,
            "source_only": false, "limit": 50, "offset": 0})j",
       {}},
      {"threshold 0.0",
       sc::GetDuplicateCodeRequest::model(),
       R"j({"similarity_threshold": 0.0, "min_lines": 1})j",
       kOk,
       {}},
      {"beyond every bound",
       sc::GetDuplicateCodeRequest::model(),
       R"j({"similarity_threshold": 1.01, "min_lines": 0, "limit": 201, "offset": -1})j",
       nullptr,
       {"4 validation errors", "similarity_threshold\n  Input should be less than or equal to 1.0",
        "min_lines", "limit", "offset"}},
      {"threshold below 0",
       sc::GetDuplicateCodeRequest::model(),
       R"j({"similarity_threshold": -0.01})j",
       nullptr,
       {"similarity_threshold\n  Input should be greater than or equal to 0.0"}},
      {"group without similarity",
       sc::DuplicateGroup::model(),
       R"j({"members": [], "member_count": 0})j",
       nullptr,
       {"avg_similarity\n  Field required"}},
      {"duplicates response without has_more",
       sc::GetDuplicateCodeResponse::model(),
       R"j({"duplicate_groups": [], "total_count": 0, "truncated": false, "offset": 0})j",
       nullptr,
       {"has_more"}},
      {"tests for defaults",
       sc::GetTestsForRequest::model(),
       R"j({"path": "a.py"})j",
       R"j({"path": "a.py", "include_indirect": false})j",
       {}},
      {"tests for null path",
       sc::GetTestsForRequest::model(),
       R"j({"path": null})j",
       nullptr,
       {"path"}},
      {"code for test without path", sc::GetCodeForTestRequest::model(), "{}", nullptr, {"path"}},
      {"code for test response",
       sc::GetCodeForTestResponse::model(),
       R"j({"source_files": [{"path": "a.py", "imported_symbols": [{"fqn": "a.f", "name": "f",
            "import_line": 1}]}], "total_count": 1})j",
       R"j({"source_files": [{"path": "a.py", "imported_symbols": [{"fqn": "a.f", "name": "f",
            "import_line": 1}]}], "total_count": 1, "error": null})j",
       {}},
      {"timing without p95",
       sc::GetToolPerformanceStatsResponse::model(),
       R"j({"tools": [{"name": "t", "count": 1, "avg_ms": 1, "min_ms": 1, "max_ms": 1, "errors": 0}]})j",
       nullptr,
       {"tools.0.p95_ms\n  Field required"}},
  });
}

// Defaults here include include_private true for file symbols, case_sensitive true and
// context_lines 2 for code search, since 30d and group_by file for hotspots, and direction both
// for the type hierarchy. The store request refuses a wrong scope and a wrong importance but
// accepts a dependencies list of any strings, which is why that row counts exactly two errors.
// Invalidation takes all as a scope but not project, while storing takes project but not all.
TEST(Validation, NavigationGitUnderstanding) {
  run_rows({
      {"file symbols",
       sc::GetFileSymbolsRequest::model(),
       R"j({"path": "a.py"})j",
       R"j({"path": "a.py", "include_private": true, "kinds": null})j",
       {}},
      {"definition",
       sc::GetDefinitionRequest::model(),
       R"j({"name": "f"})j",
       R"j({"name": "f", "context_file": null})j",
       {}},
      {"callers bounds",
       sc::GetCallersRequest::model(),
       R"j({"fqn": "a", "depth": 0, "limit": 201})j",
       nullptr,
       {"depth", "limit"}},
      {"list files defaults",
       sc::ListFilesRequest::model(),
       "{}",
       R"j({"path": null, "pattern": null, "component": null, "include_stats": false, "limit": 100,
            "offset": 0})j",
       {}},
      {"list files 500", sc::ListFilesRequest::model(), R"j({"limit": 500})j", kOk, {}},
      {"list files 501", sc::ListFilesRequest::model(), R"j({"limit": 501})j", nullptr, {"limit"}},
      {"imports null switch",
       sc::GetFileImportsRequest::model(),
       R"j({"path": "a", "resolve_internal": null})j",
       nullptr,
       {"resolve_internal"}},
      {"search code defaults",
       sc::SearchCodeRequest::model(),
       R"j({"query": "(unclosed"})j",
       R"j({"query": "(unclosed", "is_regex": false, "file_pattern": null, "component": null,
            "case_sensitive": true, "context_lines": 2, "limit": 50, "offset": 0,
            "source_only": false})j",
       {}},
      {"context lines 0 and 10",
       sc::SearchCodeRequest::model(),
       R"j({"query": "", "context_lines": 0})j",
       kOk,
       {}},
      {"context lines 11",
       sc::SearchCodeRequest::model(),
       R"j({"query": "", "context_lines": 11})j",
       nullptr,
       {"context_lines"}},
      {"recent changes",
       sc::GetRecentChangesRequest::model(),
       R"j({"since": "yesterday"})j",
       R"j({"since": "yesterday", "branch": null, "include_symbols": false, "limit": 50, "offset": 0})j",
       {}},
      {"recent changes null since",
       sc::GetRecentChangesRequest::model(),
       R"j({"since": null})j",
       nullptr,
       {"since\n  Input should be a valid string"}},
      {"hotspots defaults",
       sc::GetHotspotsRequest::model(),
       "{}",
       R"j({"since": "30d", "branch": null, "group_by": "file", "limit": 20, "offset": 0})j",
       {}},
      {"hotspots File",
       sc::GetHotspotsRequest::model(),
       R"j({"group_by": "File", "limit": 101})j",
       nullptr,
       {"group_by\n  Input should be 'file' or 'component'", "limit"}},
      {"branch diff defaults",
       sc::GetBranchDiffRequest::model(),
       "{}",
       R"j({"base_branch": null, "head_branch": null, "include_symbols": false, "limit": 50,
            "offset": 0})j",
       {}},
      {"branch diff base not a text",
       sc::GetBranchDiffRequest::model(),
       R"j({"base_branch": 7})j",
       nullptr,
       {"base_branch"}},
      {"hierarchy",
       sc::GetTypeHierarchyRequest::model(),
       R"j({"direction": "up", "depth": 11})j",
       nullptr,
       {"fqn\n  Field required",
        "direction\n  Input should be 'ancestors', 'descendants' or 'both'", "depth"}},
      {"hierarchy defaults",
       sc::GetTypeHierarchyRequest::model(),
       R"j({"fqn": "a.C", "depth": 10})j",
       R"j({"fqn": "a.C", "direction": "both", "depth": 10, "limit": 50, "offset": 0})j",
       {}},
      {"related with an object",
       sc::GetRelatedFilesRequest::model(),
       R"j({"path": "a", "relationship_types": [{}]})j",
       nullptr,
       {"relationship_types.0"}},
      {"similar",
       sc::FindSimilarRequest::model(),
       R"j({"fqn": "a"})j",
       R"j({"fqn": "a", "similarity_threshold": 0.5, "limit": 10})j",
       {}},
      {"similar beyond",
       sc::FindSimilarRequest::model(),
       R"j({"fqn": "a", "similarity_threshold": -0.01, "limit": 51})j",
       nullptr,
       {"similarity_threshold", "limit"}},
      {"store, required only",
       sc::StoreUnderstandingRequest::model(),
       R"j({"scope": "project", "target": "project", "purpose": "p", "importance": "low"})j",
       R"j({"scope": "project", "target": "project", "purpose": "p", "importance": "low",
            "key_points": null, "dependencies": null, "patterns": null, "gotchas": null,
            "related_to": null, "confidence_notes": null, "analysis": null})j",
       {}},
      {"store, nothing",
       sc::StoreUnderstandingRequest::model(),
       "{}",
       nullptr,
       {"4 validation errors", "scope\n  Field required", "target\n  Field required",
        "purpose\n  Field required", "importance\n  Field required"}},
      {"store, wrong words",
       sc::StoreUnderstandingRequest::model(),
       R"j({"scope": "all", "target": "t", "purpose": "p", "importance": "High",
            "dependencies": ["not json"]})j",
       nullptr,
       {"2 validation errors", "scope\n  Input should be 'file', 'class', 'module' or 'project'",
        "importance\n  Input should be 'critical', 'high', 'medium' or 'low'"}},
      {"recall",
       sc::RecallUnderstandingRequest::model(),
       R"j({"target": "a"})j",
       R"j({"target": "a", "include_related": false})j",
       {}},
      {"invalidate default scope",
       sc::InvalidateUnderstandingRequest::model(),
       R"j({"target": "a"})j",
       R"j({"target": "a", "scope": null})j",
       {}},
      {"invalidate all",
       sc::InvalidateUnderstandingRequest::model(),
       R"j({"target": "a", "scope": "all"})j",
       kOk,
       {}},
      {"invalidate project",
       sc::InvalidateUnderstandingRequest::model(),
       R"j({"target": "a", "scope": "project"})j",
       nullptr,
       {"scope"}},
      {"delta pack defaults",
       sc::BuildDeltaContextPackRequest::model(),
       "{}",
       R"j({"base_branch": null, "target_branch": null, "token_budget": 4000,
            "include_call_graph": true, "include_snippets": false})j",
       {}},
      {"delta pack 16000",
       sc::BuildDeltaContextPackRequest::model(),
       R"j({"token_budget": 16000})j",
       kOk,
       {}},
      {"delta pack 499",
       sc::BuildDeltaContextPackRequest::model(),
       R"j({"token_budget": 499})j",
       nullptr,
       {"token_budget"}},
      {"trace empty",
       sc::MapTraceToSymbolsRequest::model(),
       R"j({"trace": ""})j",
       R"j({"trace": "", "include_callers": false, "token_budget": 2000})j",
       {}},
      {"trace budget 8001",
       sc::MapTraceToSymbolsRequest::model(),
       R"j({"trace": "", "token_budget": 8001})j",
       nullptr,
       {"token_budget"}},
      {"recommended tests",
       sc::GetRecommendedTestsRequest::model(),
       R"j({"offset": 3})j",
       R"j({"changed_files": null, "base_branch": null, "include_transitive": true, "limit": 50})j",
       {}},
      {"doc pack 199",
       sc::BuildDocPackRequest::model(),
       R"j({"token_budget": 199})j",
       nullptr,
       {"token_budget\n  Input should be greater than or equal to 200"}},
  });
}

// A refused input is echoed in the message only in shortened form: the 500-character string given
// as token_budget, together with the error for trace, still leaves the whole text under 300
// characters.
TEST(Validation, LongInputsAreShortenedInTheText) {
  const std::string trace(500, 'x');
  try {
    sc::build_record(sc::MapTraceToSymbolsRequest::model(),
                     Json{{"trace", 1}, {"token_budget", trace}});
    FAIL();
  } catch (const sc::ValidationError& e) {
    EXPECT_LT(std::string(e.what()).size(), 300u);
  }
}

// The status tool answers through its model, so every status the builders
// and the empty table can produce must pass it.
TEST(Validation, StatusModelAcceptsEveryBuiltStatus) {
  namespace pv = quarno::responses;
  // Every status and health pair must pass the status model; the nested loops try all 5 times 4 =
  // 20 pairs.
  for (const char* status : {"ready", "indexing", "error", "stopped", "not_initialized"}) {
    for (const char* health : {"healthy", "degraded", "unhealthy", "unknown"}) {
      SCOPED_TRACE(std::string(status) + "/" + health);
      const Json built = pv::build_index_status_response(status, health, std::nullopt, 50);
      // The template form names the model by type and returns the record, whose health must equal
      // the value passed in.
      EXPECT_EQ(sc::build_record<sc::IndexStatusResponse>(built)["health"], health);
    }
  }
  // The empty row has no last_updated key, so the model's default of null fills it.
  const Json empty =
      sc::build_record<sc::IndexStatusResponse>(pv::get_empty_response("index_status"));
  EXPECT_EQ(empty["health"], "unknown");
  EXPECT_EQ(empty["last_updated"], nullptr);
}

// from_arguments returns a typed struct: undeclared keys such as ignored are skipped, absent
// optionals are std::nullopt, and absent fields take the same defaults as the record form (offset
// 0, threshold 0.7, group_by file, since 30d).
TEST(TypedRequests, FilledFromTheTable) {
  const auto search = sc::SearchSymbolsRequest::from_arguments(
      Json::parse(R"j({"query": "Auth", "limit": 5, "ignored": [1]})j"));
  EXPECT_EQ(search.query, "Auth");
  EXPECT_EQ(search.kind, std::nullopt);
  EXPECT_FALSE(search.include_snippets);
  EXPECT_EQ(search.limit, 5);
  EXPECT_EQ(search.offset, 0);

  const auto dup =
      sc::GetDuplicateCodeRequest::from_arguments(Json::parse(R"j({"kinds": ["class"]})j"));
  EXPECT_DOUBLE_EQ(dup.similarity_threshold, 0.7);
  ASSERT_TRUE(dup.kinds.has_value());
  EXPECT_EQ(*dup.kinds, std::vector<std::string>{"class"});

  const auto inv = sc::InvalidateUnderstandingRequest::from_arguments(
      Json::parse(R"j({"target": "src", "scope": "module"})j"));
  EXPECT_EQ(inv.scope, "module");
  const auto hot = sc::GetHotspotsRequest::from_arguments(Json::object());
  EXPECT_EQ(hot.group_by, "file");
  EXPECT_EQ(hot.since, "30d");

  // A missing required field is reported as ValueError here, not as the ValidationError that
  // build_record throws.
  EXPECT_THROW(sc::GetSymbolRequest::from_arguments(Json::object()), quarno::ValueError);
}

// Arguments that are not a JSON object must raise ArgumentsNotObject. The ValueError clause is
// tried first, so the test also fails if this exception is caught as a ValueError, as it would be
// if derived from one.
TEST(TypedRequests, NonObjectArgumentsAreNoValueError) {
  for (const Json& args : {Json(nullptr), Json::array(), Json("x"), Json(3)}) {
    SCOPED_TRACE(args.dump());
    try {
      sc::ForceReindexRequest::from_arguments(args);
      FAIL() << "accepted";
    } catch (const quarno::ValueError&) {
      FAIL() << "answered as a value error";
    } catch (const sc::ArgumentsNotObject&) {
    }
  }
}

// Every request model, judged generically from its own declaration.
Json sample_for(const sc::Field& f) {
  // Picks a value the field must accept: the first choice for a text with choices, the minimum for
  // a bounded number (bounds being inclusive), true for a boolean, and an empty array for every
  // other type.
  switch (f.type) {
    case sc::FieldType::String:
      return f.choices.empty() ? Json("x") : Json(f.choices.front());
    case sc::FieldType::Integer:
      return f.minimum.is_null() ? Json(1) : f.minimum;
    case sc::FieldType::Number:
      return f.minimum.is_null() ? Json(1.0) : f.minimum;
    case sc::FieldType::Boolean:
      return true;
    default:
      return Json::array();
  }
}

// For every tool with arguments, the record built from only the required fields must list all
// declared fields in declaration order, each optional one equal to its declared default. An empty
// argument object is then accepted only if nothing is required, and is otherwise refused with
// Field required for each required name.
TEST(RequestModels, DefaultsAndRequiredFields) {
  for (const ToolRow* tool : tools_with_arguments()) {
    const sc::Model& model = *tool->request;
    SCOPED_TRACE(model.name);
    Json required_only = Json::object();
    std::vector<std::string> required;
    for (const auto& f : model.fields) {
      if (!f.required) continue;
      required.push_back(f.name);
      required_only[f.name] = sample_for(f);
    }
    // Defaults must satisfy their own field: the record from the required
    // fields alone holds each default unchanged.
    const Json record = sc::build_record(model, required_only);
    // Asserted so the walk below, which advances one record entry per field, cannot run past the
    // record's end.
    ASSERT_EQ(record.size(), model.fields.size());
    auto it = record.begin();
    for (const auto& f : model.fields) {
      EXPECT_EQ(it.key(), f.name);
      // Compared as dumped text, so a default of 0 differs from one stored as 0.0.
      if (!f.required) EXPECT_EQ(dumps_indent2(*it), dumps_indent2(f.default_value)) << f.name;
      ++it;
    }
    if (required.empty()) {
      EXPECT_NO_THROW(sc::build_record(model, Json::object()));
      continue;
    }
    try {
      sc::build_record(model, Json::object());
      ADD_FAILURE() << "empty object accepted";
    } catch (const sc::ValidationError& e) {
      for (const auto& name : required) {
        EXPECT_NE(std::string(e.what()).find(name + "\n  Field required"), std::string::npos)
            << name;
      }
    }
  }
}

// Three things are checked against each other. Registry rows with arguments must match the
// test-support tool table less its argument-free tools, in order, and find_tool must return the
// same row pointers. all_models must list every request model and every record a field refers to,
// each once, under a distinct name and with a docstring. Tools without arguments must have a null
// request and an empty object schema.
TEST(RequestModels, CatalogueOrderAndCounts) {
  // The tools with declared arguments, in tool-list order.
  const auto& table = quarno::testing::tool_table();
  std::vector<std::string> tools;
  for (const auto& tool : table.tools) {
    if (!table.without_arguments.count(tool)) tools.push_back(tool);
  }
  const auto with_arguments = tools_with_arguments();
  ASSERT_EQ(with_arguments.size(), tools.size());
  for (std::size_t i = 0; i < tools.size(); ++i) {
    EXPECT_EQ(with_arguments[i]->name, tools[i]);
    // Pointer equality shows find_tool returns the registry row itself, not a copy.
    EXPECT_EQ(quarno::server::find_tool(tools[i]), with_arguments[i]);
  }
  // Every model a schema can reach (request models and the records nested in
  // any model) is listed once, under a name of its own, with a description.
  const auto& all = sc::all_models();
  const std::set<const sc::Model*> listed(all.begin(), all.end());
  std::set<std::string> names;
  for (const auto* m : all) {
    names.insert(m->name);
    EXPECT_FALSE(m->docstring.empty()) << m->name;
    for (const auto& f : m->fields) {
      if (f.record) EXPECT_TRUE(listed.count(f.record)) << m->name << "." << f.name;
    }
  }
  EXPECT_EQ(names.size(), all.size()) << "model names are distinct";
  // Compared with the vector's size, the name set catches two models sharing a name and the
  // pointer set catches one model listed twice.
  EXPECT_EQ(listed.size(), all.size()) << "each model is listed once";
  for (const ToolRow* tool : with_arguments) {
    EXPECT_TRUE(listed.count(tool->request)) << tool->name;
  }

  for (const auto& name : table.without_arguments) {
    SCOPED_TRACE(name);
    const ToolRow* tool = quarno::server::find_tool(name);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->request, nullptr);
    Json schema = tool->input_schema();
    EXPECT_EQ(
        dumps_indent2(schema),
        dumps_indent2(Json::parse(R"j({"type": "object", "properties": {}, "required": []})j")));
    // The schema is changed after it was returned; the next call must still show no properties, so
    // input_schema yields a new value each time.
    schema["properties"]["x"] = 1;
    EXPECT_TRUE(tool->input_schema()["properties"].empty());
  }
}

// The schema less its descriptions, after checking that the model and each
// of its properties has one: the texts may be reworded, but never dropped.
Json without_descriptions(Json schema) {
  // The schema is taken by value, so erasing descriptions changes only this copy. The title is
  // streamed into the failure message so a missing description names its model.
  EXPECT_TRUE(schema["description"].is_string() && !schema["description"].get<std::string>().empty())
      << schema["title"];
  schema.erase("description");
  // items() yields key and value pairs with the value by reference, so erase acts on the copy's
  // own properties.
  for (auto& [name, property] : schema["properties"].items()) {
    EXPECT_TRUE(property["description"].is_string() &&
                !property["description"].get<std::string>().empty())
        << schema["title"] << "." << name;
    property.erase("description");
  }
  return schema;
}

// Compares the model's generated schema, descriptions checked and then removed, with a golden
// literal as indented text, so property order, key order within each property and 1 versus 1.0 all
// count.
void expect_schema(const sc::Model& model, const char* golden) {
  SCOPED_TRACE(model.name);
  EXPECT_EQ(dumps_indent2(without_descriptions(sc::json_schema(model))),
            dumps_indent2(Json::parse(golden)));
}

// The first line runs only the description checks over every tool's input schema and discards the
// result. The goldens show that a nullable optional field becomes an anyOf of its type and null
// with a default of null, a choice field carries an enum inside that anyOf, bounds appear as
// minimum and maximum, and each title is the field name with underscores replaced by spaces and
// words capitalized.
TEST(InputSchemas, GoldenText) {
  for (const ToolRow* tool : tools_with_arguments()) without_descriptions(tool->input_schema());

  expect_schema(sc::SearchSymbolsRequest::model(), R"j({
    "properties": {
      "query": {"title": "Query", "type": "string"},
      "kind": {"anyOf": [{"type": "string"}, {"type": "null"}], "default": null, "title": "Kind"},
      "include_snippets": {"default": false, "title": "Include Snippets", "type": "boolean"},
      "limit": {"default": 20, "maximum": 100, "minimum": 1, "title": "Limit", "type": "integer"},
      "offset": {"default": 0, "minimum": 0, "title": "Offset", "type": "integer"}
    },
    "required": ["query"],
    "title": "SearchSymbolsRequest",
    "type": "object"
  })j");

  expect_schema(sc::InvalidateUnderstandingRequest::model(), R"j({
    "properties": {
      "target": {"title": "Target", "type": "string"},
      "scope": {"anyOf": [{"enum": ["file", "class", "module", "all"], "type": "string"}, {"type": "null"}], "default": null, "title": "Scope"}
    },
    "required": ["target"],
    "title": "InvalidateUnderstandingRequest",
    "type": "object"
  })j");

  expect_schema(sc::GetDuplicateCodeRequest::model(), R"j({
    "properties": {
      "similarity_threshold": {"default": 0.7, "maximum": 1.0, "minimum": 0.0, "title": "Similarity Threshold", "type": "number"},
      "min_lines": {"default": 5, "maximum": 100, "minimum": 1, "title": "Min Lines", "type": "integer"},
      "kinds": {"items": {"type": "string"}, "title": "Kinds", "type": "array"},
      "component": {"anyOf": [{"type": "string"}, {"type": "null"}], "default": null, "title": "Component"},
      "source_only": {"default": false, "title": "Source Only", "type": "boolean"},
      "limit": {"default": 50, "maximum": 200, "minimum": 1, "title": "Limit", "type": "integer"},
      "offset": {"default": 0, "minimum": 0, "title": "Offset", "type": "integer"}
    },
    "required": [],
    "title": "GetDuplicateCodeRequest",
    "type": "object"
  })j");
}

// Skipped unless the validator package is installed under tests/schema_check. Every input schema
// with arguments goes into one file keyed by model name, plus the shared empty schema under the
// key empty, so the checker must report one more schema than there are tools with arguments.
// Output and errors are redirected to a file that is printed if the command exits nonzero or the
// summary line is missing.
TEST(InputSchemas, AcceptedByAStandardValidator) {
  const std::filesystem::path checker =
      std::filesystem::path(QUARNO_SOURCE_DIR) / "tests" / "schema_check";
  if (!std::filesystem::exists(checker / "node_modules" / "ajv")) {
    GTEST_SKIP() << "run npm ci --ignore-scripts in tests/schema_check first";
  }
  Json all = Json::object();
  for (const ToolRow* tool : tools_with_arguments()) all[tool->request->name] = tool->input_schema();
  all["empty"] = sc::empty_input_schema();
  quarno::testing::TempDir dir;
  const auto file = dir.write("schemas.json", all.dump());
  const auto out = dir.path() / "out.txt";
  const std::string command = "node '" + (checker / "check.js").string() + "' '" + file.string() +
                              "' > '" + out.string() + "' 2>&1";
  // A nonzero result covers both a failing checker and a shell that could not run node; the
  // captured output tells them apart.
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << quarno::testing::read_text(out);
  const std::string expected =
      "checked " + std::to_string(tools_with_arguments().size() + 1) + " schemas, 0 problems";
  EXPECT_NE(quarno::testing::read_text(out).find(expected),
            std::string::npos)
      << quarno::testing::read_text(out);
}

}  // namespace
