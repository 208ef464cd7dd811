#pragma once
// Environment integers: decimal digits with surrounding white space allowed,
// an optional sign, and single "_" between digits. Anything else is unset.
// Switches read as integers or the usual words for on and off.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quarno {
std::optional<std::int64_t> parse_int(std::string_view text);
// nullopt when the variable is unset, empty or not an integer.
std::optional<std::int64_t> env_int(const char* name);
// A switch: false for 0, "false", "off" or "no", true for any other integer,
// "true", "on" or "yes" (words in any case, white space around them allowed);
// nullopt when unset, empty or anything else.
std::optional<bool> env_switch(const char* name);
}  // namespace quarno
