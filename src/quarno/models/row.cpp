/*
 * Typed readers that each fetch one column with row.at and return it only when it holds the
 * expected alternative of RowValue; every other case ends in wrong_type.
 */
#include "quarno/models/row.h"

#include "quarno/common/errors.h"

namespace quarno::models {

namespace {

// Turns the 0-based index into the 1-based column of the message: index 3 of "File" with "a text"
// reads "File.from_row column 4 must be a text". Being noreturn lets the readers end on this call
// without a return statement.
[[noreturn]] void wrong_type(std::size_t index, const char* record, const char* expected) {
  throw ValueError(std::string(record) + ".from_row column " + std::to_string(index + 1) +
                   " must be " + expected);
}

}  // namespace

std::optional<std::int64_t> row_optional_int(const Row& row, std::size_t index,
                                             const char* record) {
  // row.at checks bounds, so a row that is too short throws std::out_of_range rather than
  // ValueError.
  const RowValue& v = row.at(index);
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  wrong_type(index, record, "an integer or null");
}

std::int64_t row_int(const Row& row, std::size_t index, const char* record) {
  if (const auto* i = std::get_if<std::int64_t>(&row.at(index))) return *i;
  wrong_type(index, record, "an integer");
}

std::optional<double> row_optional_real(const Row& row, std::size_t index, const char* record) {
  const RowValue& v = row.at(index);
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  if (const auto* d = std::get_if<double>(&v)) return *d;
  // SQLite may hand back an integral real as an integer.
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  wrong_type(index, record, "a real or null");
}

std::optional<std::string> row_optional_text(const Row& row, std::size_t index,
                                             const char* record) {
  const RowValue& v = row.at(index);
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  wrong_type(index, record, "a text or null");
}

std::string row_text(const Row& row, std::size_t index, const char* record) {
  // There is no null case: a null in a required text column is a ValueError, unlike in
  // row_optional_text.
  if (const auto* s = std::get_if<std::string>(&row.at(index))) return *s;
  wrong_type(index, record, "a text");
}

std::optional<DateTime> row_optional_datetime(const Row& row, std::size_t index,
                                              const char* record) {
  const RowValue& v = row.at(index);
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  // Text goes to DateTime::parse; a real, integer or JSON value in this column is refused.
  if (const auto* s = std::get_if<std::string>(&v)) return DateTime::parse(*s);
  if (const auto* d = std::get_if<DateTime>(&v)) return *d;
  wrong_type(index, record, "an ISO 8601 text, a date-time or null");
}

}  // namespace quarno::models
