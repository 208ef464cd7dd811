#pragma once
// Which of C#'s conditionally compiled code a project builds by default:
// `#if`/`#elif`/`#else` branches read as the default configuration reads
// them, where DEBUG and TRACE are defined and no other symbol is. The code
// of the other branches (a platform's shims under `#if NETFX_CORE`, a
// `#if THREAD_SAFE` lock) is another build's: a declaration there is no
// callee of code the default builds. Read off the text, for a file whose
// directives the grammar cannot follow is parsed without them
// (treesitter_directives.h).

#include <string_view>
#include <utility>
#include <vector>

#include "quarno/engines/treesitter.h"
#include "quarno/models/symbol.h"

namespace quarno::engines {

// The lines (1-based, first and last) of each branch the default
// configuration leaves out, its directive lines included.
std::vector<std::pair<int, int>> unbuilt_lines(std::string_view text);

// Declarations recording those lines (form "unbuilt_lines", arguments
// "first-last") and each class or callable declared there (form "unbuilt").
void note_unbuilt_code(std::string_view text, const std::vector<models::Symbol>& symbols,
                       std::vector<ReferenceInfo>& references);

}  // namespace quarno::engines
