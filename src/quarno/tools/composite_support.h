#pragma once
// Pieces the composite context tools share: the entry of one indexed symbol,
// and a text clipped to a length.

#include <cstdint>
#include <string>

#include "quarno/common/json_text.h"
#include "quarno/models/symbol.h"

namespace quarno::tools::composite {

// {"fqn", "name", "kind", "file", "start_line", "end_line", "signature"}
Json symbol_entry(const models::Symbol& symbol, const std::string& file);

// The first `max_chars` code points of a text, cut at a line end when one is
// near, with "..." appended when anything was cut.
std::string clip_text(const std::string& text, std::size_t max_chars);

}  // namespace quarno::tools::composite
