// Queries of the tool server itself.

#include "quarno/storage/repository.h"

namespace quarno::storage {

Json Repository::get_stats() {
  Json stats = Json::object();
  stats["files"] = count_files();
  stats["symbols"] = count_symbols();
  stats["edges"] = count_edges();
  stats["components"] = count_components();
  stats["pending_references"] = count_pending_references();
  return stats;
}

}  // namespace quarno::storage
