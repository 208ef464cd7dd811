// Test-mapping tools: the tests of a source file and the sources of a test
// file. The store's dictionaries are copied into typed records; keys beyond
// the records' fields never reach the answer.

#include <stdexcept>

#include "quarno/files/request_path.h"
#include "quarno/server/schemas/requests.h"
#include "quarno/server/schemas/responses.h"
#include "quarno/server/tool_server.h"
#include "quarno/storage/repository.h"

namespace quarno::server {

namespace {

// One record of `Model` per element of `files`, each with its imported symbols.
template <class Model>
Json file_records(const Json& files) {
  // nlohmann would iterate a null as an empty list: a missing list is a fault.
  if (!files.is_array()) throw std::runtime_error("file list is not a list");
  Json records = Json::array();
  for (const auto& file : files) {
    const Json& path = file.at("path");
    const Json& imported = file.at("imported_symbols");
    if (!imported.is_array()) throw std::runtime_error("imported_symbols is not a list");
    Json symbols = Json::array();
    for (const auto& symbol : imported) {
      symbols.push_back(schemas::build_record<schemas::ImportedSymbolInfo>(
          Json{{"fqn", symbol.at("fqn")}, {"name", symbol.at("name")}, {"import_line", symbol.at("import_line")}}));
    }
    records.push_back(schemas::build_record<Model>(Json{{"path", path}, {"imported_symbols", std::move(symbols)}}));
  }
  return records;
}

}  // namespace

Json ToolServer::handle_get_tests_for(const Json& arguments) {
  const auto request = schemas::GetTestsForRequest::from_arguments(arguments);
  const Json result =
      repository.get_tests_for(quarno::files::request_path(request.path, repo_root), request.include_indirect);
  Json tests = file_records<schemas::TestFileInfo>(result.at("tests"));
  return schemas::build_record<schemas::GetTestsForResponse>(
      Json{{"tests", std::move(tests)}, {"total_count", result.at("total_count")}});
}

Json ToolServer::handle_get_code_for_test(const Json& arguments) {
  const auto request = schemas::GetCodeForTestRequest::from_arguments(arguments);
  const Json result = repository.get_code_for_test(quarno::files::request_path(request.path, repo_root));
  Json source_files = file_records<schemas::SourceFileInfo>(result.at("source_files"));
  const Json total_count = result.at("total_count");
  const Json error = result.contains("error") ? result.at("error") : Json(nullptr);
  return schemas::build_record<schemas::GetCodeForTestResponse>(Json{
      {"source_files", std::move(source_files)}, {"total_count", total_count}, {"error", error}});
}

}  // namespace quarno::server
