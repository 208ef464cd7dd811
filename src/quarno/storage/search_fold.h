#pragma once
// The case folding of the symbol search index, for checking its candidates.
// The index keeps no positions, so a search takes rows that hold a few of
// the query's trigrams and checks each one: LIKE would fold only ASCII
// letters, where the index's trigram tokenizer folds every cased letter
// (φType and ΦType alike). The check therefore folds through that same
// tokenizer, and finds exactly the rows a phrase lookup would.

struct sqlite3;

namespace quarno::storage {

// Makes the SQL function folded_holds(text, part) on a connection: 1 when
// `text` holds `part` with both folded as the search index folds them, 0
// otherwise, and 0 for a part shorter than a trigram, which the index cannot
// look up. Throws OperationalError when the connection has no FTS5.
void register_search_fold(sqlite3* handle);

}  // namespace quarno::storage
