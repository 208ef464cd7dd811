#include "quarno/tools/query_handlers.h"

#include <string_view>
#include <unordered_map>

#include "quarno/common/utf8.h"
#include "quarno/files/snippet.h"
#include "quarno/responses/builders.h"
#include "quarno/storage/repository.h"

namespace quarno::tools {

namespace {

// Line `row` (1-based) of the bytes, stripped; none past the last line.
std::optional<std::string> line_of(std::string_view bytes, long long row) {
  std::size_t start = 0;
  for (long long i = 1; i < row; ++i) {
    const std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
  const std::size_t end = bytes.find('\n', start);
  return utf8::strip(utf8::decode_replace(bytes.substr(start, end == std::string_view::npos ? end : end - start)));
}

// The source line of each reference, each file read once through the safe reader.
void add_reference_contexts(std::vector<Json>& references, const std::filesystem::path& repo_root) {
  std::unordered_map<std::string, std::optional<std::string>> files;
  for (Json& reference : references) {
    const Json& file = reference.at("file");
    const Json& line = reference.at("line");
    if (!file.is_string() || !line.is_number_integer() || line.get<long long>() < 1) continue;
    auto [it, inserted] = files.try_emplace(file.get<std::string>());
    if (inserted) it->second = quarno::files::read_bytes_in_root(repo_root / it->first, repo_root);
    if (!it->second) continue;
    if (auto text = line_of(*it->second, line.get<long long>())) reference["context"] = std::move(*text);
  }
}

}  // namespace

Json handle_get_symbol(storage::Repository& repository, const std::string& fqn) {
  const auto symbol = repository.get_symbol_by_fqn(fqn);
  if (!symbol) return Json{{"found", false}, {"message", "Symbol not found: " + fqn}};
  const auto paths = repository.get_file_paths_batch({*symbol});
  const auto it = symbol->id ? paths.find(*symbol->id) : paths.end();
  return responses::build_symbol_full_details(
      *symbol, it == paths.end() ? std::nullopt : std::optional<std::string>(it->second));
}

Json handle_get_references(storage::Repository& repository, const std::string& fqn,
                           std::int64_t limit, std::int64_t offset,
                           const std::optional<std::filesystem::path>& repo_root) {
  const auto symbol = repository.get_symbol_by_fqn(fqn);
  if (!symbol || !symbol->id) {
    Json answer = responses::build_empty_paginated_response("references");
    answer["offset"] = offset;
    answer["error"] = "Symbol not found: " + fqn;
    return answer;
  }
  auto page = repository.get_references_to(*symbol->id, limit, offset);
  if (repo_root && !repo_root->empty()) add_reference_contexts(page.items, *repo_root);
  return responses::build_paginated_response(Json(std::move(page.items)), page.total_count, offset,
                                          "references");
}

Json handle_get_components(storage::Repository& repository) {
  return Json{{"components", repository.get_component_summaries()}};
}

Json handle_get_dependencies(storage::Repository& repository,
                             const std::optional<std::string>& component) {
  if (component && !repository.get_component_by_name(*component)) {
    return Json{{"dependencies", Json::array()}, {"error", "Component not found: " + *component}};
  }
  return Json{{"dependencies", repository.get_component_dependencies(component)}};
}

}  // namespace quarno::tools
