// Rust's own reference and scope rules: functions and closures open scopes,
// and `Foo::new()` (any associated function called through a type) makes a
// Foo. A function's return type is what its calls make, a struct field's
// type what `self.field` holds. A macro's arguments are tokens, not a tree:
// the calls written in them (`assert_eq!(order_of(p).total(), 1.0)`) are
// read from the token sequence. Use lists and paths are shapes the core reads.
// A reference (`&mut T`, `&'a T`) and a smart pointer (`Box<T>`, `Rc<T>`,
// `Arc<T>`) hold a T whose methods calls on them reach; a parameter of a
// generic type has the methods of the trait that bounds it.

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarno/engines/treesitter_family.h"
#include "quarno/engines/treesitter_paths.h"
#include "quarno/engines/treesitter_reference_walker.h"
#include "quarno/engines/treesitter_scope_collector.h"

namespace quarno::engines {

namespace {

bool is_call_arguments(TSNode token) {
  return node_type(token) == "token_tree" && ts_node_child_count(token) > 0 &&
         node_type(ts_node_child(token, 0)) == "(";
}

// What the tokens before `.name(...)` reach it through, as a qualifier:
// `self.a`, `x` (described as the local it is), `f()`, `T.new()`; "?" for
// anything else.
std::string receiver_in_tokens(const ReferenceWalker& walker, const std::vector<TSNode>& tokens, std::size_t dot,
                               const LocalScope* scope) {
  std::vector<std::string> parts;
  std::size_t i = dot;
  std::optional<TSNode> first;
  while (i > 0) {
    TSNode last = tokens[i - 1];
    std::string part;
    if (is_call_arguments(last) && i >= 2 && node_type(tokens[i - 2]) == "identifier") {
      part = node_text(tokens[i - 2], walker.src()) + "()";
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
  if (parts.size() == 1 && first && parts[0] == node_text(*first, walker.src()) && node_type(*first) == "identifier") {
    return walker.describe(*first, scope);
  }
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : ".") + part;
  return out;
}

bool is_smart_pointer(std::string_view name) {
  for (std::string_view pointer : {"Box", "Rc", "Arc"}) {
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
      }
    }
    if (!inner) return type;
    type = *inner;
  }
  return type;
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

// The trait a type parameter named `name` is bounded by, where the
// declarations around `at` declare it (`<V: Visitor>`, `where V: Visitor`).
std::optional<TSNode> parameter_bound(TSNode at, std::string_view name, const ParseSource& src) {
  for (TSNode node : enclosing_nodes(at, kEnclosingReach)) {
    const std::string_view t = node_type(node);
    if (t != "function_item" && t != "function_signature_item" && t != "impl_item" && t != "trait_item") continue;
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
        if (std::optional<TSNode> trait = first_trait(*bounds)) return trait;
      }
    }
  }
  return std::nullopt;
}

class RustRules final : public FamilyRules {
 public:
  bool opens_scope(std::string_view type) const override {
    return type == "function_item" || type == "closure_expression";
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
    if (type == "function_item" || type == "function_signature_item") {
      if (std::optional<TSNode> returns = child_by_field(node, "return_type")) {
        walker.bind_value(held_type(*returns, walker.src()).id, "()");
      }
    } else if (type == "field_declaration") {
      std::optional<TSNode> name = child_by_field(node, "name");
      std::optional<TSNode> declared = child_by_field(node, "type");
      if (name && declared) {
        walker.bind_value(held_type(*declared, walker.src()).id, "self." + node_text(*name, walker.src()));
      }
    }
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
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
      if (node_type(tokens[i]) != "identifier" || !is_call_arguments(tokens[i + 1])) continue;
      const int line = start_row(tokens[i]) + 1;
      const std::string name = node_text(tokens[i], walker.src());
      const std::string_view before = i > 0 ? node_type(tokens[i - 1]) : std::string_view();
      if (before == ".") {
        walker.record(name, line, "call", receiver_in_tokens(walker, tokens, i - 1, scope));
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

  // `Foo::new()` makes a Foo; `make()` is what make returns, `svc.place()`
  // what place returns on what svc holds (a local's value, or self's).
  std::string constructed_type(ScopeCollector& collector, TSNode value, const LocalScope* scope) const override {
    if (node_type(value) != "call_expression") return {};
    std::optional<TSNode> callee = child_by_field(value, "function");
    if (callee && node_type(*callee) == "scoped_identifier") {
      if (std::optional<TSNode> path = child_by_field(*callee, "path")) return dotted_path(*path, collector.src());
    }
    // `make()`: what the function returns. A closure held by a local shows
    // nothing, nor does `One(x)`: an enum's variant as often as a tuple struct.
    if (callee && node_type(*callee) == "identifier") {
      const std::string name = node_text(*callee, collector.src());
      const bool capitalised = std::isupper(static_cast<unsigned char>(name.front())) != 0;
      return capitalised || local_type(scope, name) ? std::string() : name + "()";
    }
    if (!callee || node_type(*callee) != "field_expression") return {};
    std::optional<TSNode> receiver = child_by_field(*callee, "value");
    std::optional<TSNode> method = child_by_field(*callee, "field");
    if (!receiver || !method) return {};
    std::string held;
    if (node_type(*receiver) == "self") {
      held = "self";
    } else if (node_type(*receiver) == "identifier") {
      held = local_type(scope, node_text(*receiver, collector.src())).value_or(std::string());
    }
    return held.empty() ? held : held + "." + node_text(*method, collector.src()) + "()";
  }
};

}  // namespace

const FamilyRules& rust_rules() {
  static const RustRules rules;
  return rules;
}

}  // namespace quarno::engines
