// The road of one tool call: timing, routing through the registry, and the
// answer as one text item.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "quarno/common/allocator.h"
#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/common/utf8.h"
#include "quarno/git/git.h"
#include "quarno/server/answer_fit.h"
#include "quarno/server/tool_registry.h"
#include "quarno/server/tool_server.h"
#include "quarno/tools/timing.h"

namespace quarno::server {

namespace {

// Free heap a server keeps between two calls for the next one.
constexpr std::size_t kKeptFreeBytes = 32u << 20;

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
  if (dynamic_cast<const git::GitTimeout*>(&error) != nullptr ||
      dynamic_cast<const git::GitBlocked*>(&error) != nullptr) {
    return std::string(what);
  }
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

mcp::CallToolResult ToolServer::call_tool(const std::string& name, const Json& arguments,
                                          std::size_t sharing) {
  try {
    Json result = handle_tool_call(name, arguments);
    add_answer_hint(result);
    std::vector<std::string> takes;
    if (const ToolRow* row = find_tool(name)) {
      const Json properties = row->input_schema().value("properties", Json::object());
      for (const auto& [argument, schema] : properties.items()) takes.push_back(argument);
    }
    const std::size_t limit = kMaxAnswerBytes / std::max<std::size_t>(1, sharing) - kEnvelopeBytes;
    return {{mcp::TextContent{"text", fit_answer(std::move(result), limit, takes)}}, false};
  } catch (const ValueError& error) {
    tool_server_logger()->warn("Tool {} validation error: {}", log_excerpt(name),
                          log_excerpt(error.what()));
    return error_answer(error.what(), name);
  } catch (const StoreDamaged& error) {
    // The store told its recovery as it failed (store_recovery.h).
    tool_server_logger()->warn("Tool {} found the index store unusable: {}", log_excerpt(name),
                               log_excerpt(error.what()));
    return error_answer("The index store cannot be read (" + std::string(error.what()) +
                            "): the server is making it whole again from the working tree. Call "
                            "index_status to follow it and ask again once it reports \"ready\".",
                        name);
  } catch (const std::exception& error) {
    if (std::optional<std::string> fault = input_fault(error)) {
      tool_server_logger()->warn("Tool {} input error: {}", log_excerpt(name), *fault);
      return error_answer(*fault, name);
    }
    tool_server_logger()->error("Tool {} unexpected error: {}", log_excerpt(name),
                           log_excerpt(error.what()));
    return error_answer("An internal error occurred", name);
  }
}

Json ToolServer::handle_tool_call(const std::string& name, const Json& arguments) {
  tools::TimingCollector& collector = tools::get_timing_collector();
  const auto start_time = std::chrono::steady_clock::now();
  // What a call built and dropped (a whole tree's rows, a search's sets)
  // goes back to the system, so the server's memory between calls stays
  // what it keeps.
  struct Release {
    ~Release() { release_freed_memory_past(kKeptFreeBytes); }
  } release;
  try {
    Json result = dispatch_tool(name, arguments);
    collector.record(name, elapsed_ms(start_time));
    return result;
  } catch (const std::exception& error) {
    const double duration_ms = elapsed_ms(start_time);
    collector.record_error(name);
    tool_server_logger()->error("Tool {} failed after {:.2f}ms with args: {}: {}", log_excerpt(name),
                           duration_ms, args_text(arguments), log_excerpt(error.what()));
    throw;
  }
}

Json ToolServer::dispatch_tool(const std::string& name, const Json& arguments) {
  if (const ToolRow* tool = find_tool(name)) return tool->handle(*this, arguments);
  throw ValueError("Unknown tool: " + std::string(utf8::cut(name, kEchoBytes)));
}

}  // namespace quarno::server
