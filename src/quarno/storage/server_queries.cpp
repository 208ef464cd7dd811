// Queries of the tool server itself.

#include "quarno/storage/repository.h"

namespace quarno::storage {

Repository::IndexSizes Repository::get_stats() {
  return {count_files(), count_symbols(), count_edges(), count_components(), count_pending_references()};
}

}  // namespace quarno::storage
