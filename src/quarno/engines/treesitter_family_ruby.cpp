// Ruby's own reference and scope rules: a call is `receiver.method` with
// `Foo.new` making a Foo, a bare name that no assignment made local calls a
// method, blocks open scopes, and an assignment makes a local. `::A::B`
// names A::B from the top level, and a lone `::File` the top level's File.
// A class method states that it is one, apart from an instance method of
// its name.

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "quarno/engines/treesitter_family.h"
#include "quarno/engines/treesitter_paths.h"
#include "quarno/engines/treesitter_reference_walker.h"
#include "quarno/engines/treesitter_scope_collector.h"

namespace quarno::engines {

namespace {

// The file `require 'x'` or `require_relative 'x'` names, given as one plain
// string: require_relative's is beside this file ("./x").
std::optional<std::string> required_path(TSNode call, const ParseSource& src) {
  std::optional<TSNode> method = child_by_field(call, "method");
  std::optional<TSNode> arguments = child_by_field(call, "arguments");
  if (!method || !arguments || ts_node_named_child_count(*arguments) != 1) return std::nullopt;
  const std::string_view verb = node_bytes(*method, src);
  if (verb != "require" && verb != "require_relative") return std::nullopt;
  TSNode argument = ts_node_named_child(*arguments, 0);
  if (node_type(argument) != "string" || ts_node_named_child_count(argument) != 1) return std::nullopt;
  TSNode content = ts_node_named_child(argument, 0);
  if (node_type(content) != "string_content") return std::nullopt;
  std::string path = node_text(content, src);
  if (verb == "require_relative" && !path.starts_with("../")) path = "./" + path;
  return path;
}

// A constant's path as the linker reads one: `A::B` is "A.B", and so is
// `::A::B`, written from the top level; empty for anything else. A lone
// `::Logger` is written so to pass over a nested namesake (Rack::Logger):
// the linker, which finds nested names too, is not told it.
std::string constant_path(TSNode node, const ParseSource& src) {
  if (node_type(node) != "scope_resolution") return dotted_path(node, src);
  std::string_view text = node_bytes(node, src);
  const bool from_top = text.starts_with("::");
  while (text.starts_with("::")) text.remove_prefix(2);
  if (from_top && text.find("::") == std::string_view::npos) return {};
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':' && i + 1 < text.size() && text[i + 1] == ':') {
      out += '.';
      ++i;
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      out += c;
    } else {
      return {};
    }
  }
  return out;
}

// A lone constant written from the top level (`::File`): "\\File", a name
// of the root the linker finds only among top-level definitions (a library
// class where the tree defines none); none for any other node.
std::optional<std::string> rooted_constant(TSNode node, const ParseSource& src) {
  if (node_type(node) != "scope_resolution" || child_by_field(node, "scope")) return std::nullopt;
  std::optional<TSNode> name = child_by_field(node, "name");
  if (!name || node_type(*name) != "constant") return std::nullopt;
  return "\\" + node_text(*name, src);
}

// Whether a method is defined on its class's own object: `def self.x`, or
// a def inside `class << self`.
bool defines_class_method(TSNode node) {
  if (node_type(node) == "singleton_method") return true;
  if (node_type(node) != "method") return false;
  for (std::optional<TSNode> up = node_parent(node); up; up = node_parent(*up)) {
    const std::string_view t = node_type(*up);
    if (t == "singleton_class") return true;
    if (t == "class" || t == "module" || t == "method" || t == "singleton_method") return false;
  }
  return false;
}

// A constant or a path of constants (`Foo`, `A::B`), not a local holding
// a class (`klass.new`).
bool is_constant(TSNode node) {
  const std::string_view t = node_type(node);
  return t == "constant" || t == "scope_resolution";
}

// Kernel's methods that give their receiver or a copy of it.
bool copies_receiver(std::string_view method) {
  return method == "dup" || method == "clone" || method == "freeze" || method == "itself" || method == "tap";
}

// What calling `method` on the object `path` names gives, as a path.
std::string method_result(const std::string& path, const std::string& method) {
  return copies_receiver(method) ? path : path + "." + method + "()";
}

// The value a `return` gives, when it gives one.
std::optional<TSNode> returned_value(TSNode node) {
  std::optional<TSNode> list = first_child_of_type(node, {"argument_list"});
  if (!list || ts_node_named_child_count(*list) != 1) return std::nullopt;
  return ts_node_named_child(*list, 0);
}

// Every name a parameter list's part `(a, (b, c))` or a rescue's `=> e` binds.
void bind_names_within(ScopeCollector& collector, LocalScope& scope, TSNode node) {
  for (TSNode child : node_children(node)) {
    if (node_type(child) == "identifier") {
      collector.bind(scope, node_text(child, collector.src()), {});
    } else {
      bind_names_within(collector, scope, child);
    }
  }
}

class RubyRules final : public FamilyRules {
 public:
  bool opens_scope(std::string_view type) const override {
    return type == "method" || type == "singleton_method" || type == "block" || type == "do_block" ||
           type == "lambda";
  }

  // `*rest`, `**options`, `&block` and `key:` parameters are locals like
  // the plain ones the shared parameter shapes bind.
  void open_scope(ScopeCollector& collector, LocalScope& scope, TSNode node, std::optional<TSNode> /*parent*/,
                  std::optional<TSNode> /*grandparent*/, bool /*in_class_body*/) const override {
    for (TSNode list : node_children(node)) {
      const std::string_view lt = node_type(list);
      if (lt != "method_parameters" && lt != "block_parameters" && lt != "lambda_parameters") continue;
      for (TSNode param : node_children(list)) {
        const std::string_view t = node_type(param);
        if (t == "destructured_parameter") {
          bind_names_within(collector, scope, param);
          continue;
        }
        if (t != "splat_parameter" && t != "hash_splat_parameter" && t != "block_parameter" &&
            t != "keyword_parameter") {
          continue;
        }
        if (std::optional<TSNode> name = child_by_field(param, "name")) {
          collector.bind(scope, node_text(*name, collector.src()), {});
        }
      }
    }
  }

  // A bare name no assignment made local calls a method of the object:
  // `c = build` holds what build returns. `rescue => e` makes e a local.
  bool visit_local(ScopeCollector& collector, LocalScope& scope, TSNode node,
                   std::optional<TSNode> /*owner*/) const override {
    if (node_type(node) == "exception_variable") {
      bind_names_within(collector, scope, node);
      return true;
    }
    std::optional<TSNode> left = child_by_field(node, "left");
    std::optional<TSNode> right = child_by_field(node, "right");
    if (node_type(node) == "assignment" && left && right && node_type(*right) == "identifier") {
      const std::string name = node_text(*right, collector.src());
      if (!local_type(&scope, name)) {
        collector.bind_targets(scope, *left, method_result("self", name));
        return true;
      }
    }
    return collector.bind_assignment(scope, node);
  }

  // `Foo.new` makes a Foo; `@b` is the object's attribute; any other call
  // gives what its method returns, where its receiver is known.
  std::string constructed_type(ScopeCollector& collector, TSNode value, const LocalScope* scope) const override {
    const ParseSource& src = collector.src();
    if (node_type(value) == "instance_variable") return "self." + node_text(value, src).substr(1);
    if (node_type(value) != "call") return {};
    std::optional<TSNode> method = child_by_field(value, "method");
    std::optional<TSNode> receiver = child_by_field(value, "receiver");
    if (!method || node_type(*method) != "identifier") return {};
    const std::string name = node_text(*method, src);
    if (name == "new") return receiver ? constant_path(*receiver, src) : std::string();
    if (!receiver) return method_result("self", name);
    const std::string_view rt = node_type(*receiver);
    if (rt == "self") return method_result("self", name);
    if (rt == "constant" || rt == "scope_resolution") {
      const std::string path = constant_path(*receiver, src);
      return path.empty() ? std::string() : method_result(path, name);
    }
    const std::string base = collector.constructed_type(*receiver, scope);
    if (base.empty() || copies_receiver(name)) return base;
    return through_value(base, name + "()");
  }

  // A bare Ruby name that no assignment made local calls a method, wherever
  // a value stands: a statement, an argument, a receiver (`price.round(2)`),
  // an operand, a condition, an interpolation.
  bool examine_identifier(ReferenceWalker& walker, TSNode node, const ReferenceFrame& own,
                          const ReferenceFrame* parent) const override {
    // Where an identifier names no value: a definition's name (a writer's too), a parameter,
    // a loop variable, a rescued exception's name, an alias, a constant's scope.
    static const std::unordered_set<std::string_view> not_values{
        "method", "singleton_method", "setter", "alias", "undef", "scope_resolution", "for", "exception_variable",
        "method_parameters", "block_parameters", "lambda_parameters", "optional_parameter", "keyword_parameter",
        "splat_parameter", "hash_splat_parameter", "block_parameter", "destructured_parameter",
        "left_assignment_list", "rest_assignment", "destructured_left_assignment"};
    if (!parent || own.binding || not_values.count(parent->type) != 0) return false;
    if (parent->type == "call") {
      // Of a call, only the receiver: the method's own name is recorded with the call.
      std::optional<TSNode> receiver = child_by_field(parent->node, "receiver");
      if (!receiver || !ts_node_eq(*receiver, node)) return false;
    }
    walker.record_bare(node, start_row(node) + 1, "call", parent->scope, walker.binds_of(node, parent));
    return true;
  }

  // A class method states that it is one: `Order.build` and an Order's
  // `build` are two methods of one name.
  bool examine(ReferenceWalker& walker, TSNode node, const ReferenceFrame& /*own*/,
               const ReferenceFrame* /*parent*/) const override {
    if (node_type(node) == "return") {
      if (std::optional<TSNode> value = returned_value(node)) walker.add_binds(value->id, "()");
      return false;
    }
    if (!defines_class_method(node)) return false;
    if (std::optional<TSNode> name = child_by_field(node, "name")) {
      walker.record(node_text(*name, walker.src()), start_row(node) + 1, "declaration", {}, {}, {}, {}, "class_method");
    }
    return false;
  }

  // A method returns its last expression's value, as a `return` does.
  void note_signature(ReferenceWalker& walker, TSNode node, std::string_view type) const override {
    if (type != "method" && type != "singleton_method") return;
    std::optional<TSNode> body = child_by_field(node, "body");
    if (!body) return;
    std::optional<TSNode> last;
    for (TSNode child : node_children(*body)) {
      if (ts_node_is_named(child) && node_type(child) != "comment") last = child;
    }
    if (node_type(*body) != "body_statement") last = body;
    if (last && node_type(*last) == "operator_assignment") last = child_by_field(*last, "right");
    if (last && (node_type(*last) == "call" || node_type(*last) == "identifier")) walker.add_binds(last->id, "()");
  }

  bool record_call(ReferenceWalker& walker, TSNode call, const ReferenceFrame* parent) const override {
    if (node_type(call) != "call") return false;
    const ParseSource& src = walker.src();
    const int line = start_row(call) + 1;
    const LocalScope* scope = parent ? parent->scope : nullptr;
    const std::string binds = walker.binds_of(call, parent);
    std::optional<TSNode> method = child_by_field(call, "method");
    std::optional<TSNode> receiver = child_by_field(call, "receiver");
    if (!method) return true;
    std::optional<std::string> required = receiver ? std::nullopt : required_path(call, src);
    if (required) {
      walker.record(*required, line, "import", {}, {}, *required, {}, "module");
    } else if (!receiver) {
      walker.record(node_text(*method, src), line, "call", {}, binds);
    } else if (node_bytes(*method, src) == "new" && is_constant(*receiver) && !constant_path(*receiver, src).empty()) {
      // `Foo.new` makes a Foo.
      walker.record_path_call(constant_path(*receiver, src), line, "call", binds);
    } else {
      walker.record_member(*receiver, node_text_or_none(*method, src), line, "call", scope, binds);
    }
    return true;
  }

  // `Foo.new.run`: a member of what Foo makes; `obj.class.make`: a member of
  // obj's class; any other call's result is unknown.
  std::optional<std::string> describe(const ReferenceWalker& walker, TSNode node, const LocalScope* scope,
                                      int depth) const override {
    if (node_type(node) == "scope_resolution") {
      if (std::optional<std::string> rooted = rooted_constant(node, walker.src())) return rooted;
      const std::string path = constant_path(node, walker.src());
      return path.empty() ? std::optional<std::string>("?") : path;
    }
    if (node_type(node) == "instance_variable") return "self." + node_text(node, walker.src()).substr(1);
    // An item a constant gives (`Rake::Task[name]`): the constant's, never
    // a value of no stated type.
    if (node_type(node) == "element_reference") {
      std::optional<TSNode> object = child_by_field(node, "object");
      const std::string path = object ? constant_path(*object, walker.src()) : std::string();
      if (!path.empty() && std::isupper(static_cast<unsigned char>(path[0]))) return path + "[]";
    }
    // A bare name no assignment made local calls a method of the object.
    if (node_type(node) == "identifier" && scope != nullptr && !local_type(scope, node_text(node, walker.src()))) {
      return method_result("self", node_text(node, walker.src()));
    }
    if (node_type(node) != "call") return std::nullopt;
    std::optional<TSNode> method = child_by_field(node, "method");
    std::optional<TSNode> receiver = child_by_field(node, "receiver");
    if (method && receiver && node_bytes(*method, walker.src()) == "new") {
      std::string made = walker.describe(*receiver, scope, depth + 1);
      return made.empty() || made[0] == '?' || made[0] == ':' ? "?" : made + "()";
    }
    if (method && receiver && node_bytes(*method, walker.src()) == "class" && !child_by_field(node, "arguments")) {
      const std::string object = walker.describe(*receiver, scope, depth + 1);
      if (object.empty() || object[0] == '?') return "?.class";
      return object + (object[0] == ':' && object.find(':', 1) == std::string::npos ? ":class" : ".class");
    }
    return "?";
  }
};

}  // namespace

const FamilyRules& ruby_rules() {
  static const RubyRules rules;
  return rules;
}

}  // namespace quarno::engines
