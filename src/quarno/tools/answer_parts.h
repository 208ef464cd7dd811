#pragma once
// Values that several tools' answers write the same way: a symbol at its
// line, a score to three places, a text that may be missing.

#include <optional>
#include <string>

#include "quarno/common/json_text.h"
#include "quarno/models/symbol.h"

namespace quarno::tools {

// {"fqn", "name", "kind", "file", "line"}
Json symbol_at_line(const models::Symbol& symbol, const std::string& file);

// A confidence or similarity as answers show it.
double round3(double value);

// The text, or null.
Json text_or_null(const std::optional<std::string>& value);

}  // namespace quarno::tools
