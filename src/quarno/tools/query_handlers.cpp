/*
 * Handlers for read-only queries against the store. Each looks up a symbol, a component or a
 * listing through the repository and shapes the rows into JSON. The symbol handlers share
 * find_symbol and report misses through symbol_not_found. References can also read each referenced
 * file under the repository root to attach its source line. Paged answers carry total_count,
 * truncated, has_more and offset.
 */
#include "quarno/tools/query_handlers.h"

#include <string_view>
#include <unordered_map>

#include "quarno/common/utf8.h"
#include "quarno/files/snippet.h"
#include "quarno/responses/builders.h"
#include "quarno/storage/repository.h"
#include "quarno/tools/answer_parts.h"
#include "quarno/tools/symbol_names.h"

namespace quarno::tools {

namespace {

// Line `row` (1-based) of the bytes, stripped; none past the last line.
std::optional<std::string> line_of(std::string_view bytes, long long row) {
  std::size_t start = 0;
  // Skips row-1 newlines: row 3 of "a\nb\nc" starts at byte 4 and gives "c". Row 2 of "a\n" gives
  // an empty line, not none.
  for (long long i = 1; i < row; ++i) {
    const std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
  const std::size_t end = bytes.find('\n', start);
  // A last line without a newline runs to the end of the bytes, and invalid UTF-8 is replaced
  // before stripping.
  return utf8::strip(utf8::decode_replace(bytes.substr(start, end == std::string_view::npos ? end : end - start)));
}

// The source line of each reference, each file read once through the safe reader.
void add_reference_contexts(std::vector<Json>& references, const std::filesystem::path& repo_root) {
  // Caches one read per path, unreadable ones included as none, so each file is read at most once.
  std::unordered_map<std::string, std::optional<std::string>> files;
  for (Json& reference : references) {
    const Json& file = reference.at("file");
    const Json& line = reference.at("line");
    // A reference without a string file or a positive integer line keeps its null context.
    if (!file.is_string() || !line.is_number_integer() || line.get<long long>() < 1) continue;
    auto [it, inserted] = files.try_emplace(file.get<std::string>());
    // Read on the first sight of the path, passing both the joined path and the root to the
    // reader.
    if (inserted) it->second = quarno::files::read_bytes_in_root(repo_root / it->first, repo_root);
    if (!it->second) continue;
    if (auto text = line_of(*it->second, line.get<long long>())) reference["context"] = std::move(*text);
  }
}

}  // namespace

Json handle_get_symbol(storage::Repository& repository, const std::string& fqn) {
  const SymbolLookup lookup = find_symbol(repository, fqn);
  const auto& symbol = lookup.symbol;
  if (!symbol) return Json{{"found", false}, {"message", symbol_not_found(fqn, lookup)}};
  // A batch lookup for one symbol; without an id, or with no row for it, the file is null.
  const auto paths = repository.get_file_paths_batch({*symbol});
  const auto it = symbol->id ? paths.find(*symbol->id) : paths.end();
  return responses::build_symbol_full_details(
      *symbol, it == paths.end() ? std::nullopt : std::optional<std::string>(it->second));
}

Json handle_get_references(storage::Repository& repository, const std::string& fqn,
                           std::int64_t limit, std::int64_t offset,
                           const std::optional<std::filesystem::path>& repo_root) {
  const SymbolLookup lookup = find_symbol(repository, fqn);
  const auto& symbol = lookup.symbol;
  // References are fetched by id, so a symbol without one counts as not found.
  if (!symbol || !symbol->id) {
    Json answer = responses::build_empty_paginated_response("references");
    answer["offset"] = offset;
    answer["error"] = symbol_not_found(fqn, lookup);
    return answer;
  }
  const auto page = repository.get_references_to(*symbol->id, limit, offset);
  std::vector<Json> references;
  for (const auto& r : page.items) {
    // Context starts null and is filled in only when a root is given and the line is read.
    references.push_back(Json{{"file", text_or_null(r.file)},
                              {"line", r.line},
                              {"context", nullptr},
                              {"caller_symbol", Json{{"name", r.caller_name}, {"kind", r.caller_kind}, {"fqn", r.caller_fqn}}},
                              {"usage_type", r.kind}});
  }
  // An empty root path is skipped just like a missing one.
  if (repo_root && !repo_root->empty()) add_reference_contexts(references, *repo_root);
  return responses::build_paginated_response(Json(std::move(references)), page.total_count, offset,
                                          "references");
}

Json handle_get_callers(storage::Repository& repository, const std::string& fqn, std::int64_t depth,
                        std::int64_t limit, std::int64_t offset) {
  const SymbolLookup lookup = find_symbol(repository, fqn);
  const auto& symbol = lookup.symbol;
  // Here an id of 0 is also treated as not found.
  if (!symbol || !symbol->id || *symbol->id == 0) {
    Json answer = responses::build_empty_paginated_response("callers");
    answer["offset"] = offset;
    answer["error"] = symbol_not_found(fqn, lookup);
    return answer;
  }
  const auto page = repository.get_callers(*symbol->id, depth, limit, offset);
  Json callers = Json::array();
  for (const auto& caller : page.items) {
    callers.push_back(
        Json{{"fqn", caller.fqn}, {"file", text_or_null(caller.file)}, {"line", caller.line}, {"depth", caller.depth}});
  }
  // has_more simply mirrors the store's truncated flag.
  return Json{{"callers", std::move(callers)}, {"total_count", page.total_count},
              {"truncated", page.truncated},   {"has_more", page.truncated},
              {"offset", offset}};
}

Json handle_get_components(storage::Repository& repository) {
  Json components = Json::array();
  for (const auto& c : repository.get_component_summaries()) {
    components.push_back(Json{{"name", c.name},
                              {"layer", text_or_null(c.layer)},
                              {"path_pattern", text_or_null(c.path_pattern)},
                              {"file_count", c.file_count},
                              {"symbol_count", c.symbol_count}});
  }
  return Json{{"components", std::move(components)}};
}

Json handle_get_dependencies(storage::Repository& repository,
                             const std::optional<std::string>& component) {
  // A named component must exist before its dependencies are listed; without a name, every
  // dependency is listed.
  if (component && !repository.get_component_by_name(*component)) {
    return Json{{"dependencies", Json::array()}, {"error", "Component not found: " + *component}};
  }
  Json dependencies = Json::array();
  for (const auto& d : repository.get_component_dependencies(component)) {
    dependencies.push_back(Json{{"source", d.source}, {"target", d.target}, {"count", d.count}});
  }
  return Json{{"dependencies", std::move(dependencies)}};
}

Json handle_list_files(storage::Repository& repository, const std::optional<std::string>& path,
                       const std::optional<std::string>& pattern, const std::optional<std::string>& component,
                       bool include_stats, std::int64_t limit, std::int64_t offset) {
  Json result{{"files", Json::array()}, {"total_count", 0}, {"truncated", false}, {"has_more", false},
              {"offset", offset}};
  std::optional<std::int64_t> component_id;
  if (component) {
    const auto found = repository.get_component_by_name(*component);
    // A component row without an id is reported as not found too.
    if (!found || !found->id) {
      result["error"] = "Component not found: " + *component;
      return result;
    }
    component_id = found->id;
  }
  const auto listing = repository.list_indexed_files(path, pattern, component_id, include_stats, limit, offset);
  // A missing listing is reported as an invalid pattern and reads *pattern, so this depends on the
  // listing failing only when a pattern was given.
  if (!listing) {
    result["error"] = "Invalid pattern: " + *pattern;
    return result;
  }
  Json files = Json::array();
  for (const auto& f : listing->items) {
    Json entry{{"path", f.path}, {"language", f.language}, {"component", text_or_null(f.component)}};
    // symbol_count appears only when the row carries it, as with include_stats.
    if (f.symbol_count) entry["symbol_count"] = *f.symbol_count;
    files.push_back(std::move(entry));
  }
  result["files"] = std::move(files);
  // The totals come from the store, while offset stays as requested.
  result["total_count"] = listing->total_count;
  result["truncated"] = listing->truncated;
  result["has_more"] = listing->truncated;
  return result;
}

}  // namespace quarno::tools
