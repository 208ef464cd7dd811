// The bases a class-like declaration names. They are read from the
// declaration's own heritage nodes, never from its first source line, so a
// header spread over several lines or carrying generic parameters still gives
// every base; generic arguments are no bases.

#include <string>
#include <string_view>
#include <unordered_set>

#include "quarno/engines/treesitter.h"
#include "quarno/engines/treesitter_family.h"

namespace quarno::engines {

namespace {

bool is_class_like(std::string_view type) {
  static const std::unordered_set<std::string_view> types{
      "class_declaration", "abstract_class_declaration", "class",          "class_definition",
      "interface_declaration", "record_declaration",     "enum_declaration", "struct_declaration",
      "trait_item",            "impl_item",              "module"};
  return types.count(type) != 0;
}

// Nodes that hold bases among their children.
bool is_heritage_container(std::string_view type) {
  static const std::unordered_set<std::string_view> types{
      "class_heritage", "extends_clause", "implements_clause", "extends_type_clause", "superclass",
      "super_interfaces", "extends_interfaces", "base_list", "base_clause", "class_interface_clause",
      "trait_bounds", "type_list", "generic_type", "generic_name", "primary_constructor_base_type"};
  return types.count(type) != 0;
}

// Nodes that name one base, dotted or scoped names included.
bool is_base_name(std::string_view type) {
  static const std::unordered_set<std::string_view> types{
      "identifier", "type_identifier", "constant", "name", "qualified_name", "scoped_identifier",
      "scoped_type_identifier", "nested_type_identifier", "member_expression", "attribute",
      "scope_resolution", "dotted_name"};
  return types.count(type) != 0;
}

std::string without_spaces(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

void collect(TSNode container, const ParseSource& src, std::vector<HeritageName>& out) {
  for (TSNode child : node_children(container)) {
    if (!ts_node_is_named(child)) continue;
    std::string_view type = node_type(child);
    if (type == "subscript") {  // Python "Base[T]": the base is the subscripted value
      if (std::optional<TSNode> value = child_by_field(child, "value")) {
        if (is_base_name(node_type(*value))) {
          out.push_back({without_spaces(node_text(*value, src)), start_row(*value) + 1});
        }
      }
    } else if (is_base_name(type)) {
      out.push_back({without_spaces(node_text(child, src)), start_row(child) + 1});
    } else if (is_heritage_container(type)) {
      collect(child, src, out);
    }
    // Anything else (generic arguments, keyword arguments such as a metaclass,
    // constructor arguments, a call that computes a base) names no base.
  }
}

// Ruby's classes and modules are named by constants (other grammars' `class`
// nodes by identifiers).
bool is_ruby_class_or_module(TSNode declaration) {
  const std::string_view type = node_type(declaration);
  if (type != "class" && type != "module") return false;
  std::optional<TSNode> name = child_by_field(declaration, "name");
  return name && (node_type(*name) == "constant" || node_type(*name) == "scope_resolution");
}

// A TypeScript type alias has the members of what it names, and of each
// type it intersects (`type Options = Base<T> & Extra & { own: X }`).
std::vector<HeritageName> alias_parts(TSNode alias, const ParseSource& src) {
  std::vector<HeritageName> out;
  std::vector<TSNode> pending;
  if (std::optional<TSNode> value = child_by_field(alias, "value")) pending.push_back(*value);
  while (!pending.empty()) {
    const TSNode part = pending.back();
    pending.pop_back();
    const std::string_view type = node_type(part);
    if (type == "intersection_type" || type == "parenthesized_type") {
      std::vector<TSNode> children = node_children(part);
      for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (ts_node_is_named(*it)) pending.push_back(*it);
      }
    } else if (type == "type_identifier" || type == "nested_type_identifier") {
      out.push_back({without_spaces(node_text(part, src)), start_row(part) + 1});
    } else if (type == "generic_type") {
      collect(part, src, out);
    }
  }
  return out;
}

// What a Ruby module's `included` hook mixes into each class including it
// (`def self.included(base); base.extend ClassMethods; base.send :include,
// Shell; end`): bases of the module, which its includers inherit.
void collect_included_hook(TSNode method, const ParseSource& src, std::vector<HeritageName>& out) {
  std::optional<TSNode> name = child_by_field(method, "name");
  std::optional<TSNode> params = child_by_field(method, "parameters");
  std::optional<TSNode> body = child_by_field(method, "body");
  if (!name || !params || !body || node_bytes(*name, src) != "included" || ts_node_named_child_count(*params) != 1) {
    return;
  }
  const std::string_view includer = node_bytes(ts_node_named_child(*params, 0), src);
  for (TSNode statement : node_children(*body)) {
    std::optional<TSNode> receiver = child_by_field(statement, "receiver");
    std::optional<TSNode> verb = child_by_field(statement, "method");
    std::optional<TSNode> arguments = child_by_field(statement, "arguments");
    if (node_type(statement) != "call" || !receiver || !verb || !arguments || node_bytes(*receiver, src) != includer) {
      continue;
    }
    const std::string_view written = node_bytes(*verb, src);
    const TSNode first = ts_node_named_child(*arguments, 0);
    const bool sent = (written == "send" || written == "__send__") && !ts_node_is_null(first) &&
                      (node_bytes(first, src) == ":include" || node_bytes(first, src) == ":extend" ||
                       node_bytes(first, src) == ":prepend");
    if (sent || written == "extend" || written == "include" || written == "prepend") collect(*arguments, src, out);
  }
}

}  // namespace

bool ruby_makes_class(TSNode call, const ParseSource& src) {
  std::optional<TSNode> receiver = child_by_field(call, "receiver");
  std::optional<TSNode> method = child_by_field(call, "method");
  if (node_type(call) != "call" || !receiver || !method) return false;
  std::string_view maker = node_bytes(*receiver, src);
  if (maker.starts_with("::")) maker.remove_prefix(2);
  const std::string_view verb = node_bytes(*method, src);
  return ((maker == "Struct" || maker == "Class") && verb == "new") || (maker == "Data" && verb == "define");
}

std::vector<HeritageName> heritage_names(TSNode declaration, const ParseSource& src) {
  std::vector<HeritageName> out;
  std::string_view type = node_type(declaration);
  if (type == "type_spec") return go_embedded_types(declaration, src);
  if (type == "type_alias_declaration") return alias_parts(declaration, src);
  if (type == "type_item") {
    // Rust's `type Target = Table;`: the type it names, without arguments.
    std::optional<TSNode> value = child_by_field(declaration, "type");
    if (value && node_type(*value) == "generic_type") value = child_by_field(*value, "type");
    if (value && (node_type(*value) == "type_identifier" || node_type(*value) == "scoped_type_identifier")) {
      out.push_back({without_spaces(node_text(*value, src)), start_row(*value) + 1});
    }
    return out;
  }
  if (type == "assignment") {  // Ruby's `Error = Class.new(Base)` derives from Base
    std::optional<TSNode> made = child_by_field(declaration, "right");
    if (!made || !ruby_makes_class(*made, src)) return out;
    std::optional<TSNode> arguments = child_by_field(*made, "arguments");
    if (arguments && node_bytes(*child_by_field(*made, "receiver"), src).ends_with("Class")) {
      const TSNode first = ts_node_named_child(*arguments, 0);
      if (!ts_node_is_null(first) && is_base_name(node_type(first))) {
        out.push_back({without_spaces(node_text(first, src)), start_row(first) + 1});
      }
    }
    return out;
  }
  if (!is_class_like(type)) return out;
  if (type == "class_definition") {  // Python lists its bases as call arguments
    if (std::optional<TSNode> bases = child_by_field(declaration, "superclasses")) collect(*bases, src, out);
    return out;
  }
  if (is_ruby_class_or_module(declaration)) {
    // The superclass, then the modules the body mixes in, then those its
    // `included` hook mixes into its includers.
    if (std::optional<TSNode> superclass = child_by_field(declaration, "superclass")) collect(*superclass, src, out);
    if (std::optional<TSNode> body = child_by_field(declaration, "body")) {
      for (TSNode statement : node_children(*body)) {
        if (node_type(statement) != "call" || child_by_field(statement, "receiver")) continue;
        std::optional<TSNode> method = child_by_field(statement, "method");
        std::optional<TSNode> arguments = child_by_field(statement, "arguments");
        if (!method || !arguments) continue;
        const std::string_view verb = node_bytes(*method, src);
        if (verb == "include" || verb == "prepend" || verb == "extend") collect(*arguments, src, out);
      }
      for (TSNode statement : node_children(*body)) {
        if (node_type(statement) == "singleton_method") collect_included_hook(statement, src, out);
        std::optional<TSNode> own = node_type(statement) == "singleton_class" ? child_by_field(statement, "body")
                                                                             : std::nullopt;
        if (!own) continue;
        for (TSNode method : node_children(*own)) {
          if (node_type(method) == "method") collect_included_hook(method, src, out);
        }
      }
    }
    return out;
  }
  if (type == "impl_item") {  // Rust: the trait an impl block implements
    if (std::optional<TSNode> trait = child_by_field(declaration, "trait")) {
      std::optional<TSNode> name = trait;
      if (node_type(*trait) == "generic_type") name = child_by_field(*trait, "type");
      if (name && is_base_name(node_type(*name))) {
        out.push_back({without_spaces(node_text(*name, src)), start_row(*name) + 1});
      }
    }
    return out;
  }
  for (TSNode child : node_children(declaration)) {
    std::string_view child_type = node_type(child);
    // generic_type and friends are containers only inside a heritage node.
    if (child_type == "generic_type" || child_type == "generic_name" || child_type == "type_list") continue;
    if (is_heritage_container(child_type)) collect(child, src, out);
    // PHP's traits, which a class body names in its `use` declarations.
    if (child_type == "declaration_list" && (type == "class_declaration" || type == "trait_declaration")) {
      for (TSNode member : node_children(child)) {
        if (node_type(member) == "use_declaration") collect(member, src, out);
      }
    }
  }
  return out;
}

}  // namespace quarno::engines
