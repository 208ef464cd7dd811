// The candidate symbols of duplicate detection: where their bodies lie.

#include "quarno/storage/query_support.h"
#include "quarno/storage/repository.h"

namespace quarno::storage {

Repository::DuplicateCandidates Repository::get_duplicate_candidates(const std::vector<std::string>& kinds,
                                                                     std::int64_t min_lines,
                                                                     std::optional<std::int64_t> component_id,
                                                                     bool source_only) {
  DuplicateCandidates result;
  if (kinds.empty()) return result;
  const int n = static_cast<int>(kinds.size());
  // Files in path order, each file's symbols through the file index: only
  // one file's rows are sorted at a time. Sorted whole (by kind first), the
  // millions of rows of a large index took hundreds of megabytes.
  Statement st = db().prepare(
      "SELECT s.id, s.file_id, s.start_line, s.end_line, f.path FROM files f CROSS JOIN symbols s "
      "ON s.file_id = f.id WHERE s.kind IN (" +
      query::placeholders(kinds.size()) + ") AND s.end_line - s.start_line + 1 >= ?" +
      std::to_string(n + 1) + " AND (?" + std::to_string(n + 2) + " IS NULL OR f.component_id = ?" +
      std::to_string(n + 2) + ") AND (?" + std::to_string(n + 3) +
      " = 0 OR lower(f.path) NOT LIKE '%test%') ORDER BY f.path, s.start_line, s.id");
  for (int i = 0; i < n; ++i) st.bind(i + 1, kinds[static_cast<std::size_t>(i)]);
  st.bind(n + 1, min_lines);
  st.bind(n + 2, component_id);
  st.bind(n + 3, source_only);
  std::optional<std::int64_t> file;
  while (st.step()) {
    DuplicateCandidates::Body body{st.int64(0), st.int64(1), static_cast<int>(st.int64(2)),
                                   static_cast<int>(st.int64(3)), 0};
    // A file's rows come together: its path is read once.
    if (body.file_id != file) {
      file = body.file_id;
      result.paths.push_back(st.text(4));
    }
    body.path = static_cast<std::uint32_t>(result.paths.size() - 1);
    result.bodies.push_back(body);
  }
  return result;
}

}  // namespace quarno::storage
