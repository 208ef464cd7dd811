#pragma once
// Keeps every tool answer within what MCP clients accept in one message.

#include <cstddef>
#include <string>

#include "quarno/common/json_text.h"

namespace quarno::server {

inline constexpr std::size_t kMaxAnswerBytes = 1024 * 1024;

// The answer's text (indented as every tool answer is). When it would exceed
// `limit`, the largest lists and texts are cut from their tails (tools put
// their most useful entries first) and the answer gains "truncated": true and
// a hint.
std::string fit_answer(Json result, std::size_t limit = kMaxAnswerBytes);

}  // namespace quarno::server
