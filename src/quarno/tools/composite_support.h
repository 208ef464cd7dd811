#pragma once
// Pieces the composite context tools share: the entry of one indexed symbol,
// and the token cost of an entry.

#include <cstdint>
#include <string>

#include "quarno/common/json_text.h"
#include "quarno/models/symbol.h"

namespace quarno::tools::composite {

// {"fqn", "name", "kind", "file", "start_line", "end_line", "signature"}
Json symbol_entry(const models::Symbol& symbol, const std::string& file);

// Tokens an entry takes in the answer (its compact JSON text).
std::int64_t entry_tokens(const Json& entry);

// The first `max_chars` code points of a text, cut at a line end when one is
// near, with "..." appended when anything was cut.
std::string clip_text(const std::string& text, std::size_t max_chars);

}  // namespace quarno::tools::composite
