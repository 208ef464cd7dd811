// References: calls, imports and type uses, recorded by name as written. One
// set of node-type rules serves every grammar.
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "quarno/engines/treesitter.h"

namespace quarno::engines {

namespace {

struct TypeSet {
  std::unordered_set<std::string_view> types;
  bool has(std::string_view type) const { return types.count(type) != 0; }
};

const TypeSet& call_types() {
  static const TypeSet set{{"call", "call_expression", "function_call_expression", "invocation_expression",
                            "macro_invocation", "member_call_expression", "method_invocation"}};
  return set;
}

const TypeSet& import_types() {
  static const TypeSet set{{"import_statement", "import_from_statement", "import_declaration", "use_declaration",
                            "using_directive", "require", "require_expression", "require_once_expression",
                            "include_expression", "include_once_expression",
                            // PHP's namespace import (its trait `use` in a class is a use_declaration).
                            "namespace_use_declaration"}};
  return set;
}

const TypeSet& type_ref_types() {
  static const TypeSet set{{"type_identifier", "generic_type", "extends_clause", "implements_clause", "base_list"}};
  return set;
}

const TypeSet& method_ref_types() {
  static const TypeSet set{{"attribute", "member_expression", "member_access_expression"}};
  return set;
}

bool is_member_access(std::string_view type) {
  return type == "member_expression" || type == "member_access_expression" || type == "attribute";
}

using Names = std::vector<ImportedName>;

// A name as written, plus its last "."-separated part when it has several.
void add_name_and_last_part(std::string text, const std::string& module, Names& names) {
  std::size_t dot = text.rfind('.');
  std::string last = dot == std::string::npos ? std::string() : text.substr(dot + 1);
  names.push_back({std::move(text), module, {}});
  if (dot != std::string::npos) names.push_back({std::move(last), module, {}});
}

// A module written as a string literal ("./user", 'fmt'), without its quotes.
std::string string_content(TSNode literal, const ParseSource& src) {
  std::string text = node_text(literal, src);
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'' || text.front() == '`') &&
      text.back() == text.front()) {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

// The module an import node names as a whole, where it names one.
std::string import_module(TSNode node, const ParseSource& src) {
  if (std::optional<TSNode> source = child_by_field(node, "source")) return string_content(*source, src);
  if (std::optional<TSNode> module = child_by_field(node, "module_name")) return node_text(*module, src);
  return {};
}

// A path written with any separator (Java "a.b.C", Rust "a::b::c", PHP "App\X"):
// the path as written, then its last segment, which is the name it brings in.
void add_path_and_last_segment(TSNode path, const ParseSource& src, Names& names) {
  std::string_view type = node_type(path);
  std::optional<TSNode> last;
  if (type == "scoped_identifier") {
    last = child_by_field(path, "name");
  } else if (type == "qualified_name") {
    for (TSNode part : node_children(path)) {
      if (node_type(part) == "name") last = part;
    }
  } else if (type != "identifier" && type != "name") {
    return;  // self, super, crate and the like name nothing
  }
  std::optional<std::string> text = node_text_or_none(path, src);
  if (!text) return;
  const std::string module = *text;
  names.push_back({std::move(*text), module, {}});
  if (!last) return;
  if (std::optional<std::string> last_text = node_text_or_none(*last, src)) {
    names.push_back({std::move(*last_text), module, {}});
  }
}

// Go names a package by its quoted path; code then uses the path's last segment.
void add_go_import_path(TSNode spec, const ParseSource& src, Names& names) {
  std::optional<TSNode> path = child_by_field(spec, "path");
  if (!path) return;
  std::string quoted = node_text(*path, src);
  if (quoted.size() <= 2) return;
  std::string text = quoted.substr(1, quoted.size() - 2);
  std::size_t slash = text.rfind('/');
  std::string last = slash == std::string::npos ? std::string() : text.substr(slash + 1);
  names.push_back({text, text, {}});
  if (!last.empty()) names.push_back({std::move(last), std::move(text), {}});
}

bool is_nested_import(std::string_view type) {
  return type == "scoped_identifier" || type == "import_spec" || type == "import_spec_list" ||
         type == "use_list" || type == "scoped_use_list" || type == "use_as_clause" || type == "use_wildcard" ||
         type == "namespace_use_clause" || type == "namespace_use_group";
}

// Java, Go, Rust and PHP keep imported names below the import node's direct
// children, Rust's use lists to any depth. The imported name is recorded, never
// a local alias, and a list's shared prefix is not named (as in a from-import).
// An explicit stack keeps deep nesting off the call stack.
void collect_nested_imports(TSNode top, const ParseSource& src, Names& names) {
  std::vector<TSNode> pending{top};
  while (!pending.empty()) {
    TSNode node = pending.back();
    pending.pop_back();
    std::string_view type = node_type(node);
    if (type == "import_spec_list" || type == "use_list" || type == "namespace_use_group") {
      std::vector<TSNode> items = node_children(node);
      pending.insert(pending.end(), items.rbegin(), items.rend());
    } else if (type == "scoped_use_list") {
      if (std::optional<TSNode> list = child_by_field(node, "list")) pending.push_back(*list);
    } else if (type == "import_spec") {
      add_go_import_path(node, src, names);
    } else if (type == "use_as_clause") {
      if (std::optional<TSNode> path = child_by_field(node, "path")) add_path_and_last_segment(*path, src, names);
    } else if (type == "use_wildcard") {
      // Like a wildcard from-import, a glob names the module it opens.
      for (TSNode part : node_children(node)) add_path_and_last_segment(part, src, names);
    } else if (type == "namespace_use_clause") {
      if (std::optional<TSNode> path = first_child_of_type(node, {"qualified_name", "name"})) {
        add_path_and_last_segment(*path, src, names);
      }
    } else {
      add_path_and_last_segment(node, src, names);
    }
  }
}

// The direct-child rules of an import node, applied to one child. `module` is
// what the whole node imports from ("" where each child names its own module).
void collect_import_child(TSNode child, const ParseSource& src, const std::string& module, Names& names) {
  std::string_view type = node_type(child);
  if (type == "identifier" || type == "dotted_name" || type == "module_name" || type == "name" ||
      type == "qualified_name") {
    if (std::optional<std::string> text = node_text_or_none(child, src)) {
      // A bare module import ("import a.b") names its own module.
      const std::string own = module.empty() ? *text : module;
      add_name_and_last_part(std::move(*text), own, names);
    }
  } else if (type == "import_specifier" || type == "export_specifier") {
    // The imported name is the reference; the alias is what the file calls it.
    std::optional<TSNode> name = child_by_field(child, "name");
    if (!name) return;
    std::optional<std::string> text = node_text_or_none(*name, src);
    if (!text) return;
    std::string alias;
    if (std::optional<TSNode> local = child_by_field(child, "alias")) alias = node_text(*local, src);
    names.push_back({std::move(*text), module, std::move(alias)});
  } else if (type == "aliased_import") {
    // Python "import numpy as np" binds the alias to the whole module.
    std::optional<TSNode> name = child_by_field(child, "name");
    std::optional<TSNode> alias = child_by_field(child, "alias");
    if (!name || !alias) return;
    if (std::optional<std::string> text = node_text_or_none(*alias, src)) {
      names.push_back({std::move(*text), module.empty() ? node_text(*name, src) : module, {}});
    }
  } else if (is_nested_import(type)) {
    collect_nested_imports(child, src, names);
  }
}

// "export {A} from './a'" and "export * from './a'" import what they pass on.
bool is_reexport(TSNode node) {
  return node_type(node) == "export_statement" && child_by_field(node, "source").has_value();
}

// ("flask", "Flask") of "flask.Flask"; Ruby "A::B", PHP "\A\B" likewise.
std::pair<std::string, std::string> split_qualified(const std::string& text) {
  std::size_t cut = text.find_last_of(".:\\");
  if (cut == std::string::npos) return {{}, text};
  std::size_t qualifier_end = cut;
  while (qualifier_end > 0 && text[qualifier_end - 1] == ':') --qualifier_end;
  return {text.substr(0, qualifier_end), text.substr(cut + 1)};
}

// "mod" of mod.member when the recorded name is that member and the object a
// plain name: an imported module's member resolves through the import.
std::string member_qualifier(TSNode access, const std::string& member, const ParseSource& src) {
  std::string_view type = node_type(access);
  if (type != "attribute" && type != "member_expression" && type != "selector_expression") return {};
  std::optional<TSNode> object = child_by_field(access, "object");
  if (!object) object = child_by_field(access, "operand");
  if (!object || node_type(*object) != "identifier") return {};
  std::string text = node_text(*object, src);
  return text == member ? std::string() : text;
}

// Duplicate key of one reference: (name, line, kind).
std::string seen_key(std::string_view name, int line, std::string_view kind) {
  std::string key(kind);
  key.push_back('\x1f');
  key += std::to_string(line);
  key.push_back('\x1f');
  key += name;
  return key;
}

}  // namespace

std::vector<ReferenceInfo> TreeSitterEngine::extract_references(TSNode root, const ParseSource& src,
                                                                std::string_view language) const {
  std::vector<ReferenceInfo> result;
  std::unordered_set<std::string> seen;
  auto record = [&](std::string name, int line, std::string_view kind, std::string module = {},
                    std::string alias = {}, std::string qualifier = {}) {
    if (!seen.insert(seen_key(name, line, kind)).second) return;
    result.push_back(ReferenceInfo{std::move(name), line, std::string(kind), std::move(module), std::move(alias),
                                   std::move(qualifier)});
  };
  // Calls, types and aliases need a non-empty name; import names are taken as given.
  auto record_named = [&](std::optional<std::string> name, int line, std::string_view kind) {
    if (name && !name->empty()) record(std::move(*name), line, kind);
  };

  auto examine = [&](TSNode node, const std::string_view* parent_type) {
    std::string_view type = node_type(node);
    int line = start_row(node) + 1;
    if (call_types().has(type)) {
      std::optional<std::string> name = get_call_name(node, src, language);
      if (name && !name->empty()) {
        std::string qualifier;
        if (std::optional<TSNode> callee = child_by_field(node, "function")) qualifier = member_qualifier(*callee, *name, src);
        record(std::move(*name), line, "call", {}, {}, std::move(qualifier));
      }
    } else if (import_types().has(type) || is_reexport(node)) {
      for (ImportedName& imported : get_import_names(node, src, language)) {
        record(std::move(imported.name), line, "import", std::move(imported.module), std::move(imported.alias));
      }
    } else if (std::vector<HeritageName> bases = heritage_names(node, src); !bases.empty()) {
      // Before the heritage nodes' own visits, so a dotted base keeps its qualifier.
      for (HeritageName& base : bases) {
        auto [qualifier, name] = split_qualified(base.text);
        if (!name.empty()) record(std::move(name), base.line, "type", {}, {}, std::move(qualifier));
      }
    } else if (type_ref_types().has(type)) {
      record_named(get_type_name(node, src), line, "type");
    } else if (language == "yaml" && type == "alias") {
      record_named(get_yaml_alias_name(node, src), line, "call");
    } else if (method_ref_types().has(type) && parent_type != nullptr && !call_types().has(*parent_type)) {
      // A member access directly under a call is that call's callee, named by the call.
      std::optional<std::string> name = get_attribute_name(node, src);
      if (name && !name->empty()) {
        std::string qualifier = member_qualifier(node, *name, src);
        record(std::move(*name), line, "call", {}, {}, std::move(qualifier));
      }
    }
  };

  // Pre-order walk with a cursor and an explicit ancestor stack, so the depth of
  // the tree never reaches the call stack.
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  std::vector<std::string_view> ancestors;
  try {
    for (;;) {
      TSNode node = ts_tree_cursor_current_node(&cursor);
      examine(node, ancestors.empty() ? nullptr : &ancestors.back());
      if (ts_tree_cursor_goto_first_child(&cursor)) {
        ancestors.push_back(node_type(node));
        continue;
      }
      bool done = false;
      while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
        if (ancestors.empty()) {
          done = true;
          break;
        }
        ts_tree_cursor_goto_parent(&cursor);
        ancestors.pop_back();
      }
      if (done) break;
    }
  } catch (...) {
    ts_tree_cursor_delete(&cursor);
    throw;
  }
  ts_tree_cursor_delete(&cursor);
  return result;
}

std::optional<std::string> TreeSitterEngine::get_call_name(TSNode node, const ParseSource& src,
                                                           std::string_view /*language*/) const {
  if (std::optional<TSNode> func = child_by_field(node, "function")) {
    std::string_view type = node_type(*func);
    if (type == "identifier") return node_text_or_none(*func, src);
    if (type == "attribute") {
      if (std::optional<TSNode> attr = child_by_field(*func, "attribute")) return node_text_or_none(*attr, src);
    }
    // Go names the callee of pkg.Func() / obj.Method() in a selector's "field".
    if (type == "selector_expression") {
      if (std::optional<TSNode> field = child_by_field(*func, "field")) return node_text_or_none(*field, src);
    }
    // Rust names the method of a.b() in a field expression's "field".
    if (type == "field_expression") {
      std::optional<TSNode> field = child_by_field(*func, "field");
      if (field && node_type(*field) == "field_identifier") return node_text_or_none(*field, src);
    }
    // PHP: a plain function call's callee is a "name" node.
    if (type == "name") return node_text_or_none(*func, src);
  }
  // PHP: $obj->method() names the method in the call's own "name" field.
  if (node_type(node) == "member_call_expression") {
    if (std::optional<TSNode> name = child_by_field(node, "name")) return node_text_or_none(*name, src);
  }
  for (TSNode child : node_children(node)) {
    std::string_view type = node_type(child);
    if (type == "identifier") return node_text_or_none(child, src);
    if (!is_member_access(type)) continue;
    if (std::optional<TSNode> attr = child_by_field(child, "attribute")) return node_text_or_none(*attr, src);
    for (TSNode part : node_children(child)) {
      std::string_view part_type = node_type(part);
      if (part_type == "property_identifier" || part_type == "identifier" || part_type == "name") {
        return node_text_or_none(part, src);
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> TreeSitterEngine::get_attribute_name(TSNode node, const ParseSource& src) const {
  if (std::optional<TSNode> attr = child_by_field(node, "attribute")) return node_text_or_none(*attr, src);
  if (std::optional<TSNode> prop = child_by_field(node, "property")) return node_text_or_none(*prop, src);
  if (std::optional<TSNode> ident = first_child_of_type(node, {"property_identifier"})) {
    return node_text_or_none(*ident, src);
  }
  // C# and PHP member accesses name their member in the field "name".
  if (std::optional<TSNode> name = child_by_field(node, "name")) return node_text_or_none(*name, src);
  return std::nullopt;
}

std::vector<ImportedName> TreeSitterEngine::get_import_names(TSNode node, const ParseSource& src,
                                                             std::string_view language) const {
  if (language == "python" && node_type(node) == "import_from_statement") {
    const std::string module = import_module(node, src);
    Names names;
    bool after_import = false;
    for (TSNode child : node_children(node)) {
      std::string_view type = node_type(child);
      if (!after_import) {
        after_import = type == "import";
        continue;
      }
      if (type == "dotted_name") {
        if (std::optional<std::string> text = node_text_or_none(child, src)) {
          std::size_t dot = text->rfind('.');
          names.push_back({dot == std::string::npos ? std::move(*text) : text->substr(dot + 1), module, {}});
        }
      } else if (type == "aliased_import") {
        if (std::optional<TSNode> name = child_by_field(child, "name")) {
          if (std::optional<std::string> text = node_text_or_none(*name, src)) {
            std::string alias;
            if (std::optional<TSNode> local = child_by_field(child, "alias")) alias = node_text(*local, src);
            names.push_back({std::move(*text), module, std::move(alias)});
          }
        }
      }
    }
    if (!names.empty()) return names;
  }
  return get_import_names_generic(node, src);
}

std::vector<ImportedName> TreeSitterEngine::get_import_names_generic(TSNode node, const ParseSource& src) const {
  Names names;
  const std::string module = import_module(node, src);
  for (TSNode child : node_children(node)) {
    std::string_view child_type = node_type(child);
    if (child_type == "*" && node_type(node) == "export_statement") {
      // A re-export of a whole module is named by its module, as a wildcard from-import is.
      names.push_back({module, module, {}});
      continue;
    }
    if (child_type == "export_clause") {
      for (TSNode part : node_children(child)) collect_import_child(part, src, module, names);
      continue;
    }
    if (child_type == "namespace_export") {
      for (TSNode part : node_children(child)) collect_import_child(part, src, module, names);
      continue;
    }
    if (child_type != "import_clause") {
      collect_import_child(child, src, module, names);
      continue;
    }
    // JS/TS keep the imported bindings one or two levels down, under the
    // import clause (default import, { named } and * as ns).
    for (TSNode part : node_children(child)) {
      std::string_view type = node_type(part);
      if (type == "named_imports" || type == "namespace_import") {
        for (TSNode inner : node_children(part)) collect_import_child(inner, src, module, names);
      } else {
        collect_import_child(part, src, module, names);
      }
    }
  }
  return names;
}

std::optional<std::string> TreeSitterEngine::get_type_name(TSNode node, const ParseSource& src) const {
  if (node_type(node) == "type_identifier") return node_text_or_none(node, src);
  if (std::optional<TSNode> ident = first_child_of_type(node, {"identifier", "type_identifier"})) {
    return node_text_or_none(*ident, src);
  }
  return std::nullopt;
}

std::optional<std::string> TreeSitterEngine::get_yaml_alias_name(TSNode node, const ParseSource& src) const {
  std::optional<TSNode> alias = first_child_of_type(node, {"alias_name"});
  if (!alias) return std::nullopt;
  return node_text_or_none(*alias, src);
}

}  // namespace quarno::engines
