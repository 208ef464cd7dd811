// Anonymous function names, signature rows and Python overload stubs.

#include "quarno/engines/treesitter_bindings.h"

#include "quarno/common/utf8.h"

namespace quarno::engines {

namespace {

// A missing field child never matches.
bool same_node(std::optional<TSNode> a, TSNode b) { return a && ts_node_eq(*a, b); }

// The text of an identifier-like key; a quoted key loses its quotes, and keys
// computed at run time name nothing.
std::optional<std::string> key_name(TSNode key, const ParseSource& src) {
  std::string_view type = node_type(key);
  if (type == "property_identifier" || type == "private_property_identifier" || type == "identifier" ||
      type == "number") {
    return node_text_or_none(key, src);
  }
  if (type == "string") {
    std::string text = node_text(key, src);
    // One character is cut from each end, the quotes of `'a'` or `"a"`. An empty quoted key
    // becomes empty and names nothing.
    if (text.size() >= 2) text = text.substr(1, text.size() - 2);
    if (text.empty()) return std::nullopt;
    return text;
  }
  return std::nullopt;
}

std::optional<std::string> assignment_target_name(TSNode left, const ParseSource& src) {
  std::string_view type = node_type(left);
  if (type == "identifier") return node_text_or_none(left, src);
  if (type != "member_expression") return std::nullopt;
  std::optional<TSNode> object = child_by_field(left, "object");
  std::optional<TSNode> property = child_by_field(left, "property");
  if (!property) return std::nullopt;
  // The property is read like an object key, so `a.b.run = () => {}` is named `run`: only the last
  // segment counts.
  std::optional<std::string> name = key_name(*property, src);
  // `module.exports = function () {}` names the module, not a function.
  if (object && node_type(*object) == "identifier" && node_text(*object, src) == "module" &&
      name == "exports") {
    return std::nullopt;
  }
  return name;
}

bool is_leading_annotation(std::string_view type) {
  return type == "decorator" || type == "annotation" || type == "marker_annotation" ||
         type == "attribute_list" || type == "attribute" || type == "comment" || type == "line_comment" ||
         type == "block_comment";
}

// The Python `@overload` / `@typing.overload` decorator among a decorated definition's children.
bool has_overload_decorator(TSNode decorated, const ParseSource& src) {
  for (TSNode child : node_children(decorated)) {
    if (node_type(child) != "decorator") continue;
    // Surrounding space and the `@` are stripped, so `@ typing.overload` and `@overload` both
    // match.
    std::string text = utf8::strip(node_text_replace(child, src));
    if (text.starts_with("@")) text = utf8::strip(std::string_view(text).substr(1));
    if (text == "overload" || text.ends_with(".overload")) return true;
  }
  return false;
}

std::optional<TSNode> next_named_sibling(TSNode node) {
  // Tree-sitter gives a null node past the last named sibling. It becomes none, so the loops that
  // walk siblings end there.
  TSNode next = ts_node_next_named_sibling(node);
  if (ts_node_is_null(next)) return std::nullopt;
  return next;
}

}  // namespace

bool is_anonymous_function_type(std::string_view type) {
  return type == "arrow_function" || type == "function_expression" || type == "generator_function";
}

std::optional<FunctionBinding> anonymous_function_binding(TSNode function, const ParseSource& src,
                                                          const Ancestry& ancestry) {
  // `const f = (() => 1)` binds the parenthesised function.
  TSNode value = function;
  // Parents come from the walk's path when the function is on it, so each level of the climb costs
  // constant time.
  std::optional<TSNode> parent = ancestry.parent(function);
  // Example: in `const f = ((() => 1))` the climb passes both parenthesized_expression nodes.
  // value is left at the outer one, which is what the declarator's value field holds.
  while (parent && node_type(*parent) == "parenthesized_expression") {
    value = *parent;
    parent = ancestry.parent(*parent);
  }
  // A function with no parent at all has no binding.
  if (!parent) return std::nullopt;
  std::string_view type = node_type(*parent);
  if (type == "variable_declarator" && same_node(child_by_field(*parent, "value"), value)) {
    std::optional<TSNode> name = child_by_field(*parent, "name");
    if (!name || node_type(*name) != "identifier") return std::nullopt;  // destructuring
    std::optional<TSNode> statement = ancestry.parent(*parent);
    // The declarator's parent serves as the statement, or the declarator itself when it has none.
    return FunctionBinding{*parent, statement.value_or(*parent), node_text_or_none(*name, src)};
  }
  if (type == "assignment_expression" && same_node(child_by_field(*parent, "right"), value)) {
    std::optional<TSNode> left = child_by_field(*parent, "left");
    if (!left) return std::nullopt;
    std::optional<TSNode> statement = ancestry.parent(*parent);
    // Only an enclosing expression_statement counts as the statement. An assignment nested in some
    // other expression stands as its own statement.
    if (!statement || node_type(*statement) != "expression_statement") statement = *parent;
    return FunctionBinding{*parent, *statement, assignment_target_name(*left, src)};
  }
  if (type == "pair" && same_node(child_by_field(*parent, "value"), value)) {
    std::optional<TSNode> key = child_by_field(*parent, "key");
    if (!key) return std::nullopt;
    // key_name returns none for a computed key, so the binding is still found but is left without
    // a name.
    return FunctionBinding{*parent, *parent, key_name(*key, src)};
  }
  if ((type == "public_field_definition" || type == "field_definition") &&
      same_node(child_by_field(*parent, "value"), value)) {
    std::optional<TSNode> key = child_by_field(*parent, "name");
    // Grammars differ in the field that names a class field: `name` is tried first, then
    // `property`.
    if (!key) key = child_by_field(*parent, "property");
    if (!key) return std::nullopt;
    return FunctionBinding{*parent, *parent, key_name(*key, src)};
  }
  return std::nullopt;
}

int signature_row(TSNode node) {
  for (TSNode child : node_children(node)) {
    std::string_view type = node_type(child);
    // Leading decorators, attributes and comments are skipped. A node whose children are a
    // decorator on row 4 and a definition on row 5 yields 5.
    if (is_leading_annotation(type)) continue;
    // Java and Kotlin keep annotations among the modifiers.
    if (type == "modifiers") {
      for (TSNode modifier : node_children(child)) {
        // The first modifier that is not an annotation, such as `public`, gives the row. A
        // modifiers list holding only annotations is passed over for the next child.
        if (!is_leading_annotation(node_type(modifier))) return start_row(modifier);
      }
      continue;
    }
    return start_row(child);
  }
  // With no children, or with only annotations, the node's own start row is used.
  return start_row(node);
}

bool is_overload_stub(TSNode function_definition, const ParseSource& src, const Ancestry& ancestry) {
  std::optional<TSNode> decorated = ancestry.parent(function_definition);
  // Only a function directly under a decorated_definition can be a stub.
  return decorated && node_type(*decorated) == "decorated_definition" && has_overload_decorator(*decorated, src);
}

bool is_superseded_overload(TSNode function_definition, const ParseSource& src, const Ancestry& ancestry) {
  std::optional<TSNode> decorated = ancestry.parent(function_definition);
  if (!decorated || node_type(*decorated) != "decorated_definition") return false;
  if (!has_overload_decorator(*decorated, src)) return false;
  std::optional<TSNode> name = child_by_field(function_definition, "name");
  if (!name) return false;
  const std::string_view own = node_bytes(*name, src);
  // Only the named siblings after the decorated definition, under the same parent, are searched
  // for a function of the same name.
  for (std::optional<TSNode> next = next_named_sibling(*decorated); next; next = next_named_sibling(*next)) {
    std::optional<TSNode> definition = *next;
    bool stub = false;
    // A decorated sibling is unwrapped to its definition field. It is noted as a stub when it
    // carries @overload too, and a stub never supersedes.
    if (node_type(*next) == "decorated_definition") {
      definition = child_by_field(*next, "definition");
      stub = has_overload_decorator(*next, src);
    }
    // Siblings that are not functions are skipped and do not end the search.
    if (!definition || node_type(*definition) != "function_definition") continue;
    std::optional<TSNode> other = child_by_field(*definition, "name");
    // Names are compared as source bytes. Example: two `@overload def f` stubs followed by a plain
    // `def f`. Each stub finds the plain one and is superseded. The plain one returns false,
    // because it has no overload decorator.
    if (other && node_bytes(*other, src) == own && !stub) return true;
  }
  return false;
}

}  // namespace quarno::engines
