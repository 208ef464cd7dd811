/*
 * Copies a statement's current row into a models::Row, one value per column, choosing each value's
 * kind from the column type SQLite reports.
 */
#include "quarno/storage/rows.h"

#include <sqlite3.h>

namespace quarno::storage {

models::Row to_row(const Statement& st) {
  models::Row row;
  const int n = st.column_count();
  row.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    switch (st.column_type(i)) {
      case SQLITE_INTEGER:
        row.emplace_back(st.int64(i));
        break;
      case SQLITE_FLOAT:
        row.emplace_back(st.real(i));
        break;
      case SQLITE_NULL:
        row.emplace_back(std::monostate{});
        break;
      // Text and blob columns both land here, so a blob is read back as text.
      default:
        row.emplace_back(st.text(i));
        break;
    }
  }
  return row;
}

}  // namespace quarno::storage
