// Java's own reference and scope rules: methods, constructors and lambdas
// open scopes, member reads are recorded, and a method declaration's type is
// what its calls return. Calls record what their arguments are (literals,
// typed locals, casts, constructions, what calls return) and declarations
// their parameter types, so overloads are told apart; `super(...)` and
// `this(...)` call a constructor; a name a member is reached through
// (`service.place()`) is a use of it; an enum's constants hold instances of
// it; a field holds what its declared type says; the file states its
// package, and `import a.b.*` opens one.

#include <algorithm>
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

int dimensions_of(TSNode node, const ParseSource& src) {
  std::optional<TSNode> dims = child_by_field(node, "dimensions");
  if (!dims) return 0;
  const std::string_view text = node_bytes(*dims, src);
  return static_cast<int>(std::count(text.begin(), text.end(), '['));
}

// A type as overloads compare it: its simple name without generic
// arguments, "[]" per dimension; "?" for a type variable.
std::string type_text(TSNode type, const ParseSource& src, const TypeVariables& vars) {
  const std::string_view t = node_type(type);
  if (t == "integral_type" || t == "floating_point_type" || t == "boolean_type" || t == "void_type") {
    return node_text(type, src);
  }
  if (t == "type_identifier" || t == "identifier") {
    std::string name = node_text(type, src);
    return vars.count(name) ? "?" : name;
  }
  if (t == "array_type") {
    std::optional<TSNode> element = child_by_field(type, "element");
    if (!element) return "?";
    std::string out = type_text(*element, src, vars);
    for (int i = dimensions_of(type, src); i > 0; --i) out += "[]";
    return out;
  }
  // `a.b.C`, `Map.Entry<K, V>`, `@NonNull T`: the last name.
  std::optional<TSNode> last;
  for (TSNode child : node_children(type)) {
    const std::string_view ct = node_type(child);
    if (ct == "type_identifier" || ct == "scoped_type_identifier" || ct == "generic_type" || ct == "array_type" ||
        ct == "integral_type" || ct == "floating_point_type" || ct == "boolean_type") {
      last = child;
    }
  }
  return last ? type_text(*last, src, vars) : "?";
}

// "a.b.C" of `a.b.C`, `a.b.C<T>.D` ("a.b.C.D").
std::string qualified_type(TSNode type, const ParseSource& src) {
  std::string out;
  for (TSNode child : node_children(type)) {
    const std::string_view ct = node_type(child);
    std::string part;
    if (ct == "type_identifier") part = node_text(child, src);
    if (ct == "scoped_type_identifier") part = qualified_type(child, src);
    if (ct == "generic_type") {
      if (std::optional<TSNode> inner = first_child_of_type(child, {"scoped_type_identifier", "type_identifier"})) {
        part = node_type(*inner) == "type_identifier" ? node_text(*inner, src) : qualified_type(*inner, src);
      }
    }
    if (part.empty()) continue;
    out += (out.empty() ? "" : ".") + part;
  }
  return out;
}

// The bound of the type variable `name` names, where one is declared: the
// bound's first type, none for a name that is no type variable, or has no
// bound.
std::optional<TSNode> bound_node(TSNode name, const ParseSource& src) {
  const std::string_view text = node_bytes(name, src);
  for (std::optional<TSNode> node = node_parent(name); node; node = node_parent(*node)) {
    std::optional<TSNode> params = child_by_field(*node, "type_parameters");
    if (!params) continue;
    for (TSNode param : node_children(*params)) {
      std::optional<TSNode> declared = first_child_of_type(param, {"type_identifier", "identifier"});
      if (!declared || node_bytes(*declared, src) != text) continue;
      std::optional<TSNode> bound = first_child_of_type(param, {"type_bound"});
      if (!bound) return std::nullopt;
      return first_child_of_type(*bound, {"type_identifier", "scoped_type_identifier", "generic_type"});
    }
  }
  return std::nullopt;
}

// The bound a type variable is declared with, as a path.
std::optional<std::string> bound_of(TSNode name, const ParseSource& src) {
  std::optional<TSNode> first = bound_node(name, src);
  if (!first) return std::nullopt;
  const std::string_view t = node_type(*first);
  if (t == "type_identifier") return node_text(*first, src);
  if (t == "scoped_type_identifier") return qualified_type(*first, src);
  std::optional<TSNode> inner = first_child_of_type(*first, {"scoped_type_identifier", "type_identifier"});
  if (!inner) return std::nullopt;
  return node_type(*inner) == "type_identifier" ? node_text(*inner, src) : qualified_type(*inner, src);
}

// Whether a type variable stands for the type of the object at hand: bound
// by a type generic in it (`B extends Builder<T, B>`), as builders declare
// the type their setters return.
bool is_self_type(TSNode name, const ParseSource& src) {
  std::optional<TSNode> bound = bound_node(name, src);
  std::optional<TSNode> arguments = bound && node_type(*bound) == "generic_type"
                                        ? first_child_of_type(*bound, {"type_arguments"})
                                        : std::nullopt;
  if (!arguments) return false;
  const std::string_view text = node_bytes(name, src);
  for (TSNode argument : node_children(*arguments)) {
    if (node_type(argument) == "type_identifier" && node_bytes(argument, src) == text) return true;
  }
  return false;
}

// The class body of no declared class a method is declared in (`new
// Base() { ... }`, an enum constant's `FOO { ... }`), as the type it extends
// and the line it starts on: "Base@12"; empty for a method of a named class.
std::string anonymous_body(TSNode method, const ParseSource& src) {
  std::optional<TSNode> body = node_parent(method);
  std::optional<TSNode> owner = body ? node_parent(*body) : std::nullopt;
  if (!owner || node_type(*body) != "class_body") return {};
  std::string base;
  if (node_type(*owner) == "object_creation_expression") {
    if (std::optional<TSNode> type = child_by_field(*owner, "type")) {
      base = node_type(*type) == "type_identifier" ? node_text(*type, src) : qualified_type(*type, src);
    }
  } else if (node_type(*owner) == "enum_constant") {
    std::optional<TSNode> constants = node_parent(*owner);
    std::optional<TSNode> declaration = constants ? node_parent(*constants) : std::nullopt;
    std::optional<TSNode> name = declaration ? child_by_field(*declaration, "name") : std::nullopt;
    if (name) base = node_text(*name, src);
  }
  return base.empty() ? std::string() : base + "@" + std::to_string(start_row(*body) + 1);
}

// The type a formal or spread parameter declares (a spread parameter's is
// no field of it).
std::optional<TSNode> parameter_type(TSNode param) {
  if (std::optional<TSNode> type = child_by_field(param, "type")) return type;
  for (TSNode child : node_children(param)) {
    const std::string_view ct = node_type(child);
    if (ts_node_is_named(child) && ct != "modifiers" && ct != "variable_declarator" && ct != "annotation" &&
        ct != "marker_annotation") {
      return child;
    }
  }
  return std::nullopt;
}

// "(int;Order...;?)" of a formal parameter list.
std::string parameters_of(TSNode params, const ParseSource& src, const TypeVariables& vars) {
  std::string out = "(";
  bool first = true;
  for (TSNode param : node_children(params)) {
    const std::string_view t = node_type(param);
    if (t != "formal_parameter" && t != "spread_parameter") continue;
    std::optional<TSNode> type = parameter_type(param);
    std::string text = type ? type_text(*type, src, vars) : "?";
    // A type variable with a bound takes what the bound takes.
    if (std::optional<std::string> bound = type && node_type(*type) == "type_identifier" ? bound_of(*type, src) : std::nullopt) {
      text = bound->substr(bound->rfind('.') + 1);
    }
    for (int i = dimensions_of(param, src); i > 0; --i) text += "[]";
    if (t == "spread_parameter") text += "...";
    if (!first) out += ';';
    first = false;
    out += text;
  }
  return out + ")";
}

// The type of a literal, none for any other node.
std::optional<std::string> literal_type(TSNode node, const ParseSource& src) {
  const std::string_view t = node_type(node);
  if (t == "decimal_integer_literal" || t == "hex_integer_literal" || t == "octal_integer_literal" ||
      t == "binary_integer_literal") {
    const std::string_view text = node_bytes(node, src);
    return !text.empty() && (text.back() == 'L' || text.back() == 'l') ? "long" : "int";
  }
  if (t == "decimal_floating_point_literal" || t == "hex_floating_point_literal") {
    const std::string_view text = node_bytes(node, src);
    return !text.empty() && (text.back() == 'f' || text.back() == 'F') ? "float" : "double";
  }
  if (t == "true" || t == "false") return "boolean";
  if (t == "character_literal") return "char";
  if (t == "string_literal" || t == "text_block") return "String";
  if (t == "null_literal") return "null";
  return std::nullopt;
}

bool is_numeric(std::string_view type) {
  return type == "int" || type == "long" || type == "double" || type == "float" || type == "short" ||
         type == "byte" || type == "char";
}

// The wider of two numeric types, as arithmetic promotes them.
std::string promoted(const std::string& a, const std::string& b) {
  for (const char* wide : {"double", "float", "long"}) {
    if (a == wide || b == wide) return wide;
  }
  return "int";
}

class JavaRules final : public FamilyRules {
 public:
  // A local is seen from its declaration to the end of its block, so a
  // name declared again in another block (or loop, or catch) may be of
  // another type there.
  bool opens_scope(std::string_view type) const override {
    return type == "method_declaration" || type == "constructor_declaration" || type == "lambda_expression" ||
           type == "compact_constructor_declaration" || type == "block" || type == "for_statement" ||
           type == "enhanced_for_statement" || type == "catch_clause" || type == "try_with_resources_statement";
  }

  // What a loop, a catch or a try declares for its body.
  void open_scope(ScopeCollector& collector, LocalScope& scope, TSNode node, std::optional<TSNode> /*parent*/,
                  std::optional<TSNode> /*grandparent*/, bool /*in_class_body*/) const override {
    const std::string_view t = node_type(node);
    if (std::optional<TSNode> params = child_by_field(node, "parameters")) {
      // `T... values` holds an array of T.
      std::optional<TSNode> spread = first_child_of_type(*params, {"spread_parameter"});
      std::optional<TSNode> declarator = spread ? first_child_of_type(*spread, {"variable_declarator"}) : std::nullopt;
      std::optional<TSNode> name = declarator ? child_by_field(*declarator, "name") : std::nullopt;
      std::optional<TSNode> element = spread ? parameter_type(*spread) : std::nullopt;
      if (name && element) {
        const std::string held = type_path(*element, collector.src()).value_or(dotted_path(*element, collector.src()));
        if (!held.empty()) collector.bind(scope, node_text(*name, collector.src()), held + "[]");
      }
    }
    if (t == "enhanced_for_statement") {
      if (std::optional<TSNode> name = child_by_field(node, "name")) {
        collector.bind_targets(scope, *name, collector.declared_type(node));
      }
    } else if (t == "catch_clause") {
      // `catch (A | B e)` holds either: no one type.
      std::optional<TSNode> param = first_child_of_type(node, {"catch_formal_parameter"});
      std::optional<TSNode> name = param ? child_by_field(*param, "name") : std::nullopt;
      std::optional<TSNode> caught = param ? first_child_of_type(*param, {"catch_type"}) : std::nullopt;
      std::vector<TSNode> types;
      if (caught) {
        for (TSNode child : node_children(*caught)) {
          if (ts_node_is_named(child)) types.push_back(child);
        }
      }
      if (name) {
        std::optional<std::string> path = types.size() == 1 ? type_path(types.front(), collector.src()) : std::nullopt;
        if (!path && types.size() == 1) path = dotted_path(types.front(), collector.src());
        collector.bind(scope, node_text(*name, collector.src()), path.value_or(std::string()));
      }
    } else if (t == "try_with_resources_statement") {
      std::optional<TSNode> resources = child_by_field(node, "resources");
      for (TSNode resource : resources ? node_children(*resources) : std::vector<TSNode>()) {
        std::optional<TSNode> name = node_type(resource) == "resource" ? child_by_field(resource, "name") : std::nullopt;
        if (!name) continue;
        std::string type = collector.declared_type(resource);
        std::optional<TSNode> value = child_by_field(resource, "value");
        if (type.empty() && value) type = collector.constructed_type(*value, &scope);
        collector.bind(scope, node_text(*name, collector.src()), type);
      }
    }
  }

  bool reads_members() const override { return true; }
  bool reads_bare_names() const override { return true; }
  bool reads_call_arguments() const override { return true; }
  bool declared_type_hides_value() const override { return true; }

  // `int`, `boolean`; `Order[]` is an array, whose members are no Order's;
  // `java.io.File` and `Map.Entry<K, V>` by their names; a type variable as
  // its bound (`D extends ChronoLocalDate`).
  std::optional<std::string> type_path(TSNode type, const ParseSource& src) const override {
    const std::string_view t = node_type(type);
    if (t == "type_identifier") return bound_of(type, src);
    if (t == "integral_type" || t == "floating_point_type" || t == "boolean_type") return node_text(type, src);
    if (t == "array_type") return type_text(type, src, {});
    if (t == "scoped_type_identifier") return qualified_type(type, src);
    if (t == "generic_type") {
      if (std::optional<TSNode> inner = first_child_of_type(type, {"scoped_type_identifier"})) {
        return qualified_type(*inner, src);
      }
    }
    return std::nullopt;
  }

  // Primitives and arrays name no type a reference could link, and a type
  // variable stands for its bound.
  std::optional<std::string> stated_type(TSNode type, const ParseSource& src) const override {
    const std::string_view t = node_type(type);
    if (t == "integral_type" || t == "floating_point_type" || t == "boolean_type") return node_text(type, src);
    if (t == "array_type") return type_text(type, src, type_variables(type, src));
    if (t == "type_identifier") return bound_of(type, src);
    return std::nullopt;
  }

  std::optional<std::string> declarator_array(TSNode declarator, TSNode type, const ParseSource& src) const override {
    const int dimensions = dimensions_of(declarator, src);
    if (dimensions == 0) return std::nullopt;
    std::string out = type_text(type, src, type_variables(type, src));
    for (int i = dimensions; i > 0; --i) out += "[]";
    return out;
  }

  void note_signature(ReferenceWalker& walker, TSNode node, std::string_view type) const override {
    if (type == "method_declaration") {
      if (std::optional<TSNode> returns = child_by_field(node, "type")) {
        walker.bind_declared_type(*returns, "()");
        if (node_type(*returns) == "type_identifier" && is_self_type(*returns, walker.src())) {
          walker.record(RECEIVER_TYPE, start_row(*returns) + 1, "type", {}, "()");
        }
      }
    }
    if (type != "method_declaration" && type != "constructor_declaration") return;
    std::optional<TSNode> name = child_by_field(node, "name");
    std::optional<TSNode> params = child_by_field(node, "parameters");
    if (!name || !params) return;
    const ParseSource& src = walker.src();
    walker.record(node_text(*name, src), start_row(*name) + 1, "declaration", anonymous_body(node, src), {}, {}, {},
                  "parameters", parameters_of(*params, src, type_variables(node, src)));
  }

  // `x instanceof Foo f` declares f, a Foo. It is seen where the test
  // holds, not to the end of a block: where one block tests for two types
  // under one name (`if (o instanceof A v) .. else if (o instanceof B v)`),
  // the name's type is not known.
  bool visit_local(ScopeCollector& collector, LocalScope& scope, TSNode node,
                   std::optional<TSNode> /*owner*/) const override {
    if (node_type(node) != "instanceof_expression") return false;
    std::optional<TSNode> name = child_by_field(node, "name");
    std::optional<TSNode> type = child_by_field(node, "right");
    if (name && type) {
      std::optional<std::string> path = type_path(*type, collector.src());
      const std::string held = path ? *path : dotted_path(*type, collector.src());
      auto [bound, added] = scope.names.emplace(node_text(*name, collector.src()), held);
      if (!added && bound->second != held) bound->second.clear();
    }
    return true;
  }

  bool examine(ReferenceWalker& walker, TSNode node, const ReferenceFrame& /*own*/,
               const ReferenceFrame* parent) const override {
    const std::string_view type = node_type(node);
    const int line = start_row(node) + 1;
    if (type == "package_declaration") {
      if (std::optional<TSNode> name = first_child_of_type(node, {"scoped_identifier", "identifier"})) {
        walker.record(dotted_path(*name, walker.src()), line, "declaration", {}, {}, {}, {}, "package");
      }
      return true;
    }
    if (type == "enum_constant") {
      // A constant of an enum holds an instance of it, as a field would.
      std::optional<TSNode> name = child_by_field(node, "name");
      std::optional<TSNode> body = node_parent(node);
      std::optional<TSNode> declaration = body ? node_parent(*body) : std::nullopt;
      std::optional<TSNode> type = declaration ? child_by_field(*declaration, "name") : std::nullopt;
      if (name && type) walker.record(node_text(*type, walker.src()), line, "type", {}, node_text(*name, walker.src()));
      return false;
    }
    if (type == "explicit_constructor_invocation") {
      // `super(...)` runs the parent's constructor, `this(...)` another of the class's own.
      std::optional<TSNode> ctor = child_by_field(node, "constructor");
      if (!ctor) return true;
      std::optional<TSNode> args = child_by_field(node, "arguments");
      const LocalScope* scope = parent ? parent->scope : nullptr;
      walker.record("constructor", line, "call", node_type(*ctor) == "super" ? "super" : "self", {}, {}, {}, {},
                    args ? walker.arguments_of(*args, scope) : std::string("()"));
      return true;
    }
    return false;
  }

  // A name a member is reached through is used: a field (`service.place()`)
  // or a class (`Order.of()`); a local names nothing.
  bool examine_identifier(ReferenceWalker& walker, TSNode node, const ReferenceFrame& own,
                          const ReferenceFrame* parent) const override {
    if (!parent || own.binding || (parent->type != "method_invocation" && parent->type != "field_access")) {
      return false;
    }
    std::optional<TSNode> object = child_by_field(parent->node, "object");
    if (!object || !ts_node_eq(*object, node)) return false;
    walker.record_bare(node, start_row(node) + 1, "reference", parent->scope, walker.binds_of(node, parent));
    return true;
  }

  std::optional<std::string> describe(const ReferenceWalker& walker, TSNode node, const LocalScope* scope,
                                      int depth) const override {
    const ParseSource& src = walker.src();
    const std::string_view t = node_type(node);
    if (std::optional<std::string> literal = literal_type(node, src)) return ":" + *literal;
    if (t == "method_invocation") {
      std::optional<TSNode> name = child_by_field(node, "name");
      if (!name) return "?";
      std::optional<TSNode> object = child_by_field(node, "object");
      if (!object) return node_text(*name, src) + "()";
      return call_path(walker.describe(*object, scope, depth + 1), node_text(*name, src));
    }
    if (t == "cast_expression") {
      std::optional<TSNode> type = child_by_field(node, "type");
      return type ? ":" + type_text(*type, src, {}) : "?";
    }
    if (t == "array_access") {
      // An element: of a local's array its element type, of anything else
      // what its declaration binds for elements.
      std::optional<TSNode> array = child_by_field(node, "array");
      const std::string base = array ? walker.describe(*array, scope, depth + 1) : "?";
      if (base == "?") return "?";
      if (base[0] == ':' && base.find(':', 1) == std::string::npos && base.ends_with("[]")) {
        return base.substr(0, base.size() - 2);
      }
      return base + "[]";
    }
    if (t == "class_literal") return ":Class";
    if (t == "instanceof_expression") return ":boolean";
    if (t == "array_creation_expression") {
      std::optional<TSNode> type = child_by_field(node, "type");
      if (!type) return "?";
      // `new int[n][]`: a dimension per expression, and those written empty.
      std::string text = ":" + type_text(*type, src, {});
      for (TSNode child : node_children(node)) {
        const std::string_view ct = node_type(child);
        if (ct == "dimensions_expr") text += "[]";
        if (ct != "dimensions") continue;
        const std::string_view d = node_bytes(child, src);
        for (auto n = std::count(d.begin(), d.end(), '['); n > 0; --n) text += "[]";
      }
      return text;
    }
    if (t == "unary_expression") {
      std::optional<TSNode> op = child_by_field(node, "operator");
      if (op && node_bytes(*op, src) == "!") return ":boolean";
      std::optional<TSNode> operand = child_by_field(node, "operand");
      return operand ? walker.describe(*operand, scope, depth + 1) : "?";
    }
    if (t == "binary_expression") return binary_type(walker, node, scope, depth);
    if (t == "assignment_expression") {
      // `(x = make()).run()`: what was assigned.
      std::optional<TSNode> op = child_by_field(node, "operator");
      std::optional<TSNode> right = child_by_field(node, "right");
      if (op && right && node_bytes(*op, src) == "=") return walker.describe(*right, scope, depth + 1);
      return "?";
    }
    if (t == "lambda_expression" || t == "method_reference") return std::string(":") + FUNCTION_LITERAL_TYPE;
    if (t == "ternary_expression" || t == "update_expression" || t == "switch_expression") return "?";
    return std::nullopt;
  }

  // `import a.b.*` (and `import static a.B.*`) opens a package (or a
  // type's members): every name of it, none bound by itself.
  std::optional<std::vector<ImportedName>> import_names(TSNode node, const ParseSource& src) const override {
    if (node_type(node) != "import_declaration" || !first_child_of_type(node, {"asterisk"})) return std::nullopt;
    std::optional<TSNode> path = first_child_of_type(node, {"scoped_identifier", "identifier"});
    if (!path) return std::vector<ImportedName>{};
    std::string module = dotted_path(*path, src);
    return std::vector<ImportedName>{{module, module, {}, "star"}};
  }

  std::string constructed_type(ScopeCollector& collector, TSNode value, const LocalScope* scope) const override {
    const ParseSource& src = collector.src();
    const std::string_view t = node_type(value);
    if (std::optional<std::string> literal = literal_type(value, src)) return *literal;
    if (t == "cast_expression") {
      std::optional<TSNode> type = child_by_field(value, "type");
      return type ? type_text(*type, src, {}) : std::string();
    }
    if (t == "method_invocation") {
      // `var x = a.make()`: what the call returns.
      std::optional<TSNode> name = child_by_field(value, "name");
      if (!name) return {};
      std::optional<TSNode> object = child_by_field(value, "object");
      if (!object) return node_text(*name, src) + "()";
      std::string base = collector.constructed_type(*object, scope);
      if (base.empty() && node_type(*object) == "identifier") base = node_text(*object, src);
      if (base.empty()) return {};
      return through_value(base, node_text(*name, src) + "()");
    }
    return {};
  }

 private:
  // Comparisons and logic make a boolean; `+` with a string makes a string;
  // arithmetic on known numbers the wider number.
  static std::string binary_type(const ReferenceWalker& walker, TSNode node, const LocalScope* scope, int depth) {
    std::optional<TSNode> op = child_by_field(node, "operator");
    std::optional<TSNode> left = child_by_field(node, "left");
    std::optional<TSNode> right = child_by_field(node, "right");
    if (!op || !left || !right) return "?";
    const std::string_view o = node_bytes(*op, walker.src());
    if (o == "==" || o == "!=" || o == "<" || o == ">" || o == "<=" || o == ">=" || o == "&&" || o == "||") {
      return ":boolean";
    }
    const std::string a = walker.describe(*left, scope, depth + 1);
    const std::string b = walker.describe(*right, scope, depth + 1);
    if (o == "+" && (a == ":String" || b == ":String")) return ":String";
    if (a.size() > 1 && b.size() > 1 && a[0] == ':' && b[0] == ':' && is_numeric(a.substr(1)) &&
        is_numeric(b.substr(1))) {
      if (o == "<<" || o == ">>" || o == ">>>") return a == ":long" ? ":long" : ":int";
      return ":" + promoted(a.substr(1), b.substr(1));
    }
    return "?";
  }
};

}  // namespace

const FamilyRules& java_rules() {
  static const JavaRules rules;
  return rules;
}

}  // namespace quarno::engines
