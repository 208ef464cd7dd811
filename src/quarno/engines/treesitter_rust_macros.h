#pragma once
// A `macro_rules!` macro's body is tokens: the calls in it happen, with the
// arguments substituted, where the macro is called, and a value it makes
// (`let a = as_table!(doc)`) has the type of the code it expands to. A macro
// a file declares and calls inside its functions is read expanded there, as
// rustc reads it: each call is replaced by its expansion, written on the
// call's first line so that every line keeps its number (or, for the items
// a call at item level makes, rows of their own that report the call's
// line: treesitter_rust_items.h). Macros declared
// in another file that the file's crate shows it (textual scope) are read
// the same way, from their own source.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarno/engines/treesitter.h"
#include "quarno/engines/treesitter_node.h"
#include "quarno/engines/treesitter_rust_modules.h"

namespace quarno::engines {

// The macros a file sees that other files declare (a crate root's, before
// its `mod` item names the file): the parsed text of their definitions.
struct ForeignMacros {
  TSNode root;
  const ParseSource& src;
};

// The source with each call of a macro the file declares or sees (inside a function)
// replaced by `(|| { name!(); <expansion> })()` on the call's first line: a
// block of its own, as the macro's hygiene keeps its locals, that still calls
// the macro, and gives the expansion's value. A call at item level is
// replaced by `name!(); <expansion>`, with the line breaks of the macro's
// body: the items it makes stand where it stands, each on rows of its own.
// A macro whose every call was expanded and that no other file can call has
// its bodies blanked (their calls are the expansions'). None when no call
// expands. Bounded: only the macros the file declares or sees, a step
// budget for matching, and a cap on the size the expansions add; the calls
// at item level expand only for the file's own macros, all or none.
struct Expansion {
  std::string text;
  // For each row of `text`, the row of the source it stands for.
  std::vector<uint32_t> rows;
  // The first and last row of each call at item level that expanded.
  std::vector<std::pair<uint32_t, uint32_t>> item_calls;
};
std::optional<Expansion> expand_file_macros(TSNode root, const ParseSource& src,
                                            const ForeignMacros* foreign = nullptr);

// Each call of a macro the file sees from other files (and does not declare
// itself) names the files that declare it, as its `module`, one a line: the
// link goes to those definitions and to no namesake the file cannot see.
void name_macro_homes(const RustMacrosSeen& seen, std::vector<ReferenceInfo>& references);

}  // namespace quarno::engines
