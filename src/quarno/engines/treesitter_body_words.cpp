#include "quarno/engines/treesitter_body_words.h"

#include <unordered_set>

#include "quarno/engines/treesitter_reference_walker.h"

namespace quarno::engines {

namespace {

// A literal's or comment's own node; the parts some grammars split it into
// (string_content, escape_sequence, interpolation) lie inside it.
bool is_text_type(std::string_view type) {
  static const std::unordered_set<std::string_view> types{
      "string",  "template_string", "string_literal", "interpreted_string_literal", "raw_string_literal",
      "comment", "line_comment",    "block_comment",  "heredoc_body",               "encapsed_string"};
  return types.count(type) != 0;
}

bool is_member_field(std::string_view field) {
  return field == "attribute" || field == "property" || field == "field" || field == "name";
}

// Words shorter than this say little ("id", "ok"); longer ones are hashes,
// encoded data or generated names.
constexpr std::size_t kShortestWord = 3;
constexpr std::size_t kLongestWord = 40;
// A long literal or comment is data or prose: its first words say what it
// is, and a generated table of them would hold a file's words in memory.
constexpr std::size_t kWordsPerText = 64;

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

void BodyWordCollector::add_words(std::string_view text, int line) {
  std::size_t i = 0;
  std::size_t taken = 0;
  while (i < text.size() && taken < kWordsPerText) {
    if (!is_word_char(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && is_word_char(text[end])) ++end;
    // A private name's leading underscores say nothing: "_cache" is "cache".
    while (i < end && text[i] == '_') ++i;
    if (i == end) continue;
    const std::string_view word = text.substr(i, end - i);
    const bool starts_with_letter = (word[0] >= 'a' && word[0] <= 'z') || (word[0] >= 'A' && word[0] <= 'Z');
    if (starts_with_letter && word.size() >= kShortestWord && word.size() <= kLongestWord) {
      words_.push_back({std::string(word), line});
      ++taken;
    }
    i = end;
  }
}

void BodyWordCollector::visit(TSNode node, std::string_view type, std::string_view parent_type,
                              std::string_view field, bool read_as_reference) {
  if (is_text_type(type)) {
    // A literal nested in another is read with the outer one; one standing
    // alone as a statement is a doc string, kept with its symbol already.
    if (is_text_type(parent_type) || parent_type == "expression_statement") return;
    add_words(node_bytes(node, src_), start_row(node) + 1);
    return;
  }
  if (!read_as_reference && is_member_field(field) && is_member_access_type(parent_type) &&
      ts_node_named_child_count(node) == 0) {
    add_words(node_bytes(node, src_), start_row(node) + 1);
  }
}

}  // namespace quarno::engines
