#pragma once
// A Rust macro called at item level makes items (a module with its types
// and methods, a test function per call). They are symbols that report the
// call's line, yet a call written in one made method is that method's, and
// a made function's return type is that function's: the expansion writes
// each item on rows of its own (treesitter_rust_macros.h), and those rows,
// not the reported lines, tell which symbol holds which reference.

#include <cstdint>
#include <utility>
#include <vector>

#include "quarno/engines/treesitter.h"
#include "quarno/engines/treesitter_rust_macros.h"
#include "quarno/models/symbol.h"

namespace quarno::engines {

// The rows of the text the last expansion round wrote, as the source's.
struct ExpandedRows {
  // For each row of that text, the source row it stands for.
  std::vector<uint32_t> source;
  // The first and last source row of each call at item level that expanded.
  std::vector<std::pair<uint32_t, uint32_t>> item_calls;

  // Takes one more round, expanded from the text these rows describe.
  void follow(const Expansion& round);
};

// The parse of a file whose references were read from the expanded text:
// the symbols on the rows of calls at item level are the items the
// expanded text declares there (`made`, of its rows), in order among the
// source's own; every line is the source's, and `parsed.enclosing` keeps
// the rows of the expanded text.
void place_made_items(ParseResult& parsed, std::vector<models::Symbol> made, const ExpandedRows& rows);

}  // namespace quarno::engines
