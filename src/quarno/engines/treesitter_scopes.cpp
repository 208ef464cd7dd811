// Local scopes: one walk over the tree records, for each function-like node,
// the names its body binds and the type each holds where the code shows it.
// Nested functions and classes are symbols of their own and bind nothing
// here; imports inside a function bind file-wide, as the linker reads them.

#include "quarno/engines/treesitter_scopes.h"

#include <cctype>
#include <vector>

namespace quarno::engines {

namespace {

bool is_name_node(std::string_view type) {
  return type == "identifier" || type == "type_identifier" || type == "property_identifier" ||
         type == "field_identifier" || type == "constant" || type == "name" || type == "package_identifier" ||
         type == "shorthand_property_identifier" || type == "namespace_identifier";
}

// (object, member) children of a member access or qualified name.
std::optional<std::pair<TSNode, TSNode>> member_parts(TSNode node) {
  static constexpr std::pair<std::string_view, std::string_view> kFields[] = {
      {"object", "attribute"}, {"object", "property"}, {"object", "field"},  {"operand", "field"},
      {"value", "field"},      {"expression", "name"}, {"path", "name"},    {"scope", "name"},
      {"package", "name"},     {"module", "name"},     {"qualifier", "name"}};
  for (const auto& [object_field, member_field] : kFields) {
    std::optional<TSNode> object = child_by_field(node, object_field);
    std::optional<TSNode> member = child_by_field(node, member_field);
    if (object && member) return std::make_pair(*object, *member);
  }
  return std::nullopt;
}

struct Collector {
  const ParseSource& src;
  Family family;
  std::unordered_map<const void*, LocalScope>& scopes;

  void bind(LocalScope& scope, const std::string& name, const std::string& type) {
    if (name.empty()) return;
    auto [it, added] = scope.names.emplace(name, type);
    // The first binding that shows a type holds (`x = None` then `x = Foo()`).
    if (!added && it->second.empty()) it->second = type;
  }

  // Every name an assignment target binds: tuples, lists and destructuring
  // patterns bind their parts; an attribute or subscript binds nothing.
  void bind_targets(LocalScope& scope, TSNode target, const std::string& type) {
    std::vector<TSNode> pending{target};
    while (!pending.empty()) {
      TSNode node = pending.back();
      pending.pop_back();
      std::string_view t = node_type(node);
      if (t == "identifier" || t == "shorthand_property_identifier_pattern" || t == "variable_name") {
        bind(scope, node_text(node, src), pending.empty() && node.id == target.id ? type : std::string());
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

  // What a value shows it holds: a construction of a named type, what a
  // call returns, or the value of another name or member (`x = this.y`);
  // `scope` holds the locals a path may start from.
  std::string constructed_type(TSNode value, const LocalScope* scope = nullptr) {
    std::string_view t = node_type(value);
    if (t == "member_expression" || t == "attribute" || t == "identifier" || t == "this" || t == "field_access" ||
        t == "member_access_expression") {
      std::string path = dotted_path(value, src);
      if (path.empty()) return {};
      const std::size_t dot = path.find('.');
      const std::string head = path.substr(0, dot);
      if (head == "self" || (family == Family::python && head == "cls")) return "self" + path.substr(head.size());
      if (std::optional<std::string> local = local_type(scope, head)) {
        if (local->empty()) return {};
        return through_value(*local, dot == std::string::npos ? std::string() : path.substr(dot + 1));
      }
      return family == Family::python || family == Family::script ? path : std::string();
    }
    if (t == "new_expression") {
      if (std::optional<TSNode> ctor = child_by_field(value, "constructor")) return dotted_path(*ctor, src);
    } else if (t == "object_creation_expression") {
      if (std::optional<TSNode> type = child_by_field(value, "type")) return dotted_path(*type, src);
      if (std::optional<TSNode> name = first_child_of_type(value, {"name", "qualified_name"})) {
        return dotted_path(*name, src);
      }
    } else if (t == "composite_literal" || t == "struct_expression") {
      std::optional<TSNode> type = child_by_field(value, "type");
      if (!type) type = child_by_field(value, "name");
      if (type) return dotted_path(*type, src);
    } else if (t == "unary_expression") {
      if (std::optional<TSNode> operand = child_by_field(value, "operand")) return constructed_type(*operand, scope);
    } else if ((t == "call" && family == Family::python) || (t == "call_expression" && family == Family::script)) {
      // What a call returns (`x = Foo()`, `x = make()`): the linker tells a
      // class's instance from a function's declared return type.
      if (std::optional<TSNode> callee = child_by_field(value, "function")) {
        std::string path = constructed_type(*callee, scope);
        if (!path.empty() && path.back() != ')') return path + "()";
      }
    } else if (t == "call" && family == Family::ruby) {
      std::optional<TSNode> method = child_by_field(value, "method");
      std::optional<TSNode> receiver = child_by_field(value, "receiver");
      if (method && receiver && node_bytes(*method, src) == "new") return dotted_path(*receiver, src);
    } else if (t == "call_expression" && family == Family::rust) {
      // `Foo::new()` and other associated constructors of Foo.
      std::optional<TSNode> callee = child_by_field(value, "function");
      if (callee && node_type(*callee) == "scoped_identifier") {
        if (std::optional<TSNode> path = child_by_field(*callee, "path")) return dotted_path(*path, src);
      }
    }
    return {};
  }

  std::string declared_type(TSNode owner) {
    std::optional<TSNode> type = child_by_field(owner, "type");
    if (!type) return {};
    // `var`/`auto` declare nothing; the value may show the type.
    std::string_view t = node_type(*type);
    if (t == "implicit_type" || node_bytes(*type, src) == "var") return {};
    return dotted_path(*type, src);
  }

  void parameters(LocalScope& scope, TSNode params) {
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
        if (name) bind_targets(scope, *name, declared_type(p));
        // Go lists several names for one type: `a, b int`.
        if (t == "parameter_declaration") {
          for (TSNode child : node_children(p)) {
            if (node_type(child) == "identifier") bind(scope, node_text(child, src), declared_type(p));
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

  // A function passed as argument `index` of a call or construction of
  // `callee`: its untyped parameter j receives what the callee's declaration
  // says its callback parameter j is.
  struct CallbackSite {
    std::string callee;
    int index = 0;
  };

  std::optional<CallbackSite> callback_site(TSNode function, std::optional<TSNode> arguments,
                                            std::optional<TSNode> call, const LocalScope* outer) {
    if (family != Family::script || !arguments || !call) return std::nullopt;
    std::string_view at = node_type(*arguments);
    std::string_view ct = node_type(*call);
    if (at != "arguments" || (ct != "call_expression" && ct != "new_expression")) return std::nullopt;
    std::optional<TSNode> callee = child_by_field(*call, ct == "new_expression" ? "constructor" : "function");
    if (!callee) return std::nullopt;
    std::string path = dotted_path(*callee, src);
    if (path.empty()) return std::nullopt;
    // A callee reached through a local takes the local's type.
    const std::size_t dot = path.find('.');
    if (std::optional<std::string> local = local_type(outer, path.substr(0, dot))) {
      if (local->empty()) return std::nullopt;
      path = through_value(*local, dot == std::string::npos ? std::string() : path.substr(dot + 1));
    }
    int index = 0;
    for (TSNode arg : node_children(*arguments)) {
      if (!ts_node_is_named(arg)) continue;
      if (arg.id == function.id) return CallbackSite{std::move(path), index};
      ++index;
    }
    return std::nullopt;
  }

  // A Python method's first parameter is its own object (or class), whatever
  // its name: it holds "self". A static method has none; a class method's
  // (and __new__'s, which Python calls with the class) is the class.
  void bind_own_object(LocalScope& scope, TSNode function, std::optional<TSNode> decorated) {
    bool holds_class = false;
    if (decorated && node_type(*decorated) == "decorated_definition") {
      for (TSNode child : node_children(*decorated)) {
        if (node_type(child) != "decorator") continue;
        const std::string_view text = node_bytes(child, src);
        if (text.find("staticmethod") != std::string_view::npos) return;
        holds_class = holds_class || text.find("classmethod") != std::string_view::npos;
      }
    }
    if (std::optional<TSNode> name = child_by_field(function, "name")) {
      const std::string_view text = node_bytes(*name, src);
      holds_class = holds_class || text == "__new__" || text == "__init_subclass__" || text == "__class_getitem__";
    }
    std::optional<TSNode> params = child_by_field(function, "parameters");
    if (!params) return;
    for (TSNode p : node_children(*params)) {
      std::optional<TSNode> name;
      std::string_view pt = node_type(p);
      if (pt == "identifier") {
        name = p;
      } else if (pt == "typed_parameter") {
        name = first_child_of_type(p, {"identifier"});
      } else if (pt == "default_parameter" || pt == "typed_default_parameter") {
        name = child_by_field(p, "name");
      }
      if (!ts_node_is_named(p) || pt == "comment") continue;
      if (name) {
        bind(scope, node_text(*name, src), "self");
        if (holds_class) scope.own_class = node_text(*name, src);
      }
      return;
    }
  }

  // Opens the scope of a function-like node with its parameters bound.
  LocalScope& open(TSNode node, const LocalScope* parent, std::optional<TSNode> arguments = std::nullopt,
                   std::optional<TSNode> call = std::nullopt, bool in_class_body = false) {
    LocalScope& scope = scopes[node.id];
    scope.parent = parent;
    if (family == Family::python && in_class_body && node_type(node) == "function_definition") {
      bind_own_object(scope, node, arguments);
    }
    if (std::optional<CallbackSite> site = callback_site(node, arguments, call, parent)) {
      std::optional<TSNode> params = child_by_field(node, "parameters");
      std::optional<TSNode> single = child_by_field(node, "parameter");
      int j = 0;
      auto hint = [&](TSNode name_node) {
        bind(scope, node_text(name_node, src), site->callee + "(" + std::to_string(site->index) + "," +
                                                   std::to_string(j) + ")");
      };
      if (single && node_type(*single) == "identifier") hint(*single);
      if (params) {
        for (TSNode p : node_children(*params)) {
          std::string_view pt = node_type(p);
          if (pt == "identifier") {
            hint(p);
            ++j;
          } else if (pt == "required_parameter" || pt == "optional_parameter") {
            std::optional<TSNode> pattern = child_by_field(p, "pattern");
            if (pattern && node_type(*pattern) == "identifier" && !child_by_field(p, "type")) hint(*pattern);
            ++j;
          }
        }
      }
    }
    for (const char* field : {"parameters", "parameter", "receiver"}) {
      std::optional<TSNode> params = child_by_field(node, field);
      if (!params) continue;
      if (node_type(*params) == "identifier") {
        bind(scope, node_text(*params, src), {});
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
  void visit(LocalScope& scope, TSNode node, std::optional<TSNode> owner) {
    std::string_view t = node_type(node);
    if (family == Family::python) {
      if (t == "assignment" || t == "augmented_assignment") {
        std::optional<TSNode> left = child_by_field(node, "left");
        std::optional<TSNode> right = child_by_field(node, "right");
        if (!left) return;
        std::string type = declared_type(node);
        if (type.empty() && right) type = constructed_type(*right, &scope);
        bind_targets(scope, *left, type);
      } else if (t == "for_statement" || t == "for_in_clause") {
        if (std::optional<TSNode> left = child_by_field(node, "left")) bind_targets(scope, *left, {});
      } else if (t == "as_pattern") {
        std::optional<TSNode> alias = child_by_field(node, "alias");
        std::vector<TSNode> children = node_children(node);
        if (alias) bind_targets(scope, *alias, children.empty() ? std::string() : constructed_type(children[0], &scope));
      } else if (t == "named_expression") {
        if (std::optional<TSNode> name = child_by_field(node, "name")) bind_targets(scope, *name, {});
      } else if (t == "global_statement" || t == "nonlocal_statement") {
        for (TSNode child : node_children(node)) {
          if (node_type(child) == "identifier") scope.outer.insert(node_text(child, src));
        }
      }
      return;
    }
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
      if (node_type(*name) == "object_pattern" && value) {
        // `const { a, b } = x`: each takes x's member of its name.
        const std::string whole = constructed_type(*value, &scope);
        for (TSNode part : node_children(*name)) {
          if (node_type(part) != "shorthand_property_identifier_pattern") continue;
          const std::string key = node_text(part, src);
          bind(scope, key, whole.empty() ? std::string() : through_value(whole, key));
        }
        bind_targets(scope, *name, {});
        return;
      }
      std::string type = declared_type(node);
      if (type.empty() && owner) type = declared_type(*owner);  // Java/C#: the declaration holds the type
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
    } else if ((family == Family::ruby || family == Family::php) &&
               (t == "assignment" || t == "assignment_expression" || t == "operator_assignment")) {
      // Ruby and PHP declare nothing: an assignment makes a local.
      std::optional<TSNode> left = child_by_field(node, "left");
      std::optional<TSNode> right = child_by_field(node, "right");
      if (left) bind_targets(scope, *left, right ? constructed_type(*right, &scope) : std::string());
    }
  }

  void run(TSNode root) {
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
      if (LocalScopes::opens_scope(type, family)) {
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
};

}  // namespace

Family family_of(std::string_view language) {
  if (language == "python") return Family::python;
  if (language == "javascript" || language == "typescript" || language == "tsx") return Family::script;
  if (language == "java") return Family::java;
  if (language == "csharp") return Family::csharp;
  if (language == "go") return Family::go;
  if (language == "rust") return Family::rust;
  if (language == "ruby") return Family::ruby;
  if (language == "php") return Family::php;
  return Family::other;
}

namespace {
// Longer paths are no names anyone writes; the bound keeps deep chains off
// the call stack.
constexpr int kMaxPathDepth = 16;

std::string dotted_path_at(TSNode node, const ParseSource& src, int depth);
}  // namespace

std::string dotted_path(TSNode node, const ParseSource& src) { return dotted_path_at(node, src, 0); }

namespace {
std::string dotted_path_at(TSNode node, const ParseSource& src, int depth) {
  if (depth > kMaxPathDepth) return {};
  std::string_view t = node_type(node);
  if (t == "this") return "self";  // the instance, as the linker names it
  if (is_name_node(t)) return node_text(node, src);
  if (t == "string") {
    // A quoted annotation ("Flask") names its type all the same.
    std::string text = node_text(node, src);
    if (text.size() < 3 || (text.front() != '"' && text.front() != '\'') || text.back() != text.front()) return {};
    text = text.substr(1, text.size() - 2);
    for (char c : text) {
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return {};
    }
    return text;
  }
  if (t == "type" || t == "type_annotation" || t == "pointer_type" || t == "reference_type" ||
      t == "nullable_type" || t == "parenthesized_expression" || t == "named_type" || t == "optional_type") {
    for (TSNode child : node_children(node)) {
      if (ts_node_is_named(child)) return dotted_path_at(child, src, depth + 1);
    }
    return {};
  }
  if (t == "union_type" || (t == "binary_operator" && node_bytes(node, src).find('|') != std::string_view::npos)) {
    // `X | null`, `X | None`: the type that is not nothing; of several, the first.
    for (TSNode child : node_children(node)) {
      std::string_view ct = node_type(child);
      if (!ts_node_is_named(child) || ct == "literal_type" || ct == "predefined_type" || ct == "none") continue;
      return dotted_path_at(child, src, depth + 1);
    }
    return {};
  }
  if (t == "generic_type" && !child_by_field(node, "name")) {
    // Python `Optional[X]` holds an X.
    std::optional<TSNode> head = first_child_of_type(node, {"identifier", "attribute"});
    std::optional<TSNode> params = first_child_of_type(node, {"type_parameter"});
    if (head && params && (node_bytes(*head, src) == "Optional" || node_bytes(*head, src) == "typing.Optional")) {
      if (std::optional<TSNode> inner = first_child_of_type(*params, {"type"})) return dotted_path_at(*inner, src, depth + 1);
    }
  }
  if (t == "generic_type" || t == "generic_name") {
    std::optional<TSNode> name = child_by_field(node, "name");
    if (!name) name = child_by_field(node, "type");
    if (!name) {
      for (TSNode child : node_children(node)) {
        if (ts_node_is_named(child)) {
          name = child;
          break;
        }
      }
    }
    return name ? dotted_path_at(*name, src, depth + 1) : std::string();
  }
  if (t == "qualified_name" || t == "dotted_name") {
    // "\App\Models\User", "a.b.c": the names in order.
    std::string out;
    for (TSNode child : node_children(node)) {
      std::string_view ct = node_type(child);
      if (!is_name_node(ct) && ct != "namespace_name") continue;
      std::string part = ct == "namespace_name" ? dotted_path_at(child, src, depth + 1) : node_text(child, src);
      if (part.empty()) return {};
      if (!out.empty()) out += '.';
      out += part;
    }
    return out;
  }
  if (t == "namespace_name") {
    std::string out;
    for (TSNode child : node_children(node)) {
      if (node_type(child) != "name") continue;
      if (!out.empty()) out += '.';
      out += node_text(child, src);
    }
    return out;
  }
  if (auto parts = member_parts(node)) {
    std::string object = dotted_path_at(parts->first, src, depth + 1);
    std::string member = dotted_path_at(parts->second, src, depth + 1);
    if (object.empty() || member.empty()) return {};
    return object + "." + member;
  }
  return {};
}
}  // namespace

bool LocalScopes::opens_scope(std::string_view type, Family family) {
  switch (family) {
    case Family::python:
      return type == "function_definition" || type == "lambda";
    case Family::script:
      return type == "function_declaration" || type == "function_expression" || type == "arrow_function" ||
             type == "method_definition" || type == "generator_function_declaration" ||
             type == "generator_function" || type == "function";
    case Family::java:
      return type == "method_declaration" || type == "constructor_declaration" || type == "lambda_expression" ||
             type == "compact_constructor_declaration";
    case Family::csharp:
      return type == "method_declaration" || type == "constructor_declaration" || type == "lambda_expression" ||
             type == "local_function_statement" || type == "accessor_declaration" ||
             type == "anonymous_method_expression";
    case Family::go:
      return type == "function_declaration" || type == "method_declaration" || type == "func_literal";
    case Family::rust:
      return type == "function_item" || type == "closure_expression";
    case Family::ruby:
      return type == "method" || type == "singleton_method" || type == "block" || type == "do_block" ||
             type == "lambda";
    case Family::php:
      return type == "function_definition" || type == "method_declaration" ||
             type == "anonymous_function_creation_expression" || type == "anonymous_function" ||
             type == "arrow_function";
    case Family::other:
      return false;
  }
  return false;
}

LocalScopes::LocalScopes(TSNode root, const ParseSource& src, Family family) {
  if (family == Family::other) return;
  Collector{src, family, scopes_}.run(root);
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
  for (const LocalScope* s = scope; s != nullptr; s = s->parent) {
    if (s->outer.count(name)) return std::nullopt;
    auto found = s->names.find(name);
    if (found != s->names.end()) return found->second;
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
