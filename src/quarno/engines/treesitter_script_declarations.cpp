// Which JavaScript and TypeScript declarations beyond functions and classes
// are symbols. A variable or field holding a function written in place is
// that function's symbol already (its name comes from the binding); the
// others hold values that code calls and reads by their names. None of them
// names what is nested in its value: the functions and keys written there
// keep the names they had without it.

#include "quarno/engines/treesitter_script_declarations.h"

#include "quarno/engines/treesitter_bindings.h"

namespace quarno::engines {

namespace {

bool is_plain_member_name(std::optional<TSNode> name) {
  if (!name) return false;
  const std::string_view type = node_type(*name);
  return type == "property_identifier" || type == "private_property_identifier";
}

// `const f = (() => 1)` holds the function all the same.
bool holds_function(std::optional<TSNode> value) {
  while (value && node_type(*value) == "parenthesized_expression") {
    std::optional<TSNode> inner;
    for (TSNode child : node_children(*value)) {
      if (ts_node_is_named(child)) inner = child;
    }
    value = inner;
  }
  return value && is_anonymous_function_type(node_type(*value));
}

// Whether an object type is written as a parameter's type in the function
// type a type alias names (`type Link = (opts: { next: ... }) => ...`): a
// function given where the alias is stated receives an object of it.
bool alias_parameter_type(TSNode object_type, const Ancestry& ancestry) {
  std::optional<TSNode> annotation = ancestry.parent(object_type);
  std::optional<TSNode> param = annotation ? ancestry.parent(*annotation) : std::nullopt;
  std::optional<TSNode> params = param ? ancestry.parent(*param) : std::nullopt;
  std::optional<TSNode> function = params ? ancestry.parent(*params) : std::nullopt;
  std::optional<TSNode> alias = function ? ancestry.parent(*function) : std::nullopt;
  return alias && node_type(*annotation) == "type_annotation" &&
         (node_type(*param) == "required_parameter" || node_type(*param) == "optional_parameter") &&
         node_type(*params) == "formal_parameters" && node_type(*function) == "function_type" &&
         node_type(*alias) == "type_alias_declaration";
}

// A body whose members are declared names: an interface's, the object type
// a type alias names (through intersections, unions and parentheses), or
// one its function type takes. An object type written in a parameter or a
// variable's annotation elsewhere declares nothing anyone names.
bool declares_members(TSNode body, const Ancestry& ancestry) {
  const std::string_view type = node_type(body);
  if (type == "interface_body") return true;
  if (type != "object_type") return false;
  if (alias_parameter_type(body, ancestry)) return true;
  for (std::optional<TSNode> up = ancestry.parent(body); up; up = ancestry.parent(*up)) {
    const std::string_view t = node_type(*up);
    if (t == "type_alias_declaration") return true;
    if (t != "intersection_type" && t != "union_type" && t != "parenthesized_type") return false;
  }
  return false;
}

// A class's method signature followed by its implementation is an overload
// declaration: the implementation is the symbol.
bool implemented_later(TSNode signature, const ParseSource& src) {
  std::optional<TSNode> name = child_by_field(signature, "name");
  if (!name) return false;
  const std::string_view own = node_bytes(*name, src);
  for (TSNode next = ts_node_next_named_sibling(signature); !ts_node_is_null(next);
       next = ts_node_next_named_sibling(next)) {
    if (node_type(next) != "method_definition") continue;
    std::optional<TSNode> other = child_by_field(next, "name");
    if (other && node_bytes(*other, src) == own) return true;
  }
  return false;
}

// Whether a statement stands at the top of its module or namespace.
bool at_module_top(TSNode statement, const Ancestry& ancestry) {
  std::optional<TSNode> holder = ancestry.parent(statement);
  while (holder && (node_type(*holder) == "export_statement" || node_type(*holder) == "ambient_declaration")) {
    holder = ancestry.parent(*holder);
  }
  if (!holder) return false;
  if (node_type(*holder) == "program") return true;
  if (node_type(*holder) != "statement_block") return false;
  std::optional<TSNode> space = ancestry.parent(*holder);
  return space && (node_type(*space) == "internal_module" || node_type(*space) == "module");
}

// The identifier a variable declarator binds at the top of its module.
std::optional<TSNode> module_variable(TSNode declarator, const Ancestry& ancestry) {
  std::optional<TSNode> name = child_by_field(declarator, "name");
  if (!name || node_type(*name) != "identifier") return std::nullopt;
  std::optional<TSNode> declaration = ancestry.parent(declarator);
  if (!declaration) return std::nullopt;
  const std::string_view declaration_type = node_type(*declaration);
  if (declaration_type != "lexical_declaration" && declaration_type != "variable_declaration") return std::nullopt;
  if (!at_module_top(*declaration, ancestry)) return std::nullopt;
  return name;
}

}  // namespace

bool declares_module_value(TSNode declarator, const Ancestry& ancestry) {
  return !holds_function(child_by_field(declarator, "value")) && module_variable(declarator, ancestry);
}

FamilyRules::DeclaredKind script_declared_kind(TSNode node, const ParseSource& src, const Ancestry& ancestry,
                                               std::optional<std::string_view> table) {
  const std::string_view type = node_type(node);
  if (type == "variable_declarator") {
    if (!declares_module_value(node, ancestry)) return {table};
    std::optional<TSNode> declaration = ancestry.parent(node);
    std::optional<TSNode> keyword = declaration ? child_by_field(*declaration, "kind") : std::nullopt;
    return {keyword && node_type(*keyword) == "const" ? "constant" : "variable", false};
  }
  if (type == "public_field_definition" || type == "field_definition") {
    std::optional<TSNode> name = child_by_field(node, "name");
    if (!name) name = child_by_field(node, "property");
    if (!is_plain_member_name(name) || holds_function(child_by_field(node, "value"))) return {std::nullopt};
    return {"variable", false, true};
  }
  if (type == "property_signature" || type == "method_signature") {
    std::optional<TSNode> body = ancestry.parent(node);
    if (!body || !is_plain_member_name(child_by_field(node, "name"))) return {std::nullopt};
    const bool declared = declares_members(*body, ancestry) ||
                          (node_type(*body) == "class_body" && !implemented_later(node, src));
    if (!declared) return {std::nullopt};
    if (type == "method_signature") return {"method"};
    return {"variable", false};
  }
  return {table};
}

}  // namespace quarno::engines
