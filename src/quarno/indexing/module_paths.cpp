/*
 * Helpers for "/" separated relative paths that work on the strings alone; first_stored asks only
 * the PathExists it is given.
 */
#include "quarno/indexing/module_paths.h"

namespace quarno::indexing {

std::string_view parent_dir(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string join(std::string_view dir, std::string_view rest) {
  // An empty side gives the other side unchanged, so join("", "x") is "x", not "/x".
  if (dir.empty()) return std::string(rest);
  if (rest.empty()) return std::string(dir);
  return std::string(dir) + "/" + std::string(rest);
}

std::optional<std::string> normalise(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The loop runs while start <= size, so the part after the last slash is also read. Empty parts
  // from "//" or from a leading or trailing slash are dropped. For "a/./b/../c": "a" is kept, "."
  // is skipped, "b" is kept, ".." removes "b", and "c" is kept, giving "a/c".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      // "../x" gives none because nothing is left to climb out of; an empty path gives "", not
      // none.
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

std::optional<std::string> first_stored(const std::vector<std::string>& candidates, const PathExists& exists) {
  // The order of the candidates is their priority; the first one that `exists` accepts wins.
  for (const auto& candidate : candidates) {
    if (exists(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace quarno::indexing
