// Local scopes: one walk over the tree records, for each function-like node,
// the names its body binds and the type each holds where the code shows it.
// Nested functions and classes are symbols of their own and bind nothing
// here; imports inside a function are no locals: the linker reads them
// (where the family scopes them, as the function's own names).
// The declaration shapes grammars share are read here; a family's own
// (Python's assignments, Ruby and PHP locals, a callback's parameters, what
// a call of the family's form makes) in its file (treesitter_family.h).

#include "quarno/engines/treesitter_scopes.h"

#include <limits>
#include <vector>

#include "quarno/engines/treesitter_paths.h"
#include "quarno/engines/treesitter_scope_collector.h"

namespace quarno::engines {

ScopeCollector::ScopeCollector(const ParseSource& src, const FamilyRules& rules,
                               std::unordered_map<const void*, LocalScope>& scopes)
    : src_(src), rules_(rules), scopes_(scopes) {}

void ScopeCollector::bind(LocalScope& scope, const std::string& name, const std::string& type) {
  if (name.empty()) return;
  auto [it, added] = scope.names.emplace(name, type);
  // The first binding that shows a type holds (`x = None` then `x = Foo()`);
  // an item of a container ("x[]", which few containers declare) and what
  // calling a call's result gives ("f()()", which few functions declare)
  // give way to any other. A collection whose elements are known ("[]T") is
  // no item.
  const auto weak = [](const std::string& value) {
    return (!value.starts_with("[]") && value.find("[]") != std::string::npos) ||
           value.find("()(") != std::string::npos;
  };
  if (!added && (it->second.empty() || (weak(it->second) && !type.empty() && !weak(type)))) it->second = type;
}

void ScopeCollector::bind_targets(LocalScope& scope, TSNode target, const std::string& type) {
  std::vector<TSNode> pending{target};
  while (!pending.empty()) {
    TSNode node = pending.back();
    pending.pop_back();
    std::string_view t = node_type(node);
    if (t == "identifier" || t == "shorthand_property_identifier_pattern" || t == "variable_name") {
      bind(scope, node_text(node, src_), pending.empty() && node.id == target.id ? type : std::string());
    } else if (t == "pattern_list" || t == "tuple_pattern" || t == "list_pattern" || t == "expression_list" ||
               t == "array_pattern" || t == "object_pattern" || t == "list_splat_pattern" ||
               t == "dictionary_splat_pattern" || t == "rest_pattern" || t == "as_pattern_target" ||
               t == "parenthesized_expression" || t == "tuple" || t == "list" || t == "left_assignment_list" ||
               t == "tuple_pattern_element" || t == "destructured_left_assignment" || t == "splat_argument") {
      for (TSNode child : node_children(node)) pending.push_back(child);
    } else if (t == "pair_pattern") {
      if (std::optional<TSNode> value = child_by_field(node, "value")) pending.push_back(*value);
    } else if (t == "assignment_pattern" || t == "object_assignment_pattern") {
      if (std::optional<TSNode> left = child_by_field(node, "left")) pending.push_back(*left);
    } else if (t == "mut_pattern" || t == "ref_pattern" || t == "reference_pattern") {
      for (TSNode child : node_children(node)) pending.push_back(child);
    }
  }
}

std::string ScopeCollector::constructed_type(TSNode value, const LocalScope* scope) {
  // A value nests as deep as the code writes it (`f()()()...`, `a[0][0]...`):
  // past a few levels it shows nothing a reader follows, and each level is a
  // frame of the stack.
  if (value_depth_ >= kMaxValueDepth) return {};
  ++value_depth_;
  std::string value_type = nested_value_type(value, scope);
  --value_depth_;
  return value_type;
}

std::string ScopeCollector::nested_value_type(TSNode value, const LocalScope* scope) {
  std::string_view t = node_type(value);
  if (t == "member_expression" || t == "attribute" || t == "identifier" || t == "this" || t == "field_access" ||
      t == "member_access_expression") {
    std::string path = dotted_path(value, src_);
    if (path.empty()) return member_of_value(value, scope);
    const std::size_t dot = path.find('.');
    const std::string head = path.substr(0, dot);
    if (head == "self" || t == "this" || rules_.is_own_object("identifier", head)) {
      return "self" + path.substr(head.size());
    }
    if (std::optional<std::string> local = local_type_at(scope, head, ts_node_start_byte(value))) {
      if (local->empty()) return {};
      return through_value(*local, dot == std::string::npos ? std::string() : path.substr(dot + 1));
    }
    return rules_.names_are_values() || (dot == std::string::npos && rules_.bare_names_hold_members()) ? path
                                                                                                        : std::string();
  }
  if (t == "new_expression") {
    if (std::optional<TSNode> ctor = child_by_field(value, "constructor")) return dotted_path(*ctor, src_);
  } else if (t == "object_creation_expression") {
    if (std::optional<TSNode> type = child_by_field(value, "type")) return dotted_path(*type, src_);
    if (std::optional<TSNode> name = first_child_of_type(value, {"name", "qualified_name"})) {
      return dotted_path(*name, src_);
    }
  } else if (t == "composite_literal" || t == "struct_expression") {
    std::optional<TSNode> type = child_by_field(value, "type");
    if (!type) type = child_by_field(value, "name");
    if (type) return dotted_path(*type, src_);
  } else if (t == "unary_expression") {
    if (std::optional<TSNode> operand = child_by_field(value, "operand")) return constructed_type(*operand, scope);
  } else {
    return rules_.constructed_type(*this, value, scope);
  }
  return {};
}

// A member of what an expression gives (`make().client`, `a.b().c`;
// Python's `Factory().create()` names its member by an identifier).
std::string ScopeCollector::member_of_value(TSNode access, const LocalScope* scope) {
  std::optional<TSNode> object = child_by_field(access, "object");
  std::optional<TSNode> member = child_by_field(access, "property");
  if (!member && node_type(access) == "attribute") member = child_by_field(access, "attribute");
  if (!object || !member || (node_type(*member) != "property_identifier" && node_type(*member) != "identifier")) {
    return {};
  }
  const std::string base = constructed_type(*object, scope);
  return base.empty() ? std::string() : through_value(base, node_text(*member, src_));
}

std::string ScopeCollector::call_result(TSNode call, const LocalScope* scope) {
  // The linker tells a class's instance from a function's declared return type.
  if (std::optional<TSNode> callee = child_by_field(call, "function")) {
    std::string path = constructed_type(*callee, scope);
    if (!path.empty() && (path.back() != ')' || path.ends_with("()"))) return path + "()";
  }
  return {};
}

std::string ScopeCollector::declared_type(TSNode owner, std::optional<TSNode> declarator) {
  std::optional<TSNode> type = child_by_field(owner, "type");
  if (!type) return {};
  if (std::optional<std::string> array = rules_.declarator_array(declarator.value_or(owner), *type, src_)) {
    return std::move(*array);
  }
  if (std::optional<std::string> own = rules_.type_path(*type, src_)) return std::move(*own);
  // `var`/`auto` declare nothing; the value may show the type.
  std::string_view t = node_type(*type);
  if (t == "implicit_type" || node_bytes(*type, src_) == "var") return {};
  return dotted_path(*type, src_);
}

bool ScopeCollector::bind_assignment(LocalScope& scope, TSNode node) {
  std::string_view t = node_type(node);
  if (t != "assignment" && t != "assignment_expression" && t != "operator_assignment") return false;
  std::optional<TSNode> left = child_by_field(node, "left");
  std::optional<TSNode> right = child_by_field(node, "right");
  if (left) bind_targets(scope, *left, right ? constructed_type(*right, &scope) : std::string());
  return true;
}

void ScopeCollector::bind_members(LocalScope& scope, TSNode pattern, const std::string& whole) {
  for (TSNode part : node_children(pattern)) {
    std::string_view t = node_type(part);
    std::optional<TSNode> key = part;
    std::optional<TSNode> local = part;
    if (t == "pair_pattern") {
      key = child_by_field(part, "key");
      local = child_by_field(part, "value");
    } else if (t == "object_assignment_pattern") {
      key = local = child_by_field(part, "left");
    } else if (t != "shorthand_property_identifier_pattern") {
      continue;
    }
    if (!key || !local) continue;
    const std::string_view key_type = node_type(*key);
    const std::string_view local_type = node_type(*local);
    if ((key_type != "property_identifier" && key_type != "shorthand_property_identifier_pattern") ||
        (local_type != "identifier" && local_type != "shorthand_property_identifier_pattern")) {
      continue;
    }
    bind(scope, node_text(*local, src_), whole.empty() ? std::string() : through_value(whole, node_text(*key, src_)));
  }
  bind_targets(scope, pattern, {});
}

void ScopeCollector::parameters(LocalScope& scope, TSNode params) {
  for (TSNode p : node_children(params)) {
    std::string_view t = node_type(p);
    if (t == "identifier" || t == "list_splat_pattern" || t == "dictionary_splat_pattern" || t == "rest_pattern" ||
        t == "object_pattern" || t == "array_pattern") {
      bind_targets(scope, p, {});
    } else if (t == "typed_parameter") {
      if (std::optional<TSNode> name = first_child_of_type(p, {"identifier", "list_splat_pattern",
                                                                "dictionary_splat_pattern"})) {
        bind_targets(scope, *name, declared_type(p));
      }
    } else if (t == "default_parameter" || t == "typed_default_parameter" || t == "optional_parameter" ||
               t == "required_parameter" || t == "formal_parameter" || t == "parameter" ||
               t == "spread_parameter" || t == "simple_parameter" || t == "variadic_parameter" ||
               t == "parameter_declaration" || t == "variadic_parameter_declaration" ||
               t == "property_promotion_parameter" || t == "catch_formal_parameter") {
      std::optional<TSNode> name = child_by_field(p, "name");
      if (!name) name = child_by_field(p, "pattern");
      if (!name) name = first_child_of_type(p, {"identifier", "variable_declarator"});
      if (name && node_type(*name) == "variable_declarator") name = child_by_field(*name, "name");
      if (name && node_type(*name) == "object_pattern") {
        bind_members(scope, *name, declared_type(p));  // `{ insert }: RendererOptions`
      } else if (name) {
        bind_targets(scope, *name, declared_type(p));
      }
      // Go lists several names for one type: `a, b int`.
      if (t == "parameter_declaration") {
        for (TSNode child : node_children(p)) {
          if (node_type(child) == "identifier") bind(scope, node_text(child, src_), declared_type(p));
        }
      }
    } else if (t == "assignment_pattern") {
      if (std::optional<TSNode> left = child_by_field(p, "left")) bind_targets(scope, *left, {});
    } else if (t == "block_parameters" || t == "lambda_parameters" || t == "inferred_parameters" ||
               t == "closure_parameters" || t == "method_parameters") {
      parameters(scope, p);
    }
  }
}

LocalScope& ScopeCollector::open(TSNode node, const LocalScope* parent, std::optional<TSNode> parent_node,
                                 std::optional<TSNode> grandparent, bool in_class_body) {
  LocalScope& scope = scopes_[node.id];
  scope.parent = parent;
  rules_.open_scope(*this, scope, node, parent_node, grandparent, in_class_body);
  for (const char* field : {"parameters", "parameter", "receiver"}) {
    std::optional<TSNode> params = child_by_field(node, field);
    if (!params) continue;
    if (node_type(*params) == "identifier") {
      bind(scope, node_text(*params, src_), {});
    } else {
      parameters(scope, *params);
    }
  }
  // Ruby blocks and some lambdas list their parameters as plain children.
  for (TSNode child : node_children(node)) {
    std::string_view t = node_type(child);
    if (t == "block_parameters" || t == "lambda_parameters" || t == "inferred_parameters") {
      parameters(scope, child);
    }
  }
  return scope;
}

// A node inside the body of `scope` that may bind names; `owner` is its parent.
void ScopeCollector::visit(LocalScope& scope, TSNode node, std::optional<TSNode> owner) {
  if (rules_.visit_local(*this, scope, node, owner)) return;
  std::string_view t = node_type(node);
  if (t == "variable_declarator" || t == "var_spec" || t == "let_declaration" || t == "const_spec") {
    // JS/TS, Java, C#, Go and Rust declarations: the type written, else the value's.
    std::optional<TSNode> name = child_by_field(node, "name");
    if (!name) name = child_by_field(node, "pattern");
    if (!name) name = first_child_of_type(node, {"identifier"});
    if (!name) return;
    std::optional<TSNode> value = child_by_field(node, "value");
    if (!value) {  // C# keeps the value as a plain child after "="
      std::vector<TSNode> children = node_children(node);
      if (children.size() >= 3 && node_type(children[children.size() - 2]) == "=") value = children.back();
    }
    // A function bound to a name is a symbol of its own: the linker finds it.
    if (value && (node_type(*value) == "arrow_function" || node_type(*value) == "function_expression" ||
                  node_type(*value) == "function")) {
      return;
    }
    std::string type = declared_type(node);
    if (node_type(*name) == "object_pattern" && (value || !type.empty())) {
      bind_members(scope, *name, type.empty() ? constructed_type(*value, &scope) : type);
      return;
    }
    if (type.empty() && owner) type = declared_type(*owner, node);  // Java/C#: the declaration holds the type
    if (type.empty() && value) type = constructed_type(*value, &scope);
    bind_targets(scope, *name, type);
  } else if (t == "short_var_declaration") {
    std::optional<TSNode> left = child_by_field(node, "left");
    std::optional<TSNode> right = child_by_field(node, "right");
    if (!left) return;
    std::vector<TSNode> names = node_children(*left);
    std::vector<TSNode> values;
    if (right) values = node_children(*right);
    std::erase_if(names, [](TSNode n) { return !ts_node_is_named(n); });
    std::erase_if(values, [](TSNode n) { return !ts_node_is_named(n); });
    for (std::size_t i = 0; i < names.size(); ++i) {
      bind_targets(scope, names[i],
                   i < values.size() && names.size() == values.size() ? constructed_type(values[i], &scope)
                                                                      : std::string());
    }
  } else if (t == "for_in_statement" || t == "enhanced_for_statement" || t == "foreach_statement" ||
             t == "range_clause" || t == "for_expression" || t == "for") {
    std::optional<TSNode> left = child_by_field(node, "left");
    if (!left) left = child_by_field(node, "name");
    if (!left) left = child_by_field(node, "pattern");
    if (left) bind_targets(scope, *left, declared_type(node));
  } else if (t == "catch_clause" || t == "catch_declaration") {
    std::optional<TSNode> param = child_by_field(node, "parameter");
    if (!param) param = child_by_field(node, "name");
    if (param) bind_targets(scope, *param, declared_type(node));
  }
}

void ScopeCollector::run(TSNode root) {
  // Explicit stacks: deep trees stay off the call stack.
  struct Item {
    TSNode node;
    LocalScope* scope;
    std::optional<TSNode> parent;
    std::optional<TSNode> grandparent;
    bool class_body;  // in a class body, no function between
  };
  std::vector<Item> pending{{root, nullptr, std::nullopt, std::nullopt, false}};
  while (!pending.empty()) {
    auto [node, scope, parent, grandparent, class_body] = pending.back();
    pending.pop_back();
    const std::string_view type = node_type(node);
    if (rules_.opens_scope(type)) {
      scope = &open(node, scope, parent, grandparent, class_body);
      class_body = false;
    } else if (scope != nullptr) {
      visit(*scope, node, parent);
    }
    if (type == "class_definition") class_body = true;
    std::vector<TSNode> children = node_children(node);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      pending.push_back({*it, scope, node, parent, class_body});
    }
  }
}

LocalScopes::LocalScopes(TSNode root, const ParseSource& src, Family family) {
  if (family == Family::other) return;
  ScopeCollector(src, family_rules(family), scopes_).run(root);
}

const LocalScope* LocalScopes::scope_of(TSNode node) const {
  auto found = scopes_.find(node.id);
  return found == scopes_.end() ? nullptr : &found->second;
}

std::string through_value(const std::string& value, const std::string& members) {
  if (members.empty()) return value;
  return value + (value.find(':') == std::string::npos ? ":" : ".") + members;
}

std::optional<std::string> local_type(const LocalScope* scope, const std::string& name) {
  return local_type_at(scope, name, std::numeric_limits<uint32_t>::max());
}

std::optional<std::string> local_type_at(const LocalScope* scope, const std::string& name, uint32_t at) {
  for (const LocalScope* s = scope; s != nullptr; s = s->parent) {
    if (s->outer.count(name)) return std::nullopt;
    auto found = s->names.find(name);
    if (found == s->names.end()) continue;
    // Past the last `let` of the name, what it holds now.
    auto shadowed = s->shadows.find(name);
    if (shadowed == s->shadows.end() || at >= shadowed->second.back().first) return found->second;
    const std::string* value = &shadowed->second.front().second;
    for (const auto& [from, held] : shadowed->second) {
      if (from <= at) value = &held;
    }
    return *value;
  }
  return std::nullopt;
}

bool holds_own_class(const LocalScope* scope, const std::string& name) {
  for (const LocalScope* s = scope; s != nullptr; s = s->parent) {
    if (s->outer.count(name)) return false;
    if (s->names.count(name)) return s->own_class == name;
  }
  return false;
}

}  // namespace quarno::engines
