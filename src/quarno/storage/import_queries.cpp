// A file's imports: the stored symbols its import links reach, and the
// names it imports that no stored symbol answers (external modules).

#include "quarno/storage/query_support.h"
#include "quarno/storage/repository.h"

namespace quarno::storage {

std::optional<Repository::FileImports> Repository::get_file_imports(const std::string& path) {
  const auto file = get_file_by_path(query::normalise_relative(path));
  if (!file || !file->id()) return std::nullopt;
  const std::int64_t file_id = *file->id();
  FileImports imports;
  {
    Statement st = db().query(
        "SELECT DISTINCT t.name, t.fqn, t.kind, tf.path FROM symbols s "
        "JOIN edges e ON e.source_id = s.id AND e.kind = 'import' "
        "JOIN symbols t ON t.id = e.target_id JOIN files tf ON tf.id = t.file_id "
        "WHERE s.file_id = ?1 AND tf.id <> ?1 ORDER BY tf.path, t.fqn",
        file_id);
    while (st.step()) imports.internal.push_back({st.text(0), st.text(1), st.text(2), st.text(3)});
  }
  Statement st = db().query(
      "SELECT target_name, MIN(line) AS first FROM pending_references "
      "WHERE file_id = ? AND kind = 'import' GROUP BY target_name ORDER BY first, target_name",
      file_id);
  while (st.step()) imports.external.push_back({st.text(0), st.int64(1)});
  return imports;
}

}  // namespace quarno::storage
