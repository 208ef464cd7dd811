/*
 * Blanks the lines of C# conditional directives so that every branch's code parses in place. Each
 * line is tested by a small word matcher, and a copy of the source is made only when the first
 * such line turns up.
 */
#include "quarno/engines/treesitter_directives.h"

#include <algorithm>
#include <cctype>

namespace quarno::engines {

namespace {

bool is_conditional_directive(std::string_view line) {
  const std::size_t hash = line.find_first_not_of(" \t");
  if (hash == std::string_view::npos || line[hash] != '#') return false;
  std::string_view rest = line.substr(hash + 1);
  // Skips spaces between '#' and the word; when only spaces follow, min keeps the cut within
  // `rest`, which leaves it empty.
  rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(" \t")));
  for (std::string_view word : {"if", "elif", "else", "endif"}) {
    // The word must stand alone: "#if DEBUG" and "#endif" match, while "#ifdef" and "#if_x" do
    // not.
    if (rest.starts_with(word) &&
        (rest.size() == word.size() || !(std::isalnum(static_cast<unsigned char>(rest[word.size()])) ||
                                         rest[word.size()] == '_'))) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> without_conditional_directives(std::string_view source) {
  std::optional<std::string> out;
  for (std::size_t start = 0; start < source.size();) {
    std::size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    std::string_view line = source.substr(start, end - start);
    // The '\r' of a CRLF ending is kept, so only the visible text is blanked.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (is_conditional_directive(line)) {
      if (!out) out.emplace(source);
      // The line is replaced by as many spaces as it has bytes, so the offsets and rows of
      // everything after it stay as they were in the source.
      out->replace(start, line.size(), line.size(), ' ');
    }
    start = end + 1;
  }
  return out;
}

}  // namespace quarno::engines
