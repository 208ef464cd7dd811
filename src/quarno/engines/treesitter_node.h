#pragma once
// Small readers of tree-sitter nodes shared by every rule family of the engine.
// Node texts always come from the parsed bytes in the node's byte range, never
// from the decoded source text, so byte offsets stay exact.

#include <tree_sitter/api.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarno::engines {

// The two views of one parse's source, fixed for the whole extraction.
class ParseSource {
 public:
  // bytes: what tree-sitter parsed (node byte ranges index into it);
  // text: the source text (bytes decoded with U+FFFD replacement; for a parsed
  // text both views are the same characters). Neither is copied.
  ParseSource(std::string_view bytes, std::string_view text);

  std::string_view bytes() const { return bytes_; }
  std::string_view text() const { return text_; }
  // Line `row` (0-based) of the text, split at line feeds only; none past the last line.
  std::optional<std::string_view> line(std::size_t row) const;
  std::size_t line_count() const { return line_starts_.size(); }

 private:
  std::string_view bytes_;
  std::string_view text_;
  std::vector<std::size_t> line_starts_;  // offsets into text_
};

std::string_view node_type(TSNode node);
std::string_view node_bytes(TSNode node, const ParseSource& src);
// Strict UTF-8 text of the node (throws DecodeError on invalid bytes).
std::string node_text(TSNode node, const ParseSource& src);
// As node_text, but none when the node's bytes are empty.
std::optional<std::string> node_text_or_none(TSNode node, const ParseSource& src);
// Text of the node with every invalid sequence replaced by U+FFFD.
std::string node_text_replace(TSNode node, const ParseSource& src);
// A string literal's text without its quotes ("./user", 'fmt', `x`); any
// other node's text as it is.
std::string string_content(TSNode literal, const ParseSource& src);

// All children (named and anonymous) in source order. Walks with a cursor, so a
// wide node costs linear time, unlike repeated ts_node_child calls.
std::vector<TSNode> node_children(TSNode node);
// The named children, in source order.
std::vector<TSNode> named_children(TSNode node);
// The first child (named or anonymous) whose type is one of `types`.
std::optional<TSNode> first_child_of_type(TSNode node, std::initializer_list<std::string_view> types);
std::optional<TSNode> child_by_field(TSNode node, std::string_view field);
std::optional<TSNode> node_parent(TSNode node);

// The nodes that enclose `node`, nearest first, at most `limit` of them.
// Found by one descent from the root: climbing with ts_node_parent walks down
// from the root again at every step, which costs the cube of a nest's depth
// when a rule climbs from every node of it.
std::vector<TSNode> enclosing_nodes(TSNode node, std::size_t limit);
// Enough for what rules look for around a node (the guard of a branch, the
// declaring function or class); a deeper nest is not searched past it.
constexpr std::size_t kEnclosingReach = 64;

// The siblings before a node, nearest first. Given the node's parent, a step
// back costs the logarithm of the parent's width; tree-sitter's own lookup
// would first find the parent by descending from the root, a cost per level
// of depth. (The runtime's cursor steps back wrongly past 255 children of a
// hidden node, so siblings are taken by their index.)
class SiblingsBefore {
 public:
  SiblingsBefore(TSNode node, std::optional<TSNode> parent);
  // The next sibling back; none once the first has been given.
  std::optional<TSNode> next();

 private:
  TSNode current_;
  std::optional<TSNode> parent_;  // none: the node was not found under it, steps ask tree-sitter
  std::uint32_t index_ = 0;       // of the sibling given last (the node itself at first)
};
inline int start_row(TSNode node) { return static_cast<int>(ts_node_start_point(node).row); }
inline int end_row(TSNode node) { return static_cast<int>(ts_node_end_point(node).row); }

}  // namespace quarno::engines
