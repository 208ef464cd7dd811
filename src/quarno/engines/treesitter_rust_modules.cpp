/*
 * Scans the top level of a parsed Rust file for the items that carry macros between files:
 * `macro_rules!` definitions, `mod name;` declarations without a body, and `include!("...")`
 * calls, returned in the order written. `may_have_rust_module_items` is a cheap text check that
 * lets a caller skip parsing a file; it can answer true for text that only mentions such an item,
 * for example in a comment. For each module item, the attributes written above it supply
 * `#[macro_use]` and `#[path = "..."]`.
 */
#include "quarno/engines/treesitter_rust_modules.h"

#include <cctype>
#include <optional>

namespace quarno::engines {

namespace {

bool is_ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// `mod name;`: a module held in a file of its own.
bool has_module_file_item(std::string_view text) {
  // Each search resumes past the last match. A match that follows an identifier character (`xmod`)
  // or lacks whitespace after it (`mod{`, `modx`) is skipped. For example, "pub mod api;" matches
  // at 4, reads the name `api`, finds ';' and returns true, while "mod api {" reaches '{' and the
  // search goes on.
  for (std::size_t at = text.find("mod"); at != std::string_view::npos; at = text.find("mod", at + 3)) {
    if (at > 0 && is_ident_char(text[at - 1])) continue;
    std::size_t i = at + 3;
    if (i >= text.size() || !std::isspace(static_cast<unsigned char>(text[i]))) continue;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t name = i;
    while (i < text.size() && is_ident_char(text[i])) ++i;
    if (i == name) continue;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && text[i] == ';') return true;
  }
  return false;
}

// The unquoted text of a plain string literal (`"macros.rs"`).
std::optional<std::string> plain_string(TSNode literal, const ParseSource& src) {
  const std::string_view text = node_bytes(literal, src);
  // Only a plain `"..."` literal passes: a raw string `r"m.rs"` fails the front check. Escapes are
  // refused just below, so the returned text is the written path with no unescaping.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  const std::string_view inner = text.substr(1, text.size() - 2);
  if (inner.find('\\') != std::string_view::npos) return std::nullopt;
  return std::string(inner);
}

// The attributes written before an item, nearest first.
std::vector<TSNode> attributes_of(TSNode item) {
  std::vector<TSNode> out;
  // Walks backwards over comments and attributes and stops at the first other node, so the
  // attributes of an earlier item are never taken.
  for (TSNode node = ts_node_prev_named_sibling(item); !ts_node_is_null(node); node = ts_node_prev_named_sibling(node)) {
    const std::string_view t = node_type(node);
    if (t == "attribute_item") {
      out.push_back(node);
    } else if (t != "line_comment" && t != "block_comment") {
      break;
    }
  }
  return out;
}

RustModuleItem module_item(TSNode item, std::string name, const ParseSource& src) {
  // The fields in order are kind, name, text, path and macro_use.
  RustModuleItem out{RustModuleItem::Kind::module, std::move(name), {}, {}, false};
  for (TSNode attribute : attributes_of(item)) {
    std::optional<TSNode> inner = first_child_of_type(attribute, {"attribute"});
    if (!inner) continue;
    const std::string_view text = node_bytes(*inner, src);
    if (text == "macro_use") out.macro_use = true;
    // This is a prefix test on the attribute text (`path = "m.rs"`). Since the attributes come
    // nearest first and later ones overwrite, the `path` written farthest above the item wins.
    if (text.rfind("path", 0) == 0) {
      if (std::optional<TSNode> value = child_by_field(*inner, "value")) {
        if (std::optional<std::string> path = plain_string(*value, src)) out.path = std::move(*path);
      }
    }
  }
  return out;
}

}  // namespace

bool may_have_rust_module_items(std::string_view text) {
  return text.find("macro_rules") != std::string_view::npos || text.find("include!") != std::string_view::npos ||
         has_module_file_item(text);
}

std::vector<RustModuleItem> rust_module_items(TSNode root, const ParseSource& src) {
  std::vector<RustModuleItem> items;
  for (TSNode item : node_children(root)) {
    const std::string_view t = node_type(item);
    if (t == "macro_definition") {
      if (std::optional<TSNode> name = child_by_field(item, "name")) {
        items.push_back(RustModuleItem{RustModuleItem::Kind::macro, std::string(node_bytes(*name, src)),
                                       std::string(node_bytes(item, src)), {}, false});
      }
    } else if (t == "mod_item" && !child_by_field(item, "body")) {
      if (std::optional<TSNode> name = child_by_field(item, "name")) {
        items.push_back(module_item(item, std::string(node_bytes(*name, src)), src));
      }
    } else if (t == "expression_statement" || t == "macro_invocation") {
      // `include!("macros.rs");` at the top of a file.
      std::optional<TSNode> call = t == "macro_invocation" ? std::optional(item)
                                                           : first_child_of_type(item, {"macro_invocation"});
      if (!call) continue;
      std::optional<TSNode> name = child_by_field(*call, "macro");
      std::optional<TSNode> tokens = first_child_of_type(*call, {"token_tree"});
      // Only a call whose macro is written exactly `include` matches, so `std::include!` does not.
      // The first string literal in its tokens gives the path.
      if (!name || node_bytes(*name, src) != "include" || !tokens) continue;
      std::optional<TSNode> literal = first_child_of_type(*tokens, {"string_literal"});
      if (!literal) continue;
      if (std::optional<std::string> path = plain_string(*literal, src)) {
        items.push_back(RustModuleItem{RustModuleItem::Kind::include, std::move(*path), {}, {}, false});
      }
    }
  }
  return items;
}

}  // namespace quarno::engines
