// Dotted paths: names joined by member access, scope resolution or a
// qualified name, and the types that wrap one name (pointers, generics,
// optionals, `X | None`), read the same way in every grammar.

#include "quarno/engines/treesitter_paths.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace quarno::engines {

namespace {

bool is_name_node(std::string_view type) {
  return type == "identifier" || type == "type_identifier" || type == "property_identifier" ||
         type == "field_identifier" || type == "constant" || type == "name" || type == "package_identifier" ||
         type == "shorthand_property_identifier" || type == "namespace_identifier";
}

// (object, member) children of a member access or qualified name.
std::optional<std::pair<TSNode, TSNode>> member_parts(TSNode node) {
  static constexpr std::pair<std::string_view, std::string_view> kFields[] = {
      {"object", "attribute"}, {"object", "property"}, {"object", "field"},  {"operand", "field"},
      {"value", "field"},      {"expression", "name"}, {"path", "name"},    {"scope", "name"},
      {"package", "name"},     {"module", "name"},     {"qualifier", "name"}};
  for (const auto& [object_field, member_field] : kFields) {
    std::optional<TSNode> object = child_by_field(node, object_field);
    std::optional<TSNode> member = child_by_field(node, member_field);
    if (object && member) return std::make_pair(*object, *member);
  }
  return std::nullopt;
}

std::optional<TSNode> first_named(TSNode node) {
  if (ts_node_named_child_count(node) == 0) return std::nullopt;
  return ts_node_named_child(node, 0);
}

// The argument whose members a TypeScript utility type keeps (`Partial<T>`,
// `Pick<T, K>`); `elements`: the argument a collection type holds, its
// last (`Array<T>`, and `Record<K, V>`, whose every key holds a V).
std::optional<TSNode> type_argument(TSNode node, const ParseSource& src, bool elements) {
  static constexpr std::string_view kKeeping[] = {"Partial", "Required", "Readonly", "NonNullable", "Pick", "Omit"};
  static constexpr std::string_view kCollections[] = {"Array", "ReadonlyArray", "Record"};
  if (node_type(node) != "generic_type") return std::nullopt;
  std::optional<TSNode> name = child_by_field(node, "name");
  std::optional<TSNode> arguments = child_by_field(node, "type_arguments");
  if (!name || !arguments || node_type(*name) != "type_identifier") return std::nullopt;
  const std::string_view written = node_bytes(*name, src);
  const auto& names = elements ? std::span<const std::string_view>(kCollections) : std::span<const std::string_view>(kKeeping);
  if (std::find(names.begin(), names.end(), written) == names.end()) return std::nullopt;
  if (elements && ts_node_named_child_count(*arguments) > 0) {
    return ts_node_named_child(*arguments, ts_node_named_child_count(*arguments) - 1);
  }
  return first_named(*arguments);
}

// Longer paths are no names anyone writes; the bound keeps deep chains off
// the call stack.
constexpr int kMaxPathDepth = 16;

std::string dotted_path_at(TSNode node, const ParseSource& src, int depth) {
  if (depth > kMaxPathDepth) return {};
  std::string_view t = node_type(node);
  if (t == "this") return "self";  // the instance, as the linker names it
  // Rust's module path heads (`crate::Item`), which the linker reads as such.
  if (t == "crate" || t == "super") return std::string(t);
  if (is_name_node(t)) return node_text(node, src);
  if (t == "string") {
    // A quoted annotation ("Flask") names its type all the same.
    std::string text = node_text(node, src);
    if (text.size() < 3 || (text.front() != '"' && text.front() != '\'') || text.back() != text.front()) return {};
    text = text.substr(1, text.size() - 2);
    for (char c : text) {
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return {};
    }
    return text;
  }
  if (t == "type" || t == "type_annotation" || t == "pointer_type" || t == "reference_type" ||
      t == "nullable_type" || t == "parenthesized_expression" || t == "named_type" || t == "optional_type") {
    for (TSNode child : node_children(node)) {
      if (ts_node_is_named(child)) return dotted_path_at(child, src, depth + 1);
    }
    return {};
  }
  if (t == "union_type" || (t == "binary_operator" && node_bytes(node, src).find('|') != std::string_view::npos)) {
    // `X | null`, `X | None`: the type that is not nothing; of several, the first.
    for (TSNode child : node_children(node)) {
      std::string_view ct = node_type(child);
      if (!ts_node_is_named(child) || ct == "literal_type" || ct == "predefined_type" || ct == "none") continue;
      return dotted_path_at(child, src, depth + 1);
    }
    return {};
  }
  if (std::optional<TSNode> kept = type_argument(node, src, false)) return dotted_path_at(*kept, src, depth + 1);
  if (t == "intersection_type") {
    // `A & B` has A's members (and B's): A stands for it.
    for (TSNode child : node_children(node)) {
      if (!ts_node_is_named(child)) continue;
      std::string part = dotted_path_at(child, src, depth + 1);
      if (!part.empty()) return part;
    }
    return {};
  }
  if (t == "generic_type" && !child_by_field(node, "name")) {
    // Python `Optional[X]` holds an X.
    std::optional<TSNode> head = first_child_of_type(node, {"identifier", "attribute"});
    std::optional<TSNode> params = first_child_of_type(node, {"type_parameter"});
    const std::string_view written = head ? node_bytes(*head, src) : std::string_view();
    if (params && (written == "Optional" || written.ends_with(".Optional"))) {
      if (std::optional<TSNode> inner = first_child_of_type(*params, {"type"})) return dotted_path_at(*inner, src, depth + 1);
    }
  }
  if (t == "generic_type" || t == "generic_name") {
    std::optional<TSNode> name = child_by_field(node, "name");
    if (!name) name = child_by_field(node, "type");
    if (!name) {
      for (TSNode child : node_children(node)) {
        if (ts_node_is_named(child)) {
          name = child;
          break;
        }
      }
    }
    return name ? dotted_path_at(*name, src, depth + 1) : std::string();
  }
  if (t == "qualified_name" || t == "dotted_name") {
    // "\App\Models\User", "a.b.c": the names in order.
    std::string out;
    for (TSNode child : node_children(node)) {
      std::string_view ct = node_type(child);
      if (!is_name_node(ct) && ct != "namespace_name") continue;
      std::string part = ct == "namespace_name" ? dotted_path_at(child, src, depth + 1) : node_text(child, src);
      if (part.empty()) return {};
      if (!out.empty()) out += '.';
      out += part;
    }
    return out;
  }
  if (t == "namespace_name") {
    std::string out;
    for (TSNode child : node_children(node)) {
      if (node_type(child) != "name") continue;
      if (!out.empty()) out += '.';
      out += node_text(child, src);
    }
    return out;
  }
  if (t == "scoped_identifier" && ts_node_child_count(node) > 0 && node_type(ts_node_child(node, 0)) == "::") {
    // Rust's `::regex::Regex`, a path from the crates' root: `regex::Regex`.
    std::optional<TSNode> name = child_by_field(node, "name");
    return name ? dotted_path_at(*name, src, depth + 1) : std::string();
  }
  if (auto parts = member_parts(node)) {
    std::string object = dotted_path_at(parts->first, src, depth + 1);
    std::string member = dotted_path_at(parts->second, src, depth + 1);
    if (object.empty() || member.empty()) return {};
    return object + "." + member;
  }
  if (t == "scoped_type_identifier") {
    // Java's `a.b.C`, `Outer<T>.Inner`: the names in order, in no fields.
    std::string out;
    for (TSNode child : node_children(node)) {
      const std::string_view ct = node_type(child);
      if (ct != "type_identifier" && ct != "scoped_type_identifier" && ct != "generic_type") continue;
      std::string part = dotted_path_at(child, src, depth + 1);
      if (part.empty()) return {};
      out += (out.empty() ? "" : ".") + part;
    }
    return out;
  }
  return {};
}

}  // namespace

std::string dotted_path(TSNode node, const ParseSource& src) { return dotted_path_at(node, src, 0); }

MemberType member_type(TSNode annotation, const ParseSource& src) {
  MemberType held{annotation};
  for (int step = 0; step < kMaxPathDepth; ++step) {
    const std::string_view t = node_type(held.type);
    std::optional<TSNode> inner;
    if (t == "type_annotation" || t == "parenthesized_type" || t == "readonly_type") {
      inner = first_named(held.type);
    } else if (t == "union_type") {
      for (TSNode child : node_children(held.type)) {
        const std::string_view ct = node_type(child);
        if (ts_node_is_named(child) && ct != "literal_type" && ct != "predefined_type") {
          inner = child;
          break;
        }
      }
    } else if (std::optional<TSNode> kept = type_argument(held.type, src, false)) {
      inner = kept;
    } else if (!held.elements) {
      inner = t == "array_type" ? first_named(held.type) : type_argument(held.type, src, true);
      held.elements = inner.has_value();
    }
    if (!inner) break;
    held.type = *inner;
  }
  return held;
}

std::optional<std::string> returned_function(TSNode type, const ParseSource& src) {
  if (node_type(type) == "type_annotation" && ts_node_named_child_count(type) == 1) type = ts_node_named_child(type, 0);
  std::optional<TSNode> name = child_by_field(type, "name");
  std::optional<TSNode> arguments = child_by_field(type, "type_arguments");
  // What is awaited is read as the value itself, as `await f()` is.
  for (int step = 0; step < kMaxPathDepth && node_type(type) == "generic_type" && name && arguments &&
                     node_bytes(*name, src) == "Awaited" && ts_node_named_child_count(*arguments) == 1;
       ++step) {
    type = ts_node_named_child(*arguments, 0);
    name = child_by_field(type, "name");
    arguments = child_by_field(type, "type_arguments");
  }
  if (node_type(type) != "generic_type" || !name || !arguments || node_bytes(*name, src) != "ReturnType" ||
      ts_node_named_child_count(*arguments) != 1) {
    return std::nullopt;
  }
  const TSNode query = ts_node_named_child(*arguments, 0);
  std::optional<TSNode> queried = node_type(query) == "type_query" ? first_named(query) : std::nullopt;
  if (queried && node_type(*queried) == "instantiation_expression") queried = child_by_field(*queried, "function");
  std::string path = queried ? dotted_path(*queried, src) : std::string();
  if (path.empty()) return std::nullopt;
  return path;
}

// The type a Rust impl block implements, without generic arguments or path,
// so the impl shares its qualified name with the struct or enum it extends.
std::optional<TSNode> impl_type_name_node(TSNode impl) {
  std::optional<TSNode> type = child_by_field(impl, "type");
  while (type) {
    std::string_view t = node_type(*type);
    if (t == "generic_type") {
      type = child_by_field(*type, "type");
    } else if (t == "scoped_type_identifier") {
      type = child_by_field(*type, "name");
    } else {
      break;
    }
  }
  return type;
}

}  // namespace quarno::engines
