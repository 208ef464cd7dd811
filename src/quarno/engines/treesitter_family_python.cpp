// Python's own reference and scope rules: a method's first parameter is its
// own object (or class), a test's parameters are fixtures, assignments
// anywhere in a function make locals, decorators call what they name,
// strings may build names from a prefix or name a type, `super()` reaches
// the parent, `cls()` makes an instance, a function gives what it returns,
// and `from m import a` names members of m.

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "quarno/engines/treesitter_family.h"
#include "quarno/engines/treesitter_family_python_values.h"
#include "quarno/engines/treesitter_imports.h"
#include "quarno/engines/treesitter_reference_walker.h"
#include "quarno/engines/treesitter_scope_collector.h"

namespace quarno::engines {

namespace {

// A Python method's first parameter is its own object (or class), whatever
// its name: it holds "self". A static method has none; a class method's
// (and __new__'s, which Python calls with the class) is the class.
void bind_own_object(ScopeCollector& collector, LocalScope& scope, TSNode function,
                     std::optional<TSNode> decorated) {
  const ParseSource& src = collector.src();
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
      collector.bind(scope, node_text(*name, src), "self");
      if (holds_class) scope.own_class = node_text(*name, src);
    }
    return;
  }
}

// What the outermost decorator made by a call (`@cli.group()`) leaves
// under the definition's name is what the callable the decorator names
// returns, called: a declaration at the definition (of form "decorated",
// binding its name, with "()()" in its arguments) names that callable.
void declare_decorated(ReferenceWalker& walker, TSNode call, TSNode name, const LocalScope* scope) {
  const TSNode decorator = ts_node_parent(call);
  const TSNode definition = ts_node_next_named_sibling(decorator);
  for (TSNode before = ts_node_prev_named_sibling(decorator); !ts_node_is_null(before);
       before = ts_node_prev_named_sibling(before)) {
    if (node_type(before) == "decorator") return;  // an inner decorator's result is passed on, not kept
  }
  std::optional<TSNode> callee = child_by_field(call, "function");
  if (!callee || ts_node_is_null(definition)) return;
  std::string called;
  std::string qualifier;
  if (node_type(*callee) == "identifier") {
    called = node_text(*callee, walker.src());
  } else if (node_type(*callee) == "attribute") {
    std::optional<TSNode> object = child_by_field(*callee, "object");
    std::optional<std::string> member = walker.member_name(*callee);
    if (!object || !member) return;
    called = *member;
    qualifier = walker.describe(*object, scope);
  } else {
    return;
  }
  walker.record(std::move(called), start_row(name) + 1, "declaration", std::move(qualifier),
                node_text(name, walker.src()), {}, {}, "decorated", "()()");
}

// A Python decorator runs the callable it names on the definition; one
// made by a call (`@app.route("/")`, `@dispatch.register(T)`) keeps the
// definition: a registration, a use of it. A property decorator binds the
// definition's name to the property it makes (`name = property(name)`;
// form "property"): reading the name runs the getter, and calling it calls
// what the getter returns.
void record_decorator(ReferenceWalker& walker, TSNode node, const ReferenceFrame* parent) {
  static const std::unordered_set<std::string_view> kPropertyDecorators{"property", "cached_property",
                                                                        "abstractproperty"};
  const ParseSource& src = walker.src();
  const LocalScope* scope = parent ? parent->scope : nullptr;
  std::optional<TSNode> name;
  if (parent != nullptr && parent->type == "decorated_definition") {
    if (std::optional<TSNode> definition = child_by_field(parent->node, "definition")) {
      name = child_by_field(*definition, "name");
    }
  }
  for (TSNode child : node_children(node)) {
    std::string_view type = node_type(child);
    const int line = start_row(child) + 1;
    std::string called;
    std::string qualifier;
    if (type == "identifier") {
      if (local_type(scope, node_text(child, src))) continue;
      called = node_text(child, src);
    } else if (type == "attribute") {
      std::optional<TSNode> object = child_by_field(child, "object");
      std::optional<std::string> member = walker.member_name(child);
      if (!object || !member) continue;
      called = *member;
      qualifier = walker.describe(*object, scope);
    } else if (type == "call" && name) {
      walker.record(node_text(*name, src), line, "reference");
      declare_decorated(walker, child, *name, scope);
      continue;
    } else {
      continue;
    }
    if (name && kPropertyDecorators.count(called) != 0) {
      walker.record(std::move(called), line, "call", std::move(qualifier), node_text(*name, src), {}, {},
                    "property");
    } else {
      walker.record(std::move(called), line, "call", std::move(qualifier));
    }
  }
}

// A Python string that builds a name from a prefix ('_eval_is_%s' % k,
// '_print_' + kind, f'_visit_{kind}') reaches every name with that prefix
// (getattr and its kin): recorded as the prefix and "*". A call's argument
// that is a whole name with an underscore (`cls._get_roots('_real_roots')`,
// `hasattr(x, '_eval_expand')`) names that one, recorded as the name, of
// form "string"; and, as a stem the code may extend (a dispatch helper
// given '_apply_operator' calls `_apply_operator_XKet`), the names it heads
// followed by an underscore.
void record_name_prefix(ReferenceWalker& walker, TSNode string, const ReferenceFrame* parent, int line) {
  const ParseSource& src = walker.src();
  std::string content;
  bool interpolated_at_end = false;
  int parts = 0;
  for (TSNode child : node_children(string)) {
    std::string_view t = node_type(child);
    if (t == "string_content") {
      content += node_text(child, src);
      ++parts;
    } else if (t == "interpolation") {
      interpolated_at_end = true;
      ++parts;
      break;
    }
  }
  std::string prefix;
  for (const char* placeholder : {"%s", "%r", "%d", "{}", "{0}"}) {
    if (content.ends_with(placeholder) && content.size() > std::string_view(placeholder).size()) {
      prefix = content.substr(0, content.size() - std::string_view(placeholder).size());
    }
  }
  if (prefix.empty() && interpolated_at_end && parts == 2) prefix = content;
  if (prefix.empty() && parent != nullptr && parent->type == "binary_operator" &&
      node_bytes(parent->node, src).find('+') != std::string_view::npos) {
    std::optional<TSNode> left = child_by_field(parent->node, "left");
    if (left && left->id == string.id) prefix = content;
  }
  const bool whole_name = prefix.empty() && parts == 1 && parent != nullptr && parent->type == "argument_list" &&
                          content.size() >= 4 && content.find('_') != std::string::npos &&
                          !std::isdigit(static_cast<unsigned char>(content.front()));
  if (prefix.size() < 3 || prefix.back() != '_') {
    if (!whole_name) return;
    prefix = content;
  }
  for (char c : prefix) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return;
  }
  if (whole_name) {
    if (prefix.back() != '_') walker.record(prefix + "_*", line, "reference");
    walker.record(std::move(prefix), line, "reference", {}, {}, {}, {}, "string");
  } else {
    walker.record(prefix + "*", line, "reference");
  }
}

// A quoted annotation names its type all the same (`-> "Order"` too).
void record_quoted_type(ReferenceWalker& walker, TSNode string, const ReferenceFrame* parent, int line) {
  std::string text = node_text(string, walker.src());
  if (text.size() > 2) {
    std::string inner = text.substr(1, text.size() - 2);
    bool plain = !inner.empty();
    for (char c : inner) {
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) plain = false;
    }
    if (plain) walker.record_path_call(inner, line, "type", walker.binds_of(string, parent));
  }
}

// `from m import a, b as c` names members of m; `from m import *` every name
// of m, named by the module.
std::vector<ImportedName> from_import_names(TSNode node, const ParseSource& src) {
  const std::string module = import_module(node, src);
  std::vector<ImportedName> names;
  bool after_import = false;
  for (TSNode child : node_children(node)) {
    std::string_view type = node_type(child);
    if (!after_import) {
      after_import = type == "import";
      continue;
    }
    if (type == "dotted_name") {
      if (std::optional<std::string> text = node_text_or_none(child, src)) {
        std::size_t dot = text->rfind('.');
        std::string name = dot == std::string::npos ? std::move(*text) : text->substr(dot + 1);
        std::string binds = name;
        names.push_back(imported(std::move(name), module, "member", std::move(binds)));
      }
    } else if (type == "aliased_import") {
      if (std::optional<TSNode> name = child_by_field(child, "name")) {
        if (std::optional<std::string> text = node_text_or_none(*name, src)) {
          std::string alias;
          if (std::optional<TSNode> local = child_by_field(child, "alias")) alias = node_text(*local, src);
          std::string binds = alias.empty() ? *text : alias;
          names.push_back(imported(std::move(*text), module, "member", std::move(binds), std::move(alias)));
        }
      }
    }
  }
  if (!names.empty()) return names;
  // A wildcard import brings in every name of its module.
  names = shared_import_names(node, src);
  for (ImportedName& name : names) name.form = name.binds = {};
  if (!names.empty()) names.front().form = "star";
  return names;
}

// `import a.b` runs a's __init__ and binds a itself, through which code
// reaches both a.b.f and what a exports (`a.f()`): the package is imported
// under its own name beside the dotted one.
std::vector<ImportedName> with_packages_bound(std::vector<ImportedName> names) {
  const std::size_t written = names.size();
  for (std::size_t i = 0; i < written; ++i) {
    const ImportedName& name = names[i];
    const std::size_t dot = name.binds.find('.');
    if (name.form != "module" || name.binds != name.module || dot == std::string::npos) continue;
    std::string head = name.binds.substr(0, dot);
    const bool bound = std::any_of(names.begin(), names.end(), [&](const ImportedName& n) { return n.binds == head; });
    if (!bound) names.push_back(imported(head, head, "module", head));
  }
  return names;
}

// A function's nested def or class is a name of the tree the linker finds in
// the function, even where the function also assigns the name
// (`def take(d): ...` then `take = flags.setdefault('take', take)`): its
// uses are no opaque local's.
void keep_nested_definitions(ScopeCollector& collector, LocalScope& scope, TSNode function) {
  std::optional<TSNode> body = child_by_field(function, "body");
  if (!body) return;
  for (TSNode statement : node_children(*body)) {
    std::optional<TSNode> definition = statement;
    if (node_type(statement) == "decorated_definition") definition = child_by_field(statement, "definition");
    if (!definition) continue;
    const std::string_view t = node_type(*definition);
    if (t != "function_definition" && t != "class_definition") continue;
    if (std::optional<TSNode> name = child_by_field(*definition, "name")) {
      scope.outer.insert(node_text(*name, collector.src()));
    }
  }
}

class PythonRules final : public FamilyRules {
 public:
  // `__slots__ = _fields = (...)` assigns both names to the class: a chained
  // target is the class's member, not one nested in the first target.
  DeclaredKind declared_kind(TSNode node, const ParseSource& /*src*/, const Ancestry& /*ancestry*/,
                             std::optional<std::string_view> table) const override {
    return {table, node_type(node) != "assignment"};
  }

  bool opens_scope(std::string_view type) const override {
    return type == "function_definition" || type == "lambda";
  }

  void open_scope(ScopeCollector& collector, LocalScope& scope, TSNode node, std::optional<TSNode> parent,
                  std::optional<TSNode> /*grandparent*/, bool in_class_body) const override {
    if (node_type(node) != "function_definition") return;
    if (in_class_body) bind_own_object(collector, scope, node, parent);
    bind_annotated_parameters(collector, scope, node);
    bind_fixtures(collector, scope, node, parent);
    keep_nested_definitions(collector, scope, node);
  }

  // A name is local to its whole function once assigned anywhere in it.
  bool visit_local(ScopeCollector& collector, LocalScope& scope, TSNode node,
                   std::optional<TSNode> /*owner*/) const override {
    std::string_view t = node_type(node);
    if (t == "assignment" || t == "augmented_assignment") {
      std::optional<TSNode> left = child_by_field(node, "left");
      std::optional<TSNode> right = child_by_field(node, "right");
      if (!left) return true;
      std::optional<TSNode> annotation = child_by_field(node, "type");
      std::string type = annotation ? annotated_type(*annotation, collector.src()) : std::string();
      if (type.empty() && right) type = collector.constructed_type(*right, &scope);
      collector.bind_targets(scope, *left, type);
    } else if (t == "for_statement" || t == "for_in_clause") {
      // The loop's name holds an item of what it walks (`for tag in self.order`).
      std::optional<TSNode> left = child_by_field(node, "left");
      std::optional<TSNode> right = child_by_field(node, "right");
      std::string walked = right ? collector.constructed_type(*right, &scope) : std::string();
      if (left) collector.bind_targets(scope, *left, items_of(walked));
    } else if (t == "as_pattern") {
      std::optional<TSNode> alias = child_by_field(node, "alias");
      std::vector<TSNode> children = node_children(node);
      // `with x() as name`: the name itself takes the value.
      if (alias && node_type(*alias) == "as_pattern_target") {
        if (std::optional<TSNode> name = first_child_of_type(*alias, {"identifier"})) {
          if (ts_node_named_child_count(*alias) == 1) alias = name;
        }
      }
      if (alias) {
        collector.bind_targets(scope, *alias,
                               children.empty() ? std::string() : collector.constructed_type(children[0], &scope));
      }
    } else if (t == "named_expression") {
      if (std::optional<TSNode> name = child_by_field(node, "name")) collector.bind_targets(scope, *name, {});
    } else if (t == "global_statement" || t == "nonlocal_statement") {
      for (TSNode child : node_children(node)) {
        if (node_type(child) == "identifier") scope.outer.insert(node_text(child, collector.src()));
      }
    }
    return true;
  }

  std::string constructed_type(ScopeCollector& collector, TSNode value, const LocalScope* scope) const override {
    if (node_type(value) == "subscript") {
      std::optional<TSNode> object = child_by_field(value, "value");
      return object ? items_of(collector.constructed_type(*object, scope)) : std::string();
    }
    return node_type(value) == "call" ? collector.call_result(value, scope) : std::string();
  }

  // An item of a container: `self.tags[key].check()`.
  std::optional<std::string> describe(const ReferenceWalker& walker, TSNode node, const LocalScope* scope,
                                      int depth) const override {
    if (node_type(node) != "subscript") return std::nullopt;
    std::optional<TSNode> object = child_by_field(node, "value");
    if (!object) return "?";
    const std::string described = walker.describe(*object, scope, depth + 1);
    const std::string items = items_of(described);
    return items.empty() ? "?" : items;
  }

  bool names_are_values() const override { return true; }
  bool reads_members() const override { return true; }
  bool makes_defaults_where_defined() const override { return true; }
  bool names_types_in_annotations() const override { return true; }

  bool is_own_object(std::string_view type, std::string_view text) const override {
    return type == "identifier" && (text == "self" || text == "cls");
  }

  bool is_parent_object(TSNode node, const ParseSource& src) const override {
    if (node_type(node) != "call") return false;
    std::optional<TSNode> callee = child_by_field(node, "function");
    return callee && node_type(*callee) == "identifier" && node_bytes(*callee, src) == "super";
  }

  bool examine(ReferenceWalker& walker, TSNode node, const ReferenceFrame& own,
               const ReferenceFrame* parent) const override {
    std::string_view type = node_type(node);
    if (type == "decorator") {
      record_decorator(walker, node, parent);
      return true;
    }
    if (type != "string") return false;
    const int line = start_row(node) + 1;
    if (own.in_type) {
      record_quoted_type(walker, node, parent, line);
    } else {
      record_name_prefix(walker, node, parent, line);
    }
    return true;
  }

  // The receiver `self` names the instance, never a module-level name.
  bool examine_identifier(ReferenceWalker& walker, TSNode node, const ReferenceFrame& /*own*/,
                          const ReferenceFrame* /*parent*/) const override {
    return is_own_object(node_type(node), node_text(node, walker.src()));
  }

  bool record_bare_call(ReferenceWalker& walker, TSNode call, TSNode callee,
                        const ReferenceFrame* parent) const override {
    const ParseSource& src = walker.src();
    // `super()` only reaches the parent, through the member called on it.
    if (node_bytes(callee, src) == "super") return true;
    // `cls(...)` in a class method makes an instance of the class;
    // `self(...)` runs the instance's __call__.
    const LocalScope* scope = parent ? parent->scope : nullptr;
    const std::string called = node_text(callee, src);
    std::optional<std::string> local = local_type(scope, called);
    if (!(local && *local == "self" && parent && !parent->class_name.empty())) return false;
    const int line = start_row(call) + 1;
    const std::string binds = walker.binds_of(call, parent);
    if (holds_own_class(scope, called)) {
      walker.record(std::string(parent->class_name), line, "call", {}, binds);
    } else {
      walker.record("__call__", line, "call", "self", binds);
    }
    return true;
  }

  void note_signature(ReferenceWalker& walker, TSNode node, std::string_view type) const override {
    bind_returned(walker, node, type);
    if (type == "type" || type == "generic_type" || type == "subscript" || type == "union_type" ||
        type == "binary_operator") {
      bind_annotation_parts(walker, node);
    }
  }

  std::optional<std::vector<ImportedName>> import_names(TSNode node, const ParseSource& src) const override {
    if (node_type(node) == "import_from_statement") return from_import_names(node, src);
    if (node_type(node) != "import_statement") return std::nullopt;
    return with_packages_bound(shared_import_names(node, src));
  }
};

}  // namespace

const FamilyRules& python_rules() {
  static const PythonRules rules;
  return rules;
}

}  // namespace quarno::engines
