#pragma once
// A stored row as the store hands it to the records' from_row factories: one
// value per column, each null, an integer, a real, a text, a date-time or an
// already-decoded JSON value.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quarno/common/datetime.h"
#include "quarno/common/json_text.h"

namespace quarno::models {

using RowValue = std::variant<std::monostate, std::int64_t, double, std::string, DateTime, Json>;
using Row = std::vector<RowValue>;

// Typed reads of one column; a value of another type is a ValueError naming
// the record and the 1-based column, since it means the row does not belong here.
std::optional<std::int64_t> row_optional_int(const Row& row, std::size_t index, const char* record);
std::int64_t row_int(const Row& row, std::size_t index, const char* record);
std::optional<double> row_optional_real(const Row& row, std::size_t index, const char* record);
std::optional<std::string> row_optional_text(const Row& row, std::size_t index, const char* record);
std::string row_text(const Row& row, std::size_t index, const char* record);
// A text column is parsed as ISO 8601; a date-time passes; null gives none.
std::optional<DateTime> row_optional_datetime(const Row& row, std::size_t index,
                                              const char* record);

}  // namespace quarno::models
