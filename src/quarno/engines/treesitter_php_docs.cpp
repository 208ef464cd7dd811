// What PHP doc comments state about types (see treesitter_php_docs.h).

#include "quarno/engines/treesitter_php_docs.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace quarno::engines {

namespace {

// A type written in a doc comment, up to the white space that ends it
// outside generic arguments (`array<int, Foo>` is one type).
std::string_view doc_type_text(std::string_view text, std::size_t start) {
  // Depth counts open brackets so that white space inside generic arguments does not end the type:
  // in "array<int, Foo> $x" the space after the comma is at depth 1, and the space after '>' ends
  // the type.
  int depth = 0;
  std::size_t end = start;
  for (; end < text.size(); ++end) {
    const char c = text[end];
    if (c == '<' || c == '(' || c == '{') ++depth;
    if ((c == '>' || c == ')' || c == '}') && depth > 0) --depth;
    if (depth == 0 && (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '*')) break;
  }
  return text.substr(start, end - start);
}

// A class a doc type names, as written (`\App\Foo` is "Foo"); none for a
// scalar or anything else.
std::optional<std::string> doc_class_name(std::string_view one) {
  // A class name starts upper-case or with a backslash and holds no bracket or comma, so "int",
  // "array<Foo>" and "Foo[]" are all none; callers strip "[]" first.
  const bool names_class = !one.empty() && one.find_first_of("[<{(,") == std::string_view::npos &&
                           (std::isupper(static_cast<unsigned char>(one.front())) || one.front() == '\\');
  if (!names_class) return std::nullopt;
  // Keeps what follows the last backslash, or the whole text when there is none.
  return std::string(one.substr(one.rfind('\\') == std::string_view::npos ? 0 : one.rfind('\\') + 1));
}

}  // namespace

std::optional<std::string> doc_class(std::string_view types) {
  static const std::vector<std::string_view> kListTypes{"array", "list", "iterable", "non-empty-array",
                                                        "non-empty-list", "Traversable", "\\Traversable",
                                                        "Iterator", "\\Iterator", "Generator", "\\Generator"};
  // Alternatives split at '|' outside '<...>' only; "?Foo|null" gives "Foo", and "null|Foo" skips
  // "null" (lower-case) and gives "Foo".
  int depth = 0;
  for (std::size_t from = 0, at = 0; at <= types.size(); ++at) {
    // A virtual '|' one past the end flushes the last alternative.
    const char c = at < types.size() ? types[at] : '|';
    if (c == '<') ++depth;
    if (c == '>' && depth > 0) --depth;
    if (c != '|' || depth > 0) continue;
    std::string_view one = types.substr(from, at - from);
    from = at + 1;
    if (one.starts_with("?")) one.remove_prefix(1);
    // These are returned before the class test, which would reject the lower-case or '$' forms.
    if (one == "self" || one == "static" || one == "$this") return std::string(one);
    // "Foo[]" gives "Foo[]"; "int[]" names no class, so the next alternative is tried.
    if (one.ends_with("[]")) {
      if (std::optional<std::string> name = doc_class_name(one.substr(0, one.size() - 2))) return *name + "[]";
      continue;
    }
    const std::size_t open = one.find('<');
    // Only the listed collection heads count; "Collection<Foo>" falls through and fails the class
    // test for its '<'.
    if (open != std::string_view::npos && one.ends_with(">") &&
        std::find(kListTypes.begin(), kListTypes.end(), one.substr(0, open)) != kListTypes.end()) {
      std::string_view element = one.substr(open + 1, one.size() - open - 2);
      // The element is the last argument: "array<int, Foo>" leaves " Foo", then "Foo", giving
      // "Foo[]".
      if (const std::size_t comma = element.rfind(','); comma != std::string_view::npos) element.remove_prefix(comma + 1);
      while (element.starts_with(" ")) element.remove_prefix(1);
      if (std::optional<std::string> name = doc_class_name(element)) return *name + "[]";
      continue;
    }
    if (std::optional<std::string> name = doc_class_name(one)) return name;
  }
  return std::nullopt;
}

std::string_view doc_before(TSNode node, const ParseSource& src) {
  const TSNode doc = ts_node_prev_sibling(node);
  if (ts_node_is_null(doc) || node_type(doc) != "comment") return {};
  const std::string_view text = node_bytes(doc, src);
  return text.starts_with("/**") ? text : std::string_view();
}

std::optional<std::string> tagged_class(std::string_view doc, std::string_view tag, std::string_view variable) {
  for (std::size_t at = doc.find(tag); at != std::string_view::npos; at = doc.find(tag, at + tag.size())) {
    const std::size_t start = doc.find_first_not_of(" \t", at + tag.size());
    // Requires white space after the tag, so "@params" is not read as "@param".
    if (start == std::string_view::npos || start == at + tag.size()) continue;
    const std::string_view types = doc_type_text(doc, start);
    if (!variable.empty()) {
      const std::size_t name = doc.find_first_not_of(" \t", start + types.size());
      // The variable must follow the type and not run on into a word character, so "$item" does
      // not match "$items".
      if (name == std::string_view::npos || doc.compare(name, variable.size(), variable) != 0) continue;
      const std::size_t after = name + variable.size();
      if (after < doc.size() && (std::isalnum(static_cast<unsigned char>(doc[after])) || doc[after] == '_')) continue;
    }
    // The first tag that matches decides, even when its type names no class.
    return doc_class(types);
  }
  return std::nullopt;
}

std::optional<std::string> doc_type(TSNode declaration, const ParseSource& src, std::string_view tag) {
  const std::string_view doc = doc_before(declaration, src);
  if (doc.empty()) return std::nullopt;
  return tagged_class(doc, tag);
}

std::string local_of_doc_class(const std::string& cls) {
  // "Foo[]" becomes "[]Foo"; any other class is returned unchanged.
  return cls.ends_with("[]") ? "[]" + cls.substr(0, cls.size() - 2) : cls;
}

void bind_documented_local(ScopeCollector& collector, LocalScope& scope, TSNode comment) {
  const ParseSource& src = collector.src();
  const std::string_view doc = node_bytes(comment, src);
  // Only the first `@var` of the comment is read.
  const std::size_t at = doc.find("@var");
  if (!doc.starts_with("/**") || at == std::string_view::npos) return;
  const std::size_t start = doc.find_first_not_of(" \t", at + 4);
  if (start == std::string_view::npos || start == at + 4) return;
  const std::string_view types = doc_type_text(doc, start);
  const std::optional<std::string> cls = doc_class(types);
  // The own-object forms are not bound to a variable here.
  if (!cls || *cls == "self" || *cls == "static" || *cls == "$this") return;
  std::string variable;
  const std::size_t name = doc.find_first_not_of(" \t", start + types.size());
  // A `$name` after the type names the variable itself, read up to the first character that is not
  // a word character.
  if (name != std::string_view::npos && doc[name] == '$') {
    std::size_t end = name + 1;
    while (end < doc.size() && (std::isalnum(static_cast<unsigned char>(doc[end])) || doc[end] == '_')) ++end;
    variable = std::string(doc.substr(name, end - name));
  } else {
    // Otherwise the next statement must be `$x = ...;` assigning a plain variable; if there is no
    // next sibling, the null node falls to the check below.
    const TSNode next = ts_node_next_named_sibling(comment);
    TSNode assignment = ts_node_is_null(next) ? next : ts_node_named_child(next, 0);
    if (ts_node_is_null(assignment) || node_type(next) != "expression_statement" ||
        node_type(assignment) != "assignment_expression") {
      return;
    }
    std::optional<TSNode> left = child_by_field(assignment, "left");
    if (!left || node_type(*left) != "variable_name") return;
    variable = node_text(*left, src);
  }
  // The binding uses the local form, so `@var Foo[] $items` binds $items to "[]Foo".
  collector.bind(scope, variable, local_of_doc_class(*cls));
}

}  // namespace quarno::engines
