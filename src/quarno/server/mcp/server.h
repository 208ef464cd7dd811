#pragma once
// A Model Context Protocol server: JSON-RPC 2.0 requests in, responses out,
// one message per line. It knows initialize, ping, tools/list and tools/call;
// the tool list and the tool calls are answered by registered handlers. A
// batch (an array of messages) is taken where the agreed protocol revision
// has batches.

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarno/common/json_text.h"

namespace quarno::server::mcp {

// The protocol revisions this server speaks, newest first.
const std::vector<std::string>& supported_protocol_versions();

struct Tool {
  std::string name;
  std::string description;
  Json inputSchema;
  Json annotations;

  Json to_json() const;
};

struct TextContent {
  std::string type = "text";
  std::string text;

  Json to_json() const;
};

// A tool's answer; is_error marks a failed call so clients need not read the
// text to notice.
struct CallToolResult {
  std::vector<TextContent> content;
  bool is_error = false;
};

// JSON-RPC error codes.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

// Messages nested deeper than this are refused before anything walks them:
// copying, comparing and printing JSON recurse once per level.
inline constexpr int kMaxNestingDepth = 64;
// A batch holds at most this many messages: their answers share one line.
inline constexpr std::size_t kMaxBatchSize = 64;

// Whether the protocol revision has JSON-RPC batches (2025-03-26 and before;
// later revisions dropped them).
bool has_batches(const std::string& protocol_version);

// What routing needs to know of a message before it is answered; empty
// fields for a line that is no usable request or notification.
struct MessageSummary {
  std::string method;            // empty for a batch
  Json id;                       // a request's id (string or integer), else null
  bool batch = false;
  std::vector<std::string> tools;  // the tools the message's tools/call requests name
  Json cancelled;                // the requestId of notifications/cancelled, else null
};
MessageSummary summarize(std::string_view line);

class Server {
 public:
  using ListToolsHandler = std::function<std::vector<Tool>()>;
  // `sharing` is the number of answers that share the answer's line: one,
  // or a batch's requests.
  using CallToolHandler = std::function<CallToolResult(
      const std::string& name, const Json& arguments, std::size_t sharing)>;

  explicit Server(std::string name);

  void list_tools(ListToolsHandler handler);
  void call_tool(CallToolHandler handler);

  // Answers one incoming line; nullopt for notifications and responses, which
  // get no answer. Never throws: every failure becomes an error response.
  // Any thread; the first initialize is answered before any other line.
  std::optional<std::string> handle_line(std::string_view line);
  // The answer to a line that exceeded the size limit and was dropped.
  std::string oversized_answer(std::size_t limit) const;

  const std::string& name() const { return name_; }
  // The revision agreed at initialize (empty before).
  std::string protocol_version() const;

 private:
  std::optional<Json> handle_message(const Json& message, std::size_t sharing);
  std::optional<Json> handle_batch(const Json& batch);
  Json dispatch(const std::string& method, const Json& params, std::size_t sharing);
  Json initialize(const Json& params);

  std::string name_;
  // Set once, by the first initialize; read by every thread that answers.
  mutable std::mutex version_mutex_;
  std::string protocol_version_;
  ListToolsHandler list_tools_;
  CallToolHandler call_tool_;
};

}  // namespace quarno::server::mcp
