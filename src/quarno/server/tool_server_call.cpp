// The road of one tool call: timing, routing by exact name, and the answer as
// one text item.

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/common/utf8.h"
#include "quarno/git/git.h"
#include "quarno/server/answer_fit.h"
#include "quarno/server/tool_server.h"
#include "quarno/tools/timing.h"

namespace quarno::server {

namespace {

double elapsed_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// How much of a client's tool name an error answer echoes.
constexpr std::size_t kEchoBytes = 200;
constexpr std::size_t kMaxErrorBytes = 2000;

// The argument object as the failure log shows it: cut, since a client may
// send megabytes.
std::string args_text(const Json& arguments) {
  try {
    return log_excerpt(dumps_compact(arguments));
  } catch (const std::exception&) {
    return "<unprintable arguments>";
  }
}

// Failures that the caller's own input caused, found deep in the store, the
// file system or git, as a message that names the problem; none for real
// faults.
std::optional<std::string> input_fault(const std::exception& error) {
  const std::string_view what = error.what();
  if (dynamic_cast<const git::GitTimeout*>(&error) != nullptr) return std::string(what);
  if (dynamic_cast<const OperationalError*>(&error) != nullptr) {
    if (what.find("LIKE or GLOB pattern too complex") != std::string_view::npos) {
      return "Search text too long: at most 50000 bytes can be matched";
    }
    if (what.find("readonly database") != std::string_view::npos) {
      return "The index store is read-only: nothing can be saved";
    }
  }
  int err = 0;
  if (const auto* os = dynamic_cast<const OSError*>(&error)) err = os->error_number();
  if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
    err = fs->code().value();
  }
  if (err == ENAMETOOLONG) return "Path too long: a name in it exceeds the file system's limit";
  return std::nullopt;
}

mcp::CallToolResult error_answer(const std::string& message, const std::string& name) {
  Json error_response = Json::object();
  // Messages may quote the client's value; a multi-megabyte one is cut.
  error_response["error"] = message.size() > kMaxErrorBytes
                                ? std::string(utf8::cut(message, kMaxErrorBytes)) + "..."
                                : message;
  error_response["tool"] = std::string(utf8::cut(name, kEchoBytes));
  return {{mcp::TextContent{"text", dumps_compact(error_response)}}, true};
}

}  // namespace

mcp::CallToolResult Zelvor::call_tool(const std::string& name, const Json& arguments) {
  try {
    Json result = handle_tool_call(name, arguments);
    add_answer_hint(result);
    return {{mcp::TextContent{"text", fit_answer(std::move(result))}}, false};
  } catch (const ValueError& error) {
    zelvor_logger()->warn("Tool {} validation error: {}", log_excerpt(name),
                          log_excerpt(error.what()));
    return error_answer(error.what(), name);
  } catch (const std::exception& error) {
    if (std::optional<std::string> fault = input_fault(error)) {
      zelvor_logger()->warn("Tool {} input error: {}", log_excerpt(name), *fault);
      return error_answer(*fault, name);
    }
    zelvor_logger()->error("Tool {} unexpected error: {}", log_excerpt(name),
                           log_excerpt(error.what()));
    return error_answer("An internal error occurred", name);
  }
}

Json Zelvor::handle_tool_call(const std::string& name, const Json& arguments) {
  tools::TimingCollector& collector = tools::get_timing_collector();
  const auto start_time = std::chrono::steady_clock::now();
  try {
    Json result = dispatch_tool(name, arguments);
    collector.record(name, elapsed_ms(start_time));
    return result;
  } catch (const std::exception& error) {
    const double duration_ms = elapsed_ms(start_time);
    collector.record_error(name);
    zelvor_logger()->error("Tool {} failed after {:.2f}ms with args: {}: {}", log_excerpt(name),
                           duration_ms, args_text(arguments), log_excerpt(error.what()));
    throw;
  }
}

Json Zelvor::dispatch_tool(const std::string& name, const Json& arguments) {
  // Exact, case-sensitive comparison in catalogue order; handler names are
  // never derived from the tool name.
  if (name == "index_status") return handle_index_status();
  if (name == "build_context_pack") return handle_build_context_pack(arguments);
  if (name == "search_symbols") return handle_search_symbols(arguments);
  if (name == "get_symbol") return handle_get_symbol(arguments);
  if (name == "get_references") return handle_get_references(arguments);
  if (name == "get_components") return handle_get_components();
  if (name == "get_api_endpoints") return handle_get_api_endpoints(arguments);
  if (name == "get_dependencies") return handle_get_dependencies(arguments);
  if (name == "force_reindex") return handle_force_reindex(arguments);
  if (name == "get_dead_code") return handle_get_dead_code(arguments);
  if (name == "find_circular_dependencies") return handle_find_circular_dependencies(arguments);
  if (name == "analyze_impact") return handle_analyze_impact(arguments);
  if (name == "get_duplicate_code") return handle_get_duplicate_code(arguments);
  if (name == "get_tests_for") return handle_get_tests_for(arguments);
  if (name == "get_code_for_test") return handle_get_code_for_test(arguments);
  if (name == "get_tool_performance_stats") return handle_get_tool_performance_stats();
  if (name == "get_file_symbols") return handle_get_file_symbols(arguments);
  if (name == "get_definition") return handle_get_definition(arguments);
  if (name == "get_callers") return handle_get_callers(arguments);
  if (name == "list_files") return handle_list_files(arguments);
  if (name == "get_file_imports") return handle_get_file_imports(arguments);
  if (name == "search_code") return handle_search_code(arguments);
  if (name == "get_recent_changes") return handle_get_recent_changes(arguments);
  if (name == "get_hotspots") return handle_get_hotspots(arguments);
  if (name == "get_branch_diff") return handle_get_branch_diff(arguments);
  if (name == "get_type_hierarchy") return handle_get_type_hierarchy(arguments);
  if (name == "get_related_files") return handle_get_related_files(arguments);
  if (name == "find_similar") return handle_find_similar(arguments);
  if (name == "store_understanding") return handle_store_understanding(arguments);
  if (name == "recall_understanding") return handle_recall_understanding(arguments);
  if (name == "get_understanding_stats") return handle_get_understanding_stats(arguments);
  if (name == "invalidate_understanding") return handle_invalidate_understanding(arguments);
  if (name == "build_delta_context_pack") return handle_build_delta_context_pack(arguments);
  if (name == "map_trace_to_symbols") return handle_map_trace_to_symbols(arguments);
  if (name == "get_recommended_tests") return handle_get_recommended_tests(arguments);
  if (name == "build_doc_pack") return handle_build_doc_pack(arguments);
  throw ValueError("Unknown tool: " + std::string(utf8::cut(name, kEchoBytes)));
}

}  // namespace quarno::server
