/*
 * Builds the type entries that Rust calls and functions are compared by, from tree-sitter nodes.
 * rust_parameters turns each declared parameter type into an entry with type_entry.
 * rust_call_arguments turns each argument into one with rust_argument_entry, which reads literals
 * directly and finds a local's, parameter's or `self`'s declared type through declared_local and
 * self_entry. Anything else falls back to the walker's description. Both sides go through
 * type_entry, which asks rust_type_parameter, so a generic parameter is "?" on either side.
 */
#include "quarno/engines/treesitter_rust_arguments.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarno/engines/treesitter_reference_walker.h"

namespace quarno::engines {

// Walks outward from `at` as far as kEnclosingReach and checks the generic list of each function,
// signature, impl or trait it meets. A lifetime is never a type_identifier, so `<'a>` never
// matches, and the first match at any level answers true.
bool rust_type_parameter(TSNode at, std::string_view name, const ParseSource& src) {
  for (TSNode node : enclosing_nodes(at, kEnclosingReach)) {
    const std::string_view t = node_type(node);
    if (t != "function_item" && t != "function_signature_item" && t != "impl_item" && t != "trait_item") continue;
    std::optional<TSNode> params = child_by_field(node, "type_parameters");
    for (TSNode param : params ? node_children(*params) : std::vector<TSNode>{}) {
      std::optional<TSNode> declared = param;
      if (node_type(param) == "type_parameter") declared = child_by_field(param, "name");
      if (node_type(param) == "constrained_type_parameter") declared = child_by_field(param, "left");
      if (declared && node_type(*declared) == "type_identifier" && node_bytes(*declared, src) == name) return true;
    }
  }
  return false;
}

namespace {

// A declared type as an entry: "&" before a reference's, a path's last name,
// a generic type's head; "?" for what the entry does not write.
std::string type_entry(TSNode type, const ParseSource& src) {
  const std::string_view t = node_type(type);
  if (t == "reference_type") {
    std::optional<TSNode> inner = child_by_field(type, "type");
    const std::string held = inner ? type_entry(*inner, src) : "?";
    // Only one level of reference is written: `&Key` gives "&Key", while `&&Key` gives "?" because
    // the inner entry already starts with '&'. `mut` lies outside the type field, so `&mut Key` is
    // "&Key" too.
    return held == "?" || held.starts_with('&') ? "?" : "&" + held;
  }
  // `Vec<u8>` keeps only its head, "Vec".
  if (t == "generic_type") {
    std::optional<TSNode> head = child_by_field(type, "type");
    return head ? type_entry(*head, src) : "?";
  }
  // `std::fmt::Formatter` gives "Formatter".
  if (t == "scoped_type_identifier") {
    std::optional<TSNode> name = child_by_field(type, "name");
    return name && node_type(*name) == "type_identifier" ? node_text(*name, src) : "?";
  }
  if (t == "primitive_type") return node_text(type, src);
  if (t != "type_identifier") return "?";
  const std::string_view name = node_bytes(type, src);
  // `Self` and the generic parameters of an item around the type node give "?"; every other name
  // is kept as written.
  return name == "Self" || rust_type_parameter(type, name, src) ? "?" : std::string(name);
}

// The type an integer or float literal is written with (`1u8`), else what
// rustc infers it from: one of the integer (float) types.
std::string number_entry(std::string_view text, bool floating) {
  static constexpr std::array<std::string_view, 14> suffixes{"u128", "i128", "usize", "isize", "u64", "i64", "u32",
                                                              "i32",  "u16",  "i16",   "u8",    "i8",  "f32", "f64"};
  const bool hex = text.starts_with("0x") || text.starts_with("0X");
  for (std::string_view suffix : suffixes) {
    const bool is_float = suffix.front() == 'f';
    // In hex, `f` is a digit, so for `0x1f32` the float suffixes are skipped, no integer suffix
    // matches, and the result is "{integer}". `1u8` gives "u8" and `2.5` gives "{float}".
    if (text.size() > suffix.size() && text.ends_with(suffix) && !(hex && is_float)) return std::string(suffix);
  }
  return floating ? "{float}" : "{integer}";
}

// The type the nearest declaration of local `name` before `at` states: a
// `let` with a type, or a parameter of the function around; none where the
// nearest declaration states none (`let k = f()`, a closure's parameter).
std::optional<std::string> declared_local(TSNode at, std::string_view name, const ParseSource& src) {
  const uint32_t before = ts_node_start_byte(at);
  for (TSNode node : enclosing_nodes(at, kEnclosingReach)) {
    const std::string_view t = node_type(node);
    if (t == "block") {
      std::optional<TSNode> nearest;
      // Only statements that start before `at` count, and the last matching `let` wins. After `let
      // k: Key = ..; let k = k.id();` the untyped second one is nearest, so the result is none. A
      // block without such a `let` passes the search outward.
      for (TSNode statement : node_children(node)) {
        if (ts_node_start_byte(statement) >= before) break;
        std::optional<TSNode> pattern =
            node_type(statement) == "let_declaration" ? child_by_field(statement, "pattern") : std::nullopt;
        if (pattern && node_type(*pattern) == "identifier" && node_bytes(*pattern, src) == name) nearest = statement;
      }
      if (!nearest) continue;
      std::optional<TSNode> declared = child_by_field(*nearest, "type");
      // A nearest `let` without a type ends the search with none; it does not look further out.
      return declared ? std::optional(type_entry(*declared, src)) : std::nullopt;
    }
    if (t == "closure_expression" || t == "match_arm" || t == "for_expression" || t == "if_expression" ||
        t == "while_expression") {
      // Names these bind are read by the scopes, which state no references.
      return std::nullopt;
    }
    // The enclosing function is the last place searched. Its typed parameters are checked, and the
    // search stops there whether or not one matches.
    if (t != "function_item") continue;
    std::optional<TSNode> params = child_by_field(node, "parameters");
    for (TSNode param : params ? node_children(*params) : std::vector<TSNode>{}) {
      std::optional<TSNode> pattern = child_by_field(param, "pattern");
      std::optional<TSNode> declared = child_by_field(param, "type");
      if (node_type(param) == "parameter" && pattern && declared && node_bytes(*pattern, src) == name) {
        return type_entry(*declared, src);
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// `self` in the method around `at`: "&T" for `&self` and `&mut self`,
// "T" for `self`, where the impl names its type T; none elsewhere.
std::optional<std::string> self_entry(TSNode at, const ParseSource& src) {
  std::optional<std::string> by_reference;
  // The first enclosing function fixes the receiver: with no self_parameter the result is none,
  // and a receiver starting with '&' gives the "&" prefix. Outer functions are skipped once
  // by_reference is set.
  for (TSNode node : enclosing_nodes(at, kEnclosingReach)) {
    const std::string_view t = node_type(node);
    if (t == "function_item" && !by_reference) {
      std::optional<TSNode> params = child_by_field(node, "parameters");
      std::optional<TSNode> receiver = params ? first_child_of_type(*params, {"self_parameter"}) : std::nullopt;
      if (!receiver) return std::nullopt;
      by_reference = node_bytes(*receiver, src).starts_with("&") ? "&" : "";
    } else if (t == "impl_item" && by_reference) {
      std::optional<TSNode> type = child_by_field(node, "type");
      const std::string own = type ? type_entry(*type, src) : "?";
      // `impl Wrapper<K> { fn get(&mut self) }` gives "&Wrapper". An impl of a reference, or of a
      // type written "?", gives none. A trait's default method reaches no impl and also gives
      // none.
      if (own == "?" || own.starts_with('&')) return std::nullopt;
      return *by_reference + own;
    }
  }
  return std::nullopt;
}

}  // namespace

// A known type carries a leading ':'. Other arguments get walker.describe's text, except an
// unresolved reference expression, which gets a bare "?".
std::string rust_argument_entry(const ReferenceWalker& walker, TSNode argument, const LocalScope* scope) {
  const ParseSource& src = walker.src();
  const std::string_view t = node_type(argument);
  if (t == "string_literal" || t == "raw_string_literal") return ":&str";
  if (t == "integer_literal" || t == "float_literal") {
    return ":" + number_entry(node_bytes(argument, src), t == "float_literal");
  }
  if (t == "boolean_literal") return ":bool";
  if (t == "char_literal") return ":char";
  if (t == "self") {
    const std::optional<std::string> own = self_entry(argument, src);
    return own ? ":" + *own : walker.describe(argument, scope);
  }
  if (t == "identifier") {
    const std::optional<std::string> declared = declared_local(argument, node_bytes(argument, src), src);
    // A declared type that comes out "?", such as a type parameter, is described instead of giving
    // ":?".
    return declared && *declared != "?" ? ":" + *declared : walker.describe(argument, scope);
  }
  if (t == "reference_expression") {
    // `&owned`: a reference to what the local or self is declared.
    std::optional<TSNode> inner = child_by_field(argument, "value");
    std::optional<std::string> held;
    if (inner && node_type(*inner) == "identifier") held = declared_local(*inner, node_bytes(*inner, src), src);
    if (inner && node_type(*inner) == "self") held = self_entry(*inner, src);
    // `&k` with `k: Key` gives ":&Key", and `&mut k` gives the same. A local that already holds a
    // reference, or anything unresolved, gives "?".
    return held && !held->starts_with('&') && *held != "?" ? ":&" + *held : "?";
  }
  if (t == "macro_invocation") {
    std::optional<TSNode> macro = child_by_field(argument, "macro");
    if (macro && node_bytes(*macro, src) == "format") return ":String";
  }
  if (t == "call_expression") {
    std::optional<TSNode> callee = child_by_field(argument, "function");
    std::optional<TSNode> method =
        callee && node_type(*callee) == "field_expression" ? child_by_field(*callee, "field") : std::nullopt;
    // Any `.to_string()` call counts as a String, whatever its receiver.
    if (method && node_bytes(*method, src) == "to_string") return ":String";
  }
  return walker.describe(argument, scope);
}

std::string rust_call_arguments(const ReferenceWalker& walker, TSNode call, const LocalScope* scope) {
  std::optional<TSNode> callee = child_by_field(call, "function");
  if (callee && node_type(*callee) == "generic_function") callee = child_by_field(*callee, "function");
  const bool method_syntax = callee && node_type(*callee) == "field_expression";
  std::vector<std::string> entries;
  if (method_syntax) entries.emplace_back("?");
  if (std::optional<TSNode> list = child_by_field(call, "arguments")) {
    for (TSNode argument : node_children(*list)) {
      // Unnamed children are the parentheses and commas.
      if (!ts_node_is_named(argument) || node_type(argument).find("comment") != std::string_view::npos ||
          node_type(argument) == "attribute_item") {
        continue;
      }
      entries.push_back(rust_argument_entry(walker, argument, scope));
    }
  }
  std::string out = "(";
  // `x.fmt(f)` with `f: &mut Formatter` gives "(?;:&Formatter)". A method call with no arguments
  // gives "(?)", and a plain one "()".
  for (std::size_t i = 0; i < entries.size(); ++i) out += (i == 0 ? "" : ";") + entries[i];
  return out + ")";
}

std::string rust_parameters(TSNode function, const ParseSource& src) {
  std::string out = "(";
  bool first = true;
  std::optional<TSNode> params = child_by_field(function, "parameters");
  for (TSNode param : params ? node_children(*params) : std::vector<TSNode>{}) {
    const std::string_view t = node_type(param);
    if (t != "self_parameter" && t != "parameter" && t != "variadic_parameter") continue;
    std::optional<TSNode> declared = t == "parameter" ? child_by_field(param, "type") : std::nullopt;
    // A receiver, a variadic and an untyped parameter each give "?". For example, `fn fmt(&self,
    // f: &mut Formatter<'_>)` gives "(?;&Formatter)".
    out += (first ? "" : ";") + (declared ? type_entry(*declared, src) : std::string("?"));
    first = false;
  }
  return out + ")";
}

}  // namespace quarno::engines
