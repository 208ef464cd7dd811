// The names an assignment at module or class level, or to an attribute of
// self, binds to the value it makes (`svc = Service()`, `self.app = app`,
// `Foo f = ...`), and what a declaration's signature binds: its return type
// ("()"), and, where the family reads them, its callbacks' parameters (see
// ReferenceInfo::binds). The reference recorded at the value carries them.

#include <string>
#include <string_view>
#include <vector>

#include "quarno/engines/treesitter_paths.h"
#include "quarno/engines/treesitter_reference_walker.h"

namespace quarno::engines {

std::string ReferenceWalker::binds_of(TSNode node, const ReferenceFrame* parent) const {
  auto found = binds_.find(node.id);
  if (found != binds_.end()) return found->second;
  if (parent != nullptr && (parent->type == "type" || parent->type == "type_annotation")) {
    found = binds_.find(parent->node.id);
    if (found != binds_.end()) return found->second;
  }
  return {};
}

std::string ReferenceWalker::form_of(TSNode node, const ReferenceFrame* parent) const {
  const bool own = class_objects_.contains(node.id) ||
                   (parent != nullptr && (parent->type == "type" || parent->type == "type_annotation") &&
                    class_objects_.contains(parent->node.id));
  return own ? "class" : std::string();
}

// What an assignment target binds for other code to reach: a module or
// class-level name, or an attribute of self; empty for anything else.
std::string ReferenceWalker::target_text(TSNode target, const ReferenceFrame* parent) const {
  std::string_view type = node_type(target);
  const bool outside_functions = parent == nullptr || parent->scope == nullptr;
  if ((type == "identifier" || type == "property_identifier" || type == "private_property_identifier" ||
       type == "constant") &&
      (outside_functions || parent->in_class_body)) {
    return node_text(target, src_);
  }
  // Ruby's `@name` is the object's own attribute.
  if (type == "instance_variable") return "self." + node_text(target, src_).substr(1);
  if (is_member_access_type(type)) {
    std::optional<TSNode> object = child_by_field(target, "object");
    std::optional<std::string> member = member_name(target);
    if (object && member) {
      // A name of a few tokens (PHP's `$this`), never a longer expression.
      std::string text = ts_node_child_count(*object) <= 2 ? node_text(*object, src_) : std::string();
      // A script local holding the own object (`var self = this`) is it.
      const bool own = is_self(node_type(*object), text) ||
                       (family_ == Family::script && parent != nullptr && !text.empty() &&
                        local_type(parent->scope, text) == "self");
      if (own) return "self." + *member;
    }
  }
  return {};
}

// A declaration's return type, and the parameter types of the callbacks
// it takes, are what its calls make and what those callbacks receive:

// A declaration's return type is what its calls make: "()" binds the
// return value. An interface's call signature is what calling a value of
// the interface makes.
void ReferenceWalker::note_signature(TSNode node, std::string_view type) {
  if (type == "function_declaration" || type == "method_definition" || type == "function_definition" ||
      type == "function_signature" || type == "method_signature" || type == "abstract_method_signature" ||
      type == "generator_function_declaration" || type == "arrow_function" || type == "function_expression" ||
      type == "call_signature") {
    if (std::optional<TSNode> returns = child_by_field(node, "return_type")) binds_[returns->id] = "()";
  }
  rules_.note_signature(*this, node, type);
}

void ReferenceWalker::note_binding(TSNode node, const ReferenceFrame* parent) {
  std::string_view type = node_type(node);
  note_signature(node, type);
  std::optional<TSNode> target;
  std::optional<TSNode> value;
  std::optional<TSNode> declared;
  std::optional<TSNode> declarator;  // the one that may add brackets to the declared type
  if (type == "assignment" || type == "assignment_expression" || type == "operator_assignment") {
    target = child_by_field(node, "left");
    value = child_by_field(node, "right");
    declared = child_by_field(node, "type");
  } else if (type == "variable_declarator" || type == "public_field_definition" || type == "field_definition") {
    target = child_by_field(node, "name");
    if (!target) target = child_by_field(node, "property");
    value = child_by_field(node, "value");
    declared = child_by_field(node, "type");
    declarator = node;
    if (!declared && parent && (parent->type == "field_declaration" || parent->type == "variable_declaration")) {
      declared = child_by_field(parent->node, "type");
    }
  } else if (type == "field_declaration") {
    // Java and C# fields: `Foo f = ...` declares f of type Foo.
    std::optional<TSNode> holder = node;
    if (std::optional<TSNode> declaration = first_child_of_type(node, {"variable_declaration"})) holder = declaration;
    declared = child_by_field(*holder, "type");
    declarator = child_by_field(*holder, "declarator");
    if (!declarator) declarator = first_child_of_type(*holder, {"variable_declarator"});
    if (declarator) target = child_by_field(*declarator, "name");
    if (!target && declarator) target = first_child_of_type(*declarator, {"identifier"});
    value.reset();
  } else {
    return;
  }
  if (!target) return;
  // `var` declares no type; `typeof f` declares the type of what the value is.
  if (declared && rules_.declared_type_hides_value() && node_bytes(*declared, src_) != "var" &&
      !first_child_of_type(*declared, {"type_query"})) {
    value.reset();
  }
  ReferenceFrame self_frame{
      node, type, parent ? parent->scope : nullptr, parent && parent->in_class_body, false, false, false, {}};
  const std::string text = target_text(*target, type == "field_declaration" ? &self_frame : parent);
  if (text.empty()) return;
  if (value) {
    TSNode v = *value;
    while (node_type(v) == "await_expression" || node_type(v) == "parenthesized_expression") {
      std::vector<TSNode> children = node_children(v);
      std::optional<TSNode> inner;
      for (TSNode child : children) {
        if (ts_node_is_named(child)) inner = child;
      }
      if (!inner) break;
      v = *inner;
    }
    // `a = b = c` binds both names to c.
    while (node_type(v) == "assignment") {
      std::optional<TSNode> inner_target = child_by_field(v, "left");
      std::optional<TSNode> inner_value = child_by_field(v, "right");
      if (!inner_target || !inner_value) break;
      const std::string inner = target_text(*inner_target, parent);
      if (!inner.empty()) add_binds(v.id, inner);
      add_binds(inner_value->id, text);
      v = *inner_value;
    }
    add_binds(v.id, text);
  }
  if (declared) bind_declared_type(*declared, text, declarator);
}

void ReferenceWalker::bind_declared_type(TSNode type, const std::string& binds, std::optional<TSNode> declarator) {
  // `ReturnType<typeof f>` declares what f returns.
  if (std::optional<std::string> function = returned_function(type, src_)) {
    auto [qualifier, name] = split_qualified(*function);
    record(std::move(name), start_row(type) + 1, "type", std::move(qualifier), binds, {}, {}, RETURNED_FORM);
    return;
  }
  std::optional<std::string> stated = declarator ? rules_.declarator_array(*declarator, type, src_) : std::nullopt;
  if (!stated) stated = rules_.stated_type(type, src_);
  if (!stated) {
    // `T | undefined | null` and `Partial<T>` declare a T; `T[]` declares
    // elements ("[]") of T.
    const MemberType held = member_type(type, src_);
    // The annotation's own binds reach the type written first in it, which
    // a wrapper would take (`Partial`).
    const std::optional<TSNode> top =
        ts_node_named_child_count(type) == 0 ? std::nullopt : std::optional<TSNode>(ts_node_named_child(type, 0));
    if (!top || node_type(*top) != "generic_type" || ts_node_eq(*top, held.type)) add_binds(type.id, binds);
    if (!held.elements) {
      add_binds(held.type.id, binds);
    } else if (binds.find(',') == std::string::npos) {
      add_binds(held.type.id, binds + "[]");
    }
    return;
  }
  const int line = start_row(type) + 1;
  record_path_call(*stated, line, "type", binds);
  // Elements of an array of one name; what a type variable holds is unknown.
  if (stated->ends_with("[]") && !stated->starts_with("?") && binds.find(',') == std::string::npos) {
    record_path_call(stated->substr(0, stated->size() - 2), line, "type", binds + "[]");
  }
}

// Several names may be bound to one value, listed with ","; a return or an
// element binding ("()", "[]") runs to the end of the list, so it stays last.
void ReferenceWalker::add_binds(const void* id, const std::string& name) {
  std::string& bound = binds_[id];
  for (std::size_t start = 0; start <= bound.size();) {
    std::size_t end = bound.find(',', start);
    if (end == std::string::npos) end = bound.size();
    if (bound.compare(start, end - start, name) == 0 && end - start == name.size()) return;
    start = end + 1;
  }
  const auto runs_to_end = [](const std::string& text) { return text[0] == '(' || text[0] == '['; };
  if (!bound.empty() && runs_to_end(bound) && !runs_to_end(name)) {
    bound = name + "," + bound;
  } else {
    bound += (bound.empty() ? "" : ",") + name;
  }
}

}  // namespace quarno::engines
