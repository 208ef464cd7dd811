// PHP's own reference and scope rules: `$this` is the instance and
// `parent::` its parent, a `$variable` is always local (unknown unless an
// assignment shows what it holds), a plain `name` node is a bare name, and
// an assignment makes a local. A declared type is a type use; a property's
// (a promoted constructor parameter's too) is what `$this->prop` holds, a
// method's return type what its calls make. Where the code declares no type,
// the doc comment's `@var` and `@return` say it as PHP code conventionally
// does; `self`, `static` and `$this` return the enclosing class, `parent`
// the class it extends (treesitter_php_docs.h reads them). Where an
// instanceof test guards a branch, the variable tested is of that class in
// it. A name written from the root (`\Foo`, `\App\Foo`) is recorded as one,
// reached through "\", and a file states its namespace for the linker.

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarno/engines/treesitter_family.h"
#include "quarno/engines/treesitter_php_docs.h"
#include "quarno/engines/treesitter_reference_walker.h"
#include "quarno/engines/treesitter_scope_collector.h"

namespace quarno::engines {

namespace {

// "$orders" -> "orders".
std::string property_name(TSNode name, const ParseSource& src) {
  std::string text = node_text(name, src);
  return text.starts_with("$") ? text.substr(1) : text;
}

// What a declared type binds, on the type node and on the named type inside
// `?Foo`, where the type use is recorded.
void bind_type(ReferenceWalker& walker, TSNode declared, const std::string& bound) {
  walker.bind_value(declared.id, bound);
  for (TSNode inner : node_children(declared)) {
    if (node_type(inner) == "named_type") walker.bind_value(inner.id, bound);
  }
}

// What a receiver written in the code holds, as a path the linker reads:
// `$this` is "self", a local what its assignment made, `$a->b` a member of
// that, `Foo` in `Foo::make()` the class; empty when unknown.
std::string receiver_path(const ScopeCollector& collector, TSNode node, const LocalScope* scope) {
  const std::string_view t = node_type(node);
  if (t == "variable_name") {
    const std::string text = node_text(node, collector.src());
    if (text == "$this") return "self";
    std::optional<std::string> local = local_type(scope, text);
    return local ? *local : std::string();
  }
  if (t == "member_access_expression") {
    std::optional<TSNode> object = child_by_field(node, "object");
    std::optional<TSNode> name = child_by_field(node, "name");
    if (!object || !name || node_type(*name) != "name") return {};
    const std::string base = receiver_path(collector, *object, scope);
    return base.empty() ? base : base + "." + node_text(*name, collector.src());
  }
  if (t == "name") return node_text(node, collector.src());
  return {};
}

// A name written from the root namespace (`\Foo`, `\App\Foo`), as the
// linker reads one: "\" and its dotted path ("\App.Foo"); none for a name
// the file's namespace and imports resolve.
std::optional<std::string> rooted_path(TSNode node, const ParseSource& src) {
  if (node_type(node) == "named_type") {
    std::optional<TSNode> inner = first_child_of_type(node, {"qualified_name"});
    if (!inner) return std::nullopt;
    node = *inner;
  }
  const std::string_view text = node_bytes(node, src);
  if (node_type(node) != "qualified_name" || !text.starts_with("\\")) return std::nullopt;
  std::string path = "\\";
  for (char c : text.substr(1)) path += c == '\\' ? '.' : c;
  return path;
}

// A name written from the root: its last segment, reached through "\" and
// the namespace before it ("\App" of `\App\Foo`, "\" of `\Foo`).
void record_rooted(ReferenceWalker& walker, const std::string& path, int line, std::string_view kind,
                   const std::string& binds) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) {
    walker.record(path.substr(1), line, kind, "\\", binds);
  } else {
    walker.record(path.substr(dot + 1), line, kind, path.substr(0, dot), binds);
  }
}

// The class a method's code runs in, for a return of `self`, `static` or
// `$this`; its parent, for `parent`.
std::optional<std::string> enclosing_class_name(TSNode node, const ParseSource& src, bool parent) {
  for (TSNode at : enclosing_nodes(node, kEnclosingReach)) {
    const std::string_view t = node_type(at);
    if (t != "class_declaration" && t != "trait_declaration" && t != "interface_declaration") continue;
    std::optional<TSNode> name = child_by_field(at, "name");
    if (parent) {
      std::optional<TSNode> base = first_child_of_type(at, {"base_clause"});
      name = base ? first_child_of_type(*base, {"name", "qualified_name"}) : std::nullopt;
    }
    if (!name) return std::nullopt;
    std::string text = node_text(*name, src);
    return text.substr(text.rfind('\\') == std::string::npos ? 0 : text.rfind('\\') + 1);
  }
  return std::nullopt;
}

// A type the code states outside a type node (a doc comment, `self`): a type
// use bound as a declared type is.
void record_stated_type(ReferenceWalker& walker, TSNode declaration, std::string type, std::string bound) {
  // `Foo[]`: what the array holds is a Foo.
  if (type.ends_with("[]")) {
    type.resize(type.size() - 2);
    bound += "[]";
  }
  if (type == "self" || type == "static" || type == "$this" || type == "parent") {
    std::optional<std::string> cls = enclosing_class_name(declaration, walker.src(), type == "parent");
    if (!cls) return;
    type = *cls;
  }
  walker.record(std::move(type), start_row(declaration) + 1, "type", {}, bound);
}

// The class `cond` tests `$var` is an instance of, where the whole of `cond`
// being true means it is: `$x instanceof T`, maybe among others joined by &&.
std::optional<std::string> tested_class(TSNode cond, std::string_view var, const ParseSource& src, int depth = 0) {
  if (depth > 8) return std::nullopt;
  const std::string_view t = node_type(cond);
  if (t == "parenthesized_expression") {
    for (TSNode inner : node_children(cond)) {
      if (ts_node_is_named(inner)) return tested_class(inner, var, src, depth + 1);
    }
    return std::nullopt;
  }
  if (t != "binary_expression") return std::nullopt;
  std::optional<TSNode> left = child_by_field(cond, "left");
  std::optional<TSNode> op = child_by_field(cond, "operator");
  std::optional<TSNode> right = child_by_field(cond, "right");
  if (!left || !op || !right) return std::nullopt;
  const std::string_view written = node_bytes(*op, src);
  if (written == "&&" || written == "and") {
    if (auto found = tested_class(*left, var, src, depth + 1)) return found;
    return tested_class(*right, var, src, depth + 1);
  }
  if (written != "instanceof" || node_type(*left) != "variable_name" || node_bytes(*left, src) != var) return std::nullopt;
  const std::string_view rt = node_type(*right);
  if (rt != "name" && rt != "qualified_name") return std::nullopt;
  std::string name = node_text(*right, src);
  return name.substr(name.rfind('\\') == std::string::npos ? 0 : name.rfind('\\') + 1);
}

// The class a variable is known to be an instance of where the code reads
// it: in the branch, or the rest of an && chain, that an instanceof test
// guards (`if ($x instanceof T) { $x->m(); }`, `$x instanceof T && $x->m()`).
std::optional<std::string> narrowed_class(TSNode var, const ParseSource& src) {
  const std::string_view text = node_bytes(var, src);
  const std::vector<TSNode> around = enclosing_nodes(var, kEnclosingReach);
  for (std::size_t i = 0; i < around.size(); ++i) {
    const TSNode at = around[i];
    const TSNode child = i == 0 ? var : around[i - 1];
    const std::string_view t = node_type(at);
    if (t == "method_declaration" || t == "function_definition" || t == "anonymous_function" ||
        t == "arrow_function" || t == "class_declaration") {
      return std::nullopt;
    }
    std::optional<TSNode> guard;
    if (t == "binary_expression") {
      std::optional<TSNode> op = child_by_field(at, "operator");
      std::optional<TSNode> right = child_by_field(at, "right");
      const std::string_view written = op ? node_bytes(*op, src) : std::string_view();
      if ((written == "&&" || written == "and") && right && ts_node_eq(*right, child)) guard = child_by_field(at, "left");
    } else if (t == "if_statement" || t == "conditional_expression") {
      std::optional<TSNode> body = child_by_field(at, "body");
      if (body && ts_node_eq(*body, child)) guard = child_by_field(at, "condition");
    }
    if (!guard) continue;
    if (std::optional<std::string> tested = tested_class(*guard, text, src)) return tested;
  }
  return std::nullopt;
}

class PhpRules final : public FamilyRules {
 public:
  bool opens_scope(std::string_view type) const override {
    return type == "function_definition" || type == "method_declaration" ||
           type == "anonymous_function_creation_expression" || type == "anonymous_function" ||
           type == "arrow_function";
  }

  // A parameter the code leaves untyped (or types `array`, `iterable`)
  // holds what the doc comment's `@param` says: `@param Foo[] $items`.
  void open_scope(ScopeCollector& collector, LocalScope& scope, TSNode node, std::optional<TSNode> /*parent*/,
                  std::optional<TSNode> /*grandparent*/, bool /*in_class_body*/) const override {
    const std::string_view t = node_type(node);
    if (t != "method_declaration" && t != "function_definition") return;
    const std::string_view doc = doc_before(node, collector.src());
    std::optional<TSNode> params = child_by_field(node, "parameters");
    if (doc.empty() || !params) return;
    for (TSNode param : node_children(*params)) {
      if (node_type(param) != "simple_parameter") continue;
      std::optional<TSNode> name = child_by_field(param, "name");
      std::optional<TSNode> declared = child_by_field(param, "type");
      const std::string_view written = declared ? node_bytes(*declared, collector.src()) : std::string_view();
      if (!name || (declared && written != "array" && written != "?array" && written != "iterable")) continue;
      const std::string variable = node_text(*name, collector.src());
      if (std::optional<std::string> cls = tagged_class(doc, "@param", variable); cls && !cls->starts_with("$") &&
                                                                                   *cls != "self" && *cls != "static") {
        collector.bind(scope, variable, local_of_doc_class(*cls));
      }
    }
  }

  // An assignment makes a local; `foreach ($list as $k => $v)` makes $v an
  // element of what $list holds. A doc comment's `@var Foo $x` (or
  // `@var Foo[] $xs`) before a statement says what the local holds.
  bool visit_local(ScopeCollector& collector, LocalScope& scope, TSNode node,
                   std::optional<TSNode> /*owner*/) const override {
    if (node_type(node) == "comment") {
      bind_documented_local(collector, scope, node);
      return true;
    }
    if (node_type(node) != "foreach_statement") return collector.bind_assignment(scope, node);
    std::vector<TSNode> parts;
    for (TSNode child : node_children(node)) {
      if (ts_node_is_named(child) && node_type(child) != "comment") parts.push_back(child);
    }
    if (parts.size() < 2) return false;
    TSNode value = parts[1];
    if (node_type(value) == "pair") {
      std::optional<TSNode> last;
      for (TSNode child : node_children(value)) {
        if (ts_node_is_named(child)) last = child;
      }
      if (!last) return false;
      value = *last;
    }
    if (node_type(value) != "variable_name") return false;
    std::string list = receiver_path(collector, parts[0], &scope);
    if (list.empty()) list = collector.constructed_type(parts[0], &scope);
    std::string element;
    if (list.starts_with("[]")) {
      element = list.substr(2);  // a collection a doc comment types
    } else if (!list.empty() && (list.back() == ')' || list.find('.') != std::string::npos)) {
      element = list + "[]";  // what a call returns, a member holds: their declarations say
    }
    collector.bind(scope, node_text(value, collector.src()), element);
    return false;
  }

  // `$o = $this->svc->place()`: what place returns.
  std::string constructed_type(ScopeCollector& collector, TSNode value, const LocalScope* scope) const override {
    const std::string_view t = node_type(value);
    if (t != "member_call_expression" && t != "scoped_call_expression") return {};
    std::optional<TSNode> object = child_by_field(value, t == "member_call_expression" ? "object" : "scope");
    std::optional<TSNode> name = child_by_field(value, "name");
    if (!object || !name || node_type(*name) != "name") return {};
    const std::string base = receiver_path(collector, *object, scope);
    return base.empty() ? base : base + "." + node_text(*name, collector.src()) + "()";
  }

  bool reads_members() const override { return true; }

  bool is_identifier(std::string_view type) const override {
    return FamilyRules::is_identifier(type) || type == "name";
  }

  bool is_own_object(std::string_view type, std::string_view text) const override {
    return type == "variable_name" && text == "$this";
  }

  bool is_parent_object(TSNode node, const ParseSource& src) const override {
    return node_type(node) == "relative_scope" && node_bytes(node, src) == "parent";
  }

  void note_signature(ReferenceWalker& walker, TSNode node, std::string_view type) const override {
    if (type == "method_declaration" || type == "function_definition") {
      if (std::optional<TSNode> returns = child_by_field(node, "return_type")) {
        const std::string written = node_text(*returns, walker.src());
        if (written == "self" || written == "static" || written == "?self" || written == "?static" ||
            written == "parent") {
          record_stated_type(walker, node, written == "parent" ? written : "self", "()");
        } else {
          bind_type(walker, *returns, "()");
        }
      } else if (std::optional<std::string> doc = doc_type(node, walker.src(), "@return")) {
        record_stated_type(walker, node, std::move(*doc), "()");
      }
      std::optional<TSNode> params = child_by_field(node, "parameters");
      if (!params) return;
      for (TSNode param : node_children(*params)) {
        if (node_type(param) != "property_promotion_parameter") continue;
        std::optional<TSNode> declared = child_by_field(param, "type");
        std::optional<TSNode> name = child_by_field(param, "name");
        if (declared && name) bind_type(walker, *declared, "self." + property_name(*name, walker.src()));
      }
    } else if (type == "property_declaration") {
      std::optional<TSNode> declared = child_by_field(node, "type");
      std::optional<std::string> doc = declared ? std::nullopt : doc_type(node, walker.src(), "@var");
      if (!declared && !doc) return;
      for (TSNode element : node_children(node)) {
        if (node_type(element) != "property_element") continue;
        std::optional<TSNode> name = child_by_field(element, "name");
        if (!name) continue;
        const std::string bound = "self." + property_name(*name, walker.src());
        if (declared) {
          bind_type(walker, *declared, bound);
        } else {
          record_stated_type(walker, node, *doc, bound);
        }
      }
    }
  }

  // Calls of a class or function named from the root namespace.
  bool record_call(ReferenceWalker& walker, TSNode call, const ReferenceFrame* parent) const override {
    const std::string_view t = node_type(call);
    std::optional<TSNode> named;
    if (t == "object_creation_expression") {
      named = first_child_of_type(call, {"qualified_name"});
    } else if (t == "function_call_expression") {
      named = child_by_field(call, "function");
    }
    std::optional<std::string> rooted = named ? rooted_path(*named, walker.src()) : std::nullopt;
    if (!rooted) return false;
    record_rooted(walker, *rooted, start_row(call) + 1, "call", walker.binds_of(call, parent));
    return true;
  }

  // `Foo`, `?Foo`, `\App\Foo`: a type use (of the last name: `use` binds
  // it; one written from the root is found as written). The namespace a
  // file declares is stated for the linker.
  bool examine(ReferenceWalker& walker, TSNode node, const ReferenceFrame& own,
               const ReferenceFrame* parent) const override {
    if (node_type(node) == "namespace_definition") {
      if (std::optional<TSNode> name = child_by_field(node, "name")) {
        walker.record(node_text(*name, walker.src()), start_row(node) + 1, "declaration", {}, {}, {}, {}, "package");
      }
      return false;
    }
    if (node_type(node) == "variable_name") {
      // `$this->output = $output`: the property holds what the local does
      // (a class, or what a call made; `int $step` holds no object).
      const std::string binds = walker.binds_of(node, parent);
      std::optional<std::string> local = binds.empty() ? std::nullopt : local_type(own.scope, node_text(node, walker.src()));
      const bool object = local && !local->empty() &&
                          (std::isupper(static_cast<unsigned char>(local->front())) != 0 ||
                           local->find_first_of(".()") != std::string::npos);
      if (object) walker.record_value(*local, start_row(node) + 1, binds);
      return false;
    }
    if (node_type(node) == "class_constant_access_expression") {
      // `self::MAX`, `Foo::MAX`: a constant of the class (`Foo::class` names the class).
      std::vector<TSNode> parts;
      for (TSNode child : node_children(node)) {
        if (ts_node_is_named(child)) parts.push_back(child);
      }
      if (parts.size() == 2 && node_type(parts[1]) == "name" && node_bytes(parts[1], walker.src()) != "class") {
        const std::string owner = walker.describe(parts[0], own.scope, 0);
        if (!owner.empty() && owner[0] != '?') {
          walker.record(node_text(parts[1], walker.src()), start_row(node) + 1, "reference", owner);
        }
      }
      return false;
    }
    if (node_type(node) == "member_access_expression" && !walker.binds_of(node, parent).empty()) {
      // `$this->max = $this->step` copies a value: max is no other name of step.
      walker.bind_value(node.id, {});
      return false;
    }
    if (node_type(node) != "named_type") return false;
    if (std::optional<std::string> rooted = rooted_path(node, walker.src())) {
      record_rooted(walker, *rooted, start_row(node) + 1, "type", walker.binds_of(node, parent));
      return true;
    }
    std::string name = node_text(node, walker.src());
    name = name.substr(name.rfind('\\') == std::string::npos ? 0 : name.rfind('\\') + 1);
    walker.record(std::move(name), start_row(node) + 1, "type", {}, walker.binds_of(node, parent));
    return true;
  }

  // A local's value; `$a->f()` and `A::f()` as what f returns, so a chain
  // of fluent setters (`->setName()->setHelp()`) reads on.
  std::optional<std::string> describe(const ReferenceWalker& walker, TSNode node, const LocalScope* scope,
                                      int depth) const override {
    const std::string_view t = node_type(node);
    if (std::optional<std::string> rooted = rooted_path(node, walker.src())) return rooted;
    if (t == "member_call_expression" || t == "scoped_call_expression") {
      std::optional<TSNode> object = child_by_field(node, t == "member_call_expression" ? "object" : "scope");
      std::optional<TSNode> name = child_by_field(node, "name");
      if (!object || !name || node_type(*name) != "name") return "?";
      const std::string base = walker.describe(*object, scope, depth + 1);
      if (base.empty() || base[0] == '?') return "?";
      return base + (base[0] == ':' ? ":" : ".") + node_text(*name, walker.src()) + "()";
    }
    if (t != "variable_name") return std::nullopt;
    if (std::optional<std::string> narrowed = narrowed_class(node, walker.src())) return ":" + *narrowed;
    const std::string text = ts_node_child_count(node) <= 2 ? node_text(node, walker.src()) : std::string();
    std::optional<std::string> local = local_type(scope, text);
    return local && !local->empty() ? ":" + *local : "?";
  }
};

}  // namespace

const FamilyRules& php_rules() {
  static const PhpRules rules;
  return rules;
}

}  // namespace quarno::engines
