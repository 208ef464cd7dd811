#pragma once
// Paths as the module maps read them: "/" separated, relative to the root,
// asked of the store (never the disk) through PathExists.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quarno::indexing {

// Paths of the stored files, relative to the root, "/" separated.
using StoredPaths = std::unordered_set<std::string>;
// Whether a path is stored.
using PathExists = std::function<bool(const std::string&)>;

// "a/b/c.py" -> "a/b"; "" for a path without a folder.
std::string_view parent_dir(std::string_view path);
// dir + "/" + rest, either may be empty.
std::string join(std::string_view dir, std::string_view rest);
// "a/./b/../c" -> "a/c"; none when ".." climbs above the root.
std::optional<std::string> normalise(std::string_view path);
// The first of the candidates that is stored.
std::optional<std::string> first_stored(const std::vector<std::string>& candidates, const PathExists& exists);

}  // namespace quarno::indexing
