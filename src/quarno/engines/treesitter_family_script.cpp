// The script languages' own reference and scope rules (JavaScript,
// TypeScript, TSX): a callback's untyped parameters receive what the callee
// declares it passes, `require()` imports a module, destructuring reads
// members, a JSX element renders a component, a signature's parameters
// declare fields (`constructor(private x: X)`) and callback types, and in
// plain JavaScript doc comments type parameters and import types. The
// variables a module declares are told from the keys of its object
// literals, and a function returning an object literal gives an object
// whose members are its own definitions.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarno/engines/treesitter_bindings.h"
#include "quarno/engines/treesitter_family.h"
#include "quarno/engines/treesitter_paths.h"
#include "quarno/engines/treesitter_reference_walker.h"
#include "quarno/engines/treesitter_scope_collector.h"
#include "quarno/engines/treesitter_script_declarations.h"
#include "quarno/engines/treesitter_script_docs.h"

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

// The module a `require('./m')` call names, when its argument is a string.
std::optional<std::string> required_module(TSNode call, const ParseSource& src) {
  if (node_type(call) != "call_expression") return std::nullopt;
  std::optional<TSNode> callee = child_by_field(call, "function");
  std::optional<TSNode> args = child_by_field(call, "arguments");
  if (!callee || !args || node_bytes(*callee, src) != "require") return std::nullopt;
  for (TSNode arg : node_children(*args)) {
    if (!ts_node_is_named(arg)) continue;
    if (node_type(arg) != "string") return std::nullopt;
    return string_content(arg, src);
  }
  return std::nullopt;
}

// The member a destructuring pattern's part reads, and the local name it
// binds: `a`, `a: b`, `a = 1`.
std::optional<std::pair<std::string, std::string>> destructured_part(TSNode part, const ParseSource& src) {
  std::string_view t = node_type(part);
  std::optional<TSNode> key;
  std::optional<TSNode> local;
  if (t == "shorthand_property_identifier_pattern") key = local = part;
  if (t == "pair_pattern") {
    key = child_by_field(part, "key");
    local = child_by_field(part, "value");
  }
  if (t == "object_assignment_pattern") key = local = child_by_field(part, "left");
  if (!key || !local) return std::nullopt;
  std::string_view kt = node_type(*key);
  std::string_view lt = node_type(*local);
  if (kt != "property_identifier" && kt != "shorthand_property_identifier_pattern") return std::nullopt;
  if (lt != "identifier" && lt != "shorthand_property_identifier_pattern") return std::nullopt;
  return std::make_pair(node_text(*key, src), node_text(*local, src));
}

// `const { a, b: c } = require('./m')` and `const a = require('./m').a`
// import members of the module, as `import { a, b as c }` does.
bool record_required_members(ReferenceWalker& walker, TSNode declarator, int line) {
  std::optional<TSNode> pattern = child_by_field(declarator, "name");
  std::optional<TSNode> value = child_by_field(declarator, "value");
  if (!pattern || !value) return false;
  const ParseSource& src = walker.src();
  auto import_member = [&](const std::string& module, std::string name, std::string local) {
    std::string alias = local == name ? std::string() : local;
    walker.record(std::move(name), line, "import", {}, std::move(local), module, std::move(alias), "member");
  };
  if (node_type(*pattern) == "object_pattern") {
    std::optional<std::string> module = required_module(*value, src);
    if (!module) return false;
    for (TSNode part : node_children(*pattern)) {
      if (auto names = destructured_part(part, src)) import_member(*module, names->first, names->second);
    }
    return true;
  }
  if (node_type(*pattern) != "identifier" || node_type(*value) != "member_expression") return false;
  std::optional<TSNode> object = child_by_field(*value, "object");
  std::optional<TSNode> property = child_by_field(*value, "property");
  if (!object || !property || node_type(*property) != "property_identifier") return false;
  std::optional<std::string> module = required_module(*object, src);
  if (!module) return false;
  import_member(*module, node_text(*property, src), node_text(*pattern, src));
  return true;
}

// Whether a require call's members are imported by its declarator (above).
bool members_imported(TSNode call) {
  TSNode up = ts_node_parent(call);
  if (node_type(up) == "member_expression") up = ts_node_parent(up);
  if (node_type(up) != "variable_declarator") return false;
  std::optional<TSNode> pattern = child_by_field(up, "name");
  std::optional<TSNode> value = child_by_field(up, "value");
  if (!pattern || !value) return false;
  return (node_type(*pattern) == "object_pattern" && value->id == call.id) ||
         (node_type(*pattern) == "identifier" && node_type(*value) == "member_expression");
}

// The local a declaration inside a function binds to a require call.
std::string declared_local(TSNode call, const ParseSource& src) {
  std::optional<TSNode> declarator = node_parent(call);
  if (!declarator || node_type(*declarator) != "variable_declarator") return {};
  std::optional<TSNode> name = child_by_field(*declarator, "name");
  std::optional<TSNode> value = child_by_field(*declarator, "value");
  if (!name || !value || value->id != call.id || node_type(*name) != "identifier") return {};
  return node_text(*name, src);
}

// `const x = require('./x')` imports the module as x; inside a function
// too (a module loaded lazily), where the local holds it.
bool record_require(ReferenceWalker& walker, TSNode call, int line, std::string binds) {
  std::optional<std::string> module = required_module(call, walker.src());
  if (!module) return false;
  if (members_imported(call)) return true;
  if (binds.empty()) binds = declared_local(call, walker.src());
  walker.record(*module, line, "import", {}, std::move(binds), *module, {}, "module");
  return true;
}

// `const { a, b: c } = x` reads the members a and b of x; at module level
// the names it binds hold them.
void record_destructured(ReferenceWalker& walker, TSNode declarator, const LocalScope* scope, int line) {
  std::optional<TSNode> pattern = child_by_field(declarator, "name");
  std::optional<TSNode> value = child_by_field(declarator, "value");
  if (!pattern || !value || node_type(*pattern) != "object_pattern") return;
  const std::string from = walker.describe(*value, scope);
  for (TSNode part : node_children(*pattern)) {
    if (auto names = destructured_part(part, walker.src())) {
      walker.record(names->first, line, "reference", from, scope == nullptr ? names->second : std::string());
    }
  }
}

// `module.exports = X` makes X what a require of the module gives.
void note_module_exports(ReferenceWalker& walker, TSNode assignment, const LocalScope* scope) {
  std::optional<TSNode> left = child_by_field(assignment, "left");
  std::optional<TSNode> right = child_by_field(assignment, "right");
  if (scope != nullptr || !left || !right || node_bytes(*left, walker.src()) != "module.exports") return;
  std::string bound = walker.binds_of(*right, nullptr);
  bound += (bound.empty() ? "" : ",") + std::string(DEFAULT_EXPORT_BIND);
  walker.bind_value(right->id, std::move(bound));
}

// `@typedef {import('./m')} M` names what `require('./m')` gives, for the
// doc comments of the file to use.
void record_documented_imports(ReferenceWalker& walker, TSNode comment) {
  const int line = start_row(comment) + 1;
  for (DocumentedImport& doc : documented_imports(node_bytes(comment, walker.src()))) {
    if (doc.member.empty()) {
      walker.record(doc.module, line, "import", {}, std::move(doc.name), doc.module, {}, "module");
    } else {
      std::string alias = doc.member == doc.name ? std::string() : doc.name;
      walker.record(doc.member, line, "import", {}, std::move(doc.name), doc.module, std::move(alias), "member");
    }
  }
}

// A plain JavaScript parameter (a name, maybe with a default) holds the
// type its doc comment states; TypeScript writes types in the code.
void bind_documented_parameters(ScopeCollector& collector, LocalScope& scope, TSNode function) {
  std::vector<TSNode> names;
  if (std::optional<TSNode> single = child_by_field(function, "parameter")) names.push_back(*single);
  if (std::optional<TSNode> params = child_by_field(function, "parameters")) {
    for (TSNode p : node_children(*params)) {
      std::optional<TSNode> name = node_type(p) == "assignment_pattern" ? child_by_field(p, "left") : p;
      if (name) names.push_back(*name);
    }
  }
  std::erase_if(names, [](TSNode n) { return node_type(n) != "identifier"; });
  if (names.empty()) return;
  const auto types = documented_parameter_types(function, collector.src());
  for (TSNode name : names) {
    const auto found = types.find(node_text(name, collector.src()));
    if (found != types.end()) collector.bind(scope, found->first, found->second);
  }
}

// `exports.x = v` (or `module.exports.x = v`) at module level makes v the
// module's member x.
void note_exported_member(ReferenceWalker& walker, TSNode assignment, const LocalScope* scope) {
  std::optional<TSNode> left = child_by_field(assignment, "left");
  std::optional<TSNode> right = child_by_field(assignment, "right");
  if (scope != nullptr || !left || !right || node_type(*left) != "member_expression") return;
  std::optional<TSNode> object = child_by_field(*left, "object");
  std::optional<TSNode> property = child_by_field(*left, "property");
  if (!object || !property || node_type(*property) != "property_identifier") return;
  const std::string_view holder = node_bytes(*object, walker.src());
  if (holder != "exports" && holder != "module.exports") return;
  std::string bound = walker.binds_of(*right, nullptr);
  bound += (bound.empty() ? "" : ",") + node_text(*property, walker.src());
  walker.bind_value(right->id, std::move(bound));
}

// How far out from a parameter's type its function's type parameters are
// looked for (annotation, parameter, parameter list, function).
constexpr int kMaxConstraintSteps = 4;

// The position of the type parameter of the type alias around `type` that
// `type` names (`TSource` in `type F<TSource> = (s: TSource) => void`).
std::optional<int> own_type_parameter(TSNode type, const ParseSource& src) {
  if (node_type(type) == "type_annotation" && ts_node_named_child_count(type) == 1) type = ts_node_named_child(type, 0);
  if (node_type(type) != "type_identifier") return std::nullopt;
  std::optional<TSNode> alias = node_parent(type);
  while (alias && node_type(*alias) != "type_alias_declaration") alias = node_parent(*alias);
  std::optional<TSNode> params = alias ? child_by_field(*alias, "type_parameters") : std::nullopt;
  if (!params) return std::nullopt;
  const std::string_view written = node_bytes(type, src);
  int i = 0;
  for (TSNode param : node_children(*params)) {
    if (node_type(param) != "type_parameter") continue;
    std::optional<TSNode> name = child_by_field(param, "name");
    if (name && node_bytes(*name, src) == written) return i;
    ++i;
  }
  return std::nullopt;
}

// What a type parameter of the declaration around `type` is constrained to
// where `type` names one (`<T extends Base>(x: T)`: a Base).
std::optional<std::string> constraint_of(TSNode type, const ParseSource& src) {
  if (node_type(type) == "type_annotation" && ts_node_named_child_count(type) == 1) type = ts_node_named_child(type, 0);
  if (node_type(type) != "type_identifier") return std::nullopt;
  const std::string_view written = node_bytes(type, src);
  std::optional<TSNode> up = node_parent(type);
  for (int step = 0; up && step < kMaxConstraintSteps; ++step, up = node_parent(*up)) {
    std::optional<TSNode> params = child_by_field(*up, "type_parameters");
    if (!params) continue;
    for (TSNode param : node_children(*params)) {
      std::optional<TSNode> name = child_by_field(param, "name");
      std::optional<TSNode> constraint = child_by_field(param, "constraint");
      if (!name || node_bytes(*name, src) != written) continue;
      std::string path = constraint && ts_node_named_child_count(*constraint) > 0
                             ? dotted_path(ts_node_named_child(*constraint, 0), src)
                             : std::string();
      if (path.empty() || path == written) return std::nullopt;
      return path;
    }
  }
  return std::nullopt;
}

// Binds `bound` of the alias around `type` to the type its own type
// parameter stands for where `type` names one (see TYPE_ARGUMENT_BIND), else
// to `type` as declared.
void bind_alias_type(ReferenceWalker& walker, TSNode type, const std::string& bound) {
  if (std::optional<int> position = own_type_parameter(type, walker.src())) {
    walker.record(TYPE_ARGUMENT_BIND, start_row(type) + 1, "reference", {}, bound, {}, {}, {}, std::to_string(*position));
  } else {
    walker.bind_declared_type(type, bound);
  }
}

// A type alias has the members of the parts its value intersects, and of
// the first branch of a conditional type (`A extends B ? A & C : never`). A
// generic part passes its type arguments on to the alias it names ("<i>G":
// argument i of G), a part that is the alias's own type parameter i is what
// the alias is given there ("<i>"), and `ReturnType<typeof f>` is what f
// returns ("<>").
void bind_alias_arguments(ReferenceWalker& walker, TSNode alias) {
  std::vector<TSNode> pending;
  if (std::optional<TSNode> value = child_by_field(alias, "value")) pending.push_back(*value);
  while (!pending.empty()) {
    const TSNode part = pending.back();
    pending.pop_back();
    const std::string_view t = node_type(part);
    if (t == "intersection_type" || t == "parenthesized_type") {
      for (TSNode child : node_children(part)) {
        if (ts_node_is_named(child)) pending.push_back(child);
      }
    } else if (t == "conditional_type") {
      if (std::optional<TSNode> chosen = child_by_field(part, "consequence")) pending.push_back(*chosen);
    } else if (t == "type_identifier") {
      if (std::optional<int> position = own_type_parameter(part, walker.src())) {
        bind_alias_type(walker, part, "<" + std::to_string(*position) + ">");
      }
    } else if (returned_function(part, walker.src())) {
      walker.bind_declared_type(part, "<>");  // what the function returns
    } else if (t == "generic_type") {
      std::optional<TSNode> name = child_by_field(part, "name");
      std::optional<TSNode> arguments = child_by_field(part, "type_arguments");
      const std::string head = name ? dotted_path(*name, walker.src()) : std::string();
      if (head.empty() || !arguments) continue;
      int k = 0;
      for (TSNode argument : node_children(*arguments)) {
        if (!ts_node_is_named(argument)) continue;
        const std::string bound = "<" + std::to_string(k++) + ">" + head;
        if (!own_type_parameter(argument, walker.src())) walker.bind_declared_type(argument, bound);
      }
    }
  }
}

// What a function (or a function of a signature) receives: "(j)" binds
// parameter j's declared type. An object type written in place of a type
// alias's parameter declares members under the alias (see
// declares_members), so the alias's own definitions are what such a
// parameter holds.
void bind_parameter_types(ReferenceWalker& walker, TSNode params, bool alias) {
  int j = 0;
  for (TSNode param : node_children(params)) {
    const std::string_view pt = node_type(param);
    if (pt != "required_parameter" && pt != "optional_parameter") continue;
    std::optional<TSNode> pattern = child_by_field(param, "pattern");
    if (pattern && node_type(*pattern) == "this") continue;
    const std::string bound = "(" + std::to_string(j++) + ")";
    std::optional<TSNode> annotation = child_by_field(param, "type");
    // A parameter declaring a field binds its type to the field alone.
    if (!annotation || first_child_of_type(param, {"accessibility_modifier", "override_modifier", "readonly"})) {
      continue;
    }
    if (ts_node_named_child_count(*annotation) > 0 && node_type(ts_node_named_child(*annotation, 0)) == "object_type") {
      if (alias) walker.record(OWN_DEFINITIONS_BIND, start_row(param) + 1, "reference", {}, bound);
    } else if (alias) {
      bind_alias_type(walker, *annotation, bound);
    } else {
      walker.bind_declared_type(*annotation, bound);
    }
  }
}

// `({ transformer }: { transformer: Transformer }) => ...`: a part
// destructured from a parameter whose object type is written in place
// holds the type written for its key there.
void bind_written_members(ScopeCollector& collector, LocalScope& scope, TSNode function) {
  std::optional<TSNode> params = child_by_field(function, "parameters");
  if (!params) return;
  const ParseSource& src = collector.src();
  for (TSNode param : node_children(*params)) {
    std::optional<TSNode> pattern = child_by_field(param, "pattern");
    std::optional<TSNode> annotation = child_by_field(param, "type");
    if (!pattern || !annotation || node_type(*pattern) != "object_pattern" ||
        ts_node_named_child_count(*annotation) == 0 || node_type(ts_node_named_child(*annotation, 0)) != "object_type") {
      continue;
    }
    const TSNode written = ts_node_named_child(*annotation, 0);
    for (TSNode part : node_children(*pattern)) {
      std::optional<std::pair<std::string, std::string>> names = destructured_part(part, src);
      if (!names) continue;
      for (TSNode member : node_children(written)) {
        std::optional<TSNode> key = child_by_field(member, "name");
        std::optional<TSNode> type = child_by_field(member, "type");
        if (node_type(member) != "property_signature" || !key || !type || node_bytes(*key, src) != names->first) continue;
        const bool function_type = ts_node_named_child_count(*type) > 0 &&
                                   node_type(ts_node_named_child(*type, 0)) == "function_type";
        if (!function_type) collector.bind(scope, names->second, dotted_path(*type, src));
      }
    }
  }
}

// The type a value is asserted to be (`x as T`, `x satisfies T`); none for
// `x as const` and the language's own types.
std::optional<TSNode> asserted_type(TSNode value) {
  const std::string_view type = node_type(value);
  if (type != "as_expression" && type != "satisfies_expression") return std::nullopt;
  bool after_keyword = false;
  for (TSNode child : node_children(value)) {
    const std::string_view t = node_type(child);
    if (!ts_node_is_named(child)) {
      after_keyword = after_keyword || t == "as" || t == "satisfies";
      if (after_keyword && t == "const") return std::nullopt;
      continue;
    }
    if (after_keyword) return t == "predefined_type" ? std::nullopt : std::optional<TSNode>(child);
  }
  return std::nullopt;
}

// Whether the function a return leaves has a symbol of its own (below).
bool returns_from_own(TSNode statement, const ParseSource& src, const LocalScope* scope);

// What a local holds, where the code shows it, bound to `binds`: a type or
// a path, what a call gave (read as a declaration of it, not a call), or a
// member of either (`const { stop } = createServer()`).
void record_held(ReferenceWalker& walker, const std::string& held, int line, const std::string& binds) {
  if (held.empty() || held.find('[') != std::string::npos) return;
  const std::size_t call = held.find('(');
  if (held.find(':') != std::string::npos) {
    if (!held.ends_with(")")) walker.record_value(held, line, binds);
  } else if (call == std::string::npos) {
    walker.record_path_call(held, line, "type", binds);
  } else if (call + 2 == held.size() && held.ends_with("()")) {
    auto [qualifier, function] = split_qualified(held.substr(0, call));
    walker.record(std::move(function), line, "type", std::move(qualifier), binds, {}, {}, RETURNED_FORM);
  }
}

// The locals an object literal a function returns holds under their own
// names (`return { trpc, client }`): "().trpc" binds what the local holds;
// a key naming a function of the tree holds it (`useUtils: useContext`),
// and a key holding a call or a member, what that gives (`create:
// makeFactory()`, `toResult: processor.toResult`).
void record_returned_locals(ReferenceWalker& walker, TSNode statement, TSNode object, const LocalScope* scope) {
  std::optional<bool> own;  // looked for once, where a key holds a call or member
  for (TSNode part : node_children(object)) {
    std::optional<TSNode> key = node_type(part) == "pair" ? child_by_field(part, "key") : std::nullopt;
    std::optional<TSNode> value = key ? child_by_field(part, "value") : std::nullopt;
    const std::string_view held_type = value ? node_type(*value) : std::string_view();
    if (value && node_type(*key) == "property_identifier" &&
        (held_type == "call_expression" || held_type == "member_expression")) {
      if (!own) own = returns_from_own(statement, walker.src(), scope);
      if (*own) walker.bind_value(value->id, "()." + node_text(*key, walker.src()));
    }
    // A key named as what it holds (`{ f: f }`) would find itself.
    if (value && node_type(*key) == "property_identifier" && node_type(*value) == "identifier" &&
        node_bytes(*value, walker.src()) != node_bytes(*key, walker.src()) &&
        !local_type(scope, node_text(*value, walker.src()))) {
      walker.bind_value(value->id, "()." + node_text(*key, walker.src()));
    }
    if (node_type(part) != "shorthand_property_identifier") continue;
    const std::string name = node_text(part, walker.src());
    if (std::optional<std::string> held = local_type(scope, name)) {
      record_held(walker, *held, start_row(part) + 1, "()." + name);
    }
  }
}

// The object whose values `Object.values(x)` lists: its values are read as
// the object's own elements are (a `Record<K, V>`'s).
std::optional<TSNode> values_read(TSNode call, const ParseSource& src) {
  std::optional<TSNode> callee = child_by_field(call, "function");
  std::optional<TSNode> arguments = child_by_field(call, "arguments");
  if (node_type(call) != "call_expression" || !callee || !arguments || dotted_path(*callee, src) != "Object.values" ||
      ts_node_named_child_count(*arguments) != 1) {
    return std::nullopt;
  }
  return ts_node_named_child(*arguments, 0);
}

// An element a function returns from a collection it reaches by a path
// (`return this.pending[id]`): "()" binds what the declaration of the
// path's last member says its elements are. A key written as a string or
// number names a member, no element.
void record_returned_element(ReferenceWalker& walker, TSNode subscript, const LocalScope* scope, int line) {
  std::optional<TSNode> object = child_by_field(subscript, "object");
  std::optional<TSNode> index = child_by_field(subscript, "index");
  if (!object || !index || node_type(*index) == "string" || node_type(*index) == "number") return;
  const std::string path = walker.describe(*object, scope);
  if (path.empty() || path.find_first_of("?:()[]") != std::string::npos) return;
  auto [qualifier, name] = split_qualified(path);
  walker.record(name + "[]", line, "reference", std::move(qualifier), "()");
}

// What a function shows it returns: its own object (`return this`, a chain
// of calls on it), what a construction makes (`return new F()`, F maybe an
// old-style constructor), an object literal whose methods are the functions
// it defines (`return { batch }`), what a name or member it returns holds
// (a function nested in it, returned by name), or an element of a
// collection.
void record_returned(ReferenceWalker& walker, TSNode statement, const LocalScope* scope) {
  for (TSNode returned : node_children(statement)) {
    const int line = start_row(returned) + 1;
    if (node_type(returned) == "this") walker.record("this", line, "reference", {}, "()");
    const TSNode child = values_read(returned, walker.src()).value_or(returned);
    const std::string_view type = node_type(child);
    const bool held = type == "identifier" || type == "member_expression" || type == "subscript_expression" ||
                      type == "call_expression";
    if (held && returns_from_own(statement, walker.src(), scope)) {
      const std::optional<std::string> local =
          type == "identifier" ? local_type(scope, node_text(child, walker.src())) : std::nullopt;
      if (type == "subscript_expression") {
        record_returned_element(walker, child, scope, line);
      } else if (local) {
        // A local stands for what it holds, where the code shows that.
        if (*local != "self") record_held(walker, *local, line, "()");
      } else {
        walker.bind_value(child.id, "()");
      }
    }
    // `return { ... } as const` returns the object all the same.
    TSNode value = returned;
    if (node_type(returned) == "as_expression" || node_type(returned) == "satisfies_expression") {
      value = ts_node_named_child(returned, 0);
    }
    if (node_type(value) == "object") {
      walker.record(OWN_DEFINITIONS_BIND, line, "reference", {}, "()");
      record_returned_locals(walker, statement, value, scope);
    }
    if (node_type(returned) != "new_expression") continue;
    std::optional<TSNode> made = child_by_field(returned, "constructor");
    std::string path = made ? dotted_path(*made, walker.src()) : std::string();
    if (!path.empty()) walker.record_path_call(path, line, "type", "()");
  }
}

// The variables a module declares, where its object literals' keys are
// variable symbols too: only a declared one is a name its code finds.
void record_declared(ReferenceWalker& walker, TSNode declarator, const LocalScope* scope) {
  if (scope != nullptr || !declares_module_value(declarator, Ancestry::of(declarator))) return;
  if (std::optional<TSNode> name = child_by_field(declarator, "name")) {
    walker.record(node_text(*name, walker.src()), start_row(declarator) + 1, "declaration", {}, {}, {}, {},
                  "variable");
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

// The function a call calls, where the grammar wraps it: `f<T>` gives f its
// type arguments; `await f<T>(x)` parses as a call of `await f`.
std::optional<TSNode> instantiated(TSNode node) {
  const std::string_view type = node_type(node);
  if (type == "instantiation_expression") return child_by_field(node, "function");
  // A node's parent is found by a walk down from the root: only an await asks for it.
  if (type != "await_expression" || ts_node_named_child_count(node) != 1) return std::nullopt;
  std::optional<TSNode> call = node_parent(node);
  if (!call || node_type(*call) != "call_expression" || !child_by_field(*call, "type_arguments")) {
    return std::nullopt;
  }
  return ts_node_named_child(node, 0);
}

// An element of a collection holding `held` (see LocalScope): "[]T" holds
// T's; anything else its elements as its declaration states them ("xs[]").
std::string element_of(std::string held) {
  if (held.starts_with("[]")) return held.substr(2);
  if (held.empty() || held.ends_with("[]")) return {};
  return held + "[]";
}

// The class `x instanceof C ? x : other` tests its first branch for.
std::optional<std::string> instance_tested(TSNode ternary, const ParseSource& src) {
  std::optional<TSNode> test = child_by_field(ternary, "condition");
  std::optional<TSNode> chosen = child_by_field(ternary, "consequence");
  std::optional<TSNode> operation = test ? child_by_field(*test, "operator") : std::nullopt;
  if (!operation || node_type(*operation) != "instanceof") return std::nullopt;
  std::optional<TSNode> tested = child_by_field(*test, "left");
  std::optional<TSNode> type = child_by_field(*test, "right");
  if (!tested || !type || node_type(*tested) != "identifier" || node_bytes(*tested, src) != node_bytes(*chosen, src)) {
    return std::nullopt;
  }
  std::string path = dotted_path(*type, src);
  if (path.empty()) return std::nullopt;
  return path;
}

// An item a collection's method takes out (`queue.shift()`, `xs.at(-1)`):
// an element of what the collection holds.
std::optional<std::string> taken_item(const ReferenceWalker& walker, TSNode call, const LocalScope* scope) {
  if (node_type(call) != "call_expression") return std::nullopt;
  std::optional<TSNode> callee = child_by_field(call, "function");
  if (!callee || node_type(*callee) != "member_expression") return std::nullopt;
  std::optional<TSNode> object = child_by_field(*callee, "object");
  std::optional<std::string> method = walker.member_name(*callee);
  if (!object || !method || (*method != "shift" && *method != "pop" && *method != "at")) return std::nullopt;
  const std::string held = walker.describe(*object, scope);
  if (held.starts_with(":[]")) return ":" + held.substr(3);
  if (held.empty() || held == "?" || held.ends_with(")") || held.ends_with("]")) return "?";
  return held + "[]";
}

// How many steps out (functions returning functions, objects and arrays
// holding values) a stated type is looked for.
constexpr int kMaxStatedDepth = 8;

bool is_function_like(std::string_view type) {
  return is_anonymous_function_type(type) || type == "function_declaration" || type == "method_definition" ||
         type == "generator_function_declaration";
}

// The type the code states for a value, or a function written in place, by
// where it stands: a variable's annotation (`const link: TRPCLink = ...`);
// what the function returning it is declared, or stated, to return; a
// member of the type stated for the object holding it as a key or method;
// an element of the type stated for the array holding it; the parameter
// of the callee it is passed to. Empty where none is.
std::string stated_for(TSNode value, const ParseSource& src, const LocalScope* outer, int depth) {
  if (depth > kMaxStatedDepth) return {};
  std::optional<TSNode> up = node_parent(value);
  while (up && node_type(*up) == "parenthesized_expression") {
    value = *up;
    up = node_parent(*up);
  }
  if (!up) return {};
  const std::string_view t = node_type(*up);
  auto is_field = [&](const char* field) {
    std::optional<TSNode> child = child_by_field(*up, field);
    return child && ts_node_eq(*child, value);
  };
  if (t == "variable_declarator") {
    std::optional<TSNode> type = child_by_field(*up, "type");
    return type && is_field("value") ? dotted_path(*type, src) : std::string();
  }
  std::optional<TSNode> key;
  std::optional<TSNode> object;
  if (t == "object" && node_type(value) == "method_definition") {
    key = child_by_field(value, "name");
    object = up;
  } else if (t == "pair" && is_field("value")) {
    key = child_by_field(*up, "key");
    object = node_parent(*up);
  }
  if (key || object) {
    if (!key || !object || node_type(*key) != "property_identifier" || node_type(*object) != "object") return {};
    const std::string whole = stated_for(*object, src, outer, depth + 1);
    return whole.empty() ? whole : through_value(whole, node_text(*key, src));
  }
  if (t == "array") {
    const std::string whole = stated_for(*up, src, outer, depth + 1);
    return whole.empty() ? whole : whole + "[]";
  }
  if (t == "arguments") {
    std::optional<TSNode> call = node_parent(*up);
    const std::string_view ct = call ? node_type(*call) : std::string_view();
    if (ct != "call_expression" && ct != "new_expression") return {};
    std::optional<TSNode> callee = child_by_field(*call, ct == "new_expression" ? "constructor" : "function");
    std::string path = callee ? dotted_path(*callee, src) : std::string();
    if (path.empty()) return {};
    // A callee reached through a local takes the local's type.
    const std::size_t dot = path.find('.');
    if (std::optional<std::string> local = local_type(outer, path.substr(0, dot))) {
      if (local->empty()) return {};
      path = through_value(*local, dot == std::string::npos ? std::string() : path.substr(dot + 1));
    }
    int index = 0;
    for (TSNode arg : node_children(*up)) {
      if (!ts_node_is_named(arg) || node_type(arg) == "comment") continue;
      if (ts_node_eq(arg, value)) return path + "(" + std::to_string(index) + ")";
      ++index;
    }
    return {};
  }
  std::optional<TSNode> function;
  if (t == "arrow_function" && is_field("body")) {
    function = up;
  } else if (t == "return_statement") {
    for (std::optional<TSNode> at = node_parent(*up); at && !function; at = node_parent(*at)) {
      if (is_function_like(node_type(*at))) function = at;
    }
  }
  if (!function) return {};
  if (std::optional<TSNode> returns = child_by_field(*function, "return_type")) return dotted_path(*returns, src);
  const std::string own = stated_for(*function, src, outer, depth + 1);
  return own.empty() ? own : own + "()";
}

// Looking for a stated type walks out through the tree's parents, each of
// which costs the depth of the tree to find; in a function nested inside
// thousands of others (hostile or generated code) that walk, made for each
// of them, would never end. So deep in nested functions none is looked for.
constexpr int kMaxStatedNesting = 32;

bool nested_deeper_than(const LocalScope& scope, int levels) {
  int depth = 0;
  for (const LocalScope* at = scope.parent; at != nullptr; at = at->parent) {
    if (++depth > levels) return true;
  }
  return false;
}

// Whether the function a return leaves has a symbol of its own (it is
// declared, or bound to a name): a callback's returns say nothing of what
// the function around it returns. Deep in nested functions none is looked for
// (see kMaxStatedNesting).
bool returns_from_own(TSNode statement, const ParseSource& src, const LocalScope* scope) {
  if (scope != nullptr && nested_deeper_than(*scope, kMaxStatedNesting)) return false;
  for (std::optional<TSNode> at = node_parent(statement); at; at = node_parent(*at)) {
    const std::string_view t = node_type(*at);
    if (!is_function_like(t)) continue;
    if (!is_anonymous_function_type(t)) return true;
    const std::optional<FunctionBinding> binding = anonymous_function_binding(*at, src, Ancestry::of(*at));
    return binding && binding->name;
  }
  return false;
}

class ScriptRules final : public FamilyRules {
 public:
  DeclaredKind declared_kind(TSNode node, const ParseSource& src, const Ancestry& ancestry,
                             std::optional<std::string_view> table) const override {
    return script_declared_kind(node, src, ancestry, table);
  }

  std::optional<std::string> declared_owner(TSNode node, const ParseSource& src,
                                            const Ancestry& ancestry) const override {
    std::optional<ScriptMemberOwner> owner = script_member_owner(node, src, ancestry);
    if (!owner) return std::nullopt;
    return std::move(owner->name);
  }

  bool opens_scope(std::string_view type) const override {
    return type == "function_declaration" || type == "function_expression" || type == "arrow_function" ||
           type == "method_definition" || type == "generator_function_declaration" ||
           type == "generator_function" || type == "function";
  }

  // An untyped parameter of a function written in place holds what the
  // callee it is passed to gives its callback, else what the type stated
  // where it stands (see stated_for) gives its parameter.
  void open_scope(ScopeCollector& collector, LocalScope& scope, TSNode node, std::optional<TSNode> parent,
                  std::optional<TSNode> grandparent, bool /*in_class_body*/) const override {
    bind_documented_parameters(collector, scope, node);
    bind_written_members(collector, scope, node);
    std::optional<CallbackSite> site = callback_site(collector.src(), node, parent, grandparent, scope.parent);
    const bool look = !site && !nested_deeper_than(scope, kMaxStatedNesting);
    const std::string stated = look ? stated_for(node, collector.src(), scope.parent, 0) : std::string();
    if (!site && stated.empty()) return;
    auto held = [&](int j) {
      return site ? site->callee + "(" + std::to_string(site->index) + "," + std::to_string(j) + ")"
                  : stated + "(" + std::to_string(j) + ")";
    };
    std::optional<TSNode> params = child_by_field(node, "parameters");
    std::optional<TSNode> single = child_by_field(node, "parameter");
    if (single && node_type(*single) == "identifier") collector.bind(scope, node_text(*single, collector.src()), held(0));
    if (!params) return;
    int j = 0;
    for (TSNode p : node_children(*params)) {
      std::string_view pt = node_type(p);
      if (pt == "identifier") {
        collector.bind(scope, node_text(p, collector.src()), held(j++));
      } else if (pt == "required_parameter" || pt == "optional_parameter") {
        std::optional<TSNode> pattern = child_by_field(p, "pattern");
        const bool typed = child_by_field(p, "type").has_value();
        if (pattern && !typed && node_type(*pattern) == "identifier") {
          collector.bind(scope, node_text(*pattern, collector.src()), held(j));
        } else if (pattern && !typed && node_type(*pattern) == "object_pattern") {
          collector.bind_members(scope, *pattern, held(j));  // `({ next, op }) => ...`
        }
        ++j;
      }
    }
  }

  // A collection's elements are what for-of and subscripts read: `T[]`
  // holds "[]T"; `ReturnType<typeof f>` holds what f returns, and a type
  // parameter what it is constrained to.
  std::optional<std::string> type_path(TSNode type, const ParseSource& src) const override {
    if (std::optional<std::string> function = returned_function(type, src)) return *function + "()";
    if (std::optional<std::string> bound = constraint_of(type, src)) return bound;
    const MemberType held = member_type(type, src);
    if (!held.elements) return std::nullopt;
    std::string path = dotted_path(held.type, src);
    if (path.empty()) return std::nullopt;
    return "[]" + path;
  }

  // `for (const x of xs)`: x is an element of what xs holds; a pattern
  // destructures each element.
  bool visit_local(ScopeCollector& collector, LocalScope& scope, TSNode node,
                   std::optional<TSNode> /*owner*/) const override {
    if (node_type(node) != "for_in_statement") return false;
    std::optional<TSNode> left = child_by_field(node, "left");
    std::optional<TSNode> right = child_by_field(node, "right");
    std::optional<TSNode> op = child_by_field(node, "operator");
    if (!left) return true;
    const bool of = right && op && node_type(*op) == "of";
    const std::string element = of ? element_of(collector.constructed_type(*right, &scope)) : std::string();
    if (node_type(*left) == "object_pattern" && !element.empty()) {
      collector.bind_members(scope, *left, element);  // `for (const { a, b } of xs)` reads members of each
    } else {
      collector.bind_targets(scope, *left, element);
    }
    return true;
  }

  std::string constructed_type(ScopeCollector& collector, TSNode value, const LocalScope* scope) const override {
    const std::string_view type = node_type(value);
    if (type == "call_expression") return collector.call_result(value, scope);
    if (std::optional<TSNode> asserted = asserted_type(value)) return dotted_path(*asserted, collector.src());
    if (type == "non_null_expression") {
      for (TSNode child : node_children(value)) {
        if (ts_node_is_named(child)) return collector.constructed_type(child, scope);
      }
    }
    // `f<T>` is f, given its type arguments.
    if (std::optional<TSNode> function = instantiated(value)) return collector.constructed_type(*function, scope);
    // `[new Subject()]`: a collection of what its first item is.
    if (type == "array") {
      std::optional<TSNode> first = ts_node_named_child_count(value) == 0
                                        ? std::nullopt
                                        : std::optional<TSNode>(ts_node_named_child(value, 0));
      std::string item = first ? collector.constructed_type(*first, scope) : std::string();
      return item.empty() || item.starts_with("[]") ? std::string() : "[]" + item;
    }
    // `xs[i]`: an element of xs; a key names a member.
    if (type == "subscript_expression") {
      std::optional<TSNode> object = child_by_field(value, "object");
      std::optional<TSNode> index = child_by_field(value, "index");
      if (!object || !index || node_type(*index) == "string") return {};
      return element_of(collector.constructed_type(*object, scope));
    }
    // `a ?? b`, `a || b`: what the first side that shows a value holds.
    if (type == "binary_expression") {
      std::optional<TSNode> op = child_by_field(value, "operator");
      if (!op || (node_type(*op) != "??" && node_type(*op) != "||")) return {};
      for (const char* side : {"left", "right"}) {
        std::optional<TSNode> made = child_by_field(value, side);
        std::string held = made ? collector.constructed_type(*made, scope) : std::string();
        if (!held.empty()) return held;
      }
      return {};
    }
    // `c ? a : b`: what the first branch that shows a value holds; `x
    // instanceof C ? x : b` holds a C.
    if (type == "ternary_expression") {
      if (std::optional<std::string> tested = instance_tested(value, collector.src())) return *tested;
      for (const char* branch : {"consequence", "alternative"}) {
        std::optional<TSNode> made = child_by_field(value, branch);
        std::string held = made ? collector.constructed_type(*made, scope) : std::string();
        if (!held.empty()) return held;
      }
    }
    return {};
  }

  // An item of a local documented as an array of T (`suites[0]`) is a T; a
  // value asserted to be a T (`x as T`) is a T.
  std::optional<std::string> describe(const ReferenceWalker& walker, TSNode node, const LocalScope* scope,
                                      int /*depth*/) const override {
    if (std::optional<TSNode> asserted = asserted_type(node)) {
      const std::string path = dotted_path(*asserted, walker.src());
      return path.empty() ? "?" : ":" + path;
    }
    if (std::optional<std::string> item = taken_item(walker, node, scope)) return item;
    if (std::optional<TSNode> function = instantiated(node)) return walker.describe(*function, scope);
    if (node_type(node) != "subscript_expression") return std::nullopt;
    std::optional<TSNode> object = child_by_field(node, "object");
    if (!object || node_type(*object) != "identifier") return std::nullopt;
    std::optional<std::string> held = local_type(scope, node_text(*object, walker.src()));
    if (!held || !held->starts_with("[]") || held->size() == 2) return std::nullopt;
    return ":" + held->substr(2);
  }

  bool names_are_values() const override { return true; }
  bool reads_members() const override { return true; }
  // TypeScript's annotation is what a field or variable holds; plain
  // JavaScript writes none.
  bool declared_type_hides_value() const override { return true; }

  bool examine(ReferenceWalker& walker, TSNode node, const ReferenceFrame& /*own*/,
               const ReferenceFrame* parent) const override {
    std::string_view type = node_type(node);
    const LocalScope* scope = parent ? parent->scope : nullptr;
    if (type == "jsx_opening_element" || type == "jsx_self_closing_element") {
      record_element(walker, node, scope, start_row(node) + 1);
      return true;
    }
    if (type == "variable_declarator") {
      if (!record_required_members(walker, node, start_row(node) + 1)) {
        record_destructured(walker, node, scope, start_row(node) + 1);
      }
      record_declared(walker, node, scope);
      return true;
    }
    // The name a destructuring binds (`{ a: b }`) is no read.
    if (type == "identifier" && parent != nullptr && parent->type == "pair_pattern") return true;
    // The member a declarator imports from a require call is no read.
    if (type == "member_expression") {
      std::optional<TSNode> object = child_by_field(node, "object");
      return object && required_module(*object, walker.src()) && members_imported(*object);
    }
    if (type == "assignment_expression") {
      note_module_exports(walker, node, scope);
      note_exported_member(walker, node, scope);
    }
    // `x ??= v`, `x += v` read the target they write; `xs[i] ??= v` reads xs.
    if (type == "augmented_assignment_expression") {
      std::optional<TSNode> left = child_by_field(node, "left");
      while (left && (node_type(*left) == "subscript_expression" || node_type(*left) == "member_expression")) {
        left = child_by_field(*left, "object");
      }
      if (left && node_type(*left) == "identifier") walker.record_bare(*left, start_row(node) + 1, "reference", scope, {});
    }
    // `sizes[size]`, `tier.price[plan]`: a key the code computes may be any
    // of the object's, as a name built at run time (kept as "price.*").
    if (type == "subscript_expression") {
      std::optional<TSNode> object = child_by_field(node, "object");
      std::optional<TSNode> index = child_by_field(node, "index");
      const std::string_view index_type = index ? node_type(*index) : std::string_view("string");
      const std::string path = object ? dotted_path(*object, walker.src()) : std::string();
      if (!path.empty() && index_type != "string" && index_type != "number") {
        walker.record(path.substr(path.rfind('.') + 1) + ".*", start_row(node) + 1, "reference");
      }
    }
    // A parameter's destructuring (`({ pattern, absolutePath }) => ...`)
    // reads those members of whatever the caller passes.
    if (type == "object_pattern" && parent != nullptr &&
        (parent->type == "formal_parameters" || parent->type == "required_parameter" ||
         parent->type == "optional_parameter")) {
      for (TSNode part : node_children(node)) {
        if (auto names = destructured_part(part, walker.src())) {
          walker.record(names->first, start_row(part) + 1, "reference", "?");
        }
      }
    }
    if (type == "comment" && scope == nullptr) record_documented_imports(walker, node);
    if (type == "return_statement" && scope != nullptr) record_returned(walker, node, scope);
    if (type == "arrow_function") {
      // `() => ({ batch })` returns its object as a return statement does.
      std::optional<TSNode> body = child_by_field(node, "body");
      if (body && node_type(*body) == "parenthesized_expression") record_returned(walker, *body, scope);
    }
    // A module-level object literal's functions and values are the module's
    // own names (`exports.cursor = { hide() {} }`): the names bound to it
    // reach them as members of the module, which is what "this" gives there.
    if (type == "object" && scope == nullptr) {
      std::string bound = walker.binds_of(node, parent);
      if (!bound.empty()) walker.record("this", start_row(node) + 1, "reference", {}, std::move(bound));
    }
    return false;
  }

  // `inherits(F, Base)` (or `util.inherits`) at module level: the module's
  // old-style instances inherit Base's members.
  bool record_call(ReferenceWalker& walker, TSNode call, const ReferenceFrame* parent) const override {
    if ((parent != nullptr && parent->scope != nullptr) || node_type(call) != "call_expression") return false;
    std::optional<TSNode> callee = child_by_field(call, "function");
    std::optional<TSNode> args = child_by_field(call, "arguments");
    if (!callee || !args) return false;
    const std::string path = dotted_path(*callee, walker.src());
    if (path != "inherits" && !path.ends_with(".inherits")) return false;
    std::vector<TSNode> named;
    for (TSNode arg : node_children(*args)) {
      if (ts_node_is_named(arg) && node_type(arg) != "comment") named.push_back(arg);
    }
    if (named.size() == 2 && node_type(named[1]) == "identifier") walker.bind_value(named[1].id, PROTOTYPE_BIND);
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
    if (type == "type_alias_declaration") {
      bind_alias_arguments(walker, node);
      return;
    }
    // A declared property holds what its annotation names (`sub: Subscriber`).
    if (type == "property_signature") {
      std::optional<TSNode> name = child_by_field(node, "name");
      std::optional<TSNode> annotation = child_by_field(node, "type");
      if (name && annotation && script_declared_kind(node, walker.src(), Ancestry::of(node), std::nullopt).kind) {
        walker.bind_declared_type(*annotation, node_text(*name, walker.src()));
      }
      return;
    }
    // A function type a type alias or a declared property is written as:
    // calling a value of it gives its return type.
    if (type == "function_type") {
      std::optional<TSNode> returns = child_by_field(node, "return_type");
      std::optional<TSNode> up = node_parent(node);
      if (up && node_type(*up) == "type_annotation") up = node_parent(*up);
      const std::string_view holder = up ? node_type(*up) : std::string_view();
      // A property is no source of references: its return binds under its name.
      std::optional<TSNode> name = holder == "property_signature" ? child_by_field(*up, "name") : std::nullopt;
      if (returns && holder == "type_alias_declaration") bind_alias_type(walker, *returns, "()");
      std::optional<TSNode> params = child_by_field(node, "parameters");
      if (params && holder == "type_alias_declaration") bind_parameter_types(walker, *params, true);
      if (returns && name && node_type(*name) == "property_identifier") {
        walker.bind_declared_type(*returns, node_text(*name, walker.src()) + "()");
      }
      return;
    }
    // A plain JavaScript function's doc comment states what it returns.
    if (opens_scope(type) && !child_by_field(node, "return_type")) {
      const std::string returned = documented_return_type(node, walker.src());
      if (!returned.empty()) walker.record_path_call(returned, start_row(node) + 1, "type", "()");
    }
    std::optional<TSNode> params = child_by_field(node, "parameters");
    if (!params || type == "function_type") return;
    bind_parameter_types(walker, *params, false);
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
