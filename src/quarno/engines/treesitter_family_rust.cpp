// Rust's own reference and scope rules: functions and closures open scopes,
// and `Foo::new()` (any associated function called through a type) makes a
// Foo. A function's return type is what its calls make, a struct field's
// type what `self.field` holds. A macro's arguments are tokens, not a tree:
// the calls written in them (`assert_eq!(order_of(p).total(), 1.0)`) are
// read from the token sequence. Use lists and paths are shapes the core reads.
// A reference (`&mut T`, `&'a T`), a smart pointer (`Box<T>`, `Rc<T>`, `Cow<T>`,
// `Arc<T>`) and a cell (`RefCell<T>`, its `Ref<T>`) hold a T whose methods calls on them reach; a parameter of a
// generic type has the methods of the trait that bounds it.

#include <algorithm>
#include <cctype>
#include <optional>
#include <unordered_set>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "quarno/engines/treesitter_family.h"
#include "quarno/engines/treesitter_paths.h"
#include "quarno/engines/treesitter_reference_walker.h"
#include "quarno/engines/treesitter_rust_arguments.h"
#include "quarno/engines/treesitter_scope_collector.h"

namespace quarno::engines {

namespace {

// What a local holding a closure is bound to: this mark, then what calling
// the closure gives. No path starts so, so the local is of no known type.
constexpr const char* kClosureResult = "|->";

bool is_call_arguments(TSNode token) {
  return node_type(token) == "token_tree" && ts_node_child_count(token) > 0 &&
         node_type(ts_node_child(token, 0)) == "(";
}

// `[i]` after a value; a range (`[1..]`) slices it instead.
bool is_index_group(TSNode token) {
  if (node_type(token) != "token_tree" || ts_node_child_count(token) == 0 ||
      node_type(ts_node_child(token, 0)) != "[") {
    return false;
  }
  for (TSNode child : node_children(token)) {
    if (node_type(child) == ".." || node_type(child) == "..=") return false;
  }
  return true;
}

// What the tokens before `.name(...)` reach it through, as a qualifier:
// `self.a`, `x` (described as the local it is), `f()`, `T.new()`, `x["k"]`;
// "?" for anything else.
std::string receiver_in_tokens(const ReferenceWalker& walker, const std::vector<TSNode>& tokens, std::size_t dot,
                               const LocalScope* scope) {
  std::vector<std::string> parts;
  std::size_t i = dot;
  std::optional<TSNode> first;
  while (i > 0) {
    // `x["k"].f(..)`: what indexing the value gives, once per index.
    for (; i > 1 && is_index_group(tokens[i - 1]); --i) parts.insert(parts.begin(), INDEXED_MEMBER);
    TSNode last = tokens[i - 1];
    std::string part;
    if (is_call_arguments(last) && i >= 2 && node_type(tokens[i - 2]) == "identifier") {
      const std::string callee = node_text(tokens[i - 2], walker.src());
      const std::optional<std::string> held = local_type(scope, callee);
      part = held && held->starts_with(kClosureResult) ? held->substr(std::string_view(kClosureResult).size())
                                                       : callee + "()";
      first = tokens[i - 2];
      i -= 2;
    } else if (node_type(last) == "identifier" || node_type(last) == "self") {
      part = node_text(last, walker.src());
      first = last;
      i -= 1;
    } else {
      return "?";
    }
    parts.insert(parts.begin(), part);
    if (i == 0 || (node_type(tokens[i - 1]) != "." && node_type(tokens[i - 1]) != "::")) break;
    i -= 1;
  }
  if (parts.empty()) return "?";
  std::string out;
  std::size_t rest = 0;
  if (first && parts[0] == node_text(*first, walker.src()) && node_type(*first) == "identifier" &&
      local_type(scope, parts[0])) {
    // A local: what it holds, then members of that.
    out = walker.describe(*first, scope);
    if (out == "?" || parts.size() == 1) return out;
    out += out.starts_with(':') && out.find(':', 1) == std::string::npos ? ":" : ".";
    rest = 1;
    for (std::size_t i = rest; i < parts.size(); ++i) out += (i == rest ? "" : ".") + parts[i];
    return out;
  }
  for (const std::string& part : parts) out += (out.empty() ? "" : ".") + part;
  return out;
}

bool is_smart_pointer(std::string_view name) {
  for (std::string_view pointer : {"Box", "Rc", "Arc", "Cow", "RefCell", "Ref", "RefMut"}) {
    if (name == pointer || (name.ends_with(pointer) && name.substr(0, name.size() - pointer.size()).ends_with("::"))) {
      return true;
    }
  }
  return false;
}

// The type whose methods a value of declared type `type` has; `type` itself
// unless it is a reference or a smart pointer.
TSNode held_type(TSNode type, const ParseSource& src) {
  for (int depth = 0; depth < 8; ++depth) {
    std::optional<TSNode> inner;
    if (node_type(type) == "reference_type") {
      inner = child_by_field(type, "type");
    } else if (node_type(type) == "bounded_type") {
      // `dyn Visitor + 's`: the type before its bounds.
      for (TSNode child : node_children(type)) {
        if (ts_node_is_named(child) && node_type(child) != "lifetime") {
          inner = child;
          break;
        }
      }
    } else if (node_type(type) == "dynamic_type" || node_type(type) == "abstract_type") {
      // `dyn Visitor`, `impl Visitor`: the trait's methods.
      inner = child_by_field(type, "trait");
      if (inner && node_type(*inner) == "generic_type") inner = child_by_field(*inner, "type");
    } else if (node_type(type) == "generic_type") {
      std::optional<TSNode> head = child_by_field(type, "type");
      std::optional<TSNode> arguments = child_by_field(type, "type_arguments");
      if (head && arguments && is_smart_pointer(node_bytes(*head, src))) {
        for (TSNode argument : node_children(*arguments)) {
          if (ts_node_is_named(argument) && node_type(argument) != "lifetime") {
            inner = argument;
            break;
          }
        }
      } else if (head && node_type(*head) == "scoped_type_identifier") {
        // `re_trait::Matches<'t, R>`: the path names the type; its reference
        // is the path's, not the whole generic's.
        return *head;
      }
    }
    if (!inner) return type;
    type = *inner;
  }
  return type;
}

// The expression a block ends with and gives; none when it ends with a
// statement.
std::optional<TSNode> tail_expression(TSNode block) {
  const uint32_t count = ts_node_named_child_count(block);
  if (count == 0) return std::nullopt;
  const TSNode last = ts_node_named_child(block, count - 1);
  const std::string_view t = node_type(last);
  if (t == "expression_statement" && ts_node_named_child_count(last) == 1 &&
      node_type(ts_node_child(last, ts_node_child_count(last) - 1)) != ";") {
    // A block, `if` or `match` ending the block stands as a statement with
    // no `;`, and gives its value.
    return ts_node_named_child(last, 0);
  }
  if (t.ends_with("_statement") || t.ends_with("_declaration") || t.ends_with("_item") || t == "line_comment" ||
      t == "block_comment") {
    return std::nullopt;
  }
  return last;
}

// The trait named first in `bounds` (a trait_bounds node).
std::optional<TSNode> first_trait(TSNode bounds) {
  for (TSNode bound : node_children(bounds)) {
    const std::string_view t = node_type(bound);
    if (t == "type_identifier" || t == "scoped_type_identifier") return bound;
    if (t == "generic_type") return child_by_field(bound, "type");
  }
  return std::nullopt;
}

// The first bound `pick` takes of a type parameter named `name`, where the
// declarations around `at` declare it (`<V: Visitor>`, `where V: Visitor`).
template <typename Pick>
std::optional<TSNode> picked_bound(TSNode at, std::string_view name, const ParseSource& src, Pick pick) {
  for (TSNode node : enclosing_nodes(at, kEnclosingReach)) {
    const std::string_view t = node_type(node);
    if (t != "function_item" && t != "function_signature_item" && t != "impl_item" && t != "trait_item" &&
        t != "struct_item" && t != "enum_item") {
      continue;
    }
    std::vector<TSNode> holders;
    if (std::optional<TSNode> params = child_by_field(node, "type_parameters")) holders.push_back(*params);
    if (std::optional<TSNode> where = first_child_of_type(node, {"where_clause"})) holders.push_back(*where);
    for (TSNode holder : holders) {
      for (TSNode param : node_children(holder)) {
        const std::string_view pt = node_type(param);
        if (pt != "type_parameter" && pt != "where_predicate") continue;
        std::optional<TSNode> left = child_by_field(param, pt == "type_parameter" ? "name" : "left");
        std::optional<TSNode> bounds = child_by_field(param, "bounds");
        if (!left || !bounds || node_bytes(*left, src) != name) continue;
        if (std::optional<TSNode> picked = pick(*bounds)) return picked;
      }
    }
  }
  return std::nullopt;
}

// The trait a type parameter is bounded by.
std::optional<TSNode> parameter_bound(TSNode at, std::string_view name, const ParseSource& src) {
  return picked_bound(at, name, src, first_trait);
}

// The `T` of a trait bound `Into<T>` among `bounds`.
std::optional<TSNode> into_argument(TSNode bounds, const ParseSource& src) {
  for (TSNode bound : node_children(bounds)) {
    std::optional<TSNode> head = node_type(bound) == "generic_type" ? child_by_field(bound, "type") : std::nullopt;
    std::optional<TSNode> arguments = head ? child_by_field(bound, "type_arguments") : std::nullopt;
    if (!arguments || node_bytes(*head, src) != "Into") continue;
    for (TSNode argument : node_children(*arguments)) {
      if (ts_node_is_named(argument)) return argument;
    }
  }
  return std::nullopt;
}

// The type `x.into()` makes where x is a parameter of the function around
// it whose type is bounded by `Into<T>` (`fn push<V: Into<Value>>(v: V)`,
// `v: impl Into<Value>`): T; none for any other receiver.
std::optional<TSNode> into_target(TSNode receiver, const ParseSource& src) {
  const std::string_view name = node_bytes(receiver, src);
  for (TSNode node : enclosing_nodes(receiver, kEnclosingReach)) {
    if (node_type(node) != "function_item") continue;
    std::optional<TSNode> params = child_by_field(node, "parameters");
    for (TSNode param : params ? node_children(*params) : std::vector<TSNode>{}) {
      std::optional<TSNode> pattern = child_by_field(param, "pattern");
      std::optional<TSNode> declared = child_by_field(param, "type");
      if (node_type(param) != "parameter" || !pattern || !declared || node_bytes(*pattern, src) != name) continue;
      if (node_type(*declared) == "abstract_type") {
        std::optional<TSNode> trait = child_by_field(*declared, "trait");
        std::optional<TSNode> holder = trait ? node_parent(*trait) : std::nullopt;
        return holder ? into_argument(*holder, src) : std::nullopt;
      }
      if (node_type(*declared) != "type_identifier") return std::nullopt;
      return picked_bound(*declared, node_bytes(*declared, src), src,
                          [&](TSNode bounds) { return into_argument(bounds, src); });
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// The closure type a value of declared type `type` is: `impl Fn(A)`,
// `&dyn FnMut(A)`, `Box<dyn Fn(A)>`, or a type parameter bounded by one.
std::optional<TSNode> closure_type(TSNode type, const ParseSource& src) {
  const TSNode held = held_type(type, src);
  if (node_type(held) == "function_type") return held;
  if (node_type(held) != "type_identifier") return std::nullopt;
  return picked_bound(held, node_bytes(held, src), src, [](TSNode bounds) -> std::optional<TSNode> {
    for (TSNode bound : node_children(bounds)) {
      if (node_type(bound) == "function_type") return bound;
    }
    return std::nullopt;
  });
}

// The trait an impl block of the struct around `field` bounds its type
// parameter `name` by, where the struct itself leaves it unbounded
// (`struct Fsm<I> { input: I }` with `impl<I: Input> Fsm<I>`).
std::optional<TSNode> impl_bound(TSNode field, std::string_view name, const ParseSource& src) {
  for (TSNode node : enclosing_nodes(field, kEnclosingReach)) {
    if (node_type(node) != "struct_item") continue;
    std::optional<TSNode> own = child_by_field(node, "name");
    std::optional<TSNode> scope = node_parent(node);
    if (!own || !scope) return std::nullopt;
    for (TSNode sibling : node_children(*scope)) {
      std::optional<TSNode> implemented = node_type(sibling) == "impl_item" ? impl_type_name_node(sibling) : std::nullopt;
      if (!implemented || node_bytes(*implemented, src) != node_bytes(*own, src)) continue;
      std::optional<TSNode> body = child_by_field(sibling, "body");
      if (!body) continue;
      // Asked from inside the impl block, the bound is the block's own.
      const uint32_t inside = ts_node_start_byte(*body) + 1;
      const TSNode probe = ts_node_descendant_for_byte_range(*body, inside, inside);
      if (std::optional<TSNode> bound = parameter_bound(probe, name, src)) return bound;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// The trait a struct's field of declared type `type` has the methods of,
// where the type is a type parameter the struct or an impl of it bounds
// (`re: R` with `R: RegularExpression`).
std::optional<TSNode> field_bound(TSNode field, TSNode type, const ParseSource& src) {
  const TSNode held = held_type(type, src);
  if (node_type(held) != "type_identifier") return std::nullopt;
  std::optional<TSNode> bound = parameter_bound(held, node_bytes(held, src), src);
  return bound ? bound : impl_bound(field, node_bytes(held, src), src);
}

// Library types that hold values of their first type argument: iterating
// one, or matching `Some(x)` / `Ok(x)` on one, gives such a value ("[]" of
// a local's value, see LocalScope).
bool holds_elements(std::string_view name) {
  static const std::unordered_set<std::string_view> names{
      "Vec", "VecDeque", "LinkedList", "HashSet", "BTreeSet", "BinaryHeap", "Option", "Result", "IntoIter", "Iter",
      "IterMut", "Rev", "Peekable", "Drain"};
  return names.count(name) != 0;
}

// Methods of iterators and options that give the elements of what they are
// called on, and those whose closure receives one (`sort_by` two).
bool keeps_elements(std::string_view name) {
  static const std::unordered_set<std::string_view> names{
      "iter", "iter_mut", "into_iter", "drain", "rev", "skip", "take", "filter", "peekable", "cloned", "copied",
      "by_ref", "step_by", "skip_while", "take_while", "inspect", "fuse", "as_ref", "as_mut", "as_slice", "chain",
      "as_deref", "as_deref_mut"};
  return names.count(name) != 0;
}
int closure_elements(std::string_view name) {
  static const std::unordered_set<std::string_view> one{
      "map", "filter", "for_each", "any", "all", "find", "position", "rposition", "filter_map", "flat_map",
      "take_while", "skip_while", "inspect", "max_by_key", "min_by_key", "sort_by_key", "sort_unstable_by_key",
      "retain", "and_then", "map_or", "map_or_else", "is_some_and", "is_ok_and", "find_map", "partition",
      "group_by", "dedup_by_key", "binary_search_by", "binary_search_by_key", "unwrap_or_else", "then"};
  static const std::unordered_set<std::string_view> two{"sort_by", "sort_unstable_by", "max_by", "min_by", "dedup_by"};
  return one.count(name) ? 1 : two.count(name) ? 2 : 0;
}
// Methods that give a value an option or result holds, as `?` does.
bool unwraps(std::string_view name) {
  return name == "unwrap" || name == "expect" || name == "unwrap_or_default" || name == "unwrap_unchecked" ||
         name == "unwrap_or" || name == "unwrap_or_else";
}

// The `Item` an iterator trait `Iterator<Item = T>` (or DoubleEndedIterator,
// ExactSizeIterator) binds: T; none for any other trait.
std::optional<TSNode> iterated_item(TSNode trait, const ParseSource& src) {
  std::optional<TSNode> head = node_type(trait) == "generic_type" ? child_by_field(trait, "type") : std::nullopt;
  std::optional<TSNode> arguments = head ? child_by_field(trait, "type_arguments") : std::nullopt;
  if (!arguments) return std::nullopt;
  const std::string_view name = node_bytes(*head, src);
  if (name != "Iterator" && name != "DoubleEndedIterator" && name != "ExactSizeIterator") return std::nullopt;
  for (TSNode argument : node_children(*arguments)) {
    std::optional<TSNode> bound = node_type(argument) == "type_binding" ? child_by_field(argument, "name") : std::nullopt;
    std::optional<TSNode> item = bound ? child_by_field(argument, "type") : std::nullopt;
    if (item && node_bytes(*bound, src) == "Item") return held_type(*item, src);
  }
  return std::nullopt;
}

// The type a value of declared type `type` holds elements of: a library
// collection's, an option's or a result's first type argument, an array's or
// slice's element; none for any other type.
std::optional<TSNode> element_type(TSNode type, const ParseSource& src) {
  for (int depth = 0; depth < 8; ++depth) {
    const std::string_view t = node_type(type);
    if (t == "reference_type") {
      std::optional<TSNode> inner = child_by_field(type, "type");
      if (!inner) return std::nullopt;
      type = *inner;
      continue;
    }
    if (t == "array_type") return child_by_field(type, "element");
    if (t == "bounded_type") {
      // `dyn Iterator<Item = &'a Value> + 'a`: the type before its bounds.
      const std::vector<TSNode> parts = named_children(type);
      if (parts.empty()) return std::nullopt;
      type = parts.front();
      continue;
    }
    if (t == "dynamic_type" || t == "abstract_type") {
      // `Box<dyn Iterator<Item = &'a Value>>`, `impl Iterator<Item = T>`:
      // the Item the iterator's trait names.
      std::optional<TSNode> trait = child_by_field(type, "trait");
      return trait ? iterated_item(*trait, src) : std::nullopt;
    }
    if (t != "generic_type") return std::nullopt;
    std::optional<TSNode> head = child_by_field(type, "type");
    std::optional<TSNode> arguments = child_by_field(type, "type_arguments");
    if (!head || !arguments) return std::nullopt;
    std::optional<TSNode> first;
    for (TSNode argument : node_children(*arguments)) {
      if (ts_node_is_named(argument) && node_type(argument) != "lifetime") {
        first = argument;
        break;
      }
    }
    if (!first) return std::nullopt;
    const std::string_view name = node_bytes(*head, src);
    if (is_smart_pointer(name) && node_type(*first) == "array_type") return child_by_field(*first, "element");
    if (is_smart_pointer(name) && (node_type(*first) == "bounded_type" || node_type(*first) == "dynamic_type")) {
      type = *first;
      continue;
    }
    if (!holds_elements(name.substr(name.rfind(':') == std::string_view::npos ? 0 : name.rfind(':') + 1))) {
      return std::nullopt;
    }
    return held_type(*first, src);
  }
  return std::nullopt;
}

// Whether the scope an impl block sits in declares the type it implements
// (its symbol is then that type's).
bool declares_impl_type(TSNode impl, const ParseSource& src) {
  std::optional<TSNode> name = impl_type_name_node(impl);
  std::optional<TSNode> scope = node_parent(impl);
  if (!name || !scope) return false;
  const std::string_view written = node_bytes(*name, src);
  for (TSNode sibling : node_children(*scope)) {
    const std::string_view t = node_type(sibling);
    if (t != "struct_item" && t != "enum_item" && t != "union_item" && t != "trait_item" && t != "type_item") continue;
    std::optional<TSNode> declared = child_by_field(sibling, "name");
    if (declared && node_bytes(*declared, src) == written) return true;
  }
  return false;
}

// What a `map` over an option, result or iterator holds, as a local's
// value: "[]B", each element a B.
constexpr std::string_view kHolds = "[]";

// A value's element, as a local's value: "" when the value is unknown or
// is itself an element.
std::string element_of(const std::string& value) {
  if (value.starts_with(kHolds)) return value.substr(kHolds.size());
  return value.empty() || value == "?" || value.ends_with("[]") ? std::string() : value + "[]";
}

// The name of a local that holds the elements of local `name`.
std::string elements_of(const std::string& name) { return name + "[]"; }

// A tuple's field j, after a value: "[j]".
std::string tuple_field(int j) { return "[" + std::to_string(j) + "]"; }

// How deep a declared type's elements and tuple fields are bound.
constexpr int kTypeNesting = 4;

// The key and value types of a library map (`HashMap<K, V>`, `&IndexMap<K,
// V>`), whose elements are (key, value) tuples; none for any other type.
std::optional<std::pair<TSNode, TSNode>> map_entry(TSNode type, const ParseSource& src) {
  while (node_type(type) == "reference_type" && child_by_field(type, "type")) type = *child_by_field(type, "type");
  std::optional<TSNode> head = node_type(type) == "generic_type" ? child_by_field(type, "type") : std::nullopt;
  std::optional<TSNode> arguments = head ? child_by_field(type, "type_arguments") : std::nullopt;
  if (!arguments) return std::nullopt;
  const std::string_view path = node_bytes(*head, src);
  const std::string_view name = path.substr(path.rfind(':') == std::string_view::npos ? 0 : path.rfind(':') + 1);
  if (name != "HashMap" && name != "BTreeMap" && name != "IndexMap") return std::nullopt;
  std::vector<TSNode> types;
  for (TSNode argument : node_children(*arguments)) {
    if (ts_node_is_named(argument) && node_type(argument) != "lifetime") types.push_back(argument);
  }
  if (types.size() < 2) return std::nullopt;
  return std::pair(types[0], types[1]);
}

// Field j of a value, as a local's value: "" when the value is unknown.
std::string field_of(const std::string& value, int j) {
  return value.empty() || value == "?" ? std::string() : value + tuple_field(j);
}

class RustRules final : public FamilyRules {
 public:
  bool opens_scope(std::string_view type) const override {
    return type == "function_item" || type == "closure_expression" || type == "match_arm";
  }

  // What a value of a declared type has the methods of: what a reference
  // or smart pointer holds; a trait for `impl Trait`, `dyn Trait` and a type
  // parameter bounded by one.
  std::optional<std::string> type_path(TSNode type, const ParseSource& src) const override {
    const TSNode held = held_type(type, src);
    const std::string_view t = node_type(held);
    if (t == "abstract_type" || t == "dynamic_type") {
      std::optional<TSNode> trait = child_by_field(held, "trait");
      if (trait && node_type(*trait) == "generic_type") trait = child_by_field(*trait, "type");
      return trait ? dotted_path(*trait, src) : std::string();
    }
    if (t == "type_identifier") {
      if (std::optional<TSNode> bound = parameter_bound(held, node_bytes(held, src), src)) return dotted_path(*bound, src);
    }
    if (held.id == type.id) return std::nullopt;
    return dotted_path(held, src);
  }

  void note_signature(ReferenceWalker& walker, TSNode node, std::string_view type) const override {
    const ParseSource& src = walker.src();
    if (type == "macro_definition") {
      // A macro is called as `name!`, where no function is.
      if (std::optional<TSNode> name = child_by_field(node, "name")) {
        walker.record(node_text(*name, src), start_row(node) + 1, "declaration", {}, {}, {}, {}, "macro");
      }
    } else if (type == "impl_item" && !declares_impl_type(node, src)) {
      // An impl of a type declared elsewhere adds to that type: the one its
      // path names (`impl Deserializer for crate::Value`), as its module.
      if (std::optional<TSNode> name = impl_type_name_node(node)) {
        std::optional<TSNode> written = child_by_field(node, "type");
        if (written && node_type(*written) == "generic_type") written = child_by_field(*written, "type");
        const std::string path =
            written && node_type(*written) == "scoped_type_identifier" ? node_text(*written, src) : std::string();
        walker.record(node_text(*name, src), start_row(node) + 1, "declaration", {}, {}, path, {}, "impl");
      }
    }
    if (type == "function_item" || type == "function_signature_item") {
      note_callbacks(walker, node);
      // A method of a trait's impl (`impl de::Error for Error { fn custom }`)
      // yields to the type's own method of its name.
      std::optional<TSNode> list = node_parent(node);
      std::optional<TSNode> impl = list ? node_parent(*list) : std::nullopt;
      std::optional<TSNode> name = child_by_field(node, "name");
      if (std::optional<TSNode> trait = impl && node_type(*impl) == "impl_item" ? child_by_field(*impl, "trait")
                                                                                 : std::nullopt;
          name && trait) {
        // The trait a method taking self implements, as `Trait::name(x)` calls it.
        if (node_type(*trait) == "generic_type") trait = child_by_field(*trait, "type");
        std::optional<TSNode> params = child_by_field(node, "parameters");
        const bool takes_self = params && first_child_of_type(*params, {"self_parameter"});
        walker.record(node_text(*name, src), start_row(node) + 1, "declaration", {}, {},
                      takes_self && trait ? node_text(*trait, src) : std::string(), {}, "trait_impl");
      }
      if (name) {
        walker.record(node_text(*name, src), start_row(node) + 1, "declaration", {}, {}, {}, {}, "parameters",
                      rust_parameters(node, src));
      }
      if (std::optional<TSNode> returns = child_by_field(node, "return_type")) bind_type_parts(walker, *returns, "()");
    } else if (type == "field_declaration") {
      std::optional<TSNode> name = child_by_field(node, "name");
      std::optional<TSNode> declared = child_by_field(node, "type");
      std::optional<TSNode> bound = declared ? field_bound(node, *declared, src) : std::nullopt;
      if (name && bound) {
        // `re: R` with `R: RegularExpression`: the trait's methods.
        walker.record_path_call(dotted_path(*bound, src), start_row(*declared) + 1, "type", "self." + node_text(*name, src));
      } else if (name && declared) {
        bind_type_parts(walker, *declared, "self." + node_text(*name, src));
      }
    } else if (type == "type_item") {
      // `type KeyValuePairs = IndexMap<InternalString, TableKeyValue>`: the
      // elements of a value of the alias.
      if (std::optional<TSNode> aliased = child_by_field(node, "type")) bind_type_parts(walker, *aliased, {});
    } else if (type == "struct_item") {
      // A tuple struct's fields are `self.0`, `self.1`.
      std::optional<TSNode> body = child_by_field(node, "body");
      std::optional<TSNode> name = child_by_field(node, "name");
      if (!body || !name || node_type(*body) != "ordered_field_declaration_list") return;
      walker.record(node_text(*name, src), start_row(node) + 1, "declaration", {}, {}, {}, {}, "tuple");
      int j = 0;
      for (TSNode field : node_children(*body)) {
        if (!ts_node_is_named(field) || node_type(field) == "visibility_modifier" || node_type(field) == "attribute_item") {
          continue;
        }
        const std::string field_path = "self." + std::to_string(j++);
        if (std::optional<TSNode> bound = field_bound(field, field, src)) {
          walker.record_path_call(dotted_path(*bound, src), start_row(field) + 1, "type", field_path);
        } else {
          walker.bind_value(held_type(field, src).id, field_path);
        }
      }
    } else if (type == "enum_variant") {
      // A tuple variant's fields are what a pattern of it binds: field j
      // "Variant(j)", a name of the enum the reference comes from.
      std::optional<TSNode> body = child_by_field(node, "body");
      std::optional<TSNode> name = child_by_field(node, "name");
      if (!body || !name || node_type(*body) != "ordered_field_declaration_list") return;
      int j = 0;
      for (TSNode field : node_children(*body)) {
        if (!ts_node_is_named(field) || node_type(field) == "visibility_modifier" || node_type(field) == "attribute_item") {
          continue;
        }
        walker.bind_value(held_type(field, src).id, node_text(*name, src) + "(" + std::to_string(j++) + ")");
      }
    }
  }

  // Binds `bound` to the type a value of declared type `type` has (unless
  // empty), "[]" after it to the type of its elements, and "[j]" to that of
  // a tuple's field j (`-> Vec<(Vec<&Key>, &Value)>` binds "()[][0][]" to
  // Key); a map's elements are (key, value) tuples.
  static void bind_type_parts(ReferenceWalker& walker, TSNode type, const std::string& bound, int depth = 0) {
    const ParseSource& src = walker.src();
    const TSNode held = held_type(type, src);
    if (node_type(held) == "tuple_type") {
      int j = 0;
      for (TSNode field : node_children(held)) {
        if (ts_node_is_named(field) && depth < kTypeNesting) {
          bind_type_parts(walker, field, bound + tuple_field(j++), depth + 1);
        }
      }
      return;
    }
    if (!bound.empty()) walker.bind_value(held.id, bound);
    if (depth >= kTypeNesting) return;
    if (std::optional<TSNode> element = element_type(type, src)) {
      bind_type_parts(walker, *element, elements_of(bound), depth + 1);
    } else if (std::optional<std::pair<TSNode, TSNode>> entry = map_entry(type, src)) {
      bind_type_parts(walker, entry->first, elements_of(bound) + tuple_field(0), depth + 1);
      bind_type_parts(walker, entry->second, elements_of(bound) + tuple_field(1), depth + 1);
    }
  }

  // What the closures a function takes receive: parameter i (`self` not
  // counted) of a closure type `Fn(A, B)` passes an A as its closure's
  // parameter 0 and a B as its parameter 1, "(i,j)" (see ReferenceInfo::binds).
  static void note_callbacks(ReferenceWalker& walker, TSNode function) {
    std::optional<TSNode> params = child_by_field(function, "parameters");
    if (!params) return;
    int i = 0;
    for (TSNode param : node_children(*params)) {
      if (node_type(param) != "parameter") continue;
      std::optional<TSNode> declared = child_by_field(param, "type");
      std::optional<TSNode> closure = declared ? closure_type(*declared, walker.src()) : std::nullopt;
      std::optional<TSNode> passed = closure ? child_by_field(*closure, "parameters") : std::nullopt;
      int j = 0;
      for (TSNode argument : passed ? node_children(*passed) : std::vector<TSNode>{}) {
        if (!ts_node_is_named(argument)) continue;
        if (node_type(argument) == "parameter") {
          if (std::optional<TSNode> inner = child_by_field(argument, "type")) argument = *inner;
        }
        walker.bind_value(held_type(argument, walker.src()).id, "(" + std::to_string(i) + "," + std::to_string(j++) + ")");
      }
      ++i;
    }
  }

  // The path a closure passed to `callee` reaches it through: a function's
  // name, a type's (`Table::new`), a method on what a value holds; empty
  // where that is unknown.
  static std::string callee_path(ScopeCollector& collector, TSNode callee, const LocalScope* scope) {
    const ParseSource& src = collector.src();
    const std::string_view t = node_type(callee);
    if (t == "identifier") return local_type(scope, node_text(callee, src)) ? std::string() : node_text(callee, src);
    if (t == "scoped_identifier") return dotted_path(callee, src);
    if (t != "field_expression") return {};
    std::optional<TSNode> receiver = child_by_field(callee, "value");
    std::optional<TSNode> method = child_by_field(callee, "field");
    if (!receiver || !method) return {};
    const std::string base = node_type(*receiver) == "self" ? "self" : collector.constructed_type(*receiver, scope);
    if (base.empty()) return {};
    return base == "self" ? "self." + node_text(*method, src) : through_value(base, node_text(*method, src));
  }

  // Names a pattern binds, matched against `value` (a local's value, maybe
  // empty): `Some(x)` and `Ok(x)` bind what the value holds, a variant's
  // field j what the variant declares it holds ("Kind.Raw(0)"); any other
  // name binds nothing known.
  static void bind_pattern(ScopeCollector& collector, LocalScope& scope, TSNode pattern, const std::string& value,
                           int depth = 0) {
    const ParseSource& src = collector.src();
    const std::string_view t = node_type(pattern);
    if (depth > 8) return;
    if (t == "identifier") {
      const std::string name = node_text(pattern, src);
      // A capitalised name in a pattern is a unit variant or constant.
      if (!std::isupper(static_cast<unsigned char>(name.front()))) collector.bind(scope, name, value);
      return;
    }
    if (t == "ref_pattern" || t == "mut_pattern" || t == "reference_pattern" || t == "match_pattern") {
      for (TSNode child : node_children(pattern)) {
        if (ts_node_is_named(child) && node_type(child) != "mutable_specifier") {
          return bind_pattern(collector, scope, child, value, depth + 1);
        }
      }
      return;
    }
    if (t == "tuple_pattern") {
      // `(key, value)`: field j of the tuple matched.
      int j = 0;
      for (TSNode child : node_children(pattern)) {
        if (ts_node_is_named(child) || node_type(child) == "_") {
          bind_pattern(collector, scope, child, field_of(value, j++), depth + 1);
        }
      }
      return;
    }
    if (t == "tuple_struct_pattern") {
      std::optional<TSNode> head = child_by_field(pattern, "type");
      const std::string path = head ? dotted_path(*head, src) : std::string();
      const bool holder = path == "Some" || path == "Ok";
      int j = 0;
      for (TSNode child : node_children(pattern)) {
        if (!ts_node_is_named(child) || (head && ts_node_eq(child, *head))) continue;
        std::string held;
        if (holder) {
          held = element_of(value);
        } else if (!path.empty() && path != "Err") {
          held = path + "(" + std::to_string(j) + ")";
        }
        bind_pattern(collector, scope, child, j == 0 || !holder ? held : std::string(), depth + 1);
        ++j;
      }
      return;
    }
    collector.bind_targets(scope, pattern, {});
  }

  // The pattern under `&`, `ref`, `mut` and a match arm's guard.
  static TSNode bare_pattern(TSNode pattern) {
    for (int depth = 0; depth < 8; ++depth) {
      const std::string_view t = node_type(pattern);
      if (t != "ref_pattern" && t != "mut_pattern" && t != "reference_pattern" && t != "match_pattern") break;
      std::optional<TSNode> inner;
      for (TSNode child : node_children(pattern)) {
        if (ts_node_is_named(child) && node_type(child) != "mutable_specifier") {
          inner = child;
          break;
        }
      }
      if (!inner) break;
      pattern = *inner;
    }
    return pattern;
  }

  // The parts of a tuple pattern, `_` included.
  static std::vector<TSNode> tuple_parts(TSNode tuple) {
    std::vector<TSNode> parts;
    for (TSNode child : node_children(tuple)) {
      if (ts_node_is_named(child) || node_type(child) == "_") parts.push_back(child);
    }
    return parts;
  }

  // A pattern matched against a tuple whose fields' values are known apart
  // (one local's value each): field j binds the tuple pattern's part j.
  static void bind_fields(ScopeCollector& collector, LocalScope& scope, TSNode pattern,
                          const std::vector<std::string>& fields) {
    const TSNode tuple = bare_pattern(pattern);
    if (node_type(tuple) != "tuple_pattern") return bind_pattern(collector, scope, pattern, {});
    const std::vector<TSNode> parts = tuple_parts(tuple);
    for (std::size_t j = 0; j < parts.size(); ++j) {
      bind_pattern(collector, scope, parts[j], j < fields.size() ? fields[j] : std::string());
    }
  }

  // Names a pattern binds, matched against the expression `value` read in
  // `value_scope`: a tuple expression part by part (`match (style, literal)
  // { (Some(style), _) => .. }`), `Some(x)` and `Ok(x)` with x an element of
  // what the value holds.
  static void bind_to_value(ScopeCollector& collector, LocalScope& scope, TSNode pattern, TSNode value,
                            const LocalScope* value_scope, int depth = 0) {
    const TSNode bare = bare_pattern(pattern);
    if (node_type(bare) == "tuple_pattern" && node_type(value) == "tuple_expression" && depth < kTypeNesting) {
      const std::vector<TSNode> parts = tuple_parts(bare);
      const std::vector<TSNode> values = named_children(value);
      if (parts.size() == values.size()) {
        for (std::size_t j = 0; j < parts.size(); ++j) {
          bind_to_value(collector, scope, parts[j], values[j], value_scope, depth + 1);
        }
        return;
      }
    }
    if (node_type(bare) == "tuple_struct_pattern") {
      std::optional<TSNode> head = child_by_field(bare, "type");
      const std::string path = head ? dotted_path(*head, collector.src()) : std::string();
      const std::vector<TSNode> held = named_children(bare);
      if ((path == "Some" || path == "Ok") && held.size() == 2) {
        return bind_pattern(collector, scope, held[1], element_value(collector, value, value_scope));
      }
    }
    bind_pattern(collector, scope, pattern, collector.constructed_type(value, value_scope));
  }

  // What each of the `count` fields of the tuple `value` holds, where the
  // code writes them apart: a tuple expression's parts, or what the arms of
  // a `match` give (`(Some(s), _) => (s, infer(v).1)`, or a whole tuple
  // `infer(v)`), read with the names each arm's pattern binds; empty for
  // any other value.
  static std::vector<std::string> tuple_fields(ScopeCollector& collector, TSNode value, std::size_t count,
                                               const LocalScope* scope) {
    if (node_type(value) == "tuple_expression") {
      const std::vector<TSNode> values = named_children(value);
      if (values.size() != count) return {};
      std::vector<std::string> fields;
      for (TSNode part : values) fields.push_back(collector.constructed_type(part, scope));
      return fields;
    }
    if (node_type(value) != "match_expression") return {};
    std::vector<std::string> fields(count);
    visit_arms(collector, value, scope, [&](TSNode given, const LocalScope& own) {
      const std::vector<TSNode> parts =
          node_type(given) == "tuple_expression" ? named_children(given) : std::vector<TSNode>{};
      const std::string whole = parts.size() == count ? std::string() : collector.constructed_type(given, &own);
      for (std::size_t j = 0; j < count; ++j) {
        if (fields[j].empty()) {
          fields[j] = parts.size() == count ? collector.constructed_type(parts[j], &own)
                                            : field_of(whole, static_cast<int>(j));
        }
      }
      return false;
    });
    return fields;
  }

  // Binds `name` to `value` from where `declaration` ends on, where the
  // scope binds it already (a parameter, an earlier `let`): that value
  // holds before, and what it held the elements of is gone.
  static void rebind(ScopeCollector& collector, LocalScope& scope, const std::string& name, const std::string& value,
                     TSNode declaration) {
    auto earlier = scope.names.find(name);
    if (earlier == scope.names.end()) return collector.bind(scope, name, value);
    std::vector<std::pair<uint32_t, std::string>>& values = scope.shadows[name];
    if (values.empty()) values.emplace_back(0, earlier->second);
    earlier->second = value;
    values.emplace_back(ts_node_end_byte(declaration), value);
    scope.names.erase(elements_of(name));
    for (int j = 0; scope.names.erase(elements_of(name) + tuple_field(j)) != 0; ++j) {
    }
  }

  // Binds what a local of declared type `type` holds elements of: "x[]",
  // or each field of a tuple element apart ("x[][0]", "x[][1]"; a local's
  // value is one path, and a tuple is none).
  static void bind_elements(ScopeCollector& collector, LocalScope& scope, const std::string& name, TSNode type) {
    const ParseSource& src = collector.src();
    std::optional<TSNode> element = element_type(type, src);
    if (!element) return;
    const TSNode held = held_type(*element, src);
    if (node_type(held) != "tuple_type") return collector.bind(scope, elements_of(name), dotted_path(held, src));
    int j = 0;
    for (TSNode field : named_children(held)) {
      collector.bind(scope, elements_of(name) + tuple_field(j++), dotted_path(held_type(field, src), src));
    }
  }

  // What each field of an element of `value` holds, where the code states
  // them apart: a local's declared collection of tuples (see
  // bind_elements), through adaptors that keep its elements; `enumerate()`'s
  // index and element. Empty for any other value.
  static std::vector<std::string> element_fields(ScopeCollector& collector, TSNode value, const LocalScope* scope,
                                                 int depth = 0) {
    const ParseSource& src = collector.src();
    const std::string_view t = node_type(value);
    if (depth > 8) return {};
    if (t == "reference_expression" || t == "parenthesized_expression") {
      const std::vector<TSNode> inner = named_children(value);
      return inner.empty() ? std::vector<std::string>{}
                           : element_fields(collector, inner.back(), scope, depth + 1);
    }
    if (t == "identifier") {
      std::vector<std::string> fields;
      const std::string name = node_text(value, src);
      while (std::optional<std::string> held =
                 local_type(scope, elements_of(name) + tuple_field(static_cast<int>(fields.size())))) {
        fields.push_back(*held);
      }
      return fields;
    }
    std::optional<TSNode> callee = t == "call_expression" ? child_by_field(value, "function") : std::nullopt;
    std::optional<TSNode> receiver = callee && node_type(*callee) == "field_expression"
                                         ? child_by_field(*callee, "value")
                                         : std::nullopt;
    std::optional<TSNode> method = receiver ? child_by_field(*callee, "field") : std::nullopt;
    if (!method) return {};
    const std::string_view name = node_bytes(*method, src);
    if (name == "enumerate") return {std::string(), element_value(collector, *receiver, scope)};
    return keeps_elements(name) ? element_fields(collector, *receiver, scope, depth + 1) : std::vector<std::string>{};
  }

  // Names a pattern binds to an element of `value` (a loop's, a closure's
  // parameter's), read in `value_scope`.
  static void bind_element(ScopeCollector& collector, LocalScope& scope, TSNode pattern, TSNode value,
                           const LocalScope* value_scope) {
    const std::vector<std::string> fields = element_fields(collector, value, value_scope);
    if (!fields.empty()) return bind_fields(collector, scope, pattern, fields);
    bind_pattern(collector, scope, pattern, element_value(collector, value, value_scope));
  }

  // What the elements of `value` are, as a local's value: those a local's
  // declared collection holds, those of a field or of what a call returns
  // as declared ("self.items[]", "self.first()[]"); an iterator adaptor
  // (`v.iter()`) gives those of what it is called on.
  static std::string element_value(ScopeCollector& collector, TSNode value, const LocalScope* scope, int depth = 0) {
    if (depth > 8) return {};
    const ParseSource& src = collector.src();
    const std::string_view t = node_type(value);
    if (t == "reference_expression" || t == "parenthesized_expression") {
      std::optional<TSNode> inner = child_by_field(value, "value");
      if (!inner) {
        for (TSNode child : node_children(value)) {
          if (ts_node_is_named(child)) inner = child;
        }
      }
      return inner ? element_value(collector, *inner, scope, depth + 1) : std::string();
    }
    if (t == "identifier") {
      const std::string name = node_text(value, src);
      if (std::optional<std::string> held = local_type(scope, elements_of(name))) return *held;
    }
    if (t == "call_expression") {
      std::optional<TSNode> callee = child_by_field(value, "function");
      if (callee && node_type(*callee) == "field_expression") {
        std::optional<TSNode> receiver = child_by_field(*callee, "value");
        std::optional<TSNode> method = child_by_field(*callee, "field");
        if (receiver && method && keeps_elements(node_bytes(*method, src))) {
          // Else, where the receiver's elements are not stated (`self.iter()`
          // in a trait), those the method itself is declared to give.
          std::string kept = element_value(collector, *receiver, scope, depth + 1);
          if (!kept.empty()) return kept;
        }
      }
    }
    return element_of(collector.constructed_type(value, scope));
  }

  // A closure passed to an iterator's or option's method receives its
  // elements; `|x: &T|` states its own. A `match` arm's pattern binds what
  // the value matched holds.
  void open_scope(ScopeCollector& collector, LocalScope& scope, TSNode node, std::optional<TSNode> parent,
                  std::optional<TSNode> grandparent, bool /*in_class_body*/) const override {
    if (node_type(node) == "function_item") {
      // `v: &[Key]`, `items: Vec<Item>`: a parameter's elements, as a `let`'s.
      std::optional<TSNode> params = child_by_field(node, "parameters");
      for (TSNode param : params ? node_children(*params) : std::vector<TSNode>{}) {
        std::optional<TSNode> pattern = child_by_field(param, "pattern");
        std::optional<TSNode> declared = child_by_field(param, "type");
        if (node_type(param) == "parameter" && pattern && declared && node_type(*pattern) == "identifier") {
          bind_elements(collector, scope, node_text(*pattern, collector.src()), *declared);
        }
      }
      return;
    }
    if (node_type(node) == "match_arm") {
      // Each arm binds its own names: `Occupied(entry)` and `Vacant(entry)`
      // are two entries.
      std::optional<TSNode> pattern = child_by_field(node, "pattern");
      std::optional<TSNode> value = grandparent ? child_by_field(*grandparent, "value") : std::nullopt;
      if (pattern && value) {
        bind_to_value(collector, scope, *pattern, *value, scope.parent);
      } else if (pattern) {
        bind_pattern(collector, scope, *pattern, {});
      }
      return;
    }
    if (node_type(node) != "closure_expression" || !parent || !grandparent || node_type(*parent) != "arguments" ||
        node_type(*grandparent) != "call_expression") {
      return;
    }
    std::optional<TSNode> callee = child_by_field(*grandparent, "function");
    std::optional<TSNode> params = child_by_field(node, "parameters");
    if (!callee || !params) return;
    const bool method_call = node_type(*callee) == "field_expression";
    std::optional<TSNode> receiver = method_call ? child_by_field(*callee, "value") : std::nullopt;
    std::optional<TSNode> method = method_call ? child_by_field(*callee, "field") : std::nullopt;
    const int count = method ? closure_elements(node_bytes(*method, collector.src())) : 0;
    if (!receiver || count == 0) {
      // Any other callee: what its declaration says the closure receives.
      const std::string path = callee_path(collector, *callee, scope.parent);
      if (path.empty()) return;
      int index = 0;
      for (TSNode argument : node_children(*parent)) {
        if (ts_node_eq(argument, node)) break;
        if (ts_node_is_named(argument)) ++index;
      }
      int j = 0;
      for (TSNode param : node_children(*params)) {
        if (!ts_node_is_named(param) && node_type(param) != "_") continue;
        if (node_type(param) == "identifier") {
          collector.bind(scope, node_text(param, collector.src()),
                         path + "(" + std::to_string(index) + "," + std::to_string(j) + ")");
        }
        ++j;
      }
      return;
    }
    int given = 0;
    for (TSNode param : node_children(*params)) {
      if (!ts_node_is_named(param) || given >= count) continue;
      if (node_type(param) != "parameter") bind_element(collector, scope, param, *receiver, scope.parent);
      ++given;
    }
  }

  // Patterns of `if let` and `while let` bind what the value matched holds
  // (a `match` arm's, see open_scope); a `for` loop's pattern an element of
  // what it loops over.
  bool visit_local(ScopeCollector& collector, LocalScope& scope, TSNode node,
                   std::optional<TSNode> /*owner*/) const override {
    const std::string_view t = node_type(node);
    if (t == "for_expression") {
      std::optional<TSNode> pattern = child_by_field(node, "pattern");
      std::optional<TSNode> value = child_by_field(node, "value");
      if (!pattern || !value) return false;
      bind_element(collector, scope, *pattern, *value, &scope);
      return true;
    }
    if (t == "let_condition") {
      std::optional<TSNode> pattern = child_by_field(node, "pattern");
      std::optional<TSNode> value = child_by_field(node, "value");
      if (!pattern || !value) return false;
      bind_pattern(collector, scope, *pattern, collector.constructed_type(*value, &scope));
      return true;
    }
    if (t == "let_declaration") {
      // `let v: Vec<T>` holds Ts.
      std::optional<TSNode> pattern = child_by_field(node, "pattern");
      std::optional<TSNode> declared = child_by_field(node, "type");
      std::optional<TSNode> value = child_by_field(node, "value");
      if (pattern && !declared && value && node_type(*pattern) == "tuple_pattern") {
        // `let (a, b) = f()`: the fields of what f returns; `let (a, b) =
        // match .. { .. => (x, y) }` those the arms give. Each name declares
        // another from where the `let` ends, as below.
        LocalScope own;
        own.parent = &scope;
        const std::vector<std::string> fields = tuple_fields(collector, *value, tuple_parts(*pattern).size(), &scope);
        if (!fields.empty()) {
          bind_fields(collector, own, *pattern, fields);
        } else {
          bind_pattern(collector, own, *pattern, collector.constructed_type(*value, &scope));
        }
        for (const auto& [name, held] : own.names) rebind(collector, scope, name, held, node);
        return true;
      }
      if (pattern && !declared && value && node_type(*pattern) == "identifier") {
        // `let v = v.into_table()` declares another v from where it ends;
        // its own expression still reads the earlier one.
        const std::string name = node_text(*pattern, collector.src());
        if (scope.names.count(name)) rebind(collector, scope, name, collector.constructed_type(*value, &scope), node);
        // `let it = v.iter().enumerate()`: each field of its elements.
        int j = 0;
        for (const std::string& field : element_fields(collector, *value, &scope)) {
          collector.bind(scope, elements_of(name) + tuple_field(j++), field);
        }
      }
      if (pattern && declared && node_type(*pattern) == "identifier") {
        bind_elements(collector, scope, node_text(*pattern, collector.src()), *declared);
      }
    }
    return false;
  }

  // What `x.unwrap()`, `x.expect(..)` and `x?` are reached through: what x
  // holds; `I::create()` with `I: Interval` is reached through the trait.
  std::optional<std::string> describe(const ReferenceWalker& walker, TSNode node, const LocalScope* scope,
                                      int depth) const override {
    if (std::optional<TSNode> operand = dereferenced(node)) {
      // `(*x).f()`: x's own methods, as auto-deref finds them; `(**self)`
      // in an impl for `&T` or `Box<T>`: T's.
      if (node_type(*operand) != "self") return walker.describe(*operand, scope, depth + 1);
      std::optional<std::string> pointee = impl_pointee(node, walker.src());
      return pointee ? ":" + *pointee : std::string("self");
    }
    if (node_type(node) == "scoped_identifier") {
      // A path from the crate's root or a module around (`crate::de::Item`,
      // `super::Item`) names an item the tree holds once, most often: the
      // item by its own name, wherever the modules between re-export it.
      const std::string_view path = node_bytes(node, walker.src());
      const bool relative = path.starts_with("crate::") || path.starts_with("super::") || path.starts_with("self::");
      const std::size_t cut = path.rfind("::");
      const std::string_view last = path.substr(cut + 2);
      if (relative && !last.empty() &&
          last.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") ==
              std::string_view::npos) {
        return std::string(last);
      }
    }
    if (node_type(node) == "index_expression") return indexed(walker, node, scope, depth);
    if (node_type(node) == "identifier") {
      // A local a later `let` shadows: its value where it is read.
      const std::string name = node_text(node, walker.src());
      std::optional<std::string> held = local_type(scope, name);
      if (held && *held != "self" && local_type_at(scope, name, ts_node_start_byte(node)) != held) {
        const std::string here = *local_type_at(scope, name, ts_node_start_byte(node));
        return here.empty() ? std::string("?") : ":" + here;
      }
    }
    if (node_type(node) == "identifier" && ts_node_end_byte(node) - ts_node_start_byte(node) <= 2 &&
        std::isupper(static_cast<unsigned char>(walker.src().bytes()[ts_node_start_byte(node)])) &&
        !local_type(scope, node_text(node, walker.src()))) {
      // A type parameter is named in a letter or two.
      if (std::optional<TSNode> bound = parameter_bound(node, node_bytes(node, walker.src()), walker.src())) {
        return dotted_path(*bound, walker.src());
      }
    }
    if (std::optional<TSNode> closure = called_in_place(node)) {
      // `(|| { .. })()`, as a macro's expansion is read: what its body gives,
      // read with the closure's own locals.
      std::optional<TSNode> body = child_by_field(*closure, "body");
      for (int nested = 0; body && node_type(*body) == "block" && nested < 8; ++nested) body = tail_expression(*body);
      return body ? walker.describe(*body, walker.scope_of(*closure), depth + 1) : std::string("?");
    }
    std::optional<TSNode> inner = unwrapped(node, walker.src());
    if (!inner) return std::nullopt;
    std::optional<TSNode> callee =
        node_type(*inner) == "call_expression" ? child_by_field(*inner, "function") : std::nullopt;
    if (std::optional<TSNode> parsed = callee ? parsed_type(*callee, walker.src()) : std::nullopt) {
      return dotted_path(*parsed, walker.src());
    }
    const std::string held = walker.describe(*inner, scope, depth + 1);
    if (held.starts_with(std::string(":") + std::string(kHolds)) && held.find(':', 1) == std::string::npos) {
      // A local holding what a closure gives (`let i = s.and_then(|x| ..)`).
      return ":" + held.substr(1 + kHolds.size());
    }
    const std::string element = element_of(held);
    return element.empty() ? std::string("?") : element;
  }

  // What `*x`, `**x` or `*(*x)` dereferences: x; none for any other node.
  static std::optional<TSNode> dereferenced(TSNode node) {
    std::optional<TSNode> operand;
    for (int depth = 0; depth < 8; ++depth) {
      const std::string_view t = node_type(node);
      if (t == "unary_expression" && ts_node_child_count(node) == 2 && node_type(ts_node_child(node, 0)) == "*") {
        node = ts_node_child(node, 1);
        operand = node;
      } else if (t == "parenthesized_expression" && ts_node_named_child_count(node) == 1 && operand) {
        node = ts_node_named_child(node, 0);
        operand = node;
      } else {
        break;
      }
    }
    return operand;
  }

  // The type whose methods a dereferenced `self` has in an impl for a
  // reference or smart pointer (`impl<T: Input> Input for &T`): the trait
  // bounding T, or the type held; none in an impl for any other type.
  static std::optional<std::string> impl_pointee(TSNode at, const ParseSource& src) {
    for (TSNode node : enclosing_nodes(at, kEnclosingReach)) {
      if (node_type(node) != "impl_item") continue;
      std::optional<TSNode> type = child_by_field(node, "type");
      if (!type) return std::nullopt;
      const TSNode held = held_type(*type, src);
      if (held.id == type->id) return std::nullopt;
      if (node_type(held) == "type_identifier") {
        if (std::optional<TSNode> bound = parameter_bound(held, node_bytes(held, src), src)) {
          return dotted_path(*bound, src);
        }
      }
      return dotted_path(held, src);
    }
    return std::nullopt;
  }

  // What `v[i]` is: an element of a local the code states the elements of,
  // else what indexing the value gives (INDEXED_MEMBER). A range (`v[1..]`)
  // slices the value: a String's slice is a str; any other is unknown.
  static std::string indexed(const ReferenceWalker& walker, TSNode node, const LocalScope* scope, int depth) {
    if (ts_node_named_child_count(node) != 2) return "?";
    const TSNode base = ts_node_named_child(node, 0);
    if (node_type(ts_node_named_child(node, 1)) == "range_expression") {
      std::string sliced = rust_argument_entry(walker, base, scope);
      if (sliced.starts_with(":&")) sliced.erase(1, 1);
      return sliced == ":String" || sliced == ":str" ? ":str" : "?";
    }
    if (node_type(base) == "identifier") {
      if (std::optional<std::string> held = local_type(scope, elements_of(node_text(base, walker.src())))) {
        return held->empty() ? "?" : ":" + *held;
      }
    }
    const std::string held = walker.describe(base, scope, depth + 1);
    if (held.empty() || held == "?") return "?";
    return held + (held[0] == ':' && held.find(':', 1) == std::string::npos ? ":" : ".") + INDEXED_MEMBER;
  }

  // What `mem::replace(&mut x, ..)` and `mem::take(&mut x)` return: the
  // value x held; none for any other call.
  static std::optional<TSNode> taken_value(TSNode callee, TSNode call, const ParseSource& src) {
    const std::string_view path = node_bytes(callee, src);
    if (!path.ends_with("mem::replace") && !path.ends_with("mem::take")) return std::nullopt;
    std::optional<TSNode> arguments = child_by_field(call, "arguments");
    if (!arguments || ts_node_named_child_count(*arguments) == 0) return std::nullopt;
    TSNode taken = ts_node_named_child(*arguments, 0);
    while (node_type(taken) == "reference_expression" && child_by_field(taken, "value")) {
      taken = *child_by_field(taken, "value");
    }
    return taken;
  }

  // The closure a call `(|| ..)()` runs where it is written; none for any
  // other node.
  static std::optional<TSNode> called_in_place(TSNode call) {
    if (node_type(call) != "call_expression") return std::nullopt;
    std::optional<TSNode> callee = child_by_field(call, "function");
    if (!callee || node_type(*callee) != "parenthesized_expression" || ts_node_named_child_count(*callee) != 1) {
      return std::nullopt;
    }
    const TSNode closure = ts_node_named_child(*callee, 0);
    return node_type(closure) == "closure_expression" ? std::optional(closure) : std::nullopt;
  }

  // The type `T` a callee `s.parse::<T>` names; none for any other callee.
  static std::optional<TSNode> parsed_type(TSNode callee, const ParseSource& src) {
    if (node_type(callee) != "generic_function") return std::nullopt;
    std::optional<TSNode> function = child_by_field(callee, "function");
    std::optional<TSNode> method = function && node_type(*function) == "field_expression"
                                       ? child_by_field(*function, "field")
                                       : std::nullopt;
    std::optional<TSNode> arguments = child_by_field(callee, "type_arguments");
    if (!method || !arguments || node_bytes(*method, src) != "parse") return std::nullopt;
    for (TSNode argument : node_children(*arguments)) {
      if (ts_node_is_named(argument)) return held_type(argument, src);
    }
    return std::nullopt;
  }

  // The expression that gives the value of a closure called in place and of
  // a block, through both, as a macro's expansion nests them.
  static TSNode expanded_value(TSNode node) {
    for (int nested = 0; nested < 16; ++nested) {
      std::optional<TSNode> next;
      if (std::optional<TSNode> closure = called_in_place(node)) {
        next = child_by_field(*closure, "body");
      } else if (node_type(node) == "block") {
        next = tail_expression(node);
      }
      if (!next) break;
      node = *next;
    }
    return node;
  }

  // The value `x.unwrap()`, `x.expect(..)` or `x?` unwraps, through the
  // adaptors that keep what an option or a result holds (`x.ok_or(e)?`,
  // `x.map_err(f)?` unwrap x); none for any other node.
  static std::optional<TSNode> unwrapped(TSNode node, const ParseSource& src) {
    const std::string_view t = node_type(node);
    std::optional<TSNode> value;
    if (t == "try_expression") {
      for (TSNode child : node_children(node)) {
        if (ts_node_is_named(child)) {
          value = child;
          break;
        }
      }
    } else if (t == "call_expression") {
      std::optional<TSNode> callee = child_by_field(node, "function");
      std::optional<TSNode> method =
          callee && node_type(*callee) == "field_expression" ? child_by_field(*callee, "field") : std::nullopt;
      if (method && unwraps(node_bytes(*method, src))) value = child_by_field(*callee, "value");
    }
    for (int depth = 0; value && depth < 8; ++depth) {
      std::optional<TSNode> callee =
          node_type(*value) == "call_expression" ? child_by_field(*value, "function") : std::nullopt;
      std::optional<TSNode> method =
          callee && node_type(*callee) == "field_expression" ? child_by_field(*callee, "field") : std::nullopt;
      if (!method || !keeps_held(node_bytes(*method, src))) break;
      value = child_by_field(*callee, "value");
    }
    return value;
  }

  // Methods of an option or a result that give one holding the same value.
  static bool keeps_held(std::string_view name) {
    return name == "ok_or" || name == "ok_or_else" || name == "map_err" || name == "or" || name == "or_else" ||
           name == "as_mut" || name == "as_ref" || name == "as_deref" || name == "as_deref_mut";
  }

  // A closure's one parameter where a macro's tokens pass the closure to an
  // iterator's, option's or result's method (`.map(|e| e.into_regex())`),
  // with what the parameter holds: an element of what the method is called
  // on. None for any other token tree.
  static std::optional<std::pair<std::string, std::string>> closure_parameter(const ReferenceWalker& walker,
                                                                              TSNode tree, const LocalScope* scope) {
    const std::vector<TSNode> tokens = node_children(tree);
    if (tokens.size() < 4 || node_type(tokens[1]) != "|" || node_type(tokens[2]) != "identifier" ||
        node_type(tokens[3]) != "|") {
      return std::nullopt;
    }
    std::optional<TSNode> holder = node_parent(tree);
    const std::vector<TSNode> around = holder ? node_children(*holder) : std::vector<TSNode>{};
    std::size_t at = 0;
    while (at < around.size() && !ts_node_eq(around[at], tree)) ++at;
    if (at < 2 || at == around.size() || node_type(around[at - 1]) != "identifier" ||
        closure_elements(node_bytes(around[at - 1], walker.src())) == 0 || node_type(around[at - 2]) != ".") {
      return std::nullopt;
    }
    std::string chain = receiver_in_tokens(walker, around, at - 2, scope);
    if (chain.starts_with(':')) chain.erase(0, 1);
    const std::string element = element_of(chain);
    if (element.empty()) return std::nullopt;
    return std::pair(node_text(tokens[2], walker.src()), element);
  }

  // A name a macro's tokens bind, with what it holds as a local's value
  // ("?" where unknown).
  using TokenBinding = std::pair<std::string, std::string>;

  // The type tokens [from, to) state: the path of T in `&'a mut T`,
  // `a::T<'_>`; empty for a smart pointer's, a collection's, or any other.
  static std::string stated_in_tokens(const ReferenceWalker& walker, const std::vector<TSNode>& tokens,
                                      std::size_t from, std::size_t to) {
    std::size_t i = from;
    while (i < to && (node_type(tokens[i]) == "&" || node_type(tokens[i]) == "mutable_specifier" ||
                      node_type(tokens[i]) == "'")) {
      i += node_type(tokens[i]) == "'" ? 2 : 1;
    }
    std::string path;
    std::string last;
    while (i < to && node_type(tokens[i]) == "identifier") {
      last = node_text(tokens[i], walker.src());
      path += (path.empty() ? "" : ".") + last;
      if (++i >= to || node_type(tokens[i]) != "::") break;
      ++i;
    }
    if (last.empty() || (i < to && node_type(tokens[i]) != "<") || is_smart_pointer(last) || holds_elements(last) ||
        !std::isupper(static_cast<unsigned char>(last.front()))) {
      return {};
    }
    return path;
  }

  // The closure parameter `|name: T|` at tokens [open, close] (both bars),
  // where it is a closure's and states its type; none for anything else.
  static std::optional<TokenBinding> typed_parameter(const ReferenceWalker& walker, const std::vector<TSNode>& tokens,
                                                     std::size_t open, std::size_t close) {
    // A closure stands where an argument or a value starts, not after an
    // operand (`a | b`).
    const std::string_view before = open == 0 ? std::string_view() : node_type(tokens[open - 1]);
    if (open == 0 || (before != "," && before != "(" && before != "[" && before != "{" && before != "=" &&
                      before != "move")) {
      return std::nullopt;
    }
    if (close < open + 4 || node_type(tokens[open + 1]) != "identifier" || node_type(tokens[open + 2]) != ":") {
      return std::nullopt;
    }
    const std::string type = stated_in_tokens(walker, tokens, open + 3, close);
    if (type.empty()) return std::nullopt;
    return TokenBinding(node_text(tokens[open + 1], walker.src()), type);
  }

  // The bars around the closure parameters that end at `close`; none where
  // no closure's parameters do.
  static std::optional<std::size_t> parameters_open(const std::vector<TSNode>& tokens, std::size_t close) {
    if (node_type(tokens[close]) != "|") return std::nullopt;
    for (std::size_t i = close; i > 0 && close - i < 16;) {
      --i;
      if (node_type(tokens[i]) == "|") return i;
      if (node_type(tokens[i]) == "token_tree" || node_type(tokens[i]) == ",") return std::nullopt;
    }
    return std::nullopt;
  }

  // What `let name = <tokens [value, end)>;` binds name to: what the chain
  // of calls gives, an element of it where it ends in `.unwrap()` or
  // `.expect(..)`; "?" for any other value.
  static std::string let_in_tokens(const ReferenceWalker& walker, const std::vector<TSNode>& tokens, std::size_t value,
                                   std::size_t end, const LocalScope* scope) {
    if (value >= end || (node_type(tokens[value]) != "identifier" && node_type(tokens[value]) != "self")) return "?";
    for (std::size_t i = value; i < end; ++i) {
      const std::string_view t = node_type(tokens[i]);
      if (t != "identifier" && t != "self" && t != "." && t != "::" && !is_call_arguments(tokens[i]) &&
          !is_index_group(tokens[i])) {
        return "?";
      }
    }
    std::size_t last = end;
    const bool unwrapped = end - value >= 4 && is_call_arguments(tokens[end - 1]) &&
                           node_type(tokens[end - 3]) == "." &&
                           unwraps(node_bytes(tokens[end - 2], walker.src()));
    if (unwrapped) last = end - 3;
    std::string chain = receiver_in_tokens(walker, tokens, last, scope);
    if (chain.starts_with(':')) chain.erase(0, 1);
    if (unwrapped) chain = element_of(chain);
    return chain.empty() || chain == "?" ? "?" : chain;
  }

  // The `let`s at tokens [0, end) bind, in order.
  static void lets_in_tokens(const ReferenceWalker& walker, const std::vector<TSNode>& tokens, std::size_t end,
                             const LocalScope* scope, std::vector<TokenBinding>& bound) {
    for (std::size_t i = 0; i + 3 < end; ++i) {
      if (node_type(tokens[i]) != "let") continue;
      std::size_t name = i + 1;
      if (node_type(tokens[name]) == "mutable_specifier") ++name;
      if (name + 1 >= end || node_type(tokens[name]) != "identifier" || node_type(tokens[name + 1]) != "=") continue;
      std::size_t stop = name + 2;
      while (stop < tokens.size() && node_type(tokens[stop]) != ";") ++stop;
      if (stop >= end) break;
      bound.emplace_back(node_text(tokens[name], walker.src()), let_in_tokens(walker, tokens, name + 2, stop, scope));
      i = stop;
    }
  }

  // The names the token trees around `tree` bind where it is read: the
  // `let`s before it, the typed parameter of a closure whose body it is
  // (`|c: &Captures<'_>| { .. }`), innermost last.
  static std::vector<TokenBinding> bound_around(const ReferenceWalker& walker, TSNode tree, const LocalScope* scope) {
    std::vector<std::vector<TokenBinding>> levels;
    TSNode inner = tree;
    for (int depth = 0; depth < 8; ++depth) {
      std::optional<TSNode> holder = node_parent(inner);
      if (!holder || node_type(*holder) != "token_tree") break;
      const std::vector<TSNode> around = node_children(*holder);
      std::size_t at = 0;
      while (at < around.size() && !ts_node_eq(around[at], inner)) ++at;
      std::vector<TokenBinding> level;
      lets_in_tokens(walker, around, at, scope, level);
      if (at > 0) {
        if (std::optional<std::size_t> open = parameters_open(around, at - 1)) {
          if (std::optional<TokenBinding> param = typed_parameter(walker, around, *open, at - 1)) {
            level.push_back(*param);
          }
        }
      }
      levels.push_back(std::move(level));
      inner = *holder;
    }
    std::vector<TokenBinding> bound;
    for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
      bound.insert(bound.end(), level->begin(), level->end());
    }
    return bound;
  }

  // The type `x.into()` makes where the code states it: a `let`'s declared
  // type, or the declared return type of the function whose value the call
  // is (its tail or a `return`); a path or a generic type's head, not a
  // type parameter. None for any other call.
  static std::optional<TSNode> conversion_target(TSNode call, const ParseSource& src) {
    std::optional<TSNode> callee = child_by_field(call, "function");
    std::optional<TSNode> method = callee && node_type(*callee) == "field_expression" ? child_by_field(*callee, "field")
                                                                                       : std::nullopt;
    std::optional<TSNode> arguments = child_by_field(call, "arguments");
    if (!method || !arguments || node_bytes(*method, src) != "into" || ts_node_named_child_count(*arguments) != 0) {
      return std::nullopt;
    }
    TSNode value = call;
    std::optional<TSNode> holder = node_parent(value);
    while (holder && node_type(*holder) == "parenthesized_expression") {
      value = *holder;
      holder = node_parent(value);
    }
    if (!holder) return std::nullopt;
    std::optional<TSNode> type;
    if (node_type(*holder) == "let_declaration") {
      std::optional<TSNode> bound = child_by_field(*holder, "value");
      if (bound && ts_node_eq(*bound, value)) type = child_by_field(*holder, "type");
    } else {
      std::optional<TSNode> function;
      if (node_type(*holder) == "return_expression") {
        for (TSNode node : enclosing_nodes(*holder, kEnclosingReach)) {
          if (node_type(node) == "closure_expression") return std::nullopt;
          if (node_type(node) == "function_item") {
            function = node;
            break;
          }
        }
      } else if (node_type(*holder) == "block") {
        std::optional<TSNode> tail = tail_expression(*holder);
        std::optional<TSNode> owner = node_parent(*holder);
        if (tail && ts_node_eq(*tail, value) && owner && node_type(*owner) == "function_item") function = owner;
      }
      if (function) type = child_by_field(*function, "return_type");
    }
    if (type && node_type(*type) == "generic_type") type = child_by_field(*type, "type");
    if (!type || (node_type(*type) != "type_identifier" && node_type(*type) != "scoped_type_identifier")) {
      return std::nullopt;
    }
    if (rust_type_parameter(*type, node_bytes(*type, src), src)) return std::nullopt;
    return type;
  }

  // `x.into()` where the code states the type it makes runs that type's
  // `from(x)`: one of its `From` impls, which the argument must tell.
  bool record_call(ReferenceWalker& walker, TSNode call, const ReferenceFrame* parent) const override {
    std::optional<TSNode> target = conversion_target(call, walker.src());
    if (!target) return false;
    const TSNode receiver = *child_by_field(*child_by_field(call, "function"), "value");
    const LocalScope* scope = parent ? parent->scope : nullptr;
    walker.record("from", start_row(call) + 1, "call", dotted_path(*target, walker.src()), walker.binds_of(call, parent),
                  {}, {}, "conversion", "(" + rust_argument_entry(walker, receiver, scope) + ")");
    return true;
  }

  std::optional<std::string> call_arguments(const ReferenceWalker& walker, TSNode call,
                                            const LocalScope* scope) const override {
    if (node_type(call) != "call_expression") return std::nullopt;
    return rust_call_arguments(walker, call, scope);
  }

  // The calls in one token tree of a macro's arguments: `f(`, `a::f(`, `x.f(`.
  bool examine(ReferenceWalker& walker, TSNode node, const ReferenceFrame& /*own*/,
               const ReferenceFrame* parent) const override {
    if (node_type(node) != "token_tree" || !parent ||
        (parent->type != "macro_invocation" && parent->type != "token_tree")) {
      return false;
    }
    const std::vector<TSNode> tokens = node_children(node);
    const LocalScope* scope = parent->scope;
    std::vector<TokenBinding> bound = bound_around(walker, node, scope);
    if (std::optional<TokenBinding> param = closure_parameter(walker, node, scope)) bound.push_back(*param);
    // Names the tree binds itself hold from where their `let` ends; a
    // closure's typed parameter up to the end of the argument.
    const std::size_t outer = bound.size();
    std::optional<std::size_t> argument_end;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
      const std::string_view t = node_type(tokens[i]);
      if (t == "," && argument_end) {
        bound.pop_back();
        argument_end.reset();
      } else if (t == "|" && !argument_end && bound.size() == outer) {
        if (std::optional<std::size_t> open = parameters_open(tokens, i)) {
          if (std::optional<TokenBinding> param = typed_parameter(walker, tokens, *open, i)) {
            bound.push_back(*param);
            argument_end = i;
          }
        }
      } else if (t == ";" && !argument_end) {
        bound.resize(outer);
        lets_in_tokens(walker, tokens, i + 1, scope, bound);
      }
      if (node_type(tokens[i]) != "identifier" || !is_call_arguments(tokens[i + 1])) continue;
      const int line = start_row(tokens[i]) + 1;
      const std::string name = node_text(tokens[i], walker.src());
      const std::string_view before = i > 0 ? node_type(tokens[i - 1]) : std::string_view();
      // A function a macro's body declares (`pub fn iter(&self)`) is no call.
      if (before == "fn") continue;
      if (before == ".") {
        std::string receiver = receiver_in_tokens(walker, tokens, i - 1, scope);
        for (auto held = bound.rbegin(); held != bound.rend(); ++held) {
          if (receiver != held->first && !receiver.starts_with(held->first + ".")) continue;
          const std::string members = receiver.substr(std::min(receiver.size(), held->first.size() + 1));
          receiver = held->second == "?" ? "?" : ":" + through_value(held->second, members);
          break;
        }
        walker.record(name, line, "call", receiver);
      } else if (before == "::") {
        std::string path;
        for (std::size_t j = i - 1; j >= 1 && node_type(tokens[j]) == "::" && node_type(tokens[j - 1]) == "identifier";
             j -= 2) {
          path = node_text(tokens[j - 1], walker.src()) + (path.empty() ? "" : "." + path);
          if (j < 2) break;
        }
        walker.record(name, line, "call", path.empty() ? "?" : path);
      } else {
        walker.record_bare(tokens[i], line, "call", scope, {});
      }
    }
    return true;
  }

  // What `receiver.map(|x| ..)` holds: what the closure gives for each
  // element of the receiver (an option's, a result's or an iterator's),
  // read with x bound to that element; none for any other argument.
  static std::optional<std::string> mapped_value(ScopeCollector& collector, TSNode call, TSNode receiver,
                                                 const LocalScope* scope) {
    std::optional<TSNode> arguments = child_by_field(call, "arguments");
    if (!arguments || ts_node_named_child_count(*arguments) != 1) return std::nullopt;
    const TSNode closure = ts_node_named_child(*arguments, 0);
    std::optional<TSNode> params = node_type(closure) == "closure_expression" ? child_by_field(closure, "parameters")
                                                                              : std::nullopt;
    std::optional<TSNode> body = child_by_field(closure, "body");
    if (!params || !body || ts_node_named_child_count(*params) != 1) return std::nullopt;
    LocalScope own;
    own.parent = scope;
    const TSNode param = ts_node_named_child(*params, 0);
    if (node_type(param) != "parameter") bind_element(collector, own, param, receiver, scope);
    const std::string made = node_type(*body) == "block" ? block_value(collector, *body, &own)
                                                         : collector.constructed_type(*body, &own);
    if (made.empty()) return std::nullopt;
    return std::string(kHolds) + made;
  }

  // Each arm of a `match`, with the names its pattern binds matched against
  // the value matched: `visit(the value the arm gives, those names)` until
  // it returns true.
  template <typename Visit>
  static void visit_arms(ScopeCollector& collector, TSNode match, const LocalScope* scope, Visit visit) {
    std::optional<TSNode> matched = child_by_field(match, "value");
    std::optional<TSNode> body = child_by_field(match, "body");
    if (!matched || !body) return;
    for (TSNode arm : node_children(*body)) {
      std::optional<TSNode> pattern = node_type(arm) == "match_arm" ? child_by_field(arm, "pattern") : std::nullopt;
      std::optional<TSNode> given = pattern ? child_by_field(arm, "value") : std::nullopt;
      if (!given) continue;
      LocalScope own;
      own.parent = scope;
      bind_to_value(collector, own, *pattern, *matched, scope);
      if (visit(*given, own)) return;
    }
  }

  // What a `match` gives: every arm gives one type, so the first arm that
  // names it (`Item::None`, `Item::Value(v)`, `Key { .. }`), else the first
  // whose value shows one, read with the names the arm's pattern binds.
  static std::string match_value(ScopeCollector& collector, TSNode match, const LocalScope* scope) {
    std::string made;
    std::string named;
    visit_arms(collector, match, scope, [&](TSNode given, const LocalScope& own) {
      const std::string shown = collector.constructed_type(given, &own);
      if (made.empty()) made = shown;
      if (!shown.empty() && names_own_type(expanded_value(given), collector.src())) named = shown;
      return !named.empty();
    });
    return named.empty() ? made : named;
  }

  // What an `if` gives: its first branch whose value shows a type (every
  // branch gives one type).
  static std::string if_value(ScopeCollector& collector, TSNode value, const LocalScope* scope) {
    for (int depth = 0; depth < 8 && node_type(value) == "if_expression"; ++depth) {
      std::optional<TSNode> consequence = child_by_field(value, "consequence");
      const std::string made = consequence ? block_value(collector, *consequence, scope) : std::string();
      if (!made.empty()) return made;
      std::optional<TSNode> alternative = child_by_field(value, "alternative");
      const std::vector<TSNode> branch = alternative ? named_children(*alternative) : std::vector<TSNode>{};
      if (branch.empty()) return {};
      if (node_type(branch.back()) == "block") return block_value(collector, branch.back(), scope);
      value = branch.back();
    }
    return {};
  }

  // The `Kind` of `Kind::Variant` (a path to a variant of an enum, both
  // names written as types are); none for any other path.
  static std::optional<TSNode> variant_owner(TSNode path, const ParseSource& src) {
    std::optional<TSNode> owner = node_type(path) == "scoped_identifier" ? child_by_field(path, "path") : std::nullopt;
    std::optional<TSNode> name = owner ? child_by_field(path, "name") : std::nullopt;
    if (!name) return std::nullopt;
    const std::string_view variant = node_bytes(*name, src);
    std::string_view head = node_bytes(*owner, src);
    head = head.substr(head.rfind(':') == std::string_view::npos ? 0 : head.rfind(':') + 1);
    const auto camel = [](std::string_view word) {
      return !word.empty() && std::isupper(static_cast<unsigned char>(word.front())) != 0 &&
             std::any_of(word.begin(), word.end(), [](char c) { return std::islower(static_cast<unsigned char>(c)); });
    };
    return camel(variant) && camel(head) && head != "Self" ? owner : std::nullopt;
  }

  // Whether a value names its own type: a variant of an enum, bare or
  // called (`Item::Value(v)`), or a struct written out.
  static bool names_own_type(TSNode value, const ParseSource& src) {
    if (node_type(value) == "struct_expression") return true;
    if (node_type(value) == "call_expression") {
      std::optional<TSNode> callee = child_by_field(value, "function");
      return callee && variant_owner(*callee, src);
    }
    return variant_owner(value, src).has_value();
  }

  // What a block gives: its tail expression, read with the locals its own
  // `let`s bind before it (the collector has not reached them when the
  // block is a value being bound).
  static std::string block_value(ScopeCollector& collector, TSNode block, const LocalScope* scope) {
    std::optional<TSNode> tail = tail_expression(block);
    if (!tail) return {};
    LocalScope own;
    own.parent = scope;
    for (TSNode statement : node_children(block)) {
      if (node_type(statement) != "let_declaration") continue;
      std::optional<TSNode> pattern = child_by_field(statement, "pattern");
      std::optional<TSNode> value = child_by_field(statement, "value");
      if (pattern && value && node_type(*pattern) == "identifier") {
        own.names[node_text(*pattern, collector.src())] = collector.constructed_type(*value, &own);
      }
    }
    return node_type(*tail) == "block" ? block_value(collector, *tail, &own) : collector.constructed_type(*tail, &own);
  }

  // What `v[i]` is, as a local's value (see indexed): an element of a local
  // whose elements the code states, else what indexing the value gives.
  static std::string indexed_value(ScopeCollector& collector, TSNode value, const LocalScope* scope) {
    if (ts_node_named_child_count(value) != 2 || node_type(ts_node_named_child(value, 1)) == "range_expression") {
      return {};
    }
    const TSNode base = ts_node_named_child(value, 0);
    if (node_type(base) == "identifier") {
      if (std::optional<std::string> held = local_type(scope, elements_of(node_text(base, collector.src())))) {
        return *held;
      }
    }
    const std::string held = collector.constructed_type(base, scope);
    return held.empty() ? held : through_value(held, INDEXED_MEMBER);
  }

  // `Foo::new()` makes a Foo; `make()` is what make returns, `svc.place()`
  // what place returns on what svc holds (a local's value, or self's).
  std::string constructed_type(ScopeCollector& collector, TSNode value, const LocalScope* scope) const override {
    if (node_type(value) == "closure_expression") {
      // `let m = |p| g.find(p)`: what calling m gives, marked so that m
      // itself is read as no value of that type.
      std::optional<TSNode> body = child_by_field(value, "body");
      const std::string made = !body                         ? std::string()
                               : node_type(*body) == "block" ? block_value(collector, *body, scope)
                                                             : collector.constructed_type(*body, scope);
      return made.empty() ? made : kClosureResult + made;
    }
    if (std::optional<TSNode> inner = unwrapped(value, collector.src())) {
      // `Regex::new(re).unwrap()`: what the result the function declares
      // holds; so too where a macro's expansion gives that call as its value
      // (`regex_new!(re).unwrap()`, `{ use regex::Regex; Regex::new(re) }`).
      inner = expanded_value(*inner);
      std::optional<TSNode> callee =
          node_type(*inner) == "call_expression" ? child_by_field(*inner, "function") : std::nullopt;
      if (std::optional<TSNode> parsed = callee ? parsed_type(*callee, collector.src()) : std::nullopt) {
        // `s.parse::<Document>()?`: the type FromStr makes.
        return dotted_path(*parsed, collector.src());
      }
      if (callee && node_type(*callee) == "scoped_identifier") {
        const std::string path = dotted_path(*callee, collector.src());
        if (!path.empty()) return path + "()[]";
      }
      return element_of(collector.constructed_type(*inner, scope));
    }
    if (node_type(value) == "unary_expression" && ts_node_child_count(value) == 2 &&
        node_type(ts_node_child(value, 0)) == "*") {
      // `match *entry`: what the reference or pointer holds, as it is read.
      return collector.constructed_type(ts_node_child(value, 1), scope);
    }
    if (node_type(value) == "reference_expression") {
      // `&self.ro.nfa.prefixes`, `&mut cache.pikevm`: the value borrowed.
      std::optional<TSNode> borrowed = child_by_field(value, "value");
      return borrowed ? collector.constructed_type(*borrowed, scope) : std::string();
    }
    if (node_type(value) == "field_expression") {
      // `self.dent`, `x.inner`: a field of self or of a local's value.
      std::optional<TSNode> receiver = child_by_field(value, "value");
      std::optional<TSNode> field = child_by_field(value, "field");
      if (!receiver || !field || node_type(*field) != "field_identifier") return {};
      const std::string name = node_text(*field, collector.src());
      if (node_type(*receiver) == "self") return "self." + name;
      const std::string held = collector.constructed_type(*receiver, scope);
      return held.empty() ? held : through_value(held, name);
    }
    if (node_type(value) == "block") return block_value(collector, value, scope);
    if (node_type(value) == "match_expression") return match_value(collector, value, scope);
    if (node_type(value) == "if_expression") return if_value(collector, value, scope);
    if (std::optional<TSNode> owner = variant_owner(value, collector.src())) {
      // `Item::None`: a value of the enum.
      return dotted_path(*owner, collector.src());
    }
    if (node_type(value) == "index_expression") return indexed_value(collector, value, scope);
    if (node_type(value) != "call_expression") return {};
    std::optional<TSNode> callee = child_by_field(value, "function");
    if (std::optional<TSNode> parsed = callee ? parsed_type(*callee, collector.src()) : std::nullopt) {
      // `let doc = s.parse::<Document>();`: a result that holds a Document,
      // unwrapped later (`doc.unwrap()`).
      return std::string(kHolds) + dotted_path(*parsed, collector.src());
    }
    if (std::optional<TSNode> closure = called_in_place(value)) {
      // `(|| { .. })()`, as a macro's expansion is read: what the body gives.
      const std::string made = collector.constructed_type(*closure, scope);
      return made.starts_with(kClosureResult) ? made.substr(std::string_view(kClosureResult).size()) : std::string();
    }
    if (callee && node_type(*callee) == "scoped_identifier") {
      if (std::optional<TSNode> taken = taken_value(*callee, value, collector.src())) {
        return collector.constructed_type(*taken, scope);
      }
      if (std::optional<TSNode> path = child_by_field(*callee, "path")) return dotted_path(*path, collector.src());
    }
    // `make()`: what the function returns; `m(p)` what the closure m holds
    // makes; `Table(m)` the tuple struct, or the enum of the variant, the
    // name stands for (the linker tells which). `Some(x)` makes a library's.
    if (callee && node_type(*callee) == "identifier") {
      const std::string name = node_text(*callee, collector.src());
      if (std::optional<std::string> held = local_type(scope, name)) {
        return held->starts_with(kClosureResult) ? held->substr(std::string_view(kClosureResult).size()) : std::string();
      }
      return name == "Some" || name == "Ok" || name == "Err" ? std::string() : name + "()";
    }
    if (!callee || node_type(*callee) != "field_expression") return {};
    std::optional<TSNode> receiver = child_by_field(*callee, "value");
    std::optional<TSNode> method = child_by_field(*callee, "field");
    if (!receiver || !method) return {};
    if (node_type(*receiver) == "identifier" && node_bytes(*method, collector.src()) == "into") {
      if (std::optional<TSNode> target = into_target(*receiver, collector.src())) {
        return dotted_path(held_type(*target, collector.src()), collector.src());
      }
    }
    const std::string name = node_text(*method, collector.src());
    if (name == "map") {
      if (std::optional<std::string> mapped = mapped_value(collector, value, *receiver, scope)) return *mapped;
    }
    if (name == "and_then") {
      // What the closure gives holds the value the result holds.
      std::optional<std::string> mapped = mapped_value(collector, value, *receiver, scope);
      const std::string held = mapped ? element_of(mapped->substr(kHolds.size())) : std::string();
      if (!held.empty()) return std::string(kHolds) + held;
    }
    std::string held;
    if (node_type(*receiver) == "self") {
      held = "self";
    } else if (node_type(*receiver) == "identifier") {
      held = local_type_at(scope, node_text(*receiver, collector.src()), ts_node_start_byte(*receiver))
                 .value_or(std::string());
    } else if (node_type(*receiver) == "call_expression" || node_type(*receiver) == "field_expression" ||
               node_type(*receiver) == "index_expression") {
      // `a.as_value_mut().unwrap().as_array_mut()`: on what the option
      // holds; `self.items.get(key)` on what the field holds;
      // `b.nfa().build()` on what `nfa` returns; `root["bin"].x()` on what
      // indexing gives.
      held = collector.constructed_type(*receiver, scope);
    }
    if (held.starts_with(kHolds)) {
      // What an adaptor of the mapped value gives is no path.
      return keeps_elements(name) || name == "map_err" || name == "ok" ? held : std::string();
    }
    return held.empty() ? held : held + "." + name + "()";
  }
};

}  // namespace

const FamilyRules& rust_rules() {
  static const RustRules rules;
  return rules;
}

}  // namespace quarno::engines
