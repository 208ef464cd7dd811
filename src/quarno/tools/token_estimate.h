#pragma once
// What a text costs a model in tokens, estimated without a vocabulary: the
// text is split the way the byte-pair tokenizers of current models split it
// before merging (letter runs with one leading mark, digits by three, runs of
// marks, runs of spaces, line ends), and each piece costs what such pieces
// take by those tokenizers on code and prose, a little more. Budgets are
// kept against this estimate, so it is meant to err high: an answer counted
// at N tokens takes N or a few percent less by either tokenizer.

#include <cstdint>
#include <string_view>

#include "quarno/common/json_text.h"

namespace quarno::tools {

// Tokens of a text (at least 1).
std::int64_t estimate_tokens(std::string_view text);

// Tokens of one element of a list `depth` levels into an answer as every
// tool answer is written (indented by two spaces a level): its lines and the
// separator after it. A list's elements cost the sum of theirs: pieces never
// span a line end.
std::int64_t element_tokens(const Json& element, int depth);

// Depth of the items of an answer's top-level lists.
inline constexpr int kAnswerItemDepth = 2;

// Tokens of an answer's text before a pack puts items in its top-level
// lists: the answer as given, each empty list counted as opened on lines of
// its own. Each item put in then costs its element_tokens at
// kAnswerItemDepth. "tokens_used" should hold a stand-in as long as the
// largest count it may come to hold.
std::int64_t frame_tokens(Json answer);

// Writes into the answer's "tokens_used" the tokens of its whole text, that
// number included, and returns it.
std::int64_t count_answer_tokens(Json& answer);

}  // namespace quarno::tools
