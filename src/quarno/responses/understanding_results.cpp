// Results of the cached-understanding tools: keys differ on success and failure.

#include <stdexcept>

#include "quarno/common/utf8.h"
#include "quarno/responses/builders.h"
#include "quarno/responses/presence.h"

namespace quarno::responses {

using presence::put_unless_null;
using presence::put_when_non_empty;

// When stored is true, each of id, scope, target and message is written only when given. When
// stored is false, only a non-empty error is added, so stored=false with no error yields just
// {"stored": false}.
Json build_store_understanding_response(bool stored, std::optional<std::int64_t> id,
                                        const OptString& scope, const OptString& target,
                                        const OptString& message, const OptString& error) {
  Json out = Json::object();
  out["stored"] = stored;
  if (stored) {
    put_unless_null(out, "id", id);
    put_unless_null(out, "scope", scope);
    put_unless_null(out, "target", target);
    put_unless_null(out, "message", message);
  } else {
    put_when_non_empty(out, "error", error);
  }
  return out;
}

// found and target are always written. The found-only fields need a value, warning and
// related_understanding must also be non-empty, and a miss adds only a non-empty suggestion.
Json build_recall_understanding_response(bool found, const std::string& target,
                                         const RecallFields& fields) {
  Json out = Json::object();
  out["found"] = found;
  out["target"] = target;
  if (found) {
    put_unless_null(out, "fresh", fields.fresh);
    put_unless_null(out, "scope", fields.scope);
    put_unless_null(out, "understanding", fields.understanding);
    put_unless_null(out, "cached_at", fields.cached_at);
    put_unless_null(out, "access_count", fields.access_count);
    put_when_non_empty(out, "warning", fields.warning);
    put_when_non_empty(out, "related_understanding", fields.related_understanding);
  } else {
    put_when_non_empty(out, "suggestion", fields.suggestion);
  }
  return out;
}

namespace {

// Number of entries one scope shows; a scope without "entries" shows none.
std::int64_t entries_shown(const Json& scope_stats) {
  // A non-object entry in by_scope throws. For example, {"entries": ["a", "b"]} counts 2.
  if (!scope_stats.is_object()) throw std::invalid_argument("scope statistics must be an object");
  auto it = scope_stats.find("entries");
  if (it == scope_stats.end()) return 0;
  // A string is counted by utf8::length, not by its byte size. An object counts its members.
  if (it->is_string())
    return static_cast<std::int64_t>(utf8::length(it->get_ref<const std::string&>()));
  if (!it->is_array() && !it->is_object()) throw std::invalid_argument("entries must be a list");
  return static_cast<std::int64_t>(it->size());
}

}  // namespace

// by_scope is copied as given. It is only checked, and its entries only counted, when has_more is
// set. For example, {"file": {"entries": [x, y, z]}, "module": {}} with total 10 yields "Showing 3
// of 10 entries. Use offset/limit to paginate."
Json build_understanding_stats_response(std::int64_t total, const Json& by_scope,
                                        std::int64_t offset, bool has_more, bool truncated) {
  Json out = Json::object();
  out["total"] = total;
  out["by_scope"] = by_scope;
  out["offset"] = offset;
  out["has_more"] = has_more;
  out["truncated"] = truncated;
  if (has_more) {
    if (!by_scope.is_object()) throw std::invalid_argument("by_scope must be an object");
    std::int64_t shown = 0;
    for (const auto& [scope, stats] : by_scope.items()) shown += entries_shown(stats);
    out["hint"] = "Showing " + std::to_string(shown) + " of " + std::to_string(total) +
                  " entries. Use offset/limit to paginate.";
  }
  return out;
}

Json build_invalidate_understanding_response(std::int64_t invalidated, const std::string& target,
                                             const std::string& scope, const OptString& error) {
  Json out = Json::object();
  out["invalidated"] = invalidated;
  out["target"] = target;
  out["scope"] = scope;
  // The error key appears only when it is given and non-empty. The other three keys are always
  // written.
  put_when_non_empty(out, "error", error);
  return out;
}

}  // namespace quarno::responses
