// API endpoints: controller hits and exported symbols, kept when they look
// like an entry point by path, name, kind or route annotation. Annotations
// and attributes stand before the declaration's own line, so they are read
// from the file when the rest does not decide.

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "quarno/common/utf8.h"
#include "quarno/files/snippet.h"
#include "quarno/server/schemas/requests.h"
#include "quarno/server/schemas/responses.h"
#include "quarno/server/tool_server.h"
#include "quarno/storage/repository.h"
#include "quarno/tools/api_filter.h"

namespace quarno::server {

namespace {

// Caps on how many candidates each source gives before classification, so at most 500 are examined
// and the answer can hold fewer than the limit even when more endpoints exist.
constexpr std::int64_t kControllerCandidates = 200;
constexpr std::int64_t kExportedCandidates = 300;

// Matched against the lowercased path, with both slash styles, so a test file is never reported.
constexpr std::array<std::string_view, 6> kTestPatterns = {"/tests/", "\\tests\\", "/test/",
                                                           "\\test\\", ".test.", "_test."};
// Kinds that count as endpoints when they sit in an api directory; anything else there needs
// another sign.
constexpr std::array<std::string_view, 3> kEndpointKinds = {"function", "class", "method"};
// Matched case-sensitively against the signature and against the text read before the declaration.
constexpr std::array<std::string_view, 6> kHttpMarkers = {
    "[Http", "[Route", "[Api", "@GetMapping", "@PostMapping", "@RequestMapping"};

// True on the first needle found anywhere in the text; an empty text matches none of the needles
// here.
template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& needles) {
  for (const auto needle : needles) {
    if (text.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

bool ToolServer::is_api_endpoint(const models::Symbol& symbol,
                             const std::optional<std::string>& file_path, std::string_view head) {
  const bool has_path = file_path && !file_path->empty();
  std::string path_lower;
  if (has_path) {
    if (tools::is_non_api_file(*file_path)) return false;
    path_lower = utf8::ascii_lower(*file_path);
    if (contains_any(path_lower, kTestPatterns)) return false;
  }
  if (symbol.name.find("Controller") != std::string::npos) return true;
  if (has_path) {
    if (path_lower.find("controller") != std::string::npos) return true;
    const bool is_api_dir = path_lower.find("/api/") != std::string::npos ||
                            path_lower.find("\\api\\") != std::string::npos;
    if (is_api_dir && std::find(kEndpointKinds.begin(), kEndpointKinds.end(), symbol.kind) !=
                          kEndpointKinds.end())
      return true;
  }
  // A symbol without a signature is checked against an empty string, so only the head can supply a
  // marker.
  const std::string_view sig = symbol.signature ? std::string_view(*symbol.signature) : "";
  return contains_any(sig, kHttpMarkers) || contains_any(head, kHttpMarkers);
}

Json ToolServer::handle_get_api_endpoints(const Json& arguments) {
  const auto request = schemas::GetApiEndpointsRequest::from_arguments(arguments);
  auto controller_symbols =
      repository.search_symbols("Controller", request.kind, kControllerCandidates).symbols;
  auto exported_symbols =
      repository.get_exported_symbols(request.kind, kExportedCandidates, tools::NON_API_EXTENSIONS())
          .symbols;

  // The first record of a qualified name wins, before any classification.
  std::vector<models::Symbol> symbols;
  std::unordered_set<std::string> seen_fqns;
  // Controller hits are merged first, so when both sources return a name, the controller record is
  // the one kept.
  for (auto* list : {&controller_symbols, &exported_symbols}) {
    for (auto& symbol : *list) {
      if (seen_fqns.insert(symbol.fqn).second) symbols.push_back(std::move(symbol));
    }
  }
  const auto symbol_to_path = repository.get_file_paths_batch(symbols);
  // Each file is read once, and only for a symbol whose route annotations
  // could decide it.
  std::unordered_map<std::string, std::optional<std::string>> file_bytes;
  // Reads lazily and caches per path, a failed read included, so a file that could not be read is
  // not tried again. A symbol without a signature or path gets an empty head, which matches no
  // marker.
  const auto head_of = [&](const models::Symbol& symbol, const std::optional<std::string>& path) {
    if (!repo_root || !path || path->empty() || !symbol.signature) return std::string();
    // try_emplace leaves an existing entry alone, and fresh is true only on the first request for
    // a path.
    auto [it, fresh] = file_bytes.try_emplace(*path);
    if (fresh) it->second = quarno::files::read_bytes_in_root(*repo_root / *path, *repo_root);
    if (!it->second) return std::string();
    return quarno::files::declaration_head(*it->second, symbol.start_line, symbol.end_line,
                                        *symbol.signature);
  };

  Json endpoints = Json::array();
  for (const auto& symbol : symbols) {
    std::optional<std::string> file_path;
    if (symbol.id && *symbol.id != 0) {
      const auto it = symbol_to_path.find(*symbol.id);
      if (it != symbol_to_path.end()) file_path = it->second;
    }
    // The first check runs without any file text; only when it rejects is the file read, because
    // the || short-circuits.
    if (!is_api_endpoint(symbol, file_path) &&
        !is_api_endpoint(symbol, file_path, head_of(symbol, file_path))) {
      continue;
    }
    Json component = nullptr;
    const auto file = repository.get_file_by_id(symbol.file_id);
    // A file with no component id, or an id of 0, leaves the component null without a second
    // lookup.
    if (file && file->component_id() && *file->component_id() != 0) {
      if (const auto found = repository.get_component_for_file(*file)) component = found->name;
    }
    endpoints.push_back(
        schemas::build_record(schemas::ApiEndpointInfo::model(),
                              Json{{"fqn", symbol.fqn},
                                   {"name", symbol.name},
                                   {"kind", symbol.kind},
                                   {"file", file_path && !file_path->empty() ? *file_path : ""},
                                   {"line", symbol.start_line},
                                   {"signature", symbol.signature ? Json(*symbol.signature) : Json()},
                                   {"component", component}}));
    // Checked after each push, so classification and file reads stop as soon as the limit is met.
    if (static_cast<std::int64_t>(endpoints.size()) >= request.limit) break;
  }
  return schemas::build_record(schemas::GetApiEndpointsResponse::model(),
                               Json{{"endpoints", std::move(endpoints)}});
}

}  // namespace quarno::server
