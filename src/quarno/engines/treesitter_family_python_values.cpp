#include "quarno/engines/treesitter_family_python_values.h"

#include <unordered_set>
#include <vector>

#include "quarno/engines/treesitter_paths.h"

namespace quarno::engines {

namespace {

// Annotations. Generic heads that hold one value of their argument's type,
// and containers whose items are of their (last) argument's type.
bool holds_argument(std::string_view head) {
  return head == "Optional" || head == "Annotated" || head == "Final" || head == "ClassVar" || head == "Required" ||
         head == "NotRequired";
}

bool holds_items(std::string_view head) {
  static const std::unordered_set<std::string_view> kContainers{
      "List",     "list",     "Sequence", "MutableSequence", "Iterable",      "Iterator",  "Collection",
      "Set",      "set",      "FrozenSet", "frozenset",      "AbstractSet",   "MutableSet", "Deque",
      "deque",    "Tuple",    "tuple",    "Generator",       "AsyncIterator", "AsyncIterable",
      "AsyncGenerator", "Reversible", "Dict", "dict", "Mapping", "MutableMapping", "DefaultDict",
      "defaultdict", "OrderedDict", "ChainMap", "Counter"};
  return kContainers.count(head) != 0;
}

bool maps_keys(std::string_view head) {
  return head == "Dict" || head == "dict" || head == "Mapping" || head == "MutableMapping" ||
         head == "DefaultDict" || head == "defaultdict" || head == "OrderedDict" || head == "ChainMap";
}

// A generic annotation's head (its last name) and arguments, in either shape
// the grammar gives: `Optional[X]` (generic_type) or `t.Optional[X]`
// (subscript).
struct Generic {
  std::string_view head;
  std::vector<TSNode> arguments;
};

std::optional<Generic> generic_of(TSNode node, const ParseSource& src) {
  Generic out;
  std::string_view type = node_type(node);
  std::optional<TSNode> head;
  if (type == "generic_type") {
    head = first_child_of_type(node, {"identifier"});
    if (std::optional<TSNode> params = first_child_of_type(node, {"type_parameter"})) {
      for (TSNode child : node_children(*params)) {
        if (ts_node_is_named(child) && node_type(child) != "comment") out.arguments.push_back(child);
      }
    }
  } else if (type == "subscript") {
    head = child_by_field(node, "value");
    for (TSNode child : node_children(node)) {
      if (ts_node_is_named(child) && node_type(child) != "comment" && (!head || child.id != head->id)) {
        out.arguments.push_back(child);
      }
    }
  } else {
    return std::nullopt;
  }
  if (!head || out.arguments.empty()) return std::nullopt;
  out.head = node_bytes(*head, src);
  if (const std::size_t dot = out.head.rfind('.'); dot != std::string_view::npos) out.head = out.head.substr(dot + 1);
  return out;
}

// The class `type[T]` stands for (T itself, not an instance of it).
std::optional<TSNode> class_named(TSNode node, const ParseSource& src) {
  std::optional<Generic> g = generic_of(node, src);
  if (!g || (g->head != "type" && g->head != "Type")) return std::nullopt;
  return g->arguments.front();
}

bool is_none(TSNode node, const ParseSource& src) {
  return node_type(node) == "none" || node_bytes(node, src) == "None";
}

// The one argument of `X | None`, `Union[X, None]` and the heads holding
// their argument; none for anything else.
std::optional<TSNode> held_type(TSNode node, const ParseSource& src) {
  std::string_view type = node_type(node);
  if (type == "type" || type == "parenthesized_expression") {
    for (TSNode child : node_children(node)) {
      if (ts_node_is_named(child)) return type == "type" ? held_type(child, src).value_or(child) : child;
    }
    return std::nullopt;
  }
  std::vector<TSNode> options;
  if (type == "union_type" || (type == "binary_operator" && node_bytes(node, src).find('|') != std::string_view::npos)) {
    for (TSNode child : node_children(node)) {
      if (ts_node_is_named(child) && !is_none(child, src)) options.push_back(child);
    }
  } else if (std::optional<Generic> g = generic_of(node, src)) {
    if (holds_argument(g->head)) return g->arguments.front();
    if (g->head == "Union") {
      for (TSNode arg : g->arguments) {
        if (!is_none(arg, src) && node_bytes(arg, src) != "None") options.push_back(arg);
      }
    }
  }
  if (options.size() == 1) return options.front();
  return std::nullopt;
}

// One value a function gives: a name, a member or a call is read as bound
// to "()"; each branch of `a if c else b` and `a or b` likewise; `None`
// gives nothing; anything else (a literal, an operation, an item) gives a
// value the linker cannot tell, recorded as "?", so that the function's
// other returns do not speak for it.
void bind_returned_value(ReferenceWalker& walker, TSNode value, int line) {
  const std::string_view type = node_type(value);
  if (type == "none") return;
  if (type == "call" || type == "identifier" || type == "attribute") {
    walker.bind_value(value.id, "()");
  } else if (type == "parenthesized_expression" || type == "await") {
    for (TSNode child : node_children(value)) {
      if (ts_node_is_named(child) && node_type(child) != "comment") bind_returned_value(walker, child, line);
    }
  } else if (type == "conditional_expression") {
    std::vector<TSNode> parts;
    for (TSNode child : node_children(value)) {
      if (ts_node_is_named(child) && node_type(child) != "comment") parts.push_back(child);
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i != 1) bind_returned_value(walker, parts[i], line);  // not the condition
    }
  } else if (type == "boolean_operator") {
    for (const char* side : {"left", "right"}) {
      if (std::optional<TSNode> part = child_by_field(value, side)) bind_returned_value(walker, *part, line);
    }
  } else {
    walker.record("?", line, "reference", {}, "()");
  }
}

}  // namespace

std::string annotated_type(TSNode annotation, const ParseSource& src) {
  TSNode node = annotation;
  for (int depth = 0; depth < 8; ++depth) {
    // A local holding a class is read as an instance of it: its methods are
    // the class's.
    std::optional<TSNode> held = held_type(node, src);
    if (!held) held = class_named(node, src);
    if (!held || held->id == node.id) break;
    node = *held;
  }
  if (std::optional<Generic> g = generic_of(node, src); g && holds_items(g->head)) return {};
  return dotted_path(node, src);
}

void bind_annotation_parts(ReferenceWalker& walker, TSNode node) {
  const std::string bound = walker.binds_of(node, nullptr);
  if (bound.empty()) return;
  const ParseSource& src = walker.src();
  // `type[T]` is the class T itself: what calling it makes is a T.
  if (std::optional<TSNode> cls = class_named(node, src)) {
    walker.bind_class(cls->id, bound);
    return;
  }
  if (std::optional<TSNode> held = held_type(node, src); held && held->id != node.id) {
    walker.bind_value(held->id, bound);
    return;
  }
  std::optional<Generic> g = generic_of(node, src);
  if (!g) return;
  // What calling a callable gives: `Callable[[A], R]` binds R to the call.
  if (g->head == "Callable" && g->arguments.size() == 2) {
    walker.bind_value(g->arguments.back().id, bound + "()");
    return;
  }
  // A decorator that is applied bare or called for one (`-> Union[X,
  // Callable[[F], X]]`) makes an X either way: bare, its call gives the X;
  // called, what it gives does.
  if (g->head == "Union" && g->arguments.size() == 2) {
    for (int plain = 0; plain < 2; ++plain) {
      std::optional<Generic> callable = generic_of(g->arguments[1 - plain], src);
      if (!callable || callable->head != "Callable" || callable->arguments.size() != 2 ||
          node_bytes(callable->arguments.back(), src) != node_bytes(g->arguments[plain], src)) {
        continue;
      }
      walker.bind_value(g->arguments[plain].id, bound);
      walker.bind_value(g->arguments[1 - plain].id, bound);
      return;
    }
  }
  if (!holds_items(g->head)) return;
  const TSNode items = maps_keys(g->head) && g->arguments.size() >= 2 ? g->arguments[1] : g->arguments.front();
  walker.bind_value(items.id, bound + "[]");
}

std::string items_of(const std::string& value) {
  if (value.empty() || value == "?" || value.back() == ':' || (value.back() == ')' && !value.ends_with("()"))) return {};
  return value + "[]";
}

bool decorated_with(std::optional<TSNode> decorated, const ParseSource& src, std::string_view word) {
  if (!decorated || node_type(*decorated) != "decorated_definition") return false;
  for (TSNode child : node_children(*decorated)) {
    if (node_type(child) == "decorator" && node_bytes(child, src).find(word) != std::string_view::npos) return true;
  }
  return false;
}

void bind_annotated_parameters(ScopeCollector& collector, LocalScope& scope, TSNode function) {
  std::optional<TSNode> params = child_by_field(function, "parameters");
  if (!params) return;
  for (TSNode p : node_children(*params)) {
    const std::string_view t = node_type(p);
    if (t != "typed_parameter" && t != "typed_default_parameter") continue;
    std::optional<TSNode> name = t == "typed_parameter" ? first_child_of_type(p, {"identifier"}) : child_by_field(p, "name");
    std::optional<TSNode> type = child_by_field(p, "type");
    if (!name || !type) continue;
    const std::string held = annotated_type(*type, collector.src());
    if (!held.empty()) collector.bind(scope, node_text(*name, collector.src()), held);
  }
}

void bind_fixtures(ScopeCollector& collector, LocalScope& scope, TSNode function, std::optional<TSNode> decorated) {
  const ParseSource& src = collector.src();
  std::optional<TSNode> name = child_by_field(function, "name");
  if (!name) return;
  if (!node_bytes(*name, src).starts_with("test") && !decorated_with(decorated, src, "fixture")) return;
  std::optional<TSNode> params = child_by_field(function, "parameters");
  if (!params) return;
  for (TSNode p : node_children(*params)) {
    if (node_type(p) != "identifier") continue;
    const std::string param = node_text(p, src);
    collector.bind(scope, param, param + "(fixture)");  // a method's own object keeps "self"
  }
}

void bind_returned(ReferenceWalker& walker, TSNode node, std::string_view type) {
  const bool yields = type == "yield";
  if (type != "return_statement" && !yields) return;
  std::optional<TSNode> value;
  for (TSNode child : node_children(node)) {
    if (ts_node_is_named(child) && node_type(child) != "comment") value = child;
  }
  if (!value || node_type(*value) == "expression_list") return;
  // The function around: a yield counts only in a fixture.
  std::optional<TSNode> function;
  for (TSNode up = ts_node_parent(node); !ts_node_is_null(up); up = ts_node_parent(up)) {
    const std::string_view t = node_type(up);
    if (t == "lambda" || t == "class_definition") return;
    if (t == "function_definition") {
      function = up;
      break;
    }
  }
  if (!function) return;
  if (yields) {
    TSNode holder = ts_node_parent(*function);
    if (ts_node_is_null(holder) || !decorated_with(holder, walker.src(), "fixture")) return;
  }
  const ParseSource& src = walker.src();
  if (node_type(*value) == "identifier" && node_bytes(*value, src) == "self") {
    // The class holding the method, named from where the method is.
    TSNode body = ts_node_parent(*function);
    if (!ts_node_is_null(body) && node_type(body) == "decorated_definition") body = ts_node_parent(body);
    TSNode cls = ts_node_is_null(body) ? body : ts_node_parent(body);
    if (ts_node_is_null(cls) || node_type(cls) != "class_definition") return;
    if (std::optional<TSNode> name = child_by_field(cls, "name")) {
      walker.record(node_text(*name, src), start_row(node) + 1, "type", {}, "()");
    }
    return;
  }
  bind_returned_value(walker, *value, start_row(node) + 1);
}

}  // namespace quarno::engines
