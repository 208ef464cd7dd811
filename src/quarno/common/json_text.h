#pragma once
// JSON text exactly as Python's json.dumps writes it: ensure_ascii escaping
// (\uXXXX, surrogate pairs for astral code points), ", " and ": " separators,
// floats in shortest round-trip form keeping ".0" on integral values.

#include <nlohmann/json.hpp>
#include <string>

namespace quarno {

using Json = nlohmann::ordered_json;

// json.dumps(value, indent=2)
std::string dumps_indent2(const Json& value);
// json.dumps(value)
std::string dumps_compact(const Json& value);

}  // namespace quarno
