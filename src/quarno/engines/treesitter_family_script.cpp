// The script languages' own reference and scope rules (JavaScript,
// TypeScript, TSX): a callback's untyped parameters receive what the callee
// declares it passes, `require()` imports a module, destructuring reads
// members, a JSX element renders a component, and a signature's parameters
// declare fields (`constructor(private x: X)`) and callback types.

#include <optional>
#include <string>
#include <string_view>

#include "quarno/engines/treesitter_family.h"
#include "quarno/engines/treesitter_paths.h"
#include "quarno/engines/treesitter_reference_walker.h"
#include "quarno/engines/treesitter_scope_collector.h"

namespace quarno::engines {

namespace {

// A function passed as argument `index` of a call or construction of
// `callee`: its untyped parameter j receives what the callee's declaration
// says its callback parameter j is.
struct CallbackSite {
  std::string callee;
  int index = 0;
};

std::optional<CallbackSite> callback_site(const ParseSource& src, TSNode function, std::optional<TSNode> arguments,
                                          std::optional<TSNode> call, const LocalScope* outer) {
  if (!arguments || !call) return std::nullopt;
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

// `const x = require('./x')` imports the module as x.
bool record_require(ReferenceWalker& walker, TSNode call, int line, const std::string& binds) {
  std::optional<TSNode> args = child_by_field(call, "arguments");
  if (!args) return false;
  for (TSNode arg : node_children(*args)) {
    if (!ts_node_is_named(arg)) continue;
    if (node_type(arg) != "string") return false;
    std::string module = string_content(arg, walker.src());
    walker.record(module, line, "import", {}, binds, module, {}, "module");
    return true;
  }
  return false;
}

// `const { a, b: c } = x` reads the members a and b of x.
void record_destructured(ReferenceWalker& walker, TSNode declarator, const LocalScope* scope, int line) {
  std::optional<TSNode> pattern = child_by_field(declarator, "name");
  std::optional<TSNode> value = child_by_field(declarator, "value");
  if (!pattern || !value || node_type(*pattern) != "object_pattern") return;
  const std::string from = walker.describe(*value, scope);
  for (TSNode part : node_children(*pattern)) {
    std::string_view t = node_type(part);
    std::optional<TSNode> key;
    if (t == "shorthand_property_identifier_pattern") key = part;
    if (t == "pair_pattern") key = child_by_field(part, "key");
    if (t == "object_assignment_pattern") key = child_by_field(part, "left");
    if (key &&
        (node_type(*key) == "property_identifier" || node_type(*key) == "shorthand_property_identifier_pattern")) {
      walker.record(node_text(*key, walker.src()), line, "reference", from);
    }
  }
}

// A component element renders the component: lower-case names are HTML.
void record_element(ReferenceWalker& walker, TSNode element, const LocalScope* scope, int line) {
  std::optional<TSNode> name = child_by_field(element, "name");
  if (!name) return;
  std::string path = dotted_path(*name, walker.src());
  if (path.empty()) return;
  auto [qualifier, last] = split_qualified(path);
  if (qualifier.empty() && !(last[0] >= 'A' && last[0] <= 'Z')) return;
  if (!qualifier.empty()) {
    std::optional<TSNode> object = child_by_field(*name, "object");
    if (object) qualifier = walker.describe(*object, scope);
  }
  walker.record(std::move(last), line, "reference", std::move(qualifier));
}

class ScriptRules final : public FamilyRules {
 public:
  bool opens_scope(std::string_view type) const override {
    return type == "function_declaration" || type == "function_expression" || type == "arrow_function" ||
           type == "method_definition" || type == "generator_function_declaration" ||
           type == "generator_function" || type == "function";
  }

  void open_scope(ScopeCollector& collector, LocalScope& scope, TSNode node, std::optional<TSNode> parent,
                  std::optional<TSNode> grandparent, bool /*in_class_body*/) const override {
    std::optional<CallbackSite> site = callback_site(collector.src(), node, parent, grandparent, scope.parent);
    if (!site) return;
    std::optional<TSNode> params = child_by_field(node, "parameters");
    std::optional<TSNode> single = child_by_field(node, "parameter");
    int j = 0;
    auto hint = [&](TSNode name_node) {
      collector.bind(scope, node_text(name_node, collector.src()),
                     site->callee + "(" + std::to_string(site->index) + "," + std::to_string(j) + ")");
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

  std::string constructed_type(ScopeCollector& collector, TSNode value, const LocalScope* scope) const override {
    return node_type(value) == "call_expression" ? collector.call_result(value, scope) : std::string();
  }

  bool names_are_values() const override { return true; }
  bool reads_members() const override { return true; }

  bool examine(ReferenceWalker& walker, TSNode node, const ReferenceFrame& /*own*/,
               const ReferenceFrame* parent) const override {
    std::string_view type = node_type(node);
    const LocalScope* scope = parent ? parent->scope : nullptr;
    if (type == "jsx_opening_element" || type == "jsx_self_closing_element") {
      record_element(walker, node, scope, start_row(node) + 1);
      return true;
    }
    if (type == "variable_declarator") {
      record_destructured(walker, node, scope, start_row(node) + 1);
      return true;
    }
    return false;
  }

  bool record_bare_call(ReferenceWalker& walker, TSNode call, TSNode callee,
                        const ReferenceFrame* parent) const override {
    if (node_bytes(callee, walker.src()) != "require") return false;
    return record_require(walker, call, start_row(call) + 1, walker.binds_of(call, parent));
  }

  // The parameter types of the callbacks a declaration takes are what those
  // callbacks receive: "(i,j)" binds parameter j of the callback taken as
  // parameter i.
  void note_signature(ReferenceWalker& walker, TSNode node, std::string_view type) const override {
    std::optional<TSNode> params = child_by_field(node, "parameters");
    if (!params || type == "function_type") return;
    int i = 0;
    for (TSNode param : node_children(*params)) {
      std::string_view pt = node_type(param);
      if (pt != "required_parameter" && pt != "optional_parameter") continue;
      std::optional<TSNode> pattern = child_by_field(param, "pattern");
      if (pattern && node_type(*pattern) == "this") continue;
      std::optional<TSNode> annotation = child_by_field(param, "type");
      // `constructor(private x: X)` declares the field x of type X.
      if (annotation && pattern && node_type(*pattern) == "identifier" &&
          first_child_of_type(param, {"accessibility_modifier", "override_modifier", "readonly"})) {
        walker.bind_value(annotation->id, "self." + node_text(*pattern, walker.src()));
      }
      std::optional<TSNode> callback;
      if (annotation) {
        for (TSNode child : node_children(*annotation)) {
          if (node_type(child) == "function_type") callback = child;
        }
      }
      if (callback) {
        if (std::optional<TSNode> inner = child_by_field(*callback, "parameters")) {
          int j = 0;
          for (TSNode cb_param : node_children(*inner)) {
            std::string_view ct = node_type(cb_param);
            if (ct != "required_parameter" && ct != "optional_parameter") continue;
            std::optional<TSNode> cb_pattern = child_by_field(cb_param, "pattern");
            if (cb_pattern && node_type(*cb_pattern) == "this") continue;
            if (std::optional<TSNode> cb_type = child_by_field(cb_param, "type")) {
              walker.bind_value(cb_type->id, "(" + std::to_string(i) + "," + std::to_string(j) + ")");
            }
            ++j;
          }
        }
      }
      ++i;
    }
  }
};

}  // namespace

const FamilyRules& script_rules() {
  static const ScriptRules rules;
  return rules;
}

}  // namespace quarno::engines
