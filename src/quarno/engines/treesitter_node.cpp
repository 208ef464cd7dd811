/*
 * Gives the engines a small toolkit over tree-sitter nodes: reading a node's source as bytes or
 * text, listing and searching its children, looking up fields, and walking to its ancestors or
 * earlier siblings. ParseSource carries the raw bytes that node offsets index, plus a text view
 * whose line starts it indexes once up front. Field lookups go through a per-thread, per-grammar
 * cache of field ids. Most finders return an optional instead of a null node, so callers can chain
 * them.
 */
#include "quarno/engines/treesitter_node.h"

#include <algorithm>

#include <cstring>
#include <functional>
#include <unordered_map>

#include "quarno/common/utf8.h"

namespace quarno::engines {

// Each entry is the offset just after a '\n', so "a\nb" gives starts {0, 2}, and a text ending in
// '\n' gets one more, empty line.
ParseSource::ParseSource(std::string_view bytes, std::string_view text) : bytes_(bytes), text_(text) {
  line_starts_.push_back(0);
  const char* base = text_.data();
  std::size_t pos = 0;
  while (pos < text_.size()) {
    const void* hit = std::memchr(base + pos, '\n', text_.size() - pos);
    if (hit == nullptr) break;
    pos = static_cast<std::size_t>(static_cast<const char*>(hit) - base) + 1;
    line_starts_.push_back(pos);
  }
}

// The line comes back without its '\n'. For "a\nb", row 0 spans [0, 1) as "a" and row 1 runs to
// the end as "b"; row 2 gives none.
std::optional<std::string_view> ParseSource::line(std::size_t row) const {
  if (row >= line_starts_.size()) return std::nullopt;
  std::size_t begin = line_starts_[row];
  std::size_t end = row + 1 < line_starts_.size() ? line_starts_[row + 1] - 1 : text_.size();
  return text_.substr(begin, end - begin);
}

std::string_view node_type(TSNode node) { return ts_node_type(node); }

// Offsets past the end of the bytes are clamped, so a node beyond the source reads as empty
// instead of going out of range.
std::string_view node_bytes(TSNode node, const ParseSource& src) {
  std::string_view bytes = src.bytes();
  std::size_t begin = ts_node_start_byte(node);
  std::size_t end = ts_node_end_byte(node);
  if (begin > bytes.size()) return {};
  if (end > bytes.size()) end = bytes.size();
  if (end < begin) return {};
  return bytes.substr(begin, end - begin);
}

std::string node_text(TSNode node, const ParseSource& src) {
  return utf8::decode_strict(node_bytes(node, src));
}

// An empty node gives none, not "", so callers can treat a missing name and a blank one alike.
std::optional<std::string> node_text_or_none(TSNode node, const ParseSource& src) {
  std::string_view bytes = node_bytes(node, src);
  if (bytes.empty()) return std::nullopt;
  return utf8::decode_strict(bytes);
}

std::string node_text_replace(TSNode node, const ParseSource& src) {
  return utf8::decode_replace(node_bytes(node, src));
}

// The cursor visits every child, anonymous tokens such as ":" or "=" included, which the name
// readers rely on to stop at punctuation.
std::vector<TSNode> node_children(TSNode node) {
  std::vector<TSNode> out;
  uint32_t count = ts_node_child_count(node);
  if (count == 0) return out;
  out.reserve(count);
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      out.push_back(ts_tree_cursor_current_node(&cursor));
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  return out;
}

std::vector<TSNode> named_children(TSNode node) {
  std::vector<TSNode> out = node_children(node);
  std::erase_if(out, [](TSNode n) { return !ts_node_is_named(n); });
  return out;
}

// Returns the earliest child whose type is any of those listed; an empty list matches nothing.
std::optional<TSNode> first_child_of_type(TSNode node, std::initializer_list<std::string_view> types) {
  if (ts_node_child_count(node) == 0) return std::nullopt;
  std::optional<TSNode> found;
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      TSNode child = ts_tree_cursor_current_node(&cursor);
      std::string_view type = ts_node_type(child);
      for (std::string_view wanted : types) {
        if (type == wanted) {
          found = child;
          break;
        }
      }
    } while (!found && ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  return found;
}

// Only a pair of the same quote is stripped: "'a'" gives a, while "'a\"" stays as it is.
std::string string_content(TSNode literal, const ParseSource& src) {
  std::string text = node_text(literal, src);
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'' || text.front() == '`') &&
      text.back() == text.front()) {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

namespace {

// The transparent hash lets the cache be searched with a string_view without building a
// std::string.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

// The grammar finds a field's id by comparing its name with every field
// name in turn, and the walks ask for fields at nearly every node: each
// thread keeps the ids it has asked for, per grammar.
TSFieldId field_id(const TSLanguage* language, std::string_view field) {
  using Ids = std::unordered_map<std::string, TSFieldId, NameHash, std::equal_to<>>;
  thread_local std::unordered_map<const TSLanguage*, Ids> kept;
  Ids& ids = kept[language];
  auto it = ids.find(field);
  if (it != ids.end()) return it->second;
  // Ids the grammar does not know are cached too, so a field asked for on every node is looked up
  // in the grammar once per thread.
  const TSFieldId id = ts_language_field_id_for_name(language, field.data(), static_cast<uint32_t>(field.size()));
  ids.emplace(std::string(field), id);
  return id;
}

}  // namespace

std::optional<TSNode> child_by_field(TSNode node, std::string_view field) {
  TSNode child = ts_node_child_by_field_id(node, field_id(ts_node_language(node), field));
  if (ts_node_is_null(child)) return std::nullopt;
  return child;
}

std::optional<TSNode> node_parent(TSNode node) {
  TSNode parent = ts_node_parent(node);
  if (ts_node_is_null(parent)) return std::nullopt;
  return parent;
}

// Descends from the root toward the node by byte offset, recording each node it passes through on
// the way.
std::vector<TSNode> enclosing_nodes(TSNode node, std::size_t limit) {
  std::vector<TSNode> path;
  const std::uint32_t start = ts_node_start_byte(node);
  const std::uint32_t end = ts_node_end_byte(node);
  TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(node.tree));
  for (;;) {
    const TSNode current = ts_tree_cursor_current_node(&cursor);
    if (ts_node_eq(current, node)) break;
    path.push_back(current);
    // The cursor's pick by byte can land on a sibling before the one holding the node, so the loop
    // walks right until a child covers both start and end. It gives up once a child starts after
    // the node.
    bool found = ts_tree_cursor_goto_first_child_for_byte(&cursor, start) >= 0;
    // Children that end where the node starts, or empty ones, come before
    // the child that holds it.
    while (found && (ts_node_start_byte(ts_tree_cursor_current_node(&cursor)) > start ||
                     ts_node_end_byte(ts_tree_cursor_current_node(&cursor)) < end)) {
      found = ts_node_start_byte(ts_tree_cursor_current_node(&cursor)) <= start &&
              ts_tree_cursor_goto_next_sibling(&cursor);
    }
    // A failed descent yields no path at all, never a partial one.
    if (!found) {
      path.clear();
      break;
    }
  }
  ts_tree_cursor_delete(&cursor);
  // Nearest ancestor first. With module > class > function > node and a limit of 2, the result is
  // [function, class].
  std::reverse(path.begin(), path.end());
  if (path.size() > limit) path.resize(limit);
  return path;
}

// Records the node's index under the parent, so that stepping backwards is a direct child lookup.
// If the node is not found there, index_ stays unset and next() falls back to prev_sibling.
SiblingsBefore::SiblingsBefore(TSNode node, std::optional<TSNode> parent) : current_(node) {
  if (!parent) return;
  TSTreeCursor cursor = ts_tree_cursor_new(*parent);
  const std::int64_t first = ts_tree_cursor_goto_first_child_for_byte(&cursor, ts_node_start_byte(node));
  if (first >= 0) {
    // Siblings of no width may start where the node starts.
    std::uint32_t index = static_cast<std::uint32_t>(first);
    do {
      if (ts_node_eq(ts_tree_cursor_current_node(&cursor), node)) {
        parent_ = parent;
        index_ = index;
        break;
      }
      ++index;
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
}

// For a node at index 3 this yields children 2, 1, 0 and then none.
std::optional<TSNode> SiblingsBefore::next() {
  if (parent_) {
    if (index_ == 0) return std::nullopt;
    return ts_node_child(*parent_, --index_);
  }
  TSNode prev = ts_node_prev_sibling(current_);
  if (ts_node_is_null(prev)) return std::nullopt;
  current_ = prev;
  return prev;
}

}  // namespace quarno::engines
