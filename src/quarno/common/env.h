#pragma once
// Environment integers parsed as Python's int() parses text: surrounding
// white space, an optional sign, "_" between digits. Anything else is unset.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quarno {
std::optional<std::int64_t> parse_int(std::string_view text);
// nullopt when the variable is unset, empty or not an integer.
std::optional<std::int64_t> env_int(const char* name);
}  // namespace quarno
