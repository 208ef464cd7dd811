/*
 * Parses each incoming line under a nesting limit, then answers it: a single message goes through
 * handle_message, and an array goes through handle_batch if the agreed revision has batches.
 * handle_message checks the envelope (jsonrpc, method, id, params), drops notifications and
 * responses, and hands requests to dispatch. A ProtocolError from dispatch becomes that error
 * code, and any other exception becomes an internal error. initialize sets the protocol version
 * once under a mutex, and batch handling reads it. summarize parses the same line on its own to
 * give routing the method, id, called tools and cancel target, without answering anything.
 */
#include "quarno/server/mcp/server.h"

#include <exception>
#include <utility>

#include "quarno/common/errors.h"
#include "quarno/common/json_parse.h"
#include "quarno/common/logging.h"
#include "quarno/common/utf8.h"

namespace quarno::server::mcp {

namespace {

auto& logger() {
  static auto log = get_logger("mcp");
  return log;
}

// How much of a client's own text (a method name) an error answer echoes.
constexpr std::size_t kEchoBytes = 200;

// A request that the protocol itself refuses, answered as a JSON-RPC error.
struct ProtocolError {
  int code;
  std::string message;
};

// id is null when the request's id is missing or refused by valid_id.
Json error_response(const Json& id, int code, const std::string& message) {
  Json response = Json::object();
  response["jsonrpc"] = "2.0";
  response["id"] = id;
  response["error"] = Json{{"code", code}, {"message", message}};
  return response;
}

Json result_response(const Json& id, Json result) {
  Json response = Json::object();
  response["jsonrpc"] = "2.0";
  response["id"] = id;
  response["result"] = std::move(result);
  return response;
}

// Ids are echoed in every answer, whose line must stay within the answer
// limit: a string id is held to this many bytes as JSON text.
constexpr std::size_t kMaxIdBytes = 256;

// Accepts integers of either sign, and strings whose quoted JSON text fits kMaxIdBytes; floats,
// null, booleans, arrays and objects are refused. The bound counts the serialized form, quotes and
// escapes included: a string of 254 plain characters dumps to 256 bytes and passes, while one of
// 255 dumps to 257 and fails.
bool valid_id(const Json& id) {
  if (id.is_string()) return dumps_compact(id).size() <= kMaxIdBytes;
  return id.is_number_integer() || id.is_number_unsigned();
}

// The parser itself keeps its own stack, but what holds the value later
// (copies, comparisons, printing) recurses once per level: values nested too
// deep are dropped while parsing and `too_deep` is set.
Json parse_message(std::string_view line, bool& too_deep) {
  too_deep = false;
  // Only the opening of an object or array can add a level, so every other event is kept. A
  // container that opens at depth kMaxNestingDepth or deeper is discarded, and the flag records
  // that the value is incomplete.
  auto limit_depth = [&too_deep](int depth, Json::parse_event_t event, Json&) {
    if (event != Json::parse_event_t::object_start && event != Json::parse_event_t::array_start) {
      return true;
    }
    if (depth < kMaxNestingDepth) return true;
    too_deep = true;
    return false;
  };
  return parse_json_text(line, limit_depth);
}

}  // namespace

namespace {

// What one message of a line tells routing; `summary.method` and the rest
// are left as they are for a message that is no request or notification.
void summarize_message(const Json& message, MessageSummary& summary) {
  // A response, a non-object or an object without a string method leaves the summary untouched.
  if (!message.is_object()) return;
  const auto method = message.find("method");
  if (method == message.end() || !method->is_string()) return;
  summary.method = method->get<std::string>();
  // An id that valid_id refuses stays null, as if it were absent.
  if (const auto id = message.find("id"); id != message.end() && valid_id(*id)) summary.id = *id;
  const auto params = message.find("params");
  if (params == message.end() || !params->is_object()) return;
  // Only two methods read params: tools/call for its tool name, and notifications/cancelled for
  // the id it targets.
  if (summary.method == "tools/call") {
    if (const auto name = params->find("name"); name != params->end() && name->is_string()) {
      summary.tools.push_back(name->get<std::string>());
    }
  } else if (summary.method == "notifications/cancelled") {
    const auto target = params->find("requestId");
    if (target != params->end() && valid_id(*target)) summary.cancelled = *target;
  }
}

}  // namespace

// A line that fails to parse or nests too deep gives an empty summary, with nothing for routing to
// act on.
MessageSummary summarize(std::string_view line) {
  MessageSummary summary;
  bool too_deep = false;
  Json message;
  try {
    message = parse_message(line, too_deep);
  } catch (const std::exception&) {
    return summary;
  }
  if (too_deep) return summary;
  if (!message.is_array()) {
    summarize_message(message, summary);
    return summary;
  }
  // A batch is routed as one: by the tools it calls.
  summary.batch = true;
  // The elements' methods, ids and cancel targets are dropped and only their tool names are kept,
  // so summary.method stays empty and summary.id null.
  for (const Json& element : message) {
    MessageSummary one;
    summarize_message(element, one);
    for (auto& tool : one.tools) summary.tools.push_back(std::move(tool));
  }
  return summary;
}

bool has_batches(const std::string& protocol_version) {
  // Compares strings by their characters, which orders these fixed-width revision strings by age.
  // Of the listed revisions, the two newest sort above the cutoff and have no batches; the other
  // two do. An empty version means not yet initialized.
  return !protocol_version.empty() && protocol_version <= "2025-03-26";
}

// initialize falls back to the front entry when the requested revision is none of these.
const std::vector<std::string>& supported_protocol_versions() {
  static const std::vector<std::string> versions = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                    "2024-11-05"};
  return versions;
}

Json Tool::to_json() const {
  Json tool = Json::object();
  tool["name"] = name;
  tool["description"] = description;
  tool["inputSchema"] = inputSchema;
  // A tool without annotations carries no such key.
  if (!annotations.is_null()) tool["annotations"] = annotations;
  return tool;
}

Json TextContent::to_json() const { return Json{{"type", type}, {"text", text}}; }

Server::Server(std::string name) : name_(std::move(name)) {}

// Each registration replaces the handler set before.
void Server::list_tools(ListToolsHandler handler) { list_tools_ = std::move(handler); }

void Server::call_tool(CallToolHandler handler) { call_tool_ = std::move(handler); }

std::string Server::oversized_answer(std::size_t limit) const {
  // The id is null because the oversized line was never parsed.
  return dumps_compact(error_response(
      nullptr, kInvalidRequest,
      "Message exceeds the size limit of " + std::to_string(limit) + " bytes"));
}

std::string Server::protocol_version() const {
  // Returns a copy under the lock, because initialize may set it from another thread.
  const std::lock_guard lock(version_mutex_);
  return protocol_version_;
}

std::optional<std::string> Server::handle_line(std::string_view line) {
  bool too_deep = false;
  Json message;
  try {
    message = parse_message(line, too_deep);
  } catch (const std::exception& error) {
    logger()->warn("Unparsable message: {}", log_excerpt(error.what()));
    // No id can be read from an unparsable line, so the answer's id is null.
    return dumps_compact(error_response(nullptr, kParseError, "Parse error"));
  }
  if (too_deep) {
    // The cut-short value may still hold a top-level id; it is echoed only if valid_id accepts it.
    const Json* id = message.is_object() && message.contains("id") ? &message["id"] : nullptr;
    logger()->warn("Message nested deeper than {} levels refused", kMaxNestingDepth);
    return dumps_compact(error_response(
        id != nullptr && valid_id(*id) ? *id : Json(nullptr), kInvalidRequest,
        "Invalid Request: nesting exceeds the depth limit of " +
            std::to_string(kMaxNestingDepth) + " levels"));
  }
  std::optional<Json> response =
      message.is_array() ? handle_batch(message) : handle_message(message, 1);
  if (!response) return std::nullopt;
  try {
    return dumps_compact(*response);
  } catch (const std::exception& error) {
    logger()->error("Response could not be encoded: {}", error.what());
    // The response being encoded already carries a checked id, so the fallback keeps it and sends
    // only fixed text.
    const Json id = response->is_object() ? (*response)["id"] : Json(nullptr);
    return dumps_compact(error_response(id, kInternalError, "Response could not be encoded"));
  }
}

std::optional<Json> Server::handle_batch(const Json& batch) {
  const std::string version = protocol_version();
  // Before initialize, and for revisions without batches, the whole array is refused with a null
  // id; empty and oversized batches are refused in the same way.
  if (!has_batches(version)) {
    return error_response(nullptr, kInvalidRequest,
                          version.empty()
                              ? "Invalid Request: no batch before initialize"
                              : "Invalid Request: protocol version " + version + " has no batches");
  }
  if (batch.empty()) return error_response(nullptr, kInvalidRequest, "Invalid Request: empty batch");
  if (batch.size() > kMaxBatchSize) {
    return error_response(nullptr, kInvalidRequest,
                          "Invalid Request: a batch holds at most " +
                              std::to_string(kMaxBatchSize) + " messages");
  }
  Json responses = Json::array();
  for (const Json& message : batch) {
    // An initialize inside a batch gets its own error entry, while the batch's other messages are
    // still answered.
    if (message.is_object() && message.value("method", Json()) == "initialize") {
      const auto id = message.find("id");
      responses.push_back(error_response(id != message.end() && valid_id(*id) ? *id : Json(nullptr),
                                         kInvalidRequest,
                                         "Invalid Request: initialize cannot be part of a batch"));
      continue;
    }
    // Each message gets the full batch size as sharing, with notifications and refused initializes
    // counted too; notifications add nothing to the array.
    if (std::optional<Json> response = handle_message(message, batch.size())) {
      responses.push_back(std::move(*response));
    }
  }
  // A batch of notifications alone is answered with nothing at all.
  if (responses.empty()) return std::nullopt;
  return responses;
}

std::optional<Json> Server::handle_message(const Json& message, std::size_t sharing) {
  if (!message.is_object()) {
    return error_response(nullptr, kInvalidRequest, "Invalid Request: expected a JSON object");
  }
  auto method_it = message.find("method");
  auto id_it = message.find("id");
  const bool has_id = id_it != message.end();
  // Every error below echoes this id, or null when the id is absent or refused.
  const Json id = has_id && valid_id(*id_it) ? *id_it : Json(nullptr);

  if (method_it == message.end()) {
    // A response to a request of ours; the server sends none, so it is dropped.
    if (has_id && (message.contains("result") || message.contains("error"))) return std::nullopt;
    return error_response(id, kInvalidRequest, "Invalid Request: missing method");
  }
  if (message.value("jsonrpc", Json()) != "2.0") {
    return error_response(id, kInvalidRequest, "Invalid Request: jsonrpc must be \"2.0\"");
  }
  if (!method_it->is_string()) {
    return error_response(id, kInvalidRequest, "Invalid Request: method must be a string");
  }
  const std::string method = method_it->get<std::string>();
  // The protocol's notifications (initialized, cancelled, ...) are never
  // answered, even when a client gives one an id.
  if (!has_id || method.starts_with("notifications/")) {
    logger()->debug("Notification {}", log_excerpt(method));
    return std::nullopt;
  }
  // Reached only with an id present; an invalid one, such as 1.5 or a 300-byte string, is reported
  // with a null id.
  if (!valid_id(*id_it)) {
    return error_response(nullptr, kInvalidRequest,
                          "Invalid Request: id must be an integer or a string of at most " +
                              std::to_string(kMaxIdBytes) + " bytes");
  }
  static const Json kNoParams = Json::object();
  auto params_it = message.find("params");
  // Absent or null params count as an empty object; any other non-object is refused.
  const Json& params =
      params_it == message.end() || params_it->is_null() ? kNoParams : *params_it;
  if (!params.is_object()) {
    return error_response(id, kInvalidParams, "Invalid params: params must be an object");
  }
  // Refusals arrive as ProtocolError. Any other exception, including one from a tool handler, is
  // logged and answered only as an Internal error, so its text never reaches the client.
  try {
    return result_response(id, dispatch(method, params, sharing));
  } catch (const ProtocolError& error) {
    return error_response(id, error.code, error.message);
  } catch (const std::exception& error) {
    logger()->error("Request {} failed: {}", log_excerpt(method), log_excerpt(error.what()));
    return error_response(id, kInternalError, "Internal error");
  }
}

Json Server::dispatch(const std::string& method, const Json& params, std::size_t sharing) {
  if (method == "initialize") return initialize(params);
  if (method == "ping") return Json::object();
  // With no list handler registered, tools/list answers an empty list.
  if (method == "tools/list") {
    Json tools = Json::array();
    if (list_tools_) {
      for (const Tool& tool : list_tools_()) tools.push_back(tool.to_json());
    }
    return Json{{"tools", std::move(tools)}};
  }
  if (method == "tools/call") {
    auto name = params.find("name");
    if (name == params.end() || !name->is_string()) {
      throw ProtocolError{kInvalidParams, "Invalid params: name must be a string"};
    }
    static const Json kNoArguments = Json::object();
    auto given = params.find("arguments");
    // Like params, absent or null arguments count as an empty object.
    const Json& arguments = given == params.end() || given->is_null() ? kNoArguments : *given;
    if (!arguments.is_object()) {
      throw ProtocolError{kInvalidParams, "Invalid params: arguments must be an object"};
    }
    // With no call handler, tools/call is reported as an unknown method, and only after its params
    // have passed their checks.
    if (!call_tool_) throw ProtocolError{kMethodNotFound, "Method not found: tools/call"};
    CallToolResult result = call_tool_(name->get<std::string>(), arguments, sharing);
    Json content = Json::array();
    for (const TextContent& item : result.content) content.push_back(item.to_json());
    // A failed tool still gives a result with isError set, not a JSON-RPC error.
    return Json{{"content", std::move(content)}, {"isError", result.is_error}};
  }
  // The echoed method name is cut to kEchoBytes to keep the error line short.
  throw ProtocolError{kMethodNotFound, "Method not found: " + std::string(utf8::cut(method, kEchoBytes))};
}

Json Server::initialize(const Json& params) {
  const auto& versions = supported_protocol_versions();
  // A requested revision that matches a listed one is agreed; anything else, or no request, gets
  // the newest.
  std::string agreed = versions.front();
  auto requested = params.find("protocolVersion");
  if (requested != params.end() && requested->is_string()) {
    for (const std::string& version : versions) {
      if (version == requested->get<std::string>()) agreed = version;
    }
  }
  {
    // The check and the set happen in one locked step, so of two concurrent initializes only one
    // succeeds.
    const std::lock_guard lock(version_mutex_);
    // One session, one agreement: a client that starts over starts a new
    // process.
    if (!protocol_version_.empty()) {
      throw ProtocolError{kInvalidRequest, "Invalid Request: the session is already initialized"};
    }
    protocol_version_ = agreed;
  }
  Json result = Json::object();
  result["protocolVersion"] = agreed;
  result["capabilities"] = Json{{"tools", Json{{"listChanged", false}}}};
  result["serverInfo"] = Json{{"name", name_}, {"version", QUARNO_VERSION}};
  return result;
}

}  // namespace quarno::server::mcp
