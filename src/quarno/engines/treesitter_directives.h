#pragma once
// C#'s conditional compilation directives (`#if`, `#elif`, `#else`,
// `#endif`) may stand inside a declaration (between a class's bases, inside
// its header) where the grammar cannot follow them: the class then ends
// early and the members after it belong to no class. Read without those
// lines, every branch's code stays in place and the declarations keep their
// shape.

#include <optional>
#include <string>
#include <string_view>

namespace quarno::engines {

// `source` with each conditional directive's line blanked (spaces; line
// ends and every other byte stay, so offsets and lines hold); none when it
// has no such line.
std::optional<std::string> without_conditional_directives(std::string_view source);

}  // namespace quarno::engines
