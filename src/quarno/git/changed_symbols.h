#pragma once
// The symbols a change between two revisions touched, read from the
// revisions themselves (never from the working tree).

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "quarno/models/symbol.h"

namespace quarno::git {

// One changed file: where it is now, where it was, and which revision's
// symbols to look at.
struct SymbolTarget {
  std::string path;      // at the new revision, or the old one when deleted
  std::string old_path;  // at the old revision, for the diff's path list
  bool deleted = false;
};

// For each target's path (every target has an entry): the symbols of the new
// revision overlapping the lines changed from `from` to `to`, or every symbol
// a deleted file had at `from` (none when `from` is the empty tree).
std::unordered_map<std::string, std::vector<models::Symbol>> changed_symbols(
    const std::filesystem::path& root, const std::string& from, const std::string& to,
    const std::vector<SymbolTarget>& targets);

}  // namespace quarno::git
