// Results shaped from symbol records and plain lookup values.

#include "quarno/responses/builders.h"
#include "quarno/responses/presence.h"
#include "quarno/responses/symbol_keys.h"

namespace quarno::responses {

using detail::to_value;

// Every key is always written, in this fixed order. The index_status row in empty_results lacks
// the last_updated key that this builder writes.
Json build_index_status_response(const std::string& status, const std::string& health,
                                 const OptString& branch, std::int64_t progress,
                                 std::int64_t files_indexed, std::int64_t symbols_indexed,
                                 const OptString& last_updated, std::int64_t errors_count) {
  Json out = Json::object();
  out["status"] = status;
  out["health"] = health;
  out["branch"] = to_value(branch);
  out["progress"] = progress;
  out["files_indexed"] = files_indexed;
  out["symbols_indexed"] = symbols_indexed;
  out["last_updated"] = to_value(last_updated);
  out["errors_count"] = errors_count;
  return out;
}

// The opening keys come from put_symbol_at_line, so the start line appears as "line" and there is
// no end line. The docstring keys follow.
Json build_symbol_search_result(const models::Symbol& symbol, const OptString& file_path) {
  Json out = Json::object();
  put_symbol_at_line(out, symbol, file_path);
  out["docstring"] = to_value(symbol.docstring);
  out["docstring_truncated"] = symbol.docstring_truncated;
  return out;
}

// found is written before the span keys, so it leads the object. Lines appear as start_line and
// end_line, unlike the search result.
Json build_symbol_full_details(const models::Symbol& symbol, const OptString& file_path) {
  Json out = Json::object();
  out["found"] = true;
  put_symbol_span(out, symbol, file_path);
  out["is_export"] = symbol.is_export;
  out["docstring"] = to_value(symbol.docstring);
  out["docstring_truncated"] = symbol.docstring_truncated;
  return out;
}

// This result has no file key. It names the start line "line" but keeps "end_line", mixing the two
// shapes from symbol_keys.h.
Json build_file_symbol(const models::Symbol& symbol) {
  Json out = Json::object();
  out["fqn"] = symbol.fqn;
  out["name"] = symbol.name;
  out["kind"] = symbol.kind;
  out["line"] = symbol.start_line;
  out["end_line"] = symbol.end_line;
  out["signature"] = to_value(symbol.signature);
  out["is_export"] = symbol.is_export;
  out["docstring"] = to_value(symbol.docstring);
  out["docstring_truncated"] = symbol.docstring_truncated;
  return out;
}

Json build_api_endpoint(const models::Symbol& symbol, const OptString& file_path,
                        const OptString& component_name) {
  Json out = Json::object();
  out["fqn"] = symbol.fqn;
  out["name"] = symbol.name;
  out["kind"] = symbol.kind;
  // presence::fallback writes "" for a missing or empty path, while component goes through
  // to_value.
  out["file"] = presence::fallback(file_path);
  out["line"] = symbol.start_line;
  out["signature"] = to_value(symbol.signature);
  out["component"] = to_value(component_name);
  return out;
}

Json build_dependency(const std::string& source, const std::string& target, std::int64_t count) {
  Json out = Json::object();
  out["source"] = source;
  out["target"] = target;
  out["count"] = count;
  return out;
}

// Each entry holds only the span keys plus confidence. found appears on the get_definition result
// itself, as its empty row shows.
Json build_definition_result(const models::Symbol& symbol, const OptString& file_path,
                             double confidence) {
  Json out = Json::object();
  put_symbol_span(out, symbol, file_path);
  out["confidence"] = confidence;
  return out;
}

// Only fqn and file locate the caller. line and depth are written as given.
Json build_caller(const std::string& caller_fqn, const OptString& file_path, std::int64_t line,
                  std::int64_t depth) {
  Json out = Json::object();
  out["fqn"] = caller_fqn;
  out["file"] = to_value(file_path);
  out["line"] = line;
  out["depth"] = depth;
  return out;
}

}  // namespace quarno::responses
