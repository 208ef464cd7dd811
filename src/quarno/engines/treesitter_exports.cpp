// Export flags: whether a symbol is visible outside its file or class by the
// conventions of its language. Texts here are decoded strictly, like names.
#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quarno/common/utf8.h"
#include "quarno/engines/treesitter.h"
#include "quarno/engines/treesitter_bindings.h"
#include "quarno/engines/treesitter_script_declarations.h"

namespace quarno::engines {

namespace {

bool is_ruby_visibility_word(std::string_view word) {
  return word == "private" || word == "protected" || word == "public";
}

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// What a module-level `exports.x = ...` or `module.exports = ...` assigns,
// and the keys of an object it assigns, are CommonJS exports.
bool is_commonjs_export(TSNode node, const ParseSource& src, const Ancestry& ancestry) {
  // A function bound by an assignment is declared by its statement.
  if (node_type(node) == "expression_statement" && ts_node_named_child_count(node) > 0) {
    node = ts_node_named_child(node, 0);
  }
  std::optional<TSNode> held;  // the assignment's value, when `node` is no assignment
  for (std::optional<TSNode> up = node; up; held = *up, up = ancestry.parent(*up)) {
    const std::string_view type = node_type(*up);
    if (type == "pair" || type == "object" || (!held && type != "assignment_expression")) continue;
    if (type != "assignment_expression") return false;
    std::optional<TSNode> left = child_by_field(*up, "left");
    std::optional<TSNode> right = child_by_field(*up, "right");
    std::optional<TSNode> statement = ancestry.parent(*up);
    std::optional<TSNode> top = statement ? ancestry.parent(*statement) : std::nullopt;
    if (!left || !right || (held && !ts_node_eq(*right, *held)) || !top || node_type(*top) != "program") return false;
    const std::string_view target = node_bytes(*left, src);
    return target.starts_with("exports.") || target.starts_with("module.exports");
  }
  return false;
}

// The names a module's own export lists and default export name: `export {
// a, b as c }` and `export default a` (TypeScript's `export = a` too); a
// list with `from` re-exports another module's names.
std::set<std::string, std::less<>> listed_exports(TSNode program, const ParseSource& src) {
  std::set<std::string, std::less<>> names;
  for (TSNode statement : node_children(program)) {
    if (node_type(statement) != "export_statement" || child_by_field(statement, "source")) continue;
    for (TSNode child : node_children(statement)) {
      const std::string_view type = node_type(child);
      if (type == "identifier") names.insert(node_text(child, src));
      if (type != "export_clause") continue;
      for (TSNode specifier : node_children(child)) {
        std::optional<TSNode> name = child_by_field(specifier, "name");
        if (name && node_type(*name) == "identifier") names.insert(node_text(*name, src));
      }
    }
  }
  return names;
}

// The names a statement at the top of a module declares; of a variable
// declaration, only the declarator on the way down to `through` when there is one.
std::vector<std::string> declared_names(TSNode statement, std::optional<TSNode> through, const ParseSource& src) {
  const std::string_view type = node_type(statement);
  std::vector<std::string> names;
  if (type == "lexical_declaration" || type == "variable_declaration") {
    for (TSNode declarator : node_children(statement)) {
      if (node_type(declarator) != "variable_declarator" || (through && !ts_node_eq(declarator, *through))) continue;
      std::optional<TSNode> name = child_by_field(declarator, "name");
      if (name && node_type(*name) == "identifier") names.push_back(node_text(*name, src));
    }
    return names;
  }
  if (type.ends_with("declaration")) {
    std::optional<TSNode> name = child_by_field(statement, "name");
    if (name) names.push_back(node_text(*name, src));
  }
  return names;
}

// The names a module declares at its top (`function f`, `class C`, `const
// xs = []`), exported or not; a name holding a required module is that
// module's.
std::set<std::string, std::less<>> own_names(TSNode program, const ParseSource& src) {
  std::set<std::string, std::less<>> names;
  for (const TopDeclaration& top : top_declarations(program)) {
    if (top.declaration && !node_type(*top.declaration).ends_with("declaration")) continue;
    if (top.value && node_bytes(*top.value, src).starts_with("require(")) continue;
    names.insert(node_text(top.name, src));
  }
  return names;
}

// The identifier (or `this`) a callee's member chain starts from.
std::optional<TSNode> callee_root(TSNode callee) {
  while (node_type(callee) == "member_expression" || node_type(callee) == "parenthesized_expression" ||
         node_type(callee) == "non_null_expression") {
    std::optional<TSNode> inner = node_type(callee) == "member_expression" ? child_by_field(callee, "object")
                                                                            : std::optional<TSNode>(ts_node_named_child(callee, 0));
    if (!inner) return std::nullopt;
    callee = *inner;
  }
  return callee;
}

// What an ambient declaration holds (`declare module 'react' { interface
// HTMLProps<T> {} }`, `declare global {}`) describes names of another module
// or of the global scope, and merges with them: their users reach it.
bool inside_ambient_declaration(TSNode node, const Ancestry& ancestry) {
  for (std::optional<TSNode> up = ancestry.parent(node); up; up = ancestry.parent(*up)) {
    if (node_type(*up) == "ambient_declaration") return true;
  }
  return false;
}

}  // namespace

// A declaration at the top of a module that the module's export list or
// default export names is exported as `export` before it would make it,
// with what it nests.
bool TreeSitterEngine::is_listed_script_export(TSNode node, const ParseSource& src, const Ancestry& ancestry) const {
  std::optional<TSNode> below;
  TSNode statement = node;
  for (std::optional<TSNode> up = ancestry.parent(node); up; below = statement, statement = *up, up = ancestry.parent(*up)) {
    if (node_type(*up) != "program") continue;
    auto& listed = get_thread_local_storage().script_listed_exports;
    if (!listed) listed = listed_exports(*up, src);
    if (listed->empty()) return false;
    for (const std::string& name : declared_names(statement, below, src)) {
      if (listed->contains(name)) return true;
    }
    return false;
  }
  return false;
}

// A key of an object literal handed to a call (`Provider({ clientId })`,
// `parse(argv, { alias: { f: 'force' } })`) is read by the code called, by
// its name. Where that code is reached through no name of this module (an
// import, a global, a parameter, an element's attribute) it reads the key
// from another module, as the code importing an exported name does. A call
// through the module's own names (`own({ k })`, `list.push({ k })`,
// `this.f({ k })`) keeps the key the module's own: its reads are in the
// tree to find.
bool TreeSitterEngine::is_handed_script_key(TSNode node, const ParseSource& src, const Ancestry& ancestry) const {
  std::optional<TSNode> up = ancestry.parent(node);
  if (up && is_anonymous_function_type(node_type(node)) && node_type(*up) == "pair") {
    node = *up;
    up = ancestry.parent(node);
  }
  if (!up || node_type(*up) != "object" || (node_type(node) != "pair" && node_type(node) != "method_definition")) {
    return false;
  }
  // Up through the objects and arrays that hold it to the argument list.
  TSNode held = *up;
  for (up = ancestry.parent(held); up; held = *up, up = ancestry.parent(held)) {
    const std::string_view type = node_type(*up);
    if (type == "pair") {
      std::optional<TSNode> value = child_by_field(*up, "value");
      if (!value || !ts_node_eq(*value, held)) return false;
      continue;
    }
    if (type == "object" || type == "array" || type == "parenthesized_expression" || type == "as_expression" ||
        type == "satisfies_expression") {
      continue;
    }
    // An element's attribute (`style={{ mask }}`) hands its object to the component.
    if (type == "jsx_expression") {
      up = ancestry.parent(*up);
      return up && node_type(*up) == "jsx_attribute";
    }
    if (type != "arguments") return false;
    std::optional<TSNode> call = ancestry.parent(*up);
    if (!call) return false;
    std::optional<TSNode> callee = child_by_field(*call, node_type(*call) == "new_expression" ? "constructor" : "function");
    std::optional<TSNode> root = callee ? callee_root(*callee) : std::nullopt;
    if (!root) return false;
    const std::string_view root_type = node_type(*root);
    if (root_type == "this" || root_type == "super") return false;
    if (root_type != "identifier") return true;
    std::optional<TSNode> program = ancestry.parent(*call);
    while (program && node_type(*program) != "program") program = ancestry.parent(*program);
    if (!program) return false;
    auto& own = get_thread_local_storage().script_own_names;
    if (!own) own = own_names(*program, src);
    return !own->contains(node_bytes(*root, src));
  }
  return false;
}

bool TreeSitterEngine::is_exported(TSNode node, const ParseSource& src, std::string_view language,
                                   const Ancestry& ancestry) const {
  if (language == "python") {
    std::optional<std::string> name = get_symbol_name(node, src, language, &ancestry);
    return name && !name->starts_with("_");
  }
  if (language == "csharp") return is_csharp_public_or_controller(node, src);
  if (language == "java") return has_modifier(node, src, "public");
  if (language == "php") return is_php_public(node, src);
  if (language == "go") {
    std::optional<std::string> name = get_symbol_name(node, src, language, &ancestry);
    return name && !name->empty() && utf8::has_upper_no_lower(utf8::take(*name, 1));
  }
  if (language == "rust") return is_rust_public(node, src);
  if (language == "ruby") return is_ruby_public(node, src, ancestry);
  if (language == "sql" || language == "markdown") return true;
  if (language == "javascript" || language == "typescript" || language == "tsx") {
    return ancestry.inside_export_statement(node) || first_child_of_type(node, {"export"}).has_value() ||
           is_commonjs_export(node, src, ancestry) || is_listed_script_export(node, src, ancestry) ||
           is_handed_script_key(node, src, ancestry) || inside_ambient_declaration(node, ancestry);
  }
  return false;
}

bool TreeSitterEngine::is_csharp_public_or_controller(TSNode node, const ParseSource& src) const {
  if (has_modifier(node, src, "public")) return true;
  static constexpr std::array<std::string_view, 5> kWords = {"ApiController", "Controller", "Route", "HttpGet",
                                                             "HttpPost"};
  for (TSNode child : node_children(node)) {
    if (node_type(child) != "attribute_list") continue;
    std::string text = node_text(child, src);
    for (std::string_view word : kWords) {
      if (contains(text, word)) return true;
    }
  }
  return false;
}

bool TreeSitterEngine::has_modifier(TSNode node, const ParseSource& src, std::string_view modifier) const {
  for (TSNode child : node_children(node)) {
    std::string_view type = node_type(child);
    std::string text = node_text(child, src);
    if ((type == "modifiers" || type == "modifier" || type == "visibility_modifier") && contains(text, modifier)) {
      return true;
    }
    if (type == modifier || text == modifier) return true;
  }
  return false;
}

bool TreeSitterEngine::is_rust_public(TSNode node, const ParseSource& src) const {
  std::optional<TSNode> vis = first_child_of_type(node, {"visibility_modifier"});
  return vis && node_text(*vis, src).starts_with("pub");
}

bool TreeSitterEngine::is_php_public(TSNode node, const ParseSource& src) const {
  std::string_view own = node_type(node);
  if (own == "class_declaration" || own == "interface_declaration" || own == "trait_declaration") return true;
  for (TSNode child : node_children(node)) {
    std::string_view type = node_type(child);
    std::string text = node_text(child, src);
    if ((type == "visibility_modifier" || type == "modifier") &&
        (contains(text, "private") || contains(text, "protected"))) {
      return false;
    }
    if (text == "private" || text == "protected") return false;
  }
  return true;
}

bool TreeSitterEngine::is_ruby_public(TSNode node, const ParseSource& src, const Ancestry& ancestry) const {
  std::string_view type = node_type(node);
  if (type != "method" && type != "singleton_method") return true;
  std::optional<TSNode> parent = ancestry.parent(node);
  if (!parent) return true;

  // `private def x ... end`: the definition is the argument of the visibility call.
  if (node_type(*parent) == "argument_list") {
    std::optional<TSNode> call = ancestry.parent(*parent);
    if (call && node_type(*call) == "call") {
      std::optional<std::string> word = get_ruby_call_name(*call, src);
      if (word && is_ruby_visibility_word(*word)) return *word == "public";
    }
  }

  RubyVisibilityCache& cache = get_thread_local_storage().ruby_visibility_cache;
  TSPoint start = ts_node_start_point(*parent);
  std::pair<int, int> parent_key{static_cast<int>(start.row), static_cast<int>(start.column)};
  auto it = cache.find(parent_key);
  if (it == cache.end()) it = cache.emplace(parent_key, build_ruby_visibility_map(*parent, src)).first;
  const RubyVisibilityMap& visibility_map = it->second;

  int method_line = start_row(node);
  std::string_view current_visibility = "public";
  for (const auto& [row, word] : visibility_map.changes) {
    if (row > method_line) break;
    current_visibility = word;
  }
  // `private :x` further down the body names x itself.
  if (type == "method" && !visibility_map.named.empty()) {
    if (std::optional<TSNode> name_node = child_by_field(node, "name")) {
      std::string name = node_text(*name_node, src);
      for (const RubyNamedVisibility& named : visibility_map.named) {
        if (named.row >= method_line && named.method == name) current_visibility = named.visibility;
      }
    }
  }
  return current_visibility == "public";
}

RubyVisibilityMap TreeSitterEngine::build_ruby_visibility_map(TSNode parent, const ParseSource& src) const {
  RubyVisibilityMap result;
  for (TSNode child : node_children(parent)) {
    std::string_view type = node_type(child);
    int row = start_row(child);
    if (type == "call") {
      std::optional<std::string> call_name = get_ruby_call_name(child, src);
      if (!call_name || !is_ruby_visibility_word(*call_name)) continue;
      result.changes.emplace_back(row, *call_name);
      if (std::optional<TSNode> args = child_by_field(child, "arguments")) {
        for (TSNode arg : node_children(*args)) {
          if (node_type(arg) != "simple_symbol") continue;
          std::string symbol = node_text(arg, src);
          if (symbol.size() > 1) result.named.push_back({symbol.substr(1), row, *call_name});
        }
      }
    } else if (type == "identifier") {
      std::string ident_text = node_text(child, src);
      if (is_ruby_visibility_word(ident_text)) result.changes.emplace_back(row, std::move(ident_text));
    }
  }
  std::stable_sort(result.changes.begin(), result.changes.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return result;
}

std::optional<std::string> TreeSitterEngine::get_ruby_call_name(TSNode node, const ParseSource& src) const {
  std::optional<TSNode> ident = first_child_of_type(node, {"identifier"});
  if (!ident) return std::nullopt;
  return node_text_or_none(*ident, src);
}

}  // namespace quarno::engines
