// A file's imports for the file-imports tool: the modules it names, those the
// index resolves to stored files apart from the external ones.

#include "quarno/storage/query_support.h"
#include "quarno/storage/repository.h"

namespace quarno::storage {

Json Repository::get_file_imports(const std::string& path, bool resolve_internal) {
  Json result{{"path", path}, {"internal", Json::array()}, {"external", Json::array()}};
  const auto file = get_file_by_path(query::normalise_relative(path));
  if (!file || !file->id()) {
    result["total_count"] = 0;
    result["error"] = "File not found: " + path;
    return result;
  }
  const std::int64_t file_id = *file->id();
  Json internal = Json::array();
  std::vector<std::string> imported_files;
  {
    Statement st = db().query(
        "SELECT DISTINCT t.name, t.fqn, t.kind, tf.path FROM symbols s "
        "JOIN edges e ON e.source_id = s.id AND e.kind = 'import' "
        "JOIN symbols t ON t.id = e.target_id JOIN files tf ON tf.id = t.file_id "
        "WHERE s.file_id = ?1 AND tf.id <> ?1 ORDER BY tf.path, t.fqn",
        file_id);
    while (st.step()) {
      Json entry{{"name", st.text(0)}, {"fqn", st.text(1)}, {"kind", st.text(2)}};
      if (resolve_internal) {
        const std::string target = st.text(3);
        entry["file"] = target;
        if (imported_files.empty() || imported_files.back() != target) imported_files.push_back(target);
      }
      internal.push_back(std::move(entry));
    }
  }
  Json external = Json::array();
  {
    Statement st = db().query(
        "SELECT target_name, MIN(line) AS first FROM pending_references "
        "WHERE file_id = ? AND kind = 'import' GROUP BY target_name ORDER BY first, target_name",
        file_id);
    while (st.step()) external.push_back(Json{{"name", st.text(0)}, {"line", st.int64(1)}});
  }
  result["total_count"] = static_cast<std::int64_t>(internal.size() + external.size());
  result["internal"] = std::move(internal);
  result["external"] = std::move(external);
  if (resolve_internal) result["imported_files"] = imported_files;
  return result;
}

}  // namespace quarno::storage
