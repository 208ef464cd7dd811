/*
 * Sizes the table by the largest symbol id, then writes each row's file id into its slot.
 */
#include "quarno/storage/symbol_files.h"

namespace quarno::storage {

SymbolFiles::SymbolFiles(Database& db) {
  {
    Statement st = db.prepare("SELECT MAX(id) FROM symbols");
    // With no rows or no positive id the table stays empty, so every lookup gives 0.
    if (st.step() && !st.is_null(0) && st.int64(0) > 0) file_of_.assign(static_cast<std::size_t>(st.int64(0)) + 1, 0);
  }
  Statement st = db.prepare("SELECT id, file_id FROM symbols");
  while (st.step()) {
    const std::int64_t id = st.int64(0);
    if (id > 0 && static_cast<std::uint64_t>(id) < file_of_.size()) file_of_[static_cast<std::size_t>(id)] = st.int64(1);
  }
}

}  // namespace quarno::storage
