#pragma once
// The JSON text of every answer: non-ASCII escaped as \uXXXX (surrogate pairs
// for astral code points, a lone \udc80..\udcff for each byte that is not
// UTF-8), ", " and ": " separators, floats in shortest round-trip form
// keeping ".0" on integral values, keys in insertion order.

#include <nlohmann/json.hpp>
#include <string>

namespace quarno {

using Json = nlohmann::ordered_json;

// Two spaces per level, one member or element per line; empty containers as
// {} and [].
std::string dumps_indent2(const Json& value);
// One line.
std::string dumps_compact(const Json& value);

}  // namespace quarno
