// C#'s own reference and scope rules: methods, constructors, accessors,
// local functions and lambdas open scopes, member reads are recorded, and a
// bare name inside a type is a type use. Calls record what their arguments
// are and declarations their parameter types (`params`, defaults and an
// extension method's `this` marked), so overloads and extension methods are
// told apart; `: base(...)` and `: this(...)` call a constructor; a method's
// declared type is what its calls return (a task's result for `await`); a
// generic call (`Get<Order>(id)`) and a call through `?.` name their member;
// a name a member is reached through is used; an enum's members hold
// instances of it; `out Order o` and `x is Order o` declare o; a file-scoped
// namespace is the file's package; `using` opens a namespace or a type's
// static members, `using A = N.T;` names one type.

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarno/engines/treesitter_declared_types.h"
#include "quarno/engines/treesitter_family.h"
#include "quarno/engines/treesitter_paths.h"
#include "quarno/engines/treesitter_reference_walker.h"
#include "quarno/engines/treesitter_scope_collector.h"

namespace quarno::engines {

namespace {

// A type as overloads compare it: its simple name without generic
// arguments, "[]" for an array; "?" for a type variable or a tuple.
std::string type_text(TSNode type, const ParseSource& src, const TypeVariables& vars) {
  const std::string_view t = node_type(type);
  if (t == "predefined_type") return node_text(type, src);
  if (t == "identifier") {
    std::string name = node_text(type, src);
    return vars.count(name) ? "?" : name;
  }
  if (t == "generic_name") {
    std::optional<TSNode> name = first_child_of_type(type, {"identifier"});
    return name ? node_text(*name, src) : "?";
  }
  if (t == "qualified_name" || t == "alias_qualified_name") {
    std::optional<TSNode> name = child_by_field(type, "name");
    return name ? type_text(*name, src, vars) : "?";
  }
  if (t == "array_type") {
    std::optional<TSNode> element = child_by_field(type, "type");
    return element ? type_text(*element, src, vars) + "[]" : "?";
  }
  if (t == "nullable_type" || t == "ref_type") {
    std::optional<TSNode> inner = child_by_field(type, "type");
    return inner ? type_text(*inner, src, vars) : "?";
  }
  return "?";
}

bool has_modifier(TSNode node, const ParseSource& src, std::string_view word) {
  for (TSNode child : node_children(node)) {
    if ((node_type(child) == "modifier" || !ts_node_is_named(child)) && node_bytes(child, src) == word) return true;
  }
  return false;
}

// "(this Order;int=;string...)" of a parameter list; the `params` array
// comes last, written in the list itself.
std::string parameters_of(TSNode params, const ParseSource& src, const TypeVariables& vars) {
  std::vector<std::string> entries;
  for (TSNode param : node_children(params)) {
    if (node_type(param) != "parameter") continue;
    std::optional<TSNode> type = child_by_field(param, "type");
    std::string text = type ? type_text(*type, src, vars) : "?";
    if (has_modifier(param, src, "this")) text = "this " + text;
    if (first_child_of_type(param, {"="})) text += "=";
    entries.push_back(std::move(text));
  }
  if (first_child_of_type(params, {"params"})) {
    std::optional<TSNode> type = child_by_field(params, "type");
    std::string text = type ? type_text(*type, src, vars) : "?";
    if (text.ends_with("[]")) text.resize(text.size() - 2);
    entries.push_back(text + "...");
  }
  std::string out = "(";
  for (std::size_t i = 0; i < entries.size(); ++i) out += (i ? ";" : "") + entries[i];
  return out + ")";
}

// "A.B.C" of a qualified name, however deep.
std::string qualified_path(TSNode name, const ParseSource& src) {
  const std::string_view t = node_type(name);
  if (t == "identifier") return node_text(name, src);
  if (t == "generic_name") {
    std::optional<TSNode> id = first_child_of_type(name, {"identifier"});
    return id ? node_text(*id, src) : std::string();
  }
  if (t == "qualified_name" || t == "alias_qualified_name") {
    std::optional<TSNode> head = child_by_field(name, t == "qualified_name" ? "qualifier" : "alias");
    std::optional<TSNode> last = child_by_field(name, "name");
    if (!head || !last) return {};
    std::string left = qualified_path(*head, src);
    std::string right = qualified_path(*last, src);
    return left.empty() || right.empty() ? std::string() : left + "." + right;
  }
  return {};
}

// The type of a literal, none for any other node.
std::optional<std::string> literal_type(TSNode node, const ParseSource& src) {
  const std::string_view t = node_type(node);
  if (t == "integer_literal") {
    std::string suffix;
    const std::string_view text = node_bytes(node, src);
    for (auto it = text.rbegin(); it != text.rend() && std::string_view("uUlL").find(*it) != std::string_view::npos;
         ++it) {
      suffix.insert(suffix.begin(), static_cast<char>(std::tolower(static_cast<unsigned char>(*it))));
    }
    if (suffix == "u") return "uint";
    if (suffix == "l") return "long";
    if (suffix == "ul" || suffix == "lu") return "ulong";
    return "int";
  }
  if (t == "real_literal") {
    const std::string_view text = node_bytes(node, src);
    const char last = text.empty() ? 'd' : static_cast<char>(std::tolower(static_cast<unsigned char>(text.back())));
    if (last == 'f') return "float";
    if (last == 'm') return "decimal";
    return "double";
  }
  if (t == "string_literal" || t == "verbatim_string_literal" || t == "raw_string_literal" ||
      t == "interpolated_string_expression") {
    return "string";
  }
  if (t == "character_literal") return "char";
  if (t == "boolean_literal") return "bool";
  if (t == "null_literal") return "null";
  return std::nullopt;
}

// The name a member access or binding names, generic or not.
std::optional<std::string> member_name(TSNode access, const ParseSource& src) {
  std::optional<TSNode> name = child_by_field(access, "name");
  if (!name) return std::nullopt;
  if (node_type(*name) == "generic_name") name = first_child_of_type(*name, {"identifier"});
  if (!name || node_type(*name) != "identifier") return std::nullopt;
  return node_text_or_none(*name, src);
}

// The member of a conditional access (`a?.B`): its binding's name.
std::optional<std::string> bound_member(TSNode access, const ParseSource& src) {
  std::optional<TSNode> binding = first_child_of_type(access, {"member_binding_expression"});
  return binding ? member_name(*binding, src) : std::nullopt;
}

// The expression of an argument, after its name if it is named.
std::optional<TSNode> argument_value(TSNode argument) {
  const std::optional<TSNode> name = child_by_field(argument, "name");
  for (TSNode child : node_children(argument)) {
    if (!ts_node_is_named(child) || (name && ts_node_eq(child, *name))) continue;
    return child;
  }
  return std::nullopt;
}

class CsharpRules final : public FamilyRules {
 public:
  bool opens_scope(std::string_view type) const override {
    return type == "method_declaration" || type == "constructor_declaration" || type == "lambda_expression" ||
           type == "local_function_statement" || type == "accessor_declaration" ||
           type == "anonymous_method_expression";
  }

  bool reads_members() const override { return true; }
  bool names_types_in_annotations() const override { return true; }
  bool reads_call_arguments() const override { return true; }
  bool declared_type_hides_value() const override { return true; }

  // `int`, `string`; `Order[]` is an array, `Order?` an Order.
  std::optional<std::string> type_path(TSNode type, const ParseSource& src) const override {
    const std::string_view t = node_type(type);
    if (t == "predefined_type" || t == "array_type") return type_text(type, src, {});
    if (t == "nullable_type") {
      std::optional<TSNode> inner = child_by_field(type, "type");
      if (!inner) return std::nullopt;
      std::optional<std::string> own = type_path(*inner, src);
      return own ? own : dotted_path(*inner, src);
    }
    return std::nullopt;
  }

  void note_signature(ReferenceWalker& walker, TSNode node, std::string_view type) const override {
    const ParseSource& src = walker.src();
    if (type == "method_declaration" || type == "local_function_statement") {
      // What a call returns; awaiting a task gives its result.
      std::optional<TSNode> returns = child_by_field(node, type == "method_declaration" ? "returns" : "type");
      if (returns && node_type(*returns) == "generic_name") {
        std::optional<TSNode> name = first_child_of_type(*returns, {"identifier"});
        std::optional<TSNode> args = first_child_of_type(*returns, {"type_argument_list"});
        const std::string_view head = name ? node_bytes(*name, src) : std::string_view();
        std::vector<TSNode> inner;
        if (args) {
          for (TSNode child : node_children(*args)) {
            if (ts_node_is_named(child)) inner.push_back(child);
          }
        }
        if ((head == "Task" || head == "ValueTask") && inner.size() == 1) returns = inner[0];
      }
      if (returns) walker.bind_value(returns->id, "()");
    }
    if (type != "method_declaration" && type != "constructor_declaration") return;
    std::optional<TSNode> name = child_by_field(node, "name");
    std::optional<TSNode> params = child_by_field(node, "parameters");
    if (!name || !params) return;
    walker.record(node_text(*name, src), start_row(*name) + 1, "declaration", {}, {}, {}, {}, "parameters",
                  parameters_of(*params, src, type_variables(node, src)));
  }

  // `out Order o`, `out var o` and `x is Order o` declare o.
  bool visit_local(ScopeCollector& collector, LocalScope& scope, TSNode node,
                   std::optional<TSNode> /*owner*/) const override {
    const std::string_view t = node_type(node);
    if (t != "declaration_expression" && t != "declaration_pattern" && t != "recursive_pattern") return false;
    std::optional<TSNode> name = child_by_field(node, "name");
    if (name) collector.bind(scope, node_text(*name, collector.src()), collector.declared_type(node));
    return true;
  }

  bool examine(ReferenceWalker& walker, TSNode node, const ReferenceFrame& /*own*/,
               const ReferenceFrame* parent) const override {
    const std::string_view type = node_type(node);
    const int line = start_row(node) + 1;
    const ParseSource& src = walker.src();
    if (type == "file_scoped_namespace_declaration") {
      if (std::optional<TSNode> name = child_by_field(node, "name")) {
        walker.record(qualified_path(*name, src), line, "declaration", {}, {}, {}, {}, "package");
      }
      return true;
    }
    if (type == "constructor_initializer") {
      // `: base(...)` runs the parent's constructor, `: this(...)` another of the class's own.
      std::optional<TSNode> args = first_child_of_type(node, {"argument_list"});
      const LocalScope* scope = parent ? parent->scope : nullptr;
      const bool to_base = first_child_of_type(node, {"base"}).has_value();
      walker.record("constructor", line, "call", to_base ? "super" : "self", {}, {}, {}, {},
                    args ? walker.arguments_of(*args, scope) : std::string("()"));
      return true;
    }
    if (type == "enum_member_declaration") {
      // A member of an enum holds an instance of it, as a field would.
      std::optional<TSNode> name = child_by_field(node, "name");
      std::optional<TSNode> list = node_parent(node);
      std::optional<TSNode> declaration = list ? node_parent(*list) : std::nullopt;
      std::optional<TSNode> owner = declaration ? child_by_field(*declaration, "name") : std::nullopt;
      if (name && owner) walker.record(node_text(*owner, src), line, "type", {}, node_text(*name, src));
      return false;
    }
    return false;
  }

  // A name a member is reached through is used: a field (`_store.Find()`)
  // or a type (`Order.Create()`); a local names nothing.
  bool examine_identifier(ReferenceWalker& walker, TSNode node, const ReferenceFrame& own,
                          const ReferenceFrame* parent) const override {
    if (!parent || own.binding || own.in_type) return false;
    std::optional<TSNode> object;
    if (parent->type == "member_access_expression") object = child_by_field(parent->node, "expression");
    if (parent->type == "conditional_access_expression") object = child_by_field(parent->node, "condition");
    if (!object || !ts_node_eq(*object, node)) return false;
    walker.record_bare(node, start_row(node) + 1, "reference", parent->scope, walker.binds_of(node, parent));
    return true;
  }

  // A generic call names its member without the type arguments; a call
  // through `?.` names the member it binds.
  bool record_call(ReferenceWalker& walker, TSNode call, const ReferenceFrame* parent) const override {
    if (node_type(call) != "invocation_expression") return false;
    std::optional<TSNode> callee = child_by_field(call, "function");
    if (!callee) return false;
    const std::string_view t = node_type(*callee);
    const ParseSource& src = walker.src();
    const LocalScope* scope = parent ? parent->scope : nullptr;
    std::optional<TSNode> list = child_by_field(call, "arguments");
    const std::string arguments = list ? walker.arguments_of(*list, scope) : std::string("()");
    const int line = start_row(call) + 1;
    const std::string binds = walker.binds_of(call, parent);
    if (t == "generic_name") {
      std::optional<TSNode> name = first_child_of_type(*callee, {"identifier"});
      if (name) walker.record_bare(*name, line, "call", scope, binds, arguments);
      return true;
    }
    if (t == "member_access_expression") {
      std::optional<TSNode> name = child_by_field(*callee, "name");
      if (!name || node_type(*name) != "generic_name") return false;
      std::optional<TSNode> object = child_by_field(*callee, "expression");
      if (object) walker.record_member(*object, member_name(*callee, src), line, "call", scope, binds, arguments);
      return true;
    }
    if (t == "conditional_access_expression") {
      std::optional<TSNode> object = child_by_field(*callee, "condition");
      if (object) walker.record_member(*object, bound_member(*callee, src), line, "call", scope, binds, arguments);
      return true;
    }
    return false;
  }

  std::optional<std::string> describe(const ReferenceWalker& walker, TSNode node, const LocalScope* scope,
                                      int depth) const override {
    const ParseSource& src = walker.src();
    const std::string_view t = node_type(node);
    if (std::optional<std::string> literal = literal_type(node, src)) return ":" + *literal;
    if (t == "argument") {
      std::optional<TSNode> value = argument_value(node);
      return value ? walker.describe(*value, scope, depth + 1) : "?";
    }
    if (t == "invocation_expression") {
      std::optional<TSNode> callee = child_by_field(node, "function");
      if (!callee) return "?";
      const std::string_view ct = node_type(*callee);
      if (ct == "identifier") return node_text(*callee, src) + "()";
      if (ct == "generic_name") {
        std::optional<TSNode> name = first_child_of_type(*callee, {"identifier"});
        return name ? node_text(*name, src) + "()" : "?";
      }
      if (ct == "member_access_expression") {
        std::optional<TSNode> object = child_by_field(*callee, "expression");
        std::optional<std::string> name = member_name(*callee, src);
        if (!object || !name) return "?";
        return call_path(walker.describe(*object, scope, depth + 1), *name);
      }
      if (ct == "conditional_access_expression") {
        std::optional<TSNode> object = child_by_field(*callee, "condition");
        std::optional<std::string> name = bound_member(*callee, src);
        if (!object || !name) return "?";
        return call_path(walker.describe(*object, scope, depth + 1), *name);
      }
      return "?";
    }
    if (t == "cast_expression" || t == "as_expression") {
      std::optional<TSNode> type = child_by_field(node, t == "cast_expression" ? "type" : "right");
      return type ? ":" + type_text(*type, src, {}) : "?";
    }
    if (t == "await_expression") {
      for (TSNode child : node_children(node)) {
        if (ts_node_is_named(child)) return walker.describe(child, scope, depth + 1);
      }
      return "?";
    }
    if (t == "typeof_expression") return ":Type";
    if (t == "declaration_expression") {
      // `out Order o` passes an Order; `out var o` shows nothing.
      std::optional<TSNode> type = child_by_field(node, "type");
      if (!type || node_type(*type) == "implicit_type" || node_bytes(*type, src) == "var") return "?";
      return ":" + type_text(*type, src, {});
    }
    if (t == "is_expression" || t == "is_pattern_expression") return ":bool";
    if (t == "binary_expression") {
      std::optional<TSNode> op = child_by_field(node, "operator");
      const std::string_view o = op ? node_bytes(*op, src) : std::string_view();
      if (o == "==" || o == "!=" || o == "<" || o == ">" || o == "<=" || o == ">=" || o == "&&" || o == "||") {
        return ":bool";
      }
      return "?";
    }
    if (t == "conditional_access_expression") {
      // `a?.B` holds what `a.B` does, when anything.
      std::optional<TSNode> object = child_by_field(node, "condition");
      std::optional<std::string> name = bound_member(node, src);
      if (!object || !name) return "?";
      const std::string base = walker.describe(*object, scope, depth + 1);
      if (base == "?") return "?";
      return base + (base[0] == ':' && base.find(':', 1) == std::string::npos ? ":" : ".") + *name;
    }
    if (t == "lambda_expression" || t == "anonymous_method_expression") return std::string(":") + FUNCTION_LITERAL_TYPE;
    if (t == "element_access_expression" || t == "conditional_expression" ||
        t == "implicit_object_creation_expression" || t == "switch_expression") {
      return "?";
    }
    return std::nullopt;
  }

  std::string constructed_type(ScopeCollector& collector, TSNode value, const LocalScope* scope) const override {
    const ParseSource& src = collector.src();
    const std::string_view t = node_type(value);
    if (std::optional<std::string> literal = literal_type(value, src)) return *literal;
    if (t == "cast_expression" || t == "as_expression") {
      std::optional<TSNode> type = child_by_field(value, t == "cast_expression" ? "type" : "right");
      return type ? type_text(*type, src, {}) : std::string();
    }
    if (t == "await_expression") {
      for (TSNode child : node_children(value)) {
        if (ts_node_is_named(child)) return collector.constructed_type(child, scope);
      }
      return {};
    }
    if (t != "invocation_expression") return {};
    // `var x = a.Make()`: what the call returns.
    std::optional<TSNode> callee = child_by_field(value, "function");
    if (!callee) return {};
    const std::string_view ct = node_type(*callee);
    if (ct == "identifier") return node_text(*callee, src) + "()";
    if (ct == "generic_name") {
      std::optional<TSNode> name = first_child_of_type(*callee, {"identifier"});
      return name ? node_text(*name, src) + "()" : std::string();
    }
    std::optional<TSNode> object;
    std::optional<std::string> name;
    if (ct == "member_access_expression") {
      object = child_by_field(*callee, "expression");
      name = member_name(*callee, src);
    } else if (ct == "conditional_access_expression") {
      object = child_by_field(*callee, "condition");
      name = bound_member(*callee, src);
    }
    if (!object || !name) return {};
    std::string base = collector.constructed_type(*object, scope);
    if (base.empty() && node_type(*object) == "identifier") base = node_text(*object, src);
    if (base.empty()) return {};
    return through_value(base, *name + "()");
  }

  // `using N;` opens a namespace and `using static N.T;` a type's static
  // members: every name of them, none bound by itself; `using A = N.T;`
  // names the type N.T as A.
  std::optional<std::vector<ImportedName>> import_names(TSNode node, const ParseSource& src) const override {
    if (node_type(node) != "using_directive") return std::nullopt;
    std::optional<TSNode> target;
    for (TSNode child : node_children(node)) {
      const std::string_view ct = node_type(child);
      if (ct == "qualified_name" || ct == "identifier" || ct == "generic_name" || ct == "alias_qualified_name") {
        if (!child_by_field(node, "name") || !ts_node_eq(child, *child_by_field(node, "name"))) target = child;
      }
    }
    if (!target) return std::vector<ImportedName>{};
    const std::string path = qualified_path(*target, src);
    if (path.empty()) return std::vector<ImportedName>{};
    if (std::optional<TSNode> alias = child_by_field(node, "name")) {
      const std::size_t dot = path.rfind('.');
      std::string name = dot == std::string::npos ? path : path.substr(dot + 1);
      std::string local = node_text(*alias, src);
      return std::vector<ImportedName>{{std::move(name), path, local, "member", local}};
    }
    std::vector<ImportedName> names{{path, path, {}, "star", {}}};
    if (const std::size_t dot = path.rfind('.'); dot != std::string::npos) {
      names.push_back({path.substr(dot + 1), path, {}, {}, {}});
    }
    return names;
  }
};

}  // namespace

const FamilyRules& csharp_rules() {
  static const CsharpRules rules;
  return rules;
}

}  // namespace quarno::engines
