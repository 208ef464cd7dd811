// The words each symbol's code writes beyond names (indexing/symbol_words.h):
// one row per symbol that has any, going with the symbol (the cascade).

#include "quarno/storage/repository.h"

namespace quarno::storage {

void Repository::put_symbol_words(std::int64_t file_id, bool replace,
                                  const std::vector<std::pair<std::int64_t, std::string>>& words) {
  if (replace) {
    db_->execute("DELETE FROM symbol_words WHERE symbol_id IN (SELECT id FROM symbols WHERE file_id = ?)", file_id);
  }
  auto st = db_->prepare("INSERT INTO symbol_words (symbol_id, words) VALUES (?, ?)");
  for (const auto& [id, text] : words) {
    st.bind_all(id, text);
    st.run();
    st.reset();
  }
}

void Repository::for_each_symbol_words(const std::function<void(std::int64_t, std::string_view)>& take) {
  auto st = db_->prepare("SELECT symbol_id, words FROM symbol_words");
  while (st.step()) take(st.int64(0), st.text(1));
}

}  // namespace quarno::storage
