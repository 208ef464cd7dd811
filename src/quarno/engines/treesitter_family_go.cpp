// Go's own reference, scope and symbol rules. Functions, methods (with their
// receiver) and function literals open scopes. A method is named under its
// receiver's type, wherever in the package the type is declared; a type's
// embedded fields and interfaces are its bases. A call of a predeclared type
// (`int64(x)`) converts, it calls nothing. What the code states of a value's
// type is kept: a declaration's result type, a struct field's type, what a
// package-level `var` holds, what a call, a type assertion or a composite
// literal makes, and the first of several values a call returns
// (`p, err := newParser()`).

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "quarno/engines/treesitter_family.h"
#include "quarno/engines/treesitter_paths.h"
#include "quarno/engines/treesitter_reference_walker.h"
#include "quarno/engines/treesitter_scope_collector.h"

namespace quarno::engines {

namespace {

bool is_predeclared_type(std::string_view name) {
  static const std::unordered_set<std::string_view> names{
      "bool",   "byte",   "complex64", "complex128", "error",  "float32", "float64", "int",
      "int8",   "int16",  "int32",     "int64",      "rune",   "string",  "uint",    "uint8",
      "uint16", "uint32", "uint64",    "uintptr",    "any"};
  return names.count(name) != 0;
}

// The node naming the type a value of `type` holds, as the reference walk
// records it: through pointers and parentheses; none for a slice, a map, a
// channel or a function, whose values are no instance of a named type.
std::optional<TSNode> named_type_node(TSNode type) {
  for (int depth = 0; depth < 8; ++depth) {
    std::string_view t = node_type(type);
    if (t == "type_identifier" || t == "qualified_type" || t == "generic_type") return type;
    if (t != "pointer_type" && t != "parenthesized_type") return std::nullopt;
    std::vector<TSNode> inner = named_children(type);
    if (inner.empty()) return std::nullopt;
    type = inner.front();
  }
  return std::nullopt;
}

// The node naming the type of a collection's elements (a slice's, an
// array's, a channel's, a map's values), as named_type_node gives it.
std::optional<TSNode> element_type_node(TSNode type) {
  std::string_view t = node_type(type);
  std::optional<TSNode> element;
  if (t == "slice_type" || t == "array_type" || t == "implicit_length_array_type") {
    element = child_by_field(type, "element");
  } else if (t == "map_type" || t == "channel_type") {
    element = child_by_field(type, "value");
  }
  return element ? named_type_node(*element) : std::nullopt;
}

// A local holding a collection of T is written "[]T" here: indexing it or
// ranging over it gives a T. Of any other value, an element is what the
// linker finds its declaration says ("[]" after it).
std::string collection_of(TSNode type, const ParseSource& src) {
  std::optional<TSNode> element = element_type_node(type);
  std::string path = element ? dotted_path(*element, src) : std::string();
  return path.empty() ? std::string() : "[]" + path;
}

std::string element_of(const std::string& value) {
  if (value.empty() || value.ends_with("[]")) return {};
  return value.starts_with("[]") ? value.substr(2) : value + "[]";
}

// The type a declaration's `result` states: the only or the first result.
std::optional<TSNode> result_type(TSNode declaration) {
  std::optional<TSNode> result = child_by_field(declaration, "result");
  if (!result || node_type(*result) != "parameter_list") return result;
  for (TSNode param : named_children(*result)) return child_by_field(param, "type");
  return std::nullopt;
}

// Binds the names a parameter list declares of a collection type (a
// variadic parameter is a slice).
void bind_collections(ScopeCollector& collector, LocalScope& scope, TSNode params) {
  for (TSNode param : named_children(params)) {
    std::optional<TSNode> type = child_by_field(param, "type");
    if (!type) continue;
    std::string held = collection_of(*type, collector.src());
    if (node_type(param) == "variadic_parameter_declaration") {
      std::optional<TSNode> named = named_type_node(*type);
      held = named ? "[]" + dotted_path(*named, collector.src()) : std::string();
    }
    if (held.empty()) continue;
    for (TSNode child : node_children(param)) {
      if (node_type(child) == "identifier") collector.bind(scope, node_text(child, collector.src()), held);
    }
  }
}

// What a callee names as a path a value can be read from: a package-level
// name, a local's value and members of it, or a member of what another
// expression makes (`New().Add`).
std::string value_path(ScopeCollector& collector, TSNode node, const LocalScope* scope) {
  std::string path = dotted_path(node, collector.src());
  if (path.empty()) {
    std::optional<TSNode> operand = child_by_field(node, "operand");
    std::optional<TSNode> field = child_by_field(node, "field");
    if (node_type(node) != "selector_expression" || !operand || !field) return {};
    const std::string base = collector.constructed_type(*operand, scope);
    return base.empty() ? std::string() : through_value(base, node_text(*field, collector.src()));
  }
  const std::size_t dot = path.find('.');
  std::optional<std::string> local = local_type(scope, path.substr(0, dot));
  if (!local) return path;
  if (local->empty()) return {};
  return through_value(*local, dot == std::string::npos ? std::string() : path.substr(dot + 1));
}

class GoRules final : public FamilyRules {
 public:
  bool opens_scope(std::string_view type) const override {
    return type == "function_declaration" || type == "method_declaration" || type == "func_literal" ||
           type == "type_case" || type == "default_case";
  }

  void open_scope(ScopeCollector& collector, LocalScope& scope, TSNode node, std::optional<TSNode> parent,
                  std::optional<TSNode> /*grandparent*/, bool /*in_class_body*/) const override {
    // Parameters holding collections (bound before the shared reading, which
    // sees no type in them); named results are locals of the declared types.
    for (const char* field : {"receiver", "parameters", "result"}) {
      std::optional<TSNode> params = child_by_field(node, field);
      if (params && node_type(*params) == "parameter_list") bind_collections(collector, scope, *params);
    }
    if (std::optional<TSNode> result = child_by_field(node, "result")) {
      if (node_type(*result) == "parameter_list") collector.parameters(scope, *result);
    }
    // `switch x := v.(type)`: in a case of one type, x is of that type.
    if ((node_type(node) != "type_case" && node_type(node) != "default_case") || !parent) return;
    std::optional<TSNode> alias = child_by_field(*parent, "alias");
    if (!alias) return;
    std::vector<TSNode> names = named_children(*alias);
    if (names.size() != 1) return;
    std::vector<TSNode> types;
    for (TSNode child : node_children(node)) {
      if (ts_node_is_named(child) && node_type(child) != "statement_list" && node_type(child) != "comment") {
        types.push_back(child);
      }
    }
    std::optional<TSNode> named = types.size() == 1 ? named_type_node(types.front()) : std::nullopt;
    collector.bind(scope, node_text(names.front(), collector.src()),
                   named ? dotted_path(*named, collector.src()) : std::string());
  }

  bool reads_members() const override { return true; }
  bool names_are_values() const override { return true; }

  std::optional<std::string> declared_owner(TSNode node, const ParseSource& src,
                                            const Ancestry& /*ancestry*/) const override {
    if (node_type(node) != "method_declaration") return std::nullopt;
    std::optional<TSNode> receiver = child_by_field(node, "receiver");
    if (!receiver) return std::nullopt;
    for (TSNode param : named_children(*receiver)) {
      std::optional<TSNode> type = child_by_field(param, "type");
      std::string name = type ? dotted_path(*type, src) : std::string();
      if (name.empty()) return std::nullopt;
      return name;
    }
    return std::nullopt;
  }

  std::string constructed_type(ScopeCollector& collector, TSNode value, const LocalScope* scope) const override {
    std::string_view t = node_type(value);
    const ParseSource& src = collector.src();
    if (t == "call_expression") {
      std::optional<TSNode> callee = child_by_field(value, "function");
      if (!callee || is_predeclared_type(node_bytes(*callee, src))) return {};
      // `make(T)`, `new(T)`: a T.
      const std::string_view callee_text = node_bytes(*callee, src);
      std::optional<TSNode> arguments = child_by_field(value, "arguments");
      if ((callee_text == "make" || callee_text == "new") && arguments) {
        std::vector<TSNode> made = named_children(*arguments);
        if (made.empty()) return {};
        std::optional<TSNode> named = named_type_node(made.front());
        if (!named && node_type(made.front()) == "identifier") named = made.front();
        return named ? dotted_path(*named, src) : collection_of(made.front(), src);
      }
      std::string path = value_path(collector, *callee, scope);
      return path.empty() || path.back() == ')' ? std::string() : path + "()";
    }
    if (t == "type_assertion_expression" || t == "type_conversion_expression") {
      std::optional<TSNode> type = child_by_field(value, "type");
      std::optional<TSNode> named = type ? named_type_node(*type) : std::nullopt;
      return named ? dotted_path(*named, src) : std::string();
    }
    if (t == "identifier" || t == "selector_expression") return value_path(collector, value, scope);
    if (t == "index_expression") {
      std::optional<TSNode> operand = child_by_field(value, "operand");
      return operand ? element_of(collector.constructed_type(*operand, scope)) : std::string();
    }
    if (t == "parenthesized_expression" || t == "expression_list") {
      std::vector<TSNode> inner = named_children(value);
      if (inner.size() == 1) return collector.constructed_type(inner.front(), scope);
    }
    return {};
  }

  bool visit_local(ScopeCollector& collector, LocalScope& scope, TSNode node,
                   std::optional<TSNode> /*owner*/) const override {
    // `switch x := v.(type)`: x is a local, of its type in each case.
    if (node_type(node) == "type_switch_statement") {
      if (std::optional<TSNode> alias = child_by_field(node, "alias")) collector.bind_targets(scope, *alias, {});
      return false;
    }
    // `var xs []*T`: xs holds T's; `var a, b T`: each holds a T, `var a,
    // b = x, y` what its value makes.
    if (node_type(node) == "var_spec") {
      std::optional<TSNode> type = child_by_field(node, "type");
      std::vector<TSNode> names;
      for (TSNode child : node_children(node)) {
        if (node_type(child) == "identifier") names.push_back(child);
      }
      const std::string held = type ? collection_of(*type, collector.src()) : std::string();
      if (held.empty() && names.size() < 2) return false;
      std::optional<TSNode> value = child_by_field(node, "value");
      const std::vector<TSNode> values = value ? named_children(*value) : std::vector<TSNode>();
      for (std::size_t i = 0; i < names.size(); ++i) {
        std::string each = held;
        if (each.empty() && type) each = collector.declared_type(node);
        if (each.empty() && values.size() == names.size()) each = collector.constructed_type(values[i], &scope);
        collector.bind(scope, node_text(names[i], collector.src()), each);
      }
      return true;
    }
    // `for i, x := range xs`: x is an element of xs.
    if (node_type(node) == "range_clause") {
      std::optional<TSNode> left = child_by_field(node, "left");
      std::optional<TSNode> right = child_by_field(node, "right");
      if (!left) return false;
      std::vector<TSNode> names = named_children(*left);
      const std::string element =
          right && names.size() == 2 ? element_of(collector.constructed_type(*right, &scope)) : std::string();
      for (std::size_t i = 0; i < names.size(); ++i) collector.bind_targets(scope, names[i], i == 1 ? element : "");
      return true;
    }
    // `p, err := newParser()`: the first name holds what the call returns.
    if (node_type(node) != "short_var_declaration") return false;
    std::optional<TSNode> left = child_by_field(node, "left");
    std::optional<TSNode> right = child_by_field(node, "right");
    if (!left || !right) return false;
    std::vector<TSNode> names = named_children(*left);
    std::vector<TSNode> values = named_children(*right);
    if (names.size() < 2 || values.size() != 1) return false;
    collector.bind_targets(scope, names.front(), collector.constructed_type(values.front(), &scope));
    for (std::size_t i = 1; i < names.size(); ++i) collector.bind_targets(scope, names[i], {});
    return true;
  }

  bool examine(ReferenceWalker& walker, TSNode node, const ReferenceFrame& /*own*/,
               const ReferenceFrame* parent) const override {
    std::string_view type = node_type(node);
    if (type == "field_declaration") {
      // A struct field of a named type: its values are of that type; of a
      // collection: its elements are.
      std::optional<TSNode> declared = child_by_field(node, "type");
      std::optional<TSNode> named = declared ? named_type_node(*declared) : std::nullopt;
      std::optional<TSNode> element = declared && !named ? element_type_node(*declared) : std::nullopt;
      if (!named && !element) return false;
      std::string bound;
      for (TSNode child : node_children(node)) {
        if (node_type(child) != "field_identifier") continue;
        bound += (bound.empty() ? "self." : ",self.") + node_text(child, walker.src()) + (named ? "" : "[]");
      }
      if (element) {
        if (!bound.empty()) walker.bind_value(element->id, std::move(bound));
        return false;
      }
      // An embedded field is named by its type's name.
      if (bound.empty()) bound = "self." + split_qualified(dotted_path(*named, walker.src())).second;
      if (!bound.empty()) walker.bind_value(named->id, std::move(bound));
      return false;
    }
    if (type == "type_spec" || type == "type_alias") {
      // `type ErrorList []*Error`: its elements are Errors.
      std::optional<TSNode> declared = child_by_field(node, "type");
      std::optional<TSNode> element = declared ? element_type_node(*declared) : std::nullopt;
      if (element) walker.bind_value(element->id, "[]");
      return false;
    }
    if ((type == "var_spec" || type == "const_spec") && (parent == nullptr || parent->scope == nullptr)) {
      // A package-level `var`: its name holds the value, or the type declared.
      std::vector<TSNode> names;
      for (TSNode child : node_children(node)) {
        if (node_type(child) == "identifier") names.push_back(child);
      }
      std::optional<TSNode> declared = child_by_field(node, "type");
      std::optional<TSNode> values = child_by_field(node, "value");
      std::vector<TSNode> each = values ? named_children(*values) : std::vector<TSNode>();
      // `var a, b T`: each name holds a T.
      std::optional<TSNode> named = declared ? named_type_node(*declared) : std::nullopt;
      std::string typed;
      for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string name = node_text(names[i], walker.src());
        if (declared) {
          typed += (typed.empty() ? "" : ",") + name;
        } else if (i < each.size() && each.size() == names.size()) {
          // `var x = &T{}` declares its T where the literal names it;
          // `var x = &v` points at v, with v's methods.
          TSNode value = each[i];
          std::optional<TSNode> op = child_by_field(value, "operator");
          const bool address =
              node_type(value) == "unary_expression" && op && node_bytes(*op, walker.src()) == "&";
          if (address) value = child_by_field(value, "operand").value_or(value);
          std::optional<TSNode> literal_type =
              node_type(value) == "composite_literal" ? child_by_field(value, "type") : std::nullopt;
          walker.bind_value(literal_type ? literal_type->id : value.id, name);
        }
      }
      if (named && !typed.empty()) walker.bind_value(named->id, std::move(typed));
      return false;
    }
    return false;
  }

  bool record_bare_call(ReferenceWalker& walker, TSNode /*call*/, TSNode callee,
                        const ReferenceFrame* /*parent*/) const override {
    // `int64(x)`, `byte(' ')`: a conversion calls nothing.
    return is_predeclared_type(node_bytes(callee, walker.src()));
  }

  std::optional<std::string> describe(const ReferenceWalker& walker, TSNode node, const LocalScope* scope,
                                      int depth) const override {
    std::string_view t = node_type(node);
    if (t == "identifier") {
      // A collection has no methods of the tree.
      std::optional<std::string> held = local_type(scope, node_text(node, walker.src()));
      if (held && held->starts_with("[]")) return "?";
      return std::nullopt;
    }
    if (t == "composite_literal" || t == "type_assertion_expression" || t == "type_conversion_expression") {
      std::optional<TSNode> type = child_by_field(node, "type");
      std::optional<TSNode> named = type ? named_type_node(*type) : std::nullopt;
      std::string path = named ? dotted_path(*named, walker.src()) : std::string();
      return path.empty() ? "?" : ":" + path;
    }
    if (t == "call_expression") {
      // `new(T)` and `make(T)` make a T.
      std::optional<TSNode> callee = child_by_field(node, "function");
      std::optional<TSNode> arguments = child_by_field(node, "arguments");
      const std::string_view name = callee ? node_bytes(*callee, walker.src()) : std::string_view();
      if ((name == "new" || name == "make") && arguments) {
        std::vector<TSNode> made = named_children(*arguments);
        std::optional<TSNode> named = made.empty() ? std::nullopt : named_type_node(made.front());
        if (!named && !made.empty() && node_type(made.front()) == "identifier") named = made.front();
        return named ? ":" + dotted_path(*named, walker.src()) : "?";
      }
      return std::nullopt;
    }
    if (t == "index_expression") {
      // An element of what the operand holds.
      std::optional<TSNode> operand = child_by_field(node, "operand");
      if (!operand) return "?";
      if (node_type(*operand) == "identifier") {
        if (std::optional<std::string> local = local_type(scope, node_text(*operand, walker.src()))) {
          const std::string element = element_of(*local);
          return element.empty() ? "?" : ":" + element;
        }
      }
      const std::string held = walker.describe(*operand, scope, depth + 1);
      return held == "?" || held.ends_with("]") ? "?" : held + "[]";
    }
    if (t == "unary_expression") {
      // `&T{}` and `*p` have the methods of what they point at or to;
      // `(*T)(x)` converts to a T.
      std::optional<TSNode> operand = child_by_field(node, "operand");
      std::optional<TSNode> op = child_by_field(node, "operator");
      const std::string_view sign = op ? node_bytes(*op, walker.src()) : std::string_view();
      if (operand && (sign == "&" || sign == "*")) return walker.describe(*operand, scope, depth + 1);
    }
    return std::nullopt;
  }

  void note_signature(ReferenceWalker& walker, TSNode node, std::string_view type) const override {
    if (type != "function_declaration" && type != "method_declaration" && type != "method_elem") return;
    std::optional<TSNode> returns = result_type(node);
    if (!returns) return;
    if (std::optional<TSNode> named = named_type_node(*returns)) {
      walker.bind_value(named->id, "()");
    } else if (std::optional<TSNode> element = element_type_node(*returns)) {
      walker.bind_value(element->id, "()[]");
    }
  }
};

}  // namespace

std::vector<HeritageName> go_embedded_types(TSNode spec, const ParseSource& src) {
  std::vector<HeritageName> out;
  std::optional<TSNode> type = child_by_field(spec, "type");
  if (!type) return out;
  auto add = [&](TSNode named) {
    std::string text = dotted_path(named, src);
    if (!text.empty()) out.push_back({std::move(text), start_row(named) + 1});
  };
  if (node_type(*type) == "struct_type") {
    // A field without a name embeds its type.
    std::optional<TSNode> list = first_child_of_type(*type, {"field_declaration_list"});
    if (!list) return out;
    for (TSNode field : named_children(*list)) {
      if (node_type(field) != "field_declaration" || child_by_field(field, "name")) continue;
      std::optional<TSNode> embedded = child_by_field(field, "type");
      if (embedded && (embedded = named_type_node(*embedded))) add(*embedded);
    }
  } else if (node_type(*type) == "interface_type") {
    // An element of one type (no union, no `~T`) embeds that interface.
    for (TSNode element : named_children(*type)) {
      if (node_type(element) != "type_elem") continue;
      std::vector<TSNode> types = named_children(element);
      if (types.size() != 1) continue;
      if (std::optional<TSNode> embedded = named_type_node(types.front())) add(*embedded);
    }
  }
  return out;
}

const FamilyRules& go_rules() {
  static const GoRules rules;
  return rules;
}

}  // namespace quarno::engines
