#pragma once
// The batch loop of the database writer, apart from the Indexer so its
// isolation can be exercised with any per-file writer.

#include <functional>
#include <vector>

#include "quarno/indexing/index_stats.h"

namespace quarno::indexing {

// Writes each successful result with write_one, in order, and sums the
// outcomes into out. A failed parse only counts as processed; a write_one
// that throws an ordinary exception marks that one file as failed and the
// batch goes on.
void write_batch_isolated(const std::vector<ParsedFileResult>& results,
                          const std::function<InsertResult(const ParsedFileResult&)>& write_one,
                          BatchInsertResult& out);

}  // namespace quarno::indexing
