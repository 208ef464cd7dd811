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
#include <unordered_set>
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

// The type arguments a generic name is written with.
std::vector<TSNode> type_arguments(TSNode generic) {
  std::vector<TSNode> out;
  if (std::optional<TSNode> list = first_child_of_type(generic, {"type_argument_list"})) {
    for (TSNode child : node_children(*list)) {
      if (ts_node_is_named(child)) out.push_back(child);
    }
  }
  return out;
}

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

// The type arguments a declared type is written with, as overloads tell
// `Func<T>` from `Func<UniTask<T>>` and `IList<int>` from `IList<long>`:
// "<Decimal,int?,Task<int>>", each as type_text writes it with its own (a
// nullable one marked); empty for a type written without.
std::string written_type_arguments(TSNode type, const ParseSource& src, const TypeVariables& vars) {
  const std::string_view t = node_type(type);
  if (t == "nullable_type") {
    std::optional<TSNode> inner = child_by_field(type, "type");
    return inner ? written_type_arguments(*inner, src, vars) : std::string();
  }
  if (t == "qualified_name") {
    std::optional<TSNode> name = child_by_field(type, "name");
    return name ? written_type_arguments(*name, src, vars) : std::string();
  }
  if (t != "generic_name") return {};
  std::string out;
  for (TSNode argument : type_arguments(type)) {
    std::string text = type_text(argument, src, vars) + written_type_arguments(argument, src, vars);
    if (node_type(argument) == "nullable_type" && text != "?") text += "?";
    out += (out.empty() ? "<" : ",") + text;
  }
  return out.empty() ? out : out + ">";
}

bool has_modifier(TSNode node, const ParseSource& src, std::string_view word) {
  for (TSNode child : node_children(node)) {
    if ((node_type(child) == "modifier" || !ts_node_is_named(child)) && node_bytes(child, src) == word) return true;
  }
  return false;
}

// The name of a local that holds what local `name`, declared `T?` of a
// value type T, holds when it holds anything (its `Value`).
std::string nullable_of(const std::string& name) { return name + "?"; }

// The value type a declared `T?` wraps, where T is a library's value type
// (a `T?` of a class only annotates it); none for any other type.
std::optional<TSNode> nullable_value(TSNode type, const ParseSource& src) {
  if (node_type(type) != "nullable_type") return std::nullopt;
  std::optional<TSNode> inner = child_by_field(type, "type");
  if (!inner) return std::nullopt;
  static const std::unordered_set<std::string_view> structs{"DateTime", "DateTimeOffset", "TimeSpan", "Guid",
                                                              "BigInteger"};
  const std::string_view text = node_bytes(*inner, src);
  if (node_type(*inner) == "predefined_type") {
    return text == "string" || text == "object" || text == "dynamic" ? std::nullopt : inner;
  }
  return node_type(*inner) == "identifier" && structs.count(text) ? inner : std::nullopt;
}

// The type a cast (`(T)x`, `x as T`) gives; `(ulong?)x` is no ulong, it
// passes as a nullable value.
std::optional<std::string> cast_type(TSNode cast, const ParseSource& src) {
  std::optional<TSNode> type = child_by_field(cast, node_type(cast) == "cast_expression" ? "type" : "right");
  if (!type) return std::nullopt;
  return type_text(*type, src, {}) + (nullable_value(*type, src) ? "?" : "");
}

// "(this Order;int=;string...)" of a parameter list; the `params` array
// comes last, written in the list itself.
std::string parameters_of(TSNode params, const ParseSource& src, const TypeVariables& vars) {
  std::vector<std::string> entries;
  for (TSNode param : node_children(params)) {
    if (node_type(param) != "parameter") continue;
    std::optional<TSNode> type = child_by_field(param, "type");
    std::string text = type ? type_text(*type, src, vars) + written_type_arguments(*type, src, vars) : "?";
    if (type && nullable_value(*type, src)) text += "?";
    if (has_modifier(param, src, "this")) text = "this " + text;
    // An `out` or `ref` parameter takes only a variable passed so.
    if (has_modifier(param, src, "out") || has_modifier(param, src, "ref")) text = "out " + text;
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

// "A.B.C" of a qualified name, however deep; with `arity`, a generic
// segment as generic_path writes it ("A.B`1.C").
std::string qualified_path(TSNode name, const ParseSource& src, bool arity = false);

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
    // `this` is a keyword token of no rule of its own.
    if (node_type(child) == "this") return child;
    if (!ts_node_is_named(child) || (name && ts_node_eq(child, *name))) continue;
    return child;
  }
  return std::nullopt;
}

// Library collections whose one type argument is what they hold: a
// foreach over one, or a query's lambda on one, receives that type.
bool is_collection(std::string_view name) {
  static const std::unordered_set<std::string_view> names{
      "IEnumerable", "ICollection", "IList", "List", "IReadOnlyList", "IReadOnlyCollection", "ISet", "HashSet",
      "SortedSet", "Queue", "Stack", "LinkedList", "Collection", "ReadOnlyCollection", "ObservableCollection",
      "ConcurrentQueue", "ConcurrentStack", "ConcurrentBag", "BlockingCollection", "ImmutableArray",
      "ImmutableList", "ImmutableHashSet", "IImmutableList", "IAsyncEnumerable", "Span", "ReadOnlySpan",
      "Memory", "ReadOnlyMemory", "ArraySegment", "IOrderedEnumerable"};
  return names.count(name) != 0;
}

// Query methods whose lambda's first parameter is an element of the
// collection they are called on.
bool takes_elements(std::string_view name) {
  static const std::unordered_set<std::string_view> names{
      "Where", "Select", "SelectMany", "Any", "All", "First", "FirstOrDefault", "Last", "LastOrDefault", "Single",
      "SingleOrDefault", "Count", "LongCount", "Sum", "Min", "Max", "MinBy", "MaxBy", "Average", "OrderBy",
      "OrderByDescending", "ThenBy", "ThenByDescending", "GroupBy", "ToDictionary", "ToLookup", "ForEach", "Exists",
      "Find", "FindAll", "FindIndex", "FindLast", "FindLastIndex", "RemoveAll", "TrueForAll", "TakeWhile",
      "SkipWhile", "DistinctBy", "Aggregate", "Zip", "Join", "GroupJoin", "Contains"};
  return names.count(name) != 0;
}

// Query methods that give back elements of the collection they are called on.
bool keeps_elements(std::string_view name) {
  static const std::unordered_set<std::string_view> names{
      "Where", "OrderBy", "OrderByDescending", "ThenBy", "ThenByDescending", "Skip", "Take", "SkipWhile",
      "TakeWhile", "Distinct", "DistinctBy", "Reverse", "Concat", "Union", "Intersect", "Except", "ToList",
      "ToArray", "ToHashSet", "AsEnumerable", "AsReadOnly", "DefaultIfEmpty", "Append", "Prepend", "FindAll"};
  return names.count(name) != 0;
}

// The form of a call whose method is named with type arguments: "`" and
// their count (see LinkRules::types_have_arity).
std::string written_arity(TSNode generic) { return "`" + std::to_string(type_arguments(generic).size()); }

// A generic name as links read it: its name and "`" and its arguments'
// count, for types of one name and different arity are different types.
std::string generic_path(TSNode generic, const ParseSource& src) {
  std::optional<TSNode> name = first_child_of_type(generic, {"identifier"});
  if (!name) return {};
  return node_text(*name, src) + "`" + std::to_string(type_arguments(generic).size());
}

std::string qualified_path(TSNode name, const ParseSource& src, bool arity) {
  const std::string_view t = node_type(name);
  if (t == "identifier") return node_text(name, src);
  if (t == "generic_name") {
    if (arity) return generic_path(name, src);
    std::optional<TSNode> id = first_child_of_type(name, {"identifier"});
    return id ? node_text(*id, src) : std::string();
  }
  if (t == "qualified_name" || t == "alias_qualified_name") {
    std::optional<TSNode> head = child_by_field(name, t == "qualified_name" ? "qualifier" : "alias");
    std::optional<TSNode> last = child_by_field(name, "name");
    if (!head || !last) return {};
    std::string left = qualified_path(*head, src, arity);
    std::string right = qualified_path(*last, src, arity);
    return left.empty() || right.empty() ? std::string() : left + "." + right;
  }
  return {};
}

// The type a value of declared type `type` holds elements of: an array's
// element, a library collection's type argument; none for any other type.
std::optional<TSNode> element_type(TSNode type, const ParseSource& src) {
  const std::string_view t = node_type(type);
  if (t == "nullable_type") {
    std::optional<TSNode> inner = child_by_field(type, "type");
    return inner ? element_type(*inner, src) : std::nullopt;
  }
  if (t == "array_type") return child_by_field(type, "type");
  if (t == "qualified_name") {
    std::optional<TSNode> last = child_by_field(type, "name");
    return last ? element_type(*last, src) : std::nullopt;
  }
  if (t != "generic_name") return std::nullopt;
  std::optional<TSNode> name = first_child_of_type(type, {"identifier"});
  const std::vector<TSNode> arguments = type_arguments(type);
  if (!name || arguments.size() != 1 || !is_collection(node_bytes(*name, src))) return std::nullopt;
  return arguments[0];
}

// A task's result type: what awaiting a value of declared type `type` gives.
std::optional<TSNode> awaited_type(TSNode type, const ParseSource& src) {
  if (node_type(type) != "generic_name") return std::nullopt;
  std::optional<TSNode> name = first_child_of_type(type, {"identifier"});
  const std::vector<TSNode> arguments = type_arguments(type);
  const std::string_view head = name ? node_bytes(*name, src) : std::string_view();
  if ((head == "Task" || head == "ValueTask") && arguments.size() == 1) return arguments[0];
  return std::nullopt;
}

// The name of a local that holds the elements of local `name`.
std::string elements_of(const std::string& name) { return name + "[]"; }
// The name of a local that holds the type arguments local `name` is
// declared with (see written_type_arguments).
std::string type_arguments_of(const std::string& name) { return name + "<>"; }
class CsharpRules final : public FamilyRules {
 public:
  bool opens_scope(std::string_view type) const override {
    return type == "method_declaration" || type == "constructor_declaration" || type == "lambda_expression" ||
           type == "local_function_statement" || type == "accessor_declaration" ||
           type == "anonymous_method_expression";
  }

  std::optional<int> type_arity(TSNode node) const override {
    const std::string_view t = node_type(node);
    if (t != "class_declaration" && t != "struct_declaration" && t != "interface_declaration" &&
        t != "record_declaration" && t != "delegate_declaration") {
      return std::nullopt;
    }
    return type_parameter_count(node);
  }

  static std::optional<int> method_arity(TSNode node) {
    if (node_type(node) != "method_declaration") return std::nullopt;
    return type_parameter_count(node);
  }

  static int type_parameter_count(TSNode declaration) {
    std::optional<TSNode> params = child_by_field(declaration, "type_parameters");
    if (!params) params = first_child_of_type(declaration, {"type_parameter_list"});
    int count = 0;
    for (TSNode param : params ? node_children(*params) : std::vector<TSNode>()) count += node_type(param) == "type_parameter";
    return count;
  }

  // A predefined type (`long`, `string`) or a nullable value (`uint?`)
  // names no type a reference could link: a field, property or result of
  // one is bound to its name.
  std::optional<std::string> stated_type(TSNode type, const ParseSource& src) const override {
    // `uint?`: a nullable value, no uint.
    if (std::optional<TSNode> wrapped = nullable_value(type, src)) return node_text(*wrapped, src) + "?";
    if (node_type(type) != "predefined_type" || node_bytes(type, src) == "void") return std::nullopt;
    return node_text(type, src);
  }

  bool reads_members() const override { return true; }
  bool bare_names_hold_members() const override { return true; }
  bool names_types_in_annotations() const override { return true; }
  bool reads_call_arguments() const override { return true; }
  bool declared_type_hides_value() const override { return true; }

  // `int`, `string`; `Order[]` is an array, `Order?` an Order; `Task<T>` is
  // "Task`1" (see generic_path).
  std::optional<std::string> type_path(TSNode type, const ParseSource& src) const override {
    const std::string_view t = node_type(type);
    if (t == "predefined_type" || t == "array_type") return type_text(type, src, {});
    if (t == "generic_name") return generic_path(type, src);
    if (t == "qualified_name") {
      const std::string path = qualified_path(type, src, true);
      if (path.find('`') == std::string::npos) return std::nullopt;
      return path;
    }
    if (t == "nullable_type") {
      std::optional<TSNode> inner = child_by_field(type, "type");
      if (!inner) return std::nullopt;
      std::optional<std::string> own = type_path(*inner, src);
      return own ? own : dotted_path(*inner, src);
    }
    return std::nullopt;
  }

  // The generic type a construction makes (`new Box<Order>(...)`), with its
  // arguments' count; none for any other node.
  std::optional<std::string> generic_made(TSNode node, const ParseSource& src) const {
    if (node_type(node) != "object_creation_expression") return std::nullopt;
    std::optional<TSNode> made = child_by_field(node, "type");
    std::optional<std::string> path = made ? type_path(*made, src) : std::nullopt;
    if (!path || path->find('`') == std::string::npos) return std::nullopt;
    return path;
  }

  // A declared type as a local's value.
  std::string declared_path(TSNode type, const ParseSource& src) const {
    std::optional<std::string> own = type_path(type, src);
    return own ? *own : dotted_path(type, src);
  }

  void note_signature(ReferenceWalker& walker, TSNode node, std::string_view type) const override {
    const ParseSource& src = walker.src();
    if (std::optional<int> arity = type_arity(node); arity && *arity > 0) {
      // How many type arguments the type takes, for links to tell it from
      // its namesakes of other arity.
      if (std::optional<TSNode> name = child_by_field(node, "name")) {
        walker.record(node_text(*name, src), start_row(*name) + 1, "declaration", {}, {}, {}, {}, "arity",
                      std::to_string(*arity));
      }
    }
    if (type == "property_declaration") {
      // A property holds its declared type, as a field does, and a
      // collection's elements.
      std::optional<TSNode> declared = child_by_field(node, "type");
      std::optional<TSNode> name = child_by_field(node, "name");
      if (!declared || !name) return;
      if (stated_type(*declared, src)) {
        walker.bind_declared_type(*declared, node_text(*name, src));
        return;
      }
      walker.bind_value(declared->id, node_text(*name, src));
      if (std::optional<TSNode> element = element_type(*declared, src)) {
        walker.bind_value(element->id, elements_of(node_text(*name, src)));
      }
      return;
    }
    if (type == "record_declaration") {
      // A record's positional parameters are properties of their types.
      std::optional<TSNode> params = first_child_of_type(node, {"parameter_list"});
      for (TSNode param : params ? node_children(*params) : std::vector<TSNode>()) {
        std::optional<TSNode> declared = node_type(param) == "parameter" ? child_by_field(param, "type") : std::nullopt;
        std::optional<TSNode> name = declared ? child_by_field(param, "name") : std::nullopt;
        if (name) walker.bind_value(declared->id, node_text(*name, src));
      }
      return;
    }
    if (type == "field_declaration") {
      // A field of a collection type: its elements (the field's own type is
      // bound by the shared rule).
      std::optional<TSNode> declaration = first_child_of_type(node, {"variable_declaration"});
      std::optional<TSNode> declared = declaration ? child_by_field(*declaration, "type") : std::nullopt;
      std::optional<TSNode> element = declared ? element_type(*declared, src) : std::nullopt;
      if (!element) return;
      std::string bound;
      for (TSNode declarator : node_children(*declaration)) {
        if (node_type(declarator) != "variable_declarator") continue;
        std::optional<TSNode> name = child_by_field(declarator, "name");
        if (name) bound += (bound.empty() ? "" : ",") + elements_of(node_text(*name, src));
      }
      if (!bound.empty()) walker.bind_value(element->id, std::move(bound));
      return;
    }
    if (type == "method_declaration" || type == "local_function_statement") {
      // What a call returns, and its elements; awaiting a task gives its result.
      std::optional<TSNode> returns = child_by_field(node, type == "method_declaration" ? "returns" : "type");
      if (returns) {
        if (std::optional<TSNode> result = awaited_type(*returns, src)) returns = result;
        if (stated_type(*returns, src)) walker.bind_declared_type(*returns, "()");
        walker.bind_value(returns->id, "()");
        if (std::optional<TSNode> element = element_type(*returns, src)) walker.bind_value(element->id, "()[]");
      }
    }
    if (type != "method_declaration" && type != "constructor_declaration") return;
    std::optional<TSNode> name = child_by_field(node, "name");
    std::optional<TSNode> params = child_by_field(node, "parameters");
    if (!name || !params) return;
    if ((type == "constructor_declaration" && has_modifier(node, src, "static")) ||
        first_child_of_type(node, {"explicit_interface_specifier"})) {
      // A static constructor runs when its type is first used, and an
      // explicit interface implementation through the interface only.
      walker.record(node_text(*name, src), start_row(*name) + 1, "declaration", {}, {}, {}, {}, "unnamed");
    }
    if (std::optional<int> arity = method_arity(node); arity && *arity > 0) {
      // A call naming type arguments (`Read<T>(json)`) runs only a method
      // of as many type parameters.
      walker.record(node_text(*name, src), start_row(*name) + 1, "declaration", {}, {}, {}, {}, "arity",
                    std::to_string(*arity));
    }
    note_callbacks(walker, *params);
    walker.record(node_text(*name, src), start_row(*name) + 1, "declaration", {}, {}, {}, {}, "parameters",
                  parameters_of(*params, src, type_variables(node, src)));
  }

  // What the lambdas a method takes receive: parameter i of delegate type
  // `Action<A, B>` or `Func<A, B, R>` passes an A as its callback's
  // parameter 0 and a B as its parameter 1, "(i,j)" (see ReferenceInfo::binds).
  static void note_callbacks(ReferenceWalker& walker, TSNode params) {
    int i = 0;
    for (TSNode param : node_children(params)) {
      if (node_type(param) != "parameter") continue;
      std::optional<TSNode> declared = child_by_field(param, "type");
      std::optional<TSNode> name = declared && node_type(*declared) == "generic_name"
                                       ? first_child_of_type(*declared, {"identifier"})
                                       : std::nullopt;
      const std::string_view head = name ? node_bytes(*name, walker.src()) : std::string_view();
      if (head == "Action" || head == "Func" || head == "Predicate") {
        std::vector<TSNode> passed = type_arguments(*declared);
        if (head == "Func" && !passed.empty()) passed.pop_back();  // what the lambda returns
        for (std::size_t j = 0; j < passed.size(); ++j) {
          walker.bind_value(passed[j].id, "(" + std::to_string(i) + "," + std::to_string(j) + ")");
        }
      }
      ++i;
    }
  }

  // The path a lambda passed to `call` reaches its callee through (see
  // LocalScope): "Apply" for a method of the class, "Order:Apply" for one of
  // a local's value, "items.Apply" for one of a field's; empty when unknown.
  static std::string callee_path(ScopeCollector& collector, TSNode callee, const LocalScope* scope) {
    const ParseSource& src = collector.src();
    const std::string_view t = node_type(callee);
    if (t == "identifier") return local_type(scope, node_text(callee, src)) ? std::string() : node_text(callee, src);
    if (t == "generic_name") {
      std::optional<TSNode> name = first_child_of_type(callee, {"identifier"});
      return name ? node_text(*name, src) : std::string();
    }
    if (t != "member_access_expression") return {};
    std::optional<TSNode> object = child_by_field(callee, "expression");
    std::optional<std::string> name = member_name(callee, src);
    if (!object || !name) return {};
    std::string base = collector.constructed_type(*object, scope);
    if (base.empty() && !local_type(scope, dotted_path(*object, src).substr(0, dotted_path(*object, src).find('.')))) {
      base = dotted_path(*object, src);
    }
    return base.empty() ? std::string() : through_value(base, *name);
  }

  // What the elements of `value` are, as a local's value: those a local's
  // declared collection holds, those of a member or of what a call returns
  // as its declaration states them ("items[]", "Order:Lines[]",
  // "Find()[]"); a query keeping elements (`xs.Where(...)`) gives those of
  // what it is called on. Empty when unknown.
  static std::string element_value(ScopeCollector& collector, TSNode value, const LocalScope* scope, int depth = 0) {
    if (depth > 8) return {};
    const ParseSource& src = collector.src();
    const std::string_view t = node_type(value);
    if (t == "parenthesized_expression" || t == "await_expression") {
      for (TSNode child : node_children(value)) {
        if (ts_node_is_named(child)) return element_value(collector, child, scope, depth + 1);
      }
      return {};
    }
    if (t == "identifier") {
      const std::string name = node_text(value, src);
      if (std::optional<std::string> held = local_type(scope, elements_of(name))) return *held;
      std::optional<std::string> local = local_type(scope, name);
      if (!local) return name + "[]";  // a field or property of the class
      return local->empty() || *local == "self" || local->ends_with("[]") ? std::string() : *local + "[]";
    }
    if (t == "invocation_expression") {
      std::optional<TSNode> callee = child_by_field(value, "function");
      std::optional<TSNode> object = callee && node_type(*callee) == "member_access_expression"
                                         ? child_by_field(*callee, "expression")
                                         : std::nullopt;
      std::optional<std::string> name = object ? member_name(*callee, src) : std::nullopt;
      if (name && keeps_elements(*name)) return element_value(collector, *object, scope, depth + 1);
    }
    std::string whole = collector.constructed_type(value, scope);
    if (whole.empty() && t == "member_access_expression") {
      const std::string path = dotted_path(value, src);
      if (!path.empty() && !local_type(scope, path.substr(0, path.find('.')))) whole = path;
    }
    return whole.empty() || whole.ends_with("[]") ? std::string() : whole + "[]";
  }

  // A lambda passed to a query on a collection receives its elements; one
  // passed to a method of the tree receives what that method's delegate
  // parameter states. Parameters of a collection type hold its elements.
  void open_scope(ScopeCollector& collector, LocalScope& scope, TSNode node, std::optional<TSNode> parent,
                  std::optional<TSNode> grandparent, bool /*in_class_body*/) const override {
    const ParseSource& src = collector.src();
    std::optional<TSNode> params = child_by_field(node, "parameters");
    if (params && node_type(*params) == "parameter_list") {
      for (TSNode param : node_children(*params)) {
        std::optional<TSNode> declared = node_type(param) == "parameter" ? child_by_field(param, "type") : std::nullopt;
        std::optional<TSNode> name = declared ? child_by_field(param, "name") : std::nullopt;
        if (!name) continue;
        if (std::optional<TSNode> element = element_type(*declared, src)) {
          collector.bind(scope, elements_of(node_text(*name, src)), declared_path(*element, src));
        }
        if (std::optional<TSNode> wrapped = nullable_value(*declared, src)) {
          collector.bind(scope, nullable_of(node_text(*name, src)), declared_path(*wrapped, src));
        }
        // The code's own type variables by name: a callee's type variable
        // takes one, a type it names does not.
        const std::string arguments = written_type_arguments(*declared, src, {});
        if (!arguments.empty()) collector.bind(scope, type_arguments_of(node_text(*name, src)), arguments);
      }
      // The `params` array is written in the list itself, no parameter node:
      // an array of its type, whose elements are of the element type.
      std::optional<TSNode> array = first_child_of_type(*params, {"params"}) ? child_by_field(*params, "type")
                                                                            : std::nullopt;
      std::optional<TSNode> name = array ? child_by_field(*params, "name") : std::nullopt;
      if (name) {
        collector.bind(scope, node_text(*name, src), collector.declared_type(*params));
        if (std::optional<TSNode> element = element_type(*array, src)) {
          collector.bind(scope, elements_of(node_text(*name, src)), declared_path(*element, src));
        }
      }
    }
    if (node_type(node) != "lambda_expression" || !params || !parent || !grandparent ||
        node_type(*parent) != "argument" || node_type(*grandparent) != "argument_list") {
      return;
    }
    std::optional<TSNode> call = node_parent(*grandparent);
    std::optional<TSNode> callee = call && node_type(*call) == "invocation_expression"
                                       ? child_by_field(*call, "function")
                                       : std::nullopt;
    if (!callee) return;
    int index = 0;
    for (TSNode argument : node_children(*grandparent)) {
      if (ts_node_eq(argument, *parent)) break;
      if (ts_node_is_named(argument)) ++index;
    }
    std::vector<TSNode> names;
    if (node_type(*params) == "implicit_parameter") {
      names.push_back(*params);
    } else {
      for (TSNode param : node_children(*params)) {
        std::optional<TSNode> name = node_type(param) == "parameter" && !child_by_field(param, "type")
                                         ? child_by_field(param, "name")
                                         : std::nullopt;
        if (name) names.push_back(*name);
      }
    }
    if (names.empty()) return;
    std::optional<TSNode> object = node_type(*callee) == "member_access_expression"
                                       ? child_by_field(*callee, "expression")
                                       : std::nullopt;
    std::optional<std::string> method = object ? member_name(*callee, src) : std::nullopt;
    if (method && takes_elements(*method) && index == 0) {
      collector.bind(scope, node_text(names[0], src), element_value(collector, *object, scope.parent));
      return;
    }
    const std::string path = callee_path(collector, *callee, scope.parent);
    if (path.empty()) return;
    for (std::size_t j = 0; j < names.size(); ++j) {
      collector.bind(scope, node_text(names[j], src),
                     path + "(" + std::to_string(index) + "," + std::to_string(j) + ")");
    }
  }

  // `out Order o`, `out var o` and `x is Order o` declare o; a foreach's
  // `var` is an element of what it loops over; a local of a collection type
  // holds its elements, and `var x = new T<A>()` a T of one argument.
  bool visit_local(ScopeCollector& collector, LocalScope& scope, TSNode node,
                   std::optional<TSNode> owner) const override {
    const std::string_view t = node_type(node);
    const ParseSource& src = collector.src();
    if (t == "foreach_statement") {
      std::optional<TSNode> declared = child_by_field(node, "type");
      std::optional<TSNode> left = child_by_field(node, "left");
      std::optional<TSNode> right = child_by_field(node, "right");
      if (!declared || !left || !right || node_type(*left) != "identifier") return false;
      if (node_type(*declared) != "implicit_type" && node_bytes(*declared, src) != "var") return false;
      collector.bind(scope, node_text(*left, src), element_value(collector, *right, &scope));
      return true;
    }
    if (t == "variable_declaration") {
      std::optional<TSNode> declared = child_by_field(node, "type");
      if (!declared) return false;
      std::optional<TSNode> element = element_type(*declared, src);
      const std::string arguments = written_type_arguments(*declared, src, {});
      for (TSNode declarator : node_children(node)) {
        std::optional<TSNode> name = node_type(declarator) == "variable_declarator" ? child_by_field(declarator, "name")
                                                                                  : std::nullopt;
        if (!name) continue;
        if (element) collector.bind(scope, elements_of(node_text(*name, src)), declared_path(*element, src));
        if (!arguments.empty()) collector.bind(scope, type_arguments_of(node_text(*name, src)), arguments);
        if (std::optional<TSNode> wrapped = nullable_value(*declared, src)) {
          collector.bind(scope, nullable_of(node_text(*name, src)), declared_path(*wrapped, src));
        }
      }
      return false;
    }
    if (t == "variable_declarator" && owner) {
      // `var x = new List<Order>()`: the shared rule reads the type without its arguments.
      std::optional<TSNode> declared = child_by_field(*owner, "type");
      std::optional<TSNode> name = child_by_field(node, "name");
      std::vector<TSNode> children = node_children(node);
      std::optional<TSNode> value = children.empty() ? std::nullopt : std::optional<TSNode>(children.back());
      if (!declared || !name || !value || node_type(*value) != "object_creation_expression" ||
          (node_type(*declared) != "implicit_type" && node_bytes(*declared, src) != "var")) {
        return false;
      }
      std::optional<TSNode> made = child_by_field(*value, "type");
      if (!made || (node_type(*made) != "generic_name" && node_type(*made) != "qualified_name")) return false;
      collector.bind(scope, node_text(*name, src), declared_path(*made, src));
      if (std::optional<TSNode> element = element_type(*made, src)) {
        collector.bind(scope, elements_of(node_text(*name, src)), declared_path(*element, src));
      }
      return true;
    }
    if (t != "declaration_expression" && t != "declaration_pattern" && t != "recursive_pattern") return false;
    std::optional<TSNode> name = child_by_field(node, "name");
    if (name) collector.bind(scope, node_text(*name, collector.src()), collector.declared_type(node));
    return true;
  }

  bool examine(ReferenceWalker& walker, TSNode node, const ReferenceFrame& own,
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
    if (type == "qualified_name" && own.in_type && !own.binding && !own.constructed &&
        (!parent || parent->type != "qualified_name")) {
      walker.record_path_call(qualified_path(node, src, true), line, "type", walker.binds_of(node, parent));
      return true;
    }
    if (type == "generic_name" && own.in_type && !own.binding && !own.constructed &&
        (!parent || parent->type != "qualified_name")) {
      walker.record(generic_path(node, src), line, "type", {}, walker.binds_of(node, parent), {}, {},
                    walker.form_of(node, parent));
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
    if (std::optional<std::string> made = generic_made(call, walker.src())) {
      std::optional<TSNode> list = child_by_field(call, "arguments");
      const LocalScope* scope = parent ? parent->scope : nullptr;
      walker.record_path_call(*made, start_row(call) + 1, "call", walker.binds_of(call, parent),
                              list ? walker.arguments_of(*list, scope) : std::string("()"));
      return true;
    }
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
      if (name) walker.record_bare(*name, line, "call", scope, binds, arguments, written_arity(*callee));
      return true;
    }
    if (t == "member_access_expression") {
      std::optional<TSNode> name = child_by_field(*callee, "name");
      if (!name || node_type(*name) != "generic_name") return false;
      std::optional<TSNode> object = child_by_field(*callee, "expression");
      if (object) {
        walker.record_member(*object, member_name(*callee, src), line, "call", scope, binds, arguments,
                             written_arity(*name));
      }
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
    if (std::optional<std::string> made = generic_made(node, src)) return ":" + *made;
    if (t == "array_creation_expression") {
      std::optional<TSNode> type = child_by_field(node, "type");
      return type ? ":" + type_text(*type, src, {}) : std::string("?");
    }
    if (t == "implicit_array_creation_expression") {
      // `new[] { a, b }`: an array, of a literal's type where the first
      // element is one, else of objects the code does not show.
      std::optional<TSNode> values = first_child_of_type(node, {"initializer_expression"});
      std::optional<TSNode> first;
      for (TSNode value : values ? node_children(*values) : std::vector<TSNode>()) {
        if (ts_node_is_named(value)) {
          first = value;
          break;
        }
      }
      std::optional<std::string> literal = first ? literal_type(*first, src) : std::nullopt;
      return ":" + literal.value_or("?") + "[]";
    }
    if (t == "argument") {
      // An argument also shows the type arguments its local is declared
      // with, for overloads that differ only in those.
      std::optional<TSNode> value = argument_value(node);
      if (!value) return "?";
      // A variable passed `out` or `ref` (see parameters_of).
      const bool by_reference = first_child_of_type(node, {"out", "ref"}).has_value();
      if (by_reference) return "out " + walker.describe(*value, scope, depth + 1);
      std::string described = walker.describe(*value, scope, depth + 1);
      if (node_type(*value) == "identifier" && described.starts_with(":")) {
        if (std::optional<std::string> arguments = local_type(scope, type_arguments_of(node_text(*value, src)))) {
          described += *arguments;
        }
      }
      return described;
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
        // `xs.ToArray()` (LINQ's, a list's) makes an array: passed whole to
        // a `params` parameter, not spread.
        std::optional<TSNode> list = child_by_field(node, "arguments");
        if (*name == "ToArray" && list && ts_node_named_child_count(*list) == 0) return ":?[]";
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
      std::optional<std::string> type = cast_type(node, src);
      return type ? ":" + *type : "?";
    }
    if (t == "await_expression") {
      for (TSNode child : node_children(node)) {
        if (ts_node_is_named(child)) return walker.describe(child, scope, depth + 1);
      }
      return "?";
    }
    if (t == "typeof_expression") return ":Type";
    if (t == "identifier") {
      // A local declared `int?` passes an int? (no int parameter takes it).
      if (std::optional<std::string> held = local_type(scope, nullable_of(node_text(node, src)))) {
        return ":" + *held + "?";
      }
      return std::nullopt;
    }
    if (t == "member_access_expression") {
      // `x.Value` of a local declared `int?` holds an int.
      std::optional<TSNode> object = child_by_field(node, "expression");
      std::optional<TSNode> name = child_by_field(node, "name");
      if (object && name && node_type(*object) == "identifier" && node_bytes(*name, src) == "Value") {
        if (std::optional<std::string> held = local_type(scope, nullable_of(node_text(*object, src)))) {
          return ":" + *held;
        }
      }
      return std::nullopt;
    }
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
    if (t == "lambda_expression") {
      // With as many "?" type arguments as it takes parameters, for
      // overloads of delegates of other shapes (see written_type_arguments).
      std::string shape;
      if (std::optional<TSNode> params = child_by_field(node, "parameters")) {
        if (node_type(*params) == "implicit_parameter") shape = "?";
        for (TSNode param : node_children(*params)) {
          if (node_type(param) == "parameter") shape += shape.empty() ? "?" : ",?";
        }
        shape = "<" + shape + ">";
      }
      return std::string(":") + FUNCTION_LITERAL_TYPE + shape;
    }
    if (t == "anonymous_method_expression") return std::string(":") + FUNCTION_LITERAL_TYPE;
    if (t == "element_access_expression") {
      // `xs[i]`: an element of a collection a local or a field of the class
      // is declared to hold.
      std::optional<TSNode> object = child_by_field(node, "expression");
      if (!object || node_type(*object) != "identifier") return "?";
      const std::string name = node_text(*object, src);
      if (std::optional<std::string> held = local_type(scope, elements_of(name))) return ":" + *held;
      std::optional<std::string> local = local_type(scope, name);
      if (!local) return elements_of(name);
      // A local set to a member (`var cols = table.Info.Columns`): that
      // member's elements.
      return local->empty() || *local == "self" || local->ends_with("[]") ? "?" : ":" + elements_of(*local);
    }
    if (t == "conditional_expression" ||
        t == "implicit_object_creation_expression" || t == "switch_expression") {
      return "?";
    }
    return std::nullopt;
  }

  std::string constructed_type(ScopeCollector& collector, TSNode value, const LocalScope* scope) const override {
    const ParseSource& src = collector.src();
    const std::string_view t = node_type(value);
    if (std::optional<std::string> literal = literal_type(value, src)) return *literal;
    if (t == "cast_expression" || t == "as_expression") return cast_type(value, src).value_or(std::string());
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
  // names the type N.T as A. `global using ...` does so in every file of
  // the project.
  std::optional<std::vector<ImportedName>> import_names(TSNode node, const ParseSource& src) const override {
    if (node_type(node) != "using_directive") return std::nullopt;
    std::vector<ImportedName> names = using_names(node, src);
    for (TSNode child : node_children(node)) {
      if (node_type(child) != "global") continue;
      for (ImportedName& name : names) name.project_wide = true;
    }
    return names;
  }

 private:
  static std::vector<ImportedName> using_names(TSNode node, const ParseSource& src) {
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
