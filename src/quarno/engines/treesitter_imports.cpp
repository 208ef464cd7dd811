// Imports: the names an import node brings in, each with the module it comes
// from, the local name it binds and its form (see ReferenceInfo). The shapes
// here are shared by the grammars: bare module imports, JS/TS import clauses
// and re-exports, and the nested lists of Java, Go, Rust and PHP. A family's
// own shapes (Python's from-import) are its rules' (treesitter_family.h).

#include "quarno/engines/treesitter_imports.h"

#include <optional>
#include <unordered_set>
#include <utility>

#include "quarno/engines/treesitter_family.h"

namespace quarno::engines {

bool is_import_type(std::string_view type) {
  static const std::unordered_set<std::string_view> types{
      "import_statement", "import_from_statement", "import_declaration", "use_declaration", "using_directive",
      "require", "require_expression", "require_once_expression", "include_expression", "include_once_expression",
      // PHP's namespace import (its trait `use` in a class is a use_declaration).
      "namespace_use_declaration"};
  return types.count(type) != 0;
}

bool is_reexport(TSNode node) {
  return node_type(node) == "export_statement" && child_by_field(node, "source").has_value();
}

std::string import_module(TSNode node, const ParseSource& src) {
  if (std::optional<TSNode> source = child_by_field(node, "source")) return string_content(*source, src);
  if (std::optional<TSNode> module = child_by_field(node, "module_name")) return node_text(*module, src);
  return {};
}

ImportedName imported(std::string name, std::string module, std::string form, std::string binds,
                      std::string alias) {
  return ImportedName{std::move(name), std::move(module), std::move(alias), std::move(form), std::move(binds)};
}

namespace {

using Names = std::vector<ImportedName>;

// A path written with any separator (Java "a.b.C", Rust "a::b::c", PHP "App\X"):
// the path as written, then its last segment, the name it brings in. A path
// inside a Rust use list (`a::b::{c::D}`) goes on from the list's `prefix`.
void add_path_and_last_segment(TSNode path, const ParseSource& src, Names& names, const std::string& prefix = {}) {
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
  const std::string module = prefix.empty() ? *text : prefix + "::" + *text;
  if (!last) {
    std::string binds = *text;
    names.push_back(imported(std::move(*text), module, "member", std::move(binds)));
    return;
  }
  names.push_back(imported(std::move(*text), module));
  if (std::optional<std::string> last_text = node_text_or_none(*last, src)) {
    std::string binds = *last_text;
    names.push_back(imported(std::move(*last_text), module, "member", std::move(binds)));
  }
}

// Go names a package by its quoted path; code uses its alias or last segment.
void add_go_import_path(TSNode spec, const ParseSource& src, Names& names) {
  std::optional<TSNode> path = child_by_field(spec, "path");
  if (!path) return;
  std::string quoted = node_text(*path, src);
  if (quoted.size() <= 2) return;
  std::string text = quoted.substr(1, quoted.size() - 2);
  std::size_t slash = text.rfind('/');
  std::string last = slash == std::string::npos ? std::string() : text.substr(slash + 1);
  std::string binds = slash == std::string::npos ? text : last;
  if (std::optional<TSNode> alias = child_by_field(spec, "name")) binds = node_text(*alias, src);
  names.push_back(imported(text, text, "module", std::move(binds)));
  if (!last.empty()) names.push_back(imported(std::move(last), std::move(text)));
}

bool is_nested_import(std::string_view type) {
  return type == "scoped_identifier" || type == "import_spec" || type == "import_spec_list" ||
         type == "use_list" || type == "scoped_use_list" || type == "use_as_clause" || type == "use_wildcard" ||
         type == "namespace_use_clause" || type == "namespace_use_group";
}

// Java, Go, Rust and PHP keep imported names below the import node's direct
// children, Rust's use lists to any depth. The imported name is recorded with
// the module path its list shares (`a::{b::C}` imports a::b::C), bound under
// its alias where it has one; the shared prefix itself is not named (as in a
// from-import) unless the list names it as `self`.
// An explicit stack keeps deep nesting off the call stack.
void collect_nested_imports(TSNode top, const ParseSource& src, Names& names) {
  // Each node with the path of the Rust use lists around it.
  std::vector<std::pair<TSNode, std::string>> pending{{top, {}}};
  while (!pending.empty()) {
    auto [node, prefix] = std::move(pending.back());
    pending.pop_back();
    std::string_view type = node_type(node);
    if (type == "import_spec_list" || type == "use_list" || type == "namespace_use_group") {
      std::vector<TSNode> items = node_children(node);
      for (auto it = items.rbegin(); it != items.rend(); ++it) pending.emplace_back(*it, prefix);
    } else if (type == "scoped_use_list") {
      std::string inner = prefix;
      if (std::optional<TSNode> path = child_by_field(node, "path")) {
        inner = (prefix.empty() ? "" : prefix + "::") + node_text(*path, src);
      }
      if (std::optional<TSNode> list = child_by_field(node, "list")) pending.emplace_back(*list, std::move(inner));
    } else if (type == "import_spec") {
      add_go_import_path(node, src, names);
    } else if (type == "use_as_clause") {
      std::optional<TSNode> path = child_by_field(node, "path");
      if (!path) continue;
      const std::size_t before = names.size();
      add_path_and_last_segment(*path, src, names, prefix);
      // `use a::b as c`: the file calls b by c.
      std::optional<TSNode> alias = child_by_field(node, "alias");
      if (alias && names.size() > before && !names.back().binds.empty()) {
        names.back().alias = names.back().binds = node_text(*alias, src);
      }
    } else if (type == "use_wildcard") {
      // Like a wildcard from-import, a glob names the module it opens.
      const std::size_t before = names.size();
      for (TSNode part : node_children(node)) add_path_and_last_segment(part, src, names, prefix);
      if (names.size() > before) {
        names[before].form = "star";
        names[before].binds.clear();
        for (std::size_t i = before + 1; i < names.size(); ++i) names[i].form = names[i].binds = {};
      }
    } else if (type == "namespace_use_clause") {
      if (std::optional<TSNode> path = first_child_of_type(node, {"qualified_name", "name"})) {
        const std::size_t before = names.size();
        add_path_and_last_segment(*path, src, names);
        // `use A\B as C`: the file calls B by C.
        std::optional<TSNode> alias = child_by_field(node, "alias");
        if (alias && names.size() > before && !names.back().binds.empty()) {
          names.back().alias = names.back().binds = node_text(*alias, src);
        }
      }
    } else if (type == "self" && !prefix.empty()) {
      const std::size_t cut = prefix.rfind("::");
      std::string own = cut == std::string::npos ? prefix : prefix.substr(cut + 2);
      std::string binds = own;
      names.push_back(imported(std::move(own), prefix, "member", std::move(binds)));
    } else {
      add_path_and_last_segment(node, src, names, prefix);
    }
  }
}

// The direct-child rules of an import node, applied to one child. `module` is
// what the whole node imports from ("" where each child names its own module).
void collect_import_child(TSNode child, const ParseSource& src, const std::string& module, Names& names) {
  std::string_view type = node_type(child);
  if (type == "identifier" || type == "dotted_name" || type == "module_name" || type == "name" ||
      type == "qualified_name") {
    std::optional<std::string> text = node_text_or_none(child, src);
    if (!text) return;
    std::size_t dot = text->rfind('.');
    std::string last = dot == std::string::npos ? std::string() : text->substr(dot + 1);
    if (module.empty()) {
      // A bare module import ("import a.b", "using A.B") names its own module
      // and binds it whole; a dotted one also names its last part.
      const std::string own = *text;
      names.push_back(imported(std::move(*text), own, "module", own));
      if (!last.empty()) names.push_back(imported(std::move(last), own));
    } else {
      // A JS default import: the module's default export under a local name.
      names.push_back(imported(*text, module, "default", *text));
      if (!last.empty()) names.push_back(imported(std::move(last), module));
    }
  } else if (type == "import_specifier" || type == "export_specifier") {
    // The imported name is the reference; the alias is what the file calls it.
    std::optional<TSNode> name = child_by_field(child, "name");
    if (!name) return;
    std::optional<std::string> text = node_text_or_none(*name, src);
    if (!text) return;
    std::string alias;
    if (std::optional<TSNode> local = child_by_field(child, "alias")) alias = node_text(*local, src);
    std::string binds = alias.empty() ? *text : alias;
    names.push_back(imported(std::move(*text), module, "member", std::move(binds), std::move(alias)));
  } else if (type == "aliased_import") {
    // Python "import numpy as np" binds the alias to the whole module.
    std::optional<TSNode> name = child_by_field(child, "name");
    std::optional<TSNode> alias = child_by_field(child, "alias");
    if (!name || !alias) return;
    if (std::optional<std::string> text = node_text_or_none(*alias, src)) {
      std::string binds = *text;
      names.push_back(imported(std::move(*text), module.empty() ? node_text(*name, src) : module, "module",
                               std::move(binds)));
    }
  } else if (is_nested_import(type)) {
    collect_nested_imports(child, src, names);
  }
}

}  // namespace

std::vector<ImportedName> shared_import_names(TSNode node, const ParseSource& src) {
  Names names;
  const std::string module = import_module(node, src);
  const bool python_from = node_type(node) == "import_from_statement";
  for (TSNode child : node_children(node)) {
    std::string_view child_type = node_type(child);
    if (child_type == "*" && node_type(node) == "export_statement") {
      // A re-export of a whole module is named by its module, as a wildcard from-import is.
      names.push_back(imported(module, module, "star"));
      continue;
    }
    if (child_type == "export_clause" || child_type == "namespace_export") {
      const std::size_t before = names.size();
      for (TSNode part : node_children(child)) collect_import_child(part, src, module, names);
      if (child_type == "namespace_export") {
        for (std::size_t i = before; i < names.size(); ++i) names[i].form = "module";
      }
      continue;
    }
    if (child_type != "import_clause") {
      // A from-import's own module is named as a bare module would be.
      collect_import_child(child, src, python_from ? std::string() : module, names);
      continue;
    }
    // JS/TS keep the imported bindings one or two levels down, under the
    // import clause (default import, { named } and * as ns).
    for (TSNode part : node_children(child)) {
      std::string_view type = node_type(part);
      if (type == "named_imports") {
        for (TSNode inner : node_children(part)) collect_import_child(inner, src, module, names);
      } else if (type == "namespace_import") {
        const std::size_t before = names.size();
        for (TSNode inner : node_children(part)) collect_import_child(inner, src, module, names);
        for (std::size_t i = before; i < names.size(); ++i) names[i].form = "module";
      } else {
        collect_import_child(part, src, module, names);
      }
    }
  }
  return names;
}

std::vector<ImportedName> TreeSitterEngine::get_import_names(TSNode node, const ParseSource& src,
                                                             std::string_view language) const {
  if (std::optional<Names> own = family_rules(family_of(language)).import_names(node, src)) return std::move(*own);
  return get_import_names_generic(node, src);
}

std::vector<ImportedName> TreeSitterEngine::get_import_names_generic(TSNode node, const ParseSource& src) const {
  return shared_import_names(node, src);
}

}  // namespace quarno::engines
