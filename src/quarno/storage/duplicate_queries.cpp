// The candidate symbols of duplicate detection, with their file paths.

#include "quarno/storage/query_support.h"
#include "quarno/storage/repository.h"

namespace quarno::storage {

std::vector<Repository::SymbolWithPath> Repository::get_duplicate_candidates(
    const std::vector<std::string>& kinds, std::int64_t min_lines,
    std::optional<std::int64_t> component_id, bool source_only) {
  std::vector<SymbolWithPath> result;
  if (kinds.empty()) return result;
  const int n = static_cast<int>(kinds.size());
  // The columns read_symbol reads, with the signature and the documentation
  // left empty: duplicate search never shows them, and they are most of a row.
  Statement st = db().prepare(
      "SELECT s.id, s.file_id, s.name, s.kind, s.fqn, s.start_line, s.end_line, NULL, s.is_export, NULL, 0"
      ", f.path FROM symbols s JOIN files f ON f.id = s.file_id WHERE s.kind IN (" +
      query::placeholders(kinds.size()) + ") AND s.end_line - s.start_line + 1 >= ?" +
      std::to_string(n + 1) + " AND (?" + std::to_string(n + 2) + " IS NULL OR f.component_id = ?" +
      std::to_string(n + 2) + ") AND (?" + std::to_string(n + 3) +
      " = 0 OR lower(f.path) NOT LIKE '%test%') ORDER BY f.path, s.start_line, s.id");
  for (int i = 0; i < n; ++i) st.bind(i + 1, kinds[static_cast<std::size_t>(i)]);
  st.bind(n + 1, min_lines);
  st.bind(n + 2, component_id);
  st.bind(n + 3, source_only);
  while (st.step()) result.push_back({query::read_symbol(st), st.text(query::kSymbolColumnCount)});
  return result;
}

}  // namespace quarno::storage
