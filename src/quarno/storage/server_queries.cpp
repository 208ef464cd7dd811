// Queries of the tool server itself.

#include "quarno/common/bounded_cache.h"
#include "quarno/storage/repository.h"

namespace quarno::storage {

Repository::IndexSizes Repository::get_stats() {
  // Counting the links reads the whole of their table, and clients ask for
  // the status often: counts are kept for the state of the data they were
  // made in.
  static BoundedCache<IndexSizes> counted(2);
  const std::string key = db().change_stamp();
  if (const auto known = counted.get(key)) return *known;
  const IndexSizes sizes{count_files(), count_symbols(), count_edges(), count_components(), count_pending_references()};
  counted.put(key, sizes);
  return sizes;
}

}  // namespace quarno::storage
