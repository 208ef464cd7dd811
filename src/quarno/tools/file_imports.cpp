/*
 * Builds the file-imports answer from the repository's import record for one path. Each internal
 * import becomes a name, fqn and kind entry, and each external import a name and line entry. With
 * resolve_internal, each internal entry also carries its file, and those files are gathered into
 * "imported_files". A path with no record answers empty lists, a zero count and "error".
 */
#include "quarno/tools/file_imports.h"

#include "quarno/storage/repository.h"

namespace quarno::tools {

Json handle_get_file_imports(storage::Repository& repository, const std::string& path, bool resolve_internal) {
  Json result{{"path", path}, {"internal", Json::array()}, {"external", Json::array()}};
  const auto imports = repository.get_file_imports(path);
  if (!imports) {
    result["total_count"] = 0;
    result["error"] = "File not found: " + path;
    return result;
  }
  Json internal = Json::array();
  std::vector<std::string> imported_files;
  for (const auto& symbol : imports->internal) {
    Json entry{{"name", symbol.name}, {"fqn", symbol.fqn}, {"kind", symbol.kind}};
    if (resolve_internal) {
      entry["file"] = symbol.file;
      // Only a repeat of the file just before is dropped, so files a, a, b, a give [a, b, a].
      if (imported_files.empty() || imported_files.back() != symbol.file) imported_files.push_back(symbol.file);
    }
    internal.push_back(std::move(entry));
  }
  Json external = Json::array();
  for (const auto& name : imports->external) external.push_back(Json{{"name", name.name}, {"line", name.line}});
  // Counts entries of both lists before they are moved into the answer.
  result["total_count"] = static_cast<std::int64_t>(internal.size() + external.size());
  result["internal"] = std::move(internal);
  result["external"] = std::move(external);
  if (resolve_internal) result["imported_files"] = imported_files;
  return result;
}

}  // namespace quarno::tools
