#pragma once
// What each symbol's code writes beyond names (engines/treesitter_body_words.h),
// kept short: its distinct words, first met first, up to a cap, joined by
// spaces. Worked out where the file is parsed, so the writer only stores it.

#include <string>
#include <vector>

#include "quarno/engines/treesitter.h"

namespace quarno::indexing {

// The most words kept of one symbol: a long body says most of what it does
// early, and the cap keeps the store small.
inline constexpr std::size_t MAX_SYMBOL_WORDS = 48;

// Per symbol of the parse, in its order, the words of the innermost symbol
// holding them (as for references); "" for none. Code at module level
// keeps none.
std::vector<std::string> symbol_words(const engines::ParseResult& parsed);

}  // namespace quarno::indexing
