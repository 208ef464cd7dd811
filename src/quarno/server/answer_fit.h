#pragma once
// Keeps every tool answer within what MCP clients accept in one message.

#include <cstddef>
#include <string>
#include <vector>

#include "quarno/common/json_text.h"

namespace quarno::server {

// The most one answer's JSON-RPC line may take.
inline constexpr std::size_t kMaxAnswerBytes = 1024 * 1024;
// What the line holds besides the answer's text: the envelope and the
// request's id.
inline constexpr std::size_t kEnvelopeBytes = 1024;

// Bytes `text` takes in the JSON-RPC line, where it is a JSON string itself:
// its quotes, backslashes and control characters are escaped once more.
std::size_t wire_size(const std::string& text);

// The answer's text (indented as every tool answer is). When its wire_size
// would exceed `limit`, the largest lists and texts are cut from their tails
// (tools put their most useful entries first) and the answer gains
// "truncated": true and a hint naming those of the tool's `arguments` that
// narrow an answer (a path, a limit, a depth ...).
std::string fit_answer(Json result, std::size_t limit = kMaxAnswerBytes - kEnvelopeBytes,
                       const std::vector<std::string>& arguments = {});

}  // namespace quarno::server
