#pragma once
// The presence rules of optional result keys, shared by the builder families.

#include <optional>
#include <string>
#include <vector>

#include "quarno/common/json_text.h"

namespace quarno::responses::presence {

// Whether a JSON value counts as given: null, false, 0, "" and empty
// containers do not.
bool is_truthy(const Json& value);

// "unless null": written when given, whatever its value.
template <class T>
void put_unless_null(Json& out, const char* key, const std::optional<T>& value) {
  if (value) out[key] = *value;
}
inline void put_unless_null(Json& out, const char* key, const Json& value) {
  if (!value.is_null()) out[key] = value;
}

// "when non-empty": written when given and not empty.
inline void put_when_non_empty(Json& out, const char* key,
                               const std::optional<std::string>& value) {
  if (value && !value->empty()) out[key] = *value;
}
inline void put_when_non_empty(Json& out, const char* key,
                               const std::optional<std::vector<std::string>>& value) {
  if (value && !value->empty()) out[key] = *value;
}
inline void put_when_non_empty(Json& out, const char* key, const Json& value) {
  if (is_truthy(value)) out[key] = value;
}

// "fallback": always written, "" when the value is empty.
inline Json fallback(const std::optional<std::string>& value) {
  return (value && !value->empty()) ? Json(*value) : Json("");
}

}  // namespace quarno::responses::presence
