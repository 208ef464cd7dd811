// Paged results with their hint, empty pages and error results.

#include <stdexcept>

#include "quarno/responses/builders.h"
#include "quarno/responses/presence.h"

namespace quarno::responses {

namespace presence {

bool is_truthy(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return false;
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
      return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
      return value.get<double>() != 0.0;
    case Json::value_t::string:
      return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
    case Json::value_t::binary:
      // Arrays, objects and binary values count as given only when they hold at least one element.
      // Any other value type reaches default and counts as given.
      return !value.empty();
    default:
      return true;
  }
}

}  // namespace presence

namespace {

// A missing key reads as 0, and a present non-number throws invalid_argument naming the key.
std::int64_t count_or_zero(const Json& response, const char* key) {
  auto it = response.find(key);
  if (it == response.end()) return 0;
  if (!it->is_number())
    throw std::invalid_argument(std::string("pagination ") + key + " is not a number");
  return it->get<std::int64_t>();
}

}  // namespace

// Adds a "hint" only when has_more is truthy. It edits the response in place and returns the same
// reference, so build_paginated_response can return it directly. For example, offset 50, 25 items
// and total 200 give "Showing 51-75 of 200. Use offset/limit to paginate."
Json& add_pagination_hint(Json& response, std::int64_t items_count) {
  auto more = response.find("has_more");
  if (more == response.end() || !presence::is_truthy(*more)) return response;

  const std::int64_t total = count_or_zero(response, "total_count");
  const std::int64_t offset = count_or_zero(response, "offset");
  std::string shown;
  if (offset > 0 && items_count > 0) {
    shown = std::to_string(offset + 1) + "-" + std::to_string(offset + items_count) + " of " +
            std::to_string(total);
  } else if (offset > 0) {
    // An empty page that still has items after it: an inverted range such as
    // "51-50" would read as nonsense, so name the offset instead.
    shown = "0 of " + std::to_string(total) + " at offset " + std::to_string(offset);
  } else {
    // Reached when offset is 0 or negative. For example, 25 items of 200 at offset 0 read "Showing
    // 25 of 200."
    shown = std::to_string(items_count) + " of " + std::to_string(total);
  }
  response["hint"] = "Showing " + shown + ". Use offset/limit to paginate.";
  return response;
}

// truncated and has_more always carry the same value. For example, offset 40 with 10 items and
// total 50 gives 50 < 50, which is false, so no hint is added. With total 60 the result is true
// and the hint reads "41-50 of 60".
Json build_paginated_response(Json items, std::int64_t total_count, std::int64_t offset,
                              const std::string& items_key) {
  // A non-array throws before any result is built.
  if (!items.is_array()) throw std::invalid_argument("paged items must be a list");
  const auto count = static_cast<std::int64_t>(items.size());
  const bool has_more = offset + count < total_count;
  Json out = Json::object();
  out[items_key] = std::move(items);
  out["total_count"] = total_count;
  out["truncated"] = has_more;
  out["has_more"] = has_more;
  out["offset"] = offset;
  return add_pagination_hint(out, count);
}

// Uses the same keys as build_paginated_response, but has_more is false, so it never gets a hint.
Json build_empty_paginated_response(const std::string& items_key) {
  Json out = Json::object();
  out[items_key] = Json::array();
  out["total_count"] = 0;
  out["truncated"] = false;
  out["has_more"] = false;
  out["offset"] = 0;
  return out;
}

Json build_error_response(const std::string& error,
                          const std::vector<std::pair<std::string, Json>>& extra_fields) {
  Json out = Json::object();
  out["error"] = error;
  for (const auto& [key, value] : extra_fields) {
    // "error" is written first, so an extra field named "error" throws, and so does a key repeated
    // among the extras.
    if (out.contains(key)) throw std::invalid_argument("duplicate error result key: " + key);
    out[key] = value;
  }
  return out;
}

}  // namespace quarno::responses
