// Duplicate searches kept beside the index: written aside, so that the
// index's change stamp stays, and never by waiting for another writer.

#include "quarno/storage/repository.h"

namespace quarno::storage {

namespace {

// As many as the server keeps in memory.
constexpr int kKeptSearches = 8;

}  // namespace

std::optional<std::string> Repository::get_duplicate_search(const std::string& arguments) {
  auto st = db_->query("SELECT search FROM duplicate_searches WHERE arguments = ?", arguments);
  if (!st.step()) return std::nullopt;
  return st.blob(0);
}

void Repository::put_duplicate_search(const std::string& arguments, const std::string& search) {
  db_->try_write_aside([&] {
    auto tx = db_->transaction();
    // Replaced, a search takes the newest row id.
    auto st = db_->prepare("INSERT OR REPLACE INTO duplicate_searches (arguments, search) VALUES (?, ?)");
    st.bind(1, arguments);
    st.bind_blob(2, search);
    st.run();
    db_->execute(
        "DELETE FROM duplicate_searches WHERE rowid NOT IN "
        "(SELECT rowid FROM duplicate_searches ORDER BY rowid DESC LIMIT ?)",
        kKeptSearches);
    tx.commit();
  });
}

}  // namespace quarno::storage
