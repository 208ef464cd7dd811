// Which JavaScript and TypeScript declarations beyond functions and classes
// are symbols. A variable or field holding a function written in place is
// that function's symbol already (its name comes from the binding); the
// others hold values that code calls and reads by their names. None of them
// names what is nested in its value: the functions and keys written there
// keep the names they had without it.

#include "quarno/engines/treesitter_script_declarations.h"

#include <unordered_map>
#include <unordered_set>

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

// A declared name that members may be set on, with the members its
// declaration writes in place (a class's methods and fields, an object's keys).
struct ModuleOwner {
  bool object = false;
  std::unordered_set<std::string> members;
};

// The owners one module declares, and the program they were read from.
struct ModuleOwners {
  const void* program = nullptr;
  const TSTree* tree = nullptr;
  std::unordered_map<std::string, ModuleOwner> named;
};

thread_local ModuleOwners module_owners;

// The name a class member or object key is written with, quotes left out.
std::optional<std::string> member_key(TSNode member, const ParseSource& src) {
  const std::string_view type = node_type(member);
  std::optional<TSNode> key;
  if (type == "pair") key = child_by_field(member, "key");
  if (type == "method_definition" || type == "public_field_definition" || type == "field_definition") {
    key = child_by_field(member, "name");
    if (!key) key = child_by_field(member, "property");
  }
  if (type == "shorthand_property_identifier") key = member;
  if (!key) return std::nullopt;
  if (node_type(*key) == "string") return string_content(*key, src);
  return std::string(node_bytes(*key, src));
}

// What a declaration's value makes an owner of: a function, a class or an
// object literal written in place.
std::optional<ModuleOwner> owner_made_by(TSNode value, const ParseSource& src) {
  while (node_type(value) == "parenthesized_expression" && ts_node_named_child_count(value) == 1) {
    value = ts_node_named_child(value, 0);
  }
  const std::string_view type = node_type(value);
  if (is_anonymous_function_type(type) || type == "function_declaration" ||
      type == "generator_function_declaration") {
    return ModuleOwner{};
  }
  std::optional<TSNode> members = type == "object" ? std::optional<TSNode>(value) : std::nullopt;
  if (type == "class" || type == "class_declaration" || type == "abstract_class_declaration") {
    members = child_by_field(value, "body");
  }
  if (!members) return std::nullopt;
  ModuleOwner owner{type == "object", {}};
  for (TSNode member : node_children(*members)) {
    if (std::optional<std::string> key = member_key(member, src)) owner.members.insert(std::move(*key));
  }
  return owner;
}

void read_module_owners(TSNode program, const ParseSource& src) {
  module_owners = ModuleOwners{program.id, program.tree, {}};
  for (const TopDeclaration& top : top_declarations(program)) {
    std::optional<TSNode> made = top.declaration ? top.declaration : top.value;
    if (std::optional<ModuleOwner> owner = made ? owner_made_by(*made, src) : std::nullopt) {
      module_owners.named.emplace(node_bytes(top.name, src), std::move(*owner));
    }
  }
}

const ModuleOwner* module_owner(TSNode program, std::string_view name, const ParseSource& src) {
  if (module_owners.program != program.id || module_owners.tree != program.tree) read_module_owners(program, src);
  const auto found = module_owners.named.find(std::string(name));
  return found == module_owners.named.end() ? nullptr : &found->second;
}

}  // namespace

std::vector<TopDeclaration> top_declarations(TSNode program) {
  std::vector<TopDeclaration> out;
  for (TSNode statement : node_children(program)) {
    if (node_type(statement) == "export_statement") {
      std::optional<TSNode> declared = child_by_field(statement, "declaration");
      if (!declared) continue;
      statement = *declared;
    }
    const std::string_view type = node_type(statement);
    if (type != "lexical_declaration" && type != "variable_declaration") {
      if (std::optional<TSNode> name = child_by_field(statement, "name")) out.push_back({*name, statement, {}});
      continue;
    }
    for (TSNode declarator : node_children(statement)) {
      std::optional<TSNode> name = child_by_field(declarator, "name");
      if (name && node_type(*name) == "identifier") out.push_back({*name, {}, child_by_field(declarator, "value")});
    }
  }
  return out;
}

void forget_script_module_owners() { module_owners = ModuleOwners{}; }

std::optional<ScriptMemberOwner> script_member_owner(TSNode node, const ParseSource& src, const Ancestry& ancestry) {
  TSNode assignment = node;
  if (is_anonymous_function_type(node_type(node))) {
    TSNode value = node;
    std::optional<TSNode> up = ancestry.parent(node);
    while (up && node_type(*up) == "parenthesized_expression") {
      value = *up;
      up = ancestry.parent(*up);
    }
    std::optional<TSNode> right = up ? child_by_field(*up, "right") : std::nullopt;
    if (!right || node_type(*up) != "assignment_expression" || !ts_node_eq(*right, value)) return std::nullopt;
    assignment = *up;
  } else if (node_type(node) != "assignment_expression") {
    return std::nullopt;
  }
  std::optional<TSNode> statement = ancestry.parent(assignment);
  std::optional<TSNode> program = statement ? ancestry.parent(*statement) : std::nullopt;
  if (!program || node_type(*statement) != "expression_statement" || node_type(*program) != "program") {
    return std::nullopt;
  }
  std::optional<TSNode> left = child_by_field(assignment, "left");
  std::optional<TSNode> object = left && node_type(*left) == "member_expression" ? child_by_field(*left, "object")
                                                                                 : std::nullopt;
  std::optional<TSNode> property = object ? child_by_field(*left, "property") : std::nullopt;
  if (!property || node_type(*object) != "identifier" || node_type(*property) != "property_identifier") {
    return std::nullopt;
  }
  // What a prototype holds is the instances' (its functions are the class's
  // methods, named as they always were); what CommonJS code sets on
  // `exports` is the module's, whatever the file calls so.
  const std::string_view member = node_bytes(*property, src);
  const std::string_view holder = node_bytes(*object, src);
  if (member == "prototype" || holder == "exports" || holder == "module") return std::nullopt;
  const ModuleOwner* owner = module_owner(*program, holder, src);
  if (owner == nullptr || owner->members.contains(std::string(member))) return std::nullopt;
  return ScriptMemberOwner{std::string(holder), owner->object};
}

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
  // `Base.colors = {...}` declares a member of Base, with the keys of its
  // value beneath it; a function, class or assignment written as the value
  // is a symbol of its own.
  if (type == "assignment_expression") {
    std::optional<TSNode> value = child_by_field(node, "right");
    if (!value || holds_function(value) || node_type(*value) == "class" ||
        node_type(*value) == "assignment_expression" || !script_member_owner(node, src, ancestry)) {
      return {table};
    }
    return {"variable"};
  }
  // A function set on a function or class is its static method; set on an
  // object, its key.
  if (is_anonymous_function_type(type)) {
    std::optional<ScriptMemberOwner> owner = script_member_owner(node, src, ancestry);
    if (!owner || owner->object) return {table};
    return {"method"};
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
