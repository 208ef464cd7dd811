#pragma once
// Each symbol's file by the symbol's id, read whole for the walks that visit
// every edge of the tree: ids are dense row numbers, so a table indexed by
// them answers each edge's two ends without the hashing and the node per
// symbol that a map would cost.

#include <cstdint>
#include <vector>

#include "quarno/storage/database.h"

namespace quarno::storage {

class SymbolFiles {
 public:
  explicit SymbolFiles(Database& db);
  // The symbol's file id; 0 where no symbol has the id.
  std::int64_t operator()(std::int64_t symbol) const {
    return symbol >= 0 && static_cast<std::uint64_t>(symbol) < file_of_.size()
               ? file_of_[static_cast<std::size_t>(symbol)]
               : 0;
  }

 private:
  std::vector<std::int64_t> file_of_;
};

}  // namespace quarno::storage
