/*
 * Turns the repository's mapped-file lists into the JSON answers of the two test-mapping tools.
 * Both handlers go through file_entries, which writes each file's path and its imported symbols.
 */
#include "quarno/tools/test_mapping.h"

#include "quarno/storage/repository.h"

namespace quarno::tools {

namespace {

Json file_entries(const std::vector<storage::Repository::MappedFile>& files) {
  Json entries = Json::array();
  for (const auto& file : files) {
    Json symbols = Json::array();
    for (const auto& symbol : file.imported_symbols) {
      symbols.push_back(Json{{"fqn", symbol.fqn}, {"name", symbol.name}, {"import_line", symbol.line}});
    }
    entries.push_back(Json{{"path", file.path}, {"imported_symbols", std::move(symbols)}});
  }
  return entries;
}

}  // namespace

Json handle_get_tests_for(storage::Repository& repository, const std::string& path, bool include_indirect) {
  const auto tests = repository.get_tests_for(path, include_indirect);
  // An empty optional gives an empty list and total_count 0. This answer has no error field,
  // unlike the one from handle_get_code_for_test.
  Json entries = tests ? file_entries(*tests) : Json::array();
  const auto count = static_cast<std::int64_t>(entries.size());
  return Json{{"tests", std::move(entries)}, {"total_count", count}};
}

Json handle_get_code_for_test(storage::Repository& repository, const std::string& path) {
  const auto sources = repository.get_code_for_test(path);
  Json entries = sources ? file_entries(*sources) : Json::array();
  const auto count = static_cast<std::int64_t>(entries.size());
  return Json{{"source_files", std::move(entries)},
              {"total_count", count},
              {"error", sources ? Json(nullptr) : Json("File not found: " + path)}};
}

}  // namespace quarno::tools
