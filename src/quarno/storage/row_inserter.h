#pragma once
// Bulk inserts of many small rows: one statement carries a group of rows
// ("VALUES (?, ?), (?, ?), ..."), so stepping and resetting a statement is
// paid once per group instead of once per row.

#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "quarno/storage/database.h"

namespace quarno::storage {

// A column value bound as bytes rather than as text.
struct Blob {
  std::string bytes;
};

template <class... Columns>
class RowInserter {
 public:
  static constexpr std::size_t kRowsPerStatement = 64;

  // `head` is the statement up to VALUES: "INSERT INTO t (a, b)".
  RowInserter(Database& db, std::string head) : db_(db), head_(std::move(head)) {
    rows_.reserve(kRowsPerStatement);
  }
  RowInserter(const RowInserter&) = delete;
  RowInserter& operator=(const RowInserter&) = delete;

  void add(Columns... values) {
    rows_.emplace_back(std::move(values)...);
    if (rows_.size() < kRowsPerStatement) return;
    if (!full_) full_.emplace(db_.prepare(sql(kRowsPerStatement)));
    write(*full_);
  }

  // Writes a last, partial group; call before the rows are read back.
  void flush() {
    if (rows_.empty()) return;
    Statement rest = db_.prepare(sql(rows_.size()));
    write(rest);
  }

 private:
  void write(Statement& st) {
    int index = 0;
    for (const auto& row : rows_) {
      std::apply([&](const auto&... value) { (bind(st, ++index, value), ...); }, row);
    }
    st.run();
    st.reset();
    rows_.clear();
  }

  template <class T>
  static void bind(Statement& st, int index, const T& value) {
    st.bind(index, value);
  }
  static void bind(Statement& st, int index, const Blob& value) { st.bind_blob(index, value.bytes); }

  std::string sql(std::size_t rows) const {
    std::string group = "(";
    for (std::size_t c = 0; c < sizeof...(Columns); ++c) group += c ? ", ?" : "?";
    group += ")";
    std::string out = head_ + " VALUES ";
    for (std::size_t r = 0; r < rows; ++r) out += (r ? ", " : "") + group;
    return out;
  }

  Database& db_;
  std::string head_;
  std::optional<Statement> full_;
  std::vector<std::tuple<Columns...>> rows_;
};

}  // namespace quarno::storage
