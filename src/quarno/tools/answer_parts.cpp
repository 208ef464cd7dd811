/*
 * Builds JSON pieces that several tool answers share: a symbol at its start line, a number to
 * three places, and an optional text.
 */
#include "quarno/tools/answer_parts.h"

#include <cmath>

namespace quarno::tools {

Json symbol_at_line(const models::Symbol& symbol, const std::string& file) {
  return Json{{"fqn", symbol.fqn}, {"name", symbol.name}, {"kind", symbol.kind}, {"file", file},
              {"line", symbol.start_line}};
}

// For example, 0.12345 becomes round(123.45) = 123, then 123 / 1000 = 0.123.
double round3(double value) { return std::round(value * 1000.0) / 1000.0; }

Json text_or_null(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace quarno::tools
