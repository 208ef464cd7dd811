// References: calls, imports, type uses and uses of a name as a value, recorded
// by name as written, with what the linker needs to place them: the receiver
// a member is reached through, the local name an import binds, and the name
// an assignment at module or class level binds to the value it makes.
//
// A member call records the member (`x.run()` records run, reached through
// x); a member read that is not called, a name passed or stored as a value
// and a JSX element are "reference"s, not calls; a construction (`new X()`,
// `X.new`) is a call of X. Names bound inside a function (parameters,
// locals) are not recorded: they name nothing outside it.

#include <cctype>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "quarno/engines/treesitter.h"
#include "quarno/engines/treesitter_scopes.h"

namespace quarno::engines {

namespace {

struct TypeSet {
  std::unordered_set<std::string_view> types;
  bool has(std::string_view type) const { return types.count(type) != 0; }
};

const TypeSet& call_types() {
  static const TypeSet set{{"call", "call_expression", "function_call_expression", "invocation_expression",
                            "macro_invocation", "member_call_expression", "method_invocation",
                            "nullsafe_member_call_expression", "scoped_call_expression", "new_expression",
                            "object_creation_expression"}};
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

const TypeSet& member_access_types() {
  static const TypeSet set{{"attribute", "member_expression", "member_access_expression", "field_access",
                            "selector_expression", "field_expression"}};
  return set;
}

const TypeSet& class_types() {
  static const TypeSet set{{"class_definition", "class_declaration", "class", "abstract_class_declaration",
                            "interface_declaration", "struct_declaration", "record_declaration", "impl_item",
                            "trait_item", "enum_declaration"}};
  return set;
}

using Names = std::vector<ImportedName>;

ImportedName imported(std::string name, std::string module, std::string form = {}, std::string binds = {},
                      std::string alias = {}) {
  return ImportedName{std::move(name), std::move(module), std::move(alias), std::move(form), std::move(binds)};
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
// the path as written, then its last segment, the name it brings in.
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
  if (!last) {
    names.push_back(imported(std::move(*text), module, "member", module));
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
      const std::size_t before = names.size();
      for (TSNode part : node_children(node)) add_path_and_last_segment(part, src, names);
      if (names.size() > before) {
        names[before].form = "star";
        names[before].binds.clear();
        for (std::size_t i = before + 1; i < names.size(); ++i) names[i].form = names[i].binds = {};
      }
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

// "export {A} from './a'" and "export * from './a'" import what they pass on.
bool is_reexport(TSNode node) {
  return node_type(node) == "export_statement" && child_by_field(node, "source").has_value();
}

// ("flask", "Flask") of "flask.Flask"; Ruby "A::B", PHP "\A\B" likewise.
std::pair<std::string, std::string> split_qualified(const std::string& text) {
  std::size_t cut = text.find_last_of(".:\\");
  if (cut == std::string::npos) return {{}, text};
  std::size_t qualifier_end = cut;
  while (qualifier_end > 0 && (text[qualifier_end - 1] == ':' || text[qualifier_end - 1] == '\\')) --qualifier_end;
  std::string qualifier = text.substr(0, qualifier_end);
  for (char& c : qualifier) {
    if (c == ':' || c == '\\') c = '.';
  }
  while (!qualifier.empty() && qualifier.front() == '.') qualifier.erase(0, 1);
  std::string out;
  for (std::size_t i = 0; i < qualifier.size(); ++i) {
    if (qualifier[i] == '.' && i + 1 < qualifier.size() && qualifier[i + 1] == '.') continue;
    out += qualifier[i];
  }
  return {out, text.substr(cut + 1)};
}

// Duplicate key of one reference: (name, line, kind, what it is reached
// through): `a.run()` and `b.run()` on one line are two references.
std::string seen_key(std::string_view name, int line, std::string_view kind, std::string_view qualifier) {
  std::string key(kind);
  key.push_back('\x1f');
  key += std::to_string(line);
  key.push_back('\x1f');
  key += name;
  key.push_back('\x1f');
  key += qualifier;
  return key;
}

// One frame of the walk: a node whose children are being visited.
struct Frame {
  TSNode node;
  std::string_view type;
  const LocalScope* scope;  // innermost function scope, null outside functions
  bool in_class_body;       // directly in a class body (no function between)
  bool binding;             // inside an assignment target or a parameter list
  bool in_type;             // inside a type annotation
  bool constructed;         // the type a construction names (its call records it)
  std::string_view class_name;  // of the innermost class around (Python)
};

class ReferenceWalker {
 public:
  ReferenceWalker(const TreeSitterEngine& engine, TSNode root, const ParseSource& src, std::string_view language)
      : engine_(engine), src_(src), language_(language), family_(family_of(language)),
        scopes_(root, src, family_) {}

  std::vector<ReferenceInfo> run(TSNode root) {
    // Pre-order walk with a cursor and an explicit frame stack, so the depth of
    // the tree never reaches the call stack.
    TSTreeCursor cursor = ts_tree_cursor_new(root);
    std::vector<Frame> frames;
    try {
      for (;;) {
        TSNode node = ts_tree_cursor_current_node(&cursor);
        // Rules read the fields of named nodes alone. A field is found by
        // climbing the hidden nodes above, which SQL nests once per parenthesis.
        const char* field_name = ts_node_is_named(node) ? ts_tree_cursor_current_field_name(&cursor) : nullptr;
        const std::string_view field = field_name == nullptr ? std::string_view() : std::string_view(field_name);
        const Frame* parent = frames.empty() ? nullptr : &frames.back();
        Frame own = child_frame(node, parent, field);
        examine(node, own, parent, field);
        if (ts_tree_cursor_goto_first_child(&cursor)) {
          frames.push_back(own);
          continue;
        }
        bool done = false;
        while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
          if (frames.empty()) {
            done = true;
            break;
          }
          ts_tree_cursor_goto_parent(&cursor);
          frames.pop_back();
        }
        if (done) break;
      }
    } catch (...) {
      ts_tree_cursor_delete(&cursor);
      throw;
    }
    ts_tree_cursor_delete(&cursor);
    return std::move(result_);
  }

 private:
  // ---- the frame of a node: what holds for it and for its children

  Frame child_frame(TSNode node, const Frame* parent, std::string_view field) const {
    Frame frame{node,
                node_type(node),
                parent ? parent->scope : nullptr,
                parent && parent->in_class_body,
                parent && parent->binding,
                parent && parent->in_type,
                parent && parent->constructed,
                parent ? parent->class_name : std::string_view()};
    if (frame.type == "class_definition") {
      if (std::optional<TSNode> name = child_by_field(node, "name")) frame.class_name = node_bytes(*name, src_);
    }
    if (const LocalScope* scope = scopes_.scope_of(node)) {
      frame.scope = scope;
      frame.in_class_body = false;
    }
    if (class_types().has(frame.type)) frame.in_class_body = true;
    // A binding context (targets, parameters) ends where a value or a type
    // starts inside it: defaults and annotations are read.
    if (field == "value" || field == "right" || field == "default_value" || field == "type" ||
        field == "return_type" || field == "body" || field == "arguments" || field == "subscript" ||
        field == "index") {
      frame.binding = false;
    }
    if (starts_binding(frame.type, parent, field)) frame.binding = true;
    if (parent && (parent->type == "new_expression" || parent->type == "object_creation_expression") &&
        (field == "type" || field == "constructor")) {
      frame.constructed = true;
    }
    if (frame.type == "type_arguments" || field == "arguments") frame.constructed = false;
    if (frame.type == "type" || frame.type == "type_annotation" || field == "return_type" || field == "type" ||
        field == "superclasses" || frame.type == "class_heritage") {
      frame.in_type = true;
    }
    return frame;
  }

  bool starts_binding(std::string_view type, const Frame* parent, std::string_view field) const {
    if (type == "parameters" || type == "lambda_parameters" || type == "formal_parameters" ||
        type == "parameter_list" || type == "method_parameters" || type == "block_parameters" ||
        type == "closure_parameters" || type == "inferred_parameters") {
      return true;
    }
    if (!parent) return false;
    std::string_view p = parent->type;
    if (field == "left" && (p == "assignment" || p == "augmented_assignment" || p == "for_statement" ||
                            p == "for_in_clause" || p == "for_in_statement" || p == "assignment_expression" ||
                            p == "augmented_assignment_expression" || p == "short_var_declaration" ||
                            p == "range_clause" || p == "operator_assignment")) {
      return true;
    }
    if ((field == "name" || field == "pattern") &&
        (p == "variable_declarator" || p == "named_expression" || p == "let_declaration" || p == "var_spec")) {
      return true;
    }
    return field == "alias" && p == "as_pattern";
  }

  // ---- recording

  void record(std::string name, int line, std::string_view kind, std::string qualifier = {}, std::string binds = {},
              std::string module = {}, std::string alias = {}, std::string form = {}) {
    if (name.empty()) return;
    if (!seen_.insert(seen_key(name, line, kind, qualifier)).second) return;
    ReferenceInfo ref{std::move(name), line, std::string(kind), std::move(module), std::move(alias),
                      std::move(qualifier)};
    ref.binds = std::move(binds);
    ref.form = std::move(form);
    result_.push_back(std::move(ref));
  }

  // The name an assignment binds to the value at `node` (or, for the type an
  // annotation names, at the annotation).
  std::string binds_of(TSNode node, const Frame* parent) const {
    auto found = binds_.find(node.id);
    if (found != binds_.end()) return found->second;
    if (parent != nullptr && (parent->type == "type" || parent->type == "type_annotation")) {
      found = binds_.find(parent->node.id);
      if (found != binds_.end()) return found->second;
    }
    return {};
  }

  // ---- receivers

  bool is_self(std::string_view type, std::string_view text) const {
    if (type == "this" || type == "self" || type == "this_expression") return true;
    if (family_ == Family::python && type == "identifier") return text == "self" || text == "cls";
    if (family_ == Family::php && type == "variable_name") return text == "$this";
    return false;
  }

  bool is_super(TSNode node) const {
    std::string_view type = node_type(node);
    if (type == "super" || type == "base" || type == "base_expression") return true;
    if (type == "relative_scope") return node_bytes(node, src_) == "parent";
    if (family_ == Family::python && type == "call") {
      std::optional<TSNode> callee = child_by_field(node, "function");
      return callee && node_type(*callee) == "identifier" && node_bytes(*callee, src_) == "super";
    }
    return false;
  }

  // What a member is reached through (see ReferenceInfo::qualifier).
  std::string describe(TSNode node, const LocalScope* scope, int depth = 0) const {
    if (depth > 6) return "?";
    std::string_view type = node_type(node);
    if (is_super(node)) return "super";
    // Only a name's text is read: a call may hold a whole chain of calls.
    std::string text = ts_node_child_count(node) == 0 || type == "variable_name" ? node_text(node, src_) : std::string();
    if (is_self(type, text)) return "self";
    if (type == "identifier" || type == "constant" || type == "name" || type == "type_identifier" ||
        type == "variable_name" || type == "package_identifier") {
      if (type == "variable_name" && family_ == Family::php) {
        std::optional<std::string> local = local_type(scope, text);
        return local && !local->empty() ? ":" + *local : "?";
      }
      if (std::optional<std::string> local = local_type(scope, text)) return local->empty() ? "?" : ":" + *local;
      return text;
    }
    if (type == "relative_scope") return "self";  // PHP self:: and static::
    if (type == "parenthesized_expression" || type == "non_null_expression") {
      for (TSNode child : node_children(node)) {
        if (ts_node_is_named(child)) return describe(child, scope, depth + 1);
      }
      return "?";
    }
    if (type == "new_expression" || type == "object_creation_expression") {
      std::string made = constructed(node);
      return made.empty() ? "?" : ":" + made;
    }
    if (type == "call" || type == "call_expression") {
      // `Foo().run()`: a member of what Foo makes, when Foo is a class.
      std::optional<TSNode> callee = child_by_field(node, "function");
      if (family_ == Family::ruby) {
        std::optional<TSNode> method = child_by_field(node, "method");
        std::optional<TSNode> receiver = child_by_field(node, "receiver");
        if (method && receiver && node_bytes(*method, src_) == "new") {
          std::string made = describe(*receiver, scope, depth + 1);
          return made.empty() || made[0] == '?' || made[0] == ':' ? "?" : made + "()";
        }
        return "?";
      }
      if (!callee) return "?";
      // What a call returns: its declared return type, or the instance a
      // class makes.
      std::string path = describe(*callee, scope, depth + 1);
      if (path.empty() || path[0] == '?' || path.ends_with(")")) return "?";
      return path + "()";
    }
    if (member_access_types().has(type) || type == "scoped_identifier" || type == "scope_resolution" ||
        type == "nested_type_identifier" || type == "qualified_name") {
      std::string path = dotted_path(node, src_);
      if (path.empty()) {
        std::optional<TSNode> object = child_by_field(node, "object");
        if (!object) object = child_by_field(node, "value");
        if (!object) object = child_by_field(node, "operand");
        if (!object) object = child_by_field(node, "expression");
        std::optional<std::string> member = member_name(node);
        if (!object || !member) return "?";
        std::string base = describe(*object, scope, depth + 1);
        if (base == "?") return "?";
        // Members after a local's value go after its ":" (see ReferenceInfo).
        if (base[0] == ':' && base.find(':', 1) == std::string::npos) return base + ":" + *member;
        return base + "." + *member;
      }
      // The path's first name may be local or self.
      std::size_t dot = path.find('.');
      std::string head = path.substr(0, dot);
      std::string rest = dot == std::string::npos ? std::string() : path.substr(dot);
      if (family_ == Family::python && (head == "self" || head == "cls")) return "self" + rest;
      if (std::optional<std::string> local = local_type(scope, head)) {
        return local->empty() ? "?" : ":" + through_value(*local, rest.empty() ? rest : rest.substr(1));
      }
      return path;
    }
    std::optional<TSNode> object = child_by_field(node, "object");
    if (member_access_types().has(type) && object) return "?";
    return "?";
  }

  std::optional<std::string> member_name(TSNode access) const {
    for (const char* field : {"attribute", "property", "field", "name"}) {
      if (std::optional<TSNode> member = child_by_field(access, field)) {
        std::string_view t = node_type(*member);
        if (t == "identifier" || t == "property_identifier" || t == "field_identifier" || t == "name" ||
            t == "private_property_identifier" || t == "constant") {
          return node_text_or_none(*member, src_);
        }
        return std::nullopt;
      }
    }
    if (std::optional<TSNode> ident = first_child_of_type(access, {"property_identifier"})) {
      return node_text_or_none(*ident, src_);
    }
    return std::nullopt;
  }

  // The type a construction makes, as a dotted path.
  std::string constructed(TSNode node) const {
    if (std::optional<TSNode> ctor = child_by_field(node, "constructor")) return dotted_path(*ctor, src_);
    if (std::optional<TSNode> type = child_by_field(node, "type")) return dotted_path(*type, src_);
    if (std::optional<TSNode> name = first_child_of_type(node, {"name", "qualified_name"})) {
      return dotted_path(*name, src_);
    }
    return {};
  }

  // ---- calls

  void record_path_call(const std::string& path, int line, std::string_view kind, const std::string& binds) {
    auto [qualifier, name] = split_qualified(path);
    record(std::move(name), line, kind, std::move(qualifier), binds);
  }

  void record_member(TSNode object, std::optional<std::string> name, int line, std::string_view kind,
                     const LocalScope* scope, const std::string& binds) {
    if (!name) return;
    record(std::move(*name), line, kind, describe(object, scope), binds);
  }

  // A bare name: local names are not recorded, but a local of a known type
  // stored in an attribute (`self.app = app`) gives the attribute its type.
  void record_bare(TSNode ident, int line, std::string_view kind, const LocalScope* scope, const std::string& binds) {
    std::optional<std::string> text = node_text_or_none(ident, src_);
    if (!text) return;
    if (std::optional<std::string> local = local_type(scope, *text)) {
      const bool plain_type = local->find_first_of("():") == std::string::npos;
      if (!binds.empty() && !local->empty() && plain_type) record_path_call(*local, line, "type", binds);
      return;
    }
    record(std::move(*text), line, kind, {}, binds);
  }

  void record_call(TSNode node, const Frame* parent) {
    const int line = start_row(node) + 1;
    const LocalScope* scope = parent ? parent->scope : nullptr;
    const std::string binds = binds_of(node, parent);
    std::string_view type = node_type(node);
    if (type == "new_expression" || type == "object_creation_expression") {
      record_path_call(constructed(node), line, "call", binds);
      return;
    }
    if (type == "method_invocation" || type == "member_call_expression" ||
        type == "nullsafe_member_call_expression" || type == "scoped_call_expression") {
      std::optional<TSNode> name = child_by_field(node, "name");
      std::optional<TSNode> object = child_by_field(node, "object");
      if (!object) object = child_by_field(node, "scope");
      if (!name) return;
      if (!object) {
        record(node_text(*name, src_), line, "call", {}, binds);
      } else {
        record_member(*object, node_text_or_none(*name, src_), line, "call", scope, binds);
      }
      return;
    }
    if (type == "macro_invocation") {
      if (std::optional<TSNode> macro = child_by_field(node, "macro")) {
        std::string path = dotted_path(*macro, src_);
        if (!path.empty()) record_path_call(path, line, "call", binds);
      }
      return;
    }
    if (type == "call" && family_ == Family::ruby) {
      std::optional<TSNode> method = child_by_field(node, "method");
      std::optional<TSNode> receiver = child_by_field(node, "receiver");
      if (!method) return;
      if (!receiver) {
        record(node_text(*method, src_), line, "call", {}, binds);
      } else if (node_bytes(*method, src_) == "new" && dotted_path(*receiver, src_).size() > 0) {
        // `Foo.new` makes a Foo.
        record_path_call(dotted_path(*receiver, src_), line, "call", binds);
      } else {
        record_member(*receiver, node_text_or_none(*method, src_), line, "call", scope, binds);
      }
      return;
    }
    std::optional<TSNode> callee = child_by_field(node, "function");
    if (!callee) return;
    std::string_view callee_type = node_type(*callee);
    if (callee_type == "generic_function") {
      if (std::optional<TSNode> inner = child_by_field(*callee, "function")) callee = inner;
      callee_type = node_type(*callee);
    }
    if (callee_type == "identifier" || callee_type == "name") {
      // `super()` only reaches the parent, through the member called on it.
      if (family_ == Family::python && node_bytes(*callee, src_) == "super") return;
      if (family_ == Family::script && node_bytes(*callee, src_) == "require" && record_require(node, line, binds)) {
        return;
      }
      // `cls(...)` in a class method makes an instance of the class;
      // `self(...)` runs the instance's __call__.
      const std::string called = node_text(*callee, src_);
      std::optional<std::string> local = local_type(scope, called);
      if (local && *local == "self" && parent && !parent->class_name.empty()) {
        if (holds_own_class(scope, called)) {
          record(std::string(parent->class_name), line, "call", {}, binds);
        } else {
          record("__call__", line, "call", "self", binds);
        }
        return;
      }
      record_bare(*callee, line, "call", scope, binds);
    } else if (callee_type == "qualified_name") {
      record_path_call(dotted_path(*callee, src_), line, "call", binds);
    } else if (callee_type == "super") {
      // `super(...)` in a constructor runs the parent's constructor.
      record("constructor", line, "call", "super", binds);
    } else if (callee_type == "scoped_identifier") {
      std::optional<TSNode> path = child_by_field(*callee, "path");
      std::optional<TSNode> name = child_by_field(*callee, "name");
      if (!name) return;
      if (!path) {
        record(node_text(*name, src_), line, "call", {}, binds);
      } else {
        record_member(*path, node_text_or_none(*name, src_), line, "call", scope, binds);
      }
    } else if (member_access_types().has(callee_type)) {
      std::optional<TSNode> object = child_by_field(*callee, "object");
      if (!object) object = child_by_field(*callee, "operand");
      if (!object) object = child_by_field(*callee, "value");
      if (!object) object = child_by_field(*callee, "expression");
      std::optional<std::string> name = member_name(*callee);
      if (!object || !name) return;
      if (callee_type == "field_expression" && node_type(*child_by_field(*callee, "field")) != "field_identifier") {
        return;  // a tuple field (`t.0()`) names nothing
      }
      record_member(*object, std::move(name), line, "call", scope, binds);
    }
  }

  // `const x = require('./x')` imports the module as x.
  bool record_require(TSNode call, int line, const std::string& binds) {
    std::optional<TSNode> args = child_by_field(call, "arguments");
    if (!args) return false;
    for (TSNode arg : node_children(*args)) {
      if (!ts_node_is_named(arg)) continue;
      if (node_type(arg) != "string") return false;
      std::string module = string_content(arg, src_);
      record(module, line, "import", {}, binds, module, {}, "module");
      return true;
    }
    return false;
  }

  // A Python decorator runs the callable it names on the definition; one
  // made by a call (`@app.route("/")`, `@dispatch.register(T)`) keeps the
  // definition: a registration, a use of it. A property decorator binds the
  // definition's name to the property it makes (`name = property(name)`;
  // form "property"): reading the name runs the getter, and calling it calls
  // what the getter returns.
  void record_decorator(TSNode node, const Frame* parent) {
    static const TypeSet kPropertyDecorators{{"property", "cached_property", "abstractproperty"}};
    const LocalScope* scope = parent ? parent->scope : nullptr;
    std::optional<TSNode> name;
    if (parent != nullptr && parent->type == "decorated_definition") {
      if (std::optional<TSNode> definition = child_by_field(parent->node, "definition")) {
        name = child_by_field(*definition, "name");
      }
    }
    for (TSNode child : node_children(node)) {
      std::string_view type = node_type(child);
      const int line = start_row(child) + 1;
      std::string called;
      std::string qualifier;
      if (type == "identifier") {
        if (local_type(scope, node_text(child, src_))) continue;
        called = node_text(child, src_);
      } else if (type == "attribute") {
        std::optional<TSNode> object = child_by_field(child, "object");
        std::optional<std::string> member = member_name(child);
        if (!object || !member) continue;
        called = *member;
        qualifier = describe(*object, scope);
      } else if (type == "call" && name) {
        record(node_text(*name, src_), line, "reference");
        continue;
      } else {
        continue;
      }
      if (name && kPropertyDecorators.has(called)) {
        record(std::move(called), line, "call", std::move(qualifier), node_text(*name, src_), {}, {}, "property");
      } else {
        record(std::move(called), line, "call", std::move(qualifier));
      }
    }
  }

  // A Python string that builds a name from a prefix ('_eval_is_%s' % k,
  // '_print_' + kind, f'_visit_{kind}') reaches every name with that prefix
  // (getattr and its kin): recorded as the prefix and "*".
  void record_name_prefix(TSNode string, const Frame* parent, int line) {
    std::string content;
    bool interpolated_at_end = false;
    int parts = 0;
    for (TSNode child : node_children(string)) {
      std::string_view t = node_type(child);
      if (t == "string_content") {
        content += node_text(child, src_);
        ++parts;
      } else if (t == "interpolation") {
        interpolated_at_end = true;
        ++parts;
        break;
      }
    }
    std::string prefix;
    for (const char* placeholder : {"%s", "%r", "%d", "{}", "{0}"}) {
      if (content.ends_with(placeholder) && content.size() > std::string_view(placeholder).size()) {
        prefix = content.substr(0, content.size() - std::string_view(placeholder).size());
      }
    }
    if (prefix.empty() && interpolated_at_end && parts == 2) prefix = content;
    if (prefix.empty() && parent != nullptr && parent->type == "binary_operator" &&
        node_bytes(parent->node, src_).find('+') != std::string_view::npos) {
      std::optional<TSNode> left = child_by_field(parent->node, "left");
      if (left && left->id == string.id) prefix = content;
    }
    if (prefix.size() < 3 || prefix.back() != '_') return;
    for (char c : prefix) {
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return;
    }
    record(prefix + "*", line, "reference");
  }

  // `const { a, b: c } = x` reads the members a and b of x.
  void record_destructured(TSNode declarator, const LocalScope* scope, int line) {
    std::optional<TSNode> pattern = child_by_field(declarator, "name");
    std::optional<TSNode> value = child_by_field(declarator, "value");
    if (!pattern || !value || node_type(*pattern) != "object_pattern") return;
    const std::string from = describe(*value, scope);
    for (TSNode part : node_children(*pattern)) {
      std::string_view t = node_type(part);
      std::optional<TSNode> key;
      if (t == "shorthand_property_identifier_pattern") key = part;
      if (t == "pair_pattern") key = child_by_field(part, "key");
      if (t == "object_assignment_pattern") key = child_by_field(part, "left");
      if (key && (node_type(*key) == "property_identifier" || node_type(*key) == "shorthand_property_identifier_pattern")) {
        record(node_text(*key, src_), line, "reference", from);
      }
    }
  }

  // ---- assignments at module or class level, and self attributes

  // What an assignment target binds for other code to reach: a module or
  // class-level name, or an attribute of self; empty for anything else.
  std::string target_text(TSNode target, const Frame* parent) const {
    std::string_view type = node_type(target);
    const bool outside_functions = parent == nullptr || parent->scope == nullptr;
    if ((type == "identifier" || type == "property_identifier" || type == "private_property_identifier" ||
         type == "constant") &&
        (outside_functions || parent->in_class_body)) {
      return node_text(target, src_);
    }
    if (member_access_types().has(type)) {
      std::optional<TSNode> object = child_by_field(target, "object");
      std::optional<std::string> member = member_name(target);
      if (object && member) {
        std::string text = ts_node_child_count(*object) == 0 ? node_text(*object, src_) : std::string();
        if (is_self(node_type(*object), text)) return "self." + *member;
      }
    }
    return {};
  }

  // A declaration's return type, and the parameter types of the callbacks
  // it takes, are what its calls make and what those callbacks receive:
  // "()" binds the return value, "(i,j)" parameter j of the callback taken
  // as parameter i.
  void note_signature(TSNode node, std::string_view type) {
    if (type == "function_declaration" || type == "method_definition" || type == "function_definition" ||
        type == "function_signature" || type == "method_signature" || type == "abstract_method_signature" ||
        type == "generator_function_declaration" || type == "arrow_function" || type == "function_expression") {
      if (std::optional<TSNode> returns = child_by_field(node, "return_type")) binds_[returns->id] = "()";
    } else if (type == "method_declaration" && family_ == Family::java) {
      if (std::optional<TSNode> returns = child_by_field(node, "type")) binds_[returns->id] = "()";
    }
    if (family_ != Family::script) return;
    std::optional<TSNode> params = child_by_field(node, "parameters");
    if (!params || type == "function_type") return;
    int i = 0;
    for (TSNode param : node_children(*params)) {
      std::string_view pt = node_type(param);
      if (pt != "required_parameter" && pt != "optional_parameter") continue;
      std::optional<TSNode> pattern = child_by_field(param, "pattern");
      if (pattern && node_type(*pattern) == "this") continue;
      std::optional<TSNode> annotation = child_by_field(param, "type");
      // `constructor(private x: X)` declares the field x of type X.
      if (annotation && pattern && node_type(*pattern) == "identifier" &&
          first_child_of_type(param, {"accessibility_modifier", "override_modifier", "readonly"})) {
        binds_[annotation->id] = "self." + node_text(*pattern, src_);
      }
      std::optional<TSNode> callback;
      if (annotation) {
        for (TSNode child : node_children(*annotation)) {
          if (node_type(child) == "function_type") callback = child;
        }
      }
      if (callback) {
        if (std::optional<TSNode> inner = child_by_field(*callback, "parameters")) {
          int j = 0;
          for (TSNode cb_param : node_children(*inner)) {
            std::string_view ct = node_type(cb_param);
            if (ct != "required_parameter" && ct != "optional_parameter") continue;
            std::optional<TSNode> cb_pattern = child_by_field(cb_param, "pattern");
            if (cb_pattern && node_type(*cb_pattern) == "this") continue;
            if (std::optional<TSNode> cb_type = child_by_field(cb_param, "type")) {
              binds_[cb_type->id] = "(" + std::to_string(i) + "," + std::to_string(j) + ")";
            }
            ++j;
          }
        }
      }
      ++i;
    }
  }

  void note_binding(TSNode node, const Frame* parent) {
    std::string_view type = node_type(node);
    note_signature(node, type);
    std::optional<TSNode> target;
    std::optional<TSNode> value;
    std::optional<TSNode> declared;
    if (type == "assignment" || type == "assignment_expression") {
      target = child_by_field(node, "left");
      value = child_by_field(node, "right");
      declared = child_by_field(node, "type");
    } else if (type == "variable_declarator" || type == "public_field_definition" || type == "field_definition") {
      target = child_by_field(node, "name");
      if (!target) target = child_by_field(node, "property");
      value = child_by_field(node, "value");
      declared = child_by_field(node, "type");
      if (!declared && parent && (parent->type == "field_declaration" || parent->type == "variable_declaration")) {
        declared = child_by_field(parent->node, "type");
      }
    } else if (type == "field_declaration") {
      // Java and C# fields: `Foo f = ...` declares f of type Foo.
      std::optional<TSNode> holder = node;
      if (std::optional<TSNode> declaration = first_child_of_type(node, {"variable_declaration"})) holder = declaration;
      declared = child_by_field(*holder, "type");
      std::optional<TSNode> declarator = child_by_field(*holder, "declarator");
      if (!declarator) declarator = first_child_of_type(*holder, {"variable_declarator"});
      if (declarator) target = child_by_field(*declarator, "name");
      if (!target && declarator) target = first_child_of_type(*declarator, {"identifier"});
      value.reset();
    } else {
      return;
    }
    if (!target) return;
    Frame self_frame{node, type, parent ? parent->scope : nullptr, parent && parent->in_class_body, false, false,
                     false, {}};
    const std::string text = target_text(*target, type == "field_declaration" ? &self_frame : parent);
    if (text.empty()) return;
    if (value) {
      TSNode v = *value;
      while (node_type(v) == "await_expression" || node_type(v) == "parenthesized_expression") {
        std::vector<TSNode> children = node_children(v);
        std::optional<TSNode> inner;
        for (TSNode child : children) {
          if (ts_node_is_named(child)) inner = child;
        }
        if (!inner) break;
        v = *inner;
      }
      // `a = b = c` binds both names to c.
      while (node_type(v) == "assignment") {
        std::optional<TSNode> inner_target = child_by_field(v, "left");
        std::optional<TSNode> inner_value = child_by_field(v, "right");
        if (!inner_target || !inner_value) break;
        const std::string inner = target_text(*inner_target, parent);
        if (!inner.empty()) add_binds(v.id, inner);
        add_binds(inner_value->id, text);
        v = *inner_value;
      }
      add_binds(v.id, text);
    }
    if (declared) add_binds(declared->id, text);
  }

  // Several names may be bound to one value, listed with ",".
  void add_binds(const void* id, const std::string& name) {
    std::string& bound = binds_[id];
    for (std::size_t start = 0; start <= bound.size();) {
      std::size_t end = bound.find(',', start);
      if (end == std::string::npos) end = bound.size();
      if (bound.compare(start, end - start, name) == 0 && end - start == name.size()) return;
      start = end + 1;
    }
    bound += (bound.empty() ? "" : ",") + name;
  }

  // ---- identifiers used as values

  bool is_value_identifier(const Frame& own, const Frame* parent, std::string_view field) const {
    if (!parent || own.binding || own.in_type) return false;
    std::string_view p = parent->type;
    if (call_types().has(p) && (field == "function" || field == "name" || field == "constructor" ||
                                field == "method" || field == "macro" || field == "type")) {
      return false;  // the callee, named by the call
    }
    if (member_access_types().has(p) && field != "object" && field != "operand" && field != "value" &&
        field != "expression") {
      return false;  // a member name
    }
    if (field == "name" || field == "alias" || field == "label" || field == "key" || field == "attribute" ||
        field == "property" || field == "field" || field == "parameter" || field == "method") {
      return false;
    }
    if (import_types().has(p) || p == "dotted_name" || p == "aliased_import" || p == "import_specifier" ||
        p == "export_specifier" || p == "import_clause" || p == "namespace_import" || p == "global_statement" ||
        p == "nonlocal_statement" || p == "decorator" || p == "labeled_statement" || p == "break_statement" || p == "continue_statement" ||
        p == "export_statement" || p == "namespace_export" || p == "jsx_opening_element" ||
        p == "jsx_closing_element" || p == "jsx_self_closing_element" || p == "jsx_attribute") {
      return false;
    }
    // Outside Python and the script languages only arguments are read: a
    // callable passed on.
    if (family_ != Family::python && family_ != Family::script) {
      return p == "argument_list" || p == "arguments" || p == "argument";
    }
    return true;
  }

  // ---- the node rules

  void examine(TSNode node, const Frame& own, const Frame* parent, std::string_view field) {
    std::string_view type = node_type(node);
    const int line = start_row(node) + 1;
    const LocalScope* scope = parent ? parent->scope : nullptr;
    note_binding(node, parent);
    if (call_types().has(type)) {
      record_call(node, parent);
      return;
    }
    if (family_ == Family::python && type == "decorator") {
      record_decorator(node, parent);
      return;
    }
    if (import_types().has(type) || is_reexport(node)) {
      for (ImportedName& name : engine_.get_import_names(node, src_, language_)) {
        record(std::move(name.name), line, "import", {}, std::move(name.binds), std::move(name.module),
               std::move(name.alias), std::move(name.form));
      }
      return;
    }
    if (std::vector<HeritageName> bases = heritage_names(node, src_); !bases.empty()) {
      // Before the heritage nodes' own visits, so a dotted base keeps its qualifier.
      for (HeritageName& base : bases) {
        auto [qualifier, name] = split_qualified(base.text);
        record(std::move(name), base.line, "type", std::move(qualifier));
      }
    }
    if (type_ref_types().has(type)) {
      if (own.constructed) return;
      std::optional<std::string> name = engine_.get_type_name(node, src_);
      // `var` declares no type of its own.
      if (name && *name != "var") record(std::move(*name), line, "type", {}, binds_of(node, parent));
      return;
    }
    if (type == "nested_type_identifier" || type == "scoped_type_identifier" || type == "qualified_type") {
      if (own.constructed) return;
      record_path_call(dotted_path(node, src_), line, "type", binds_of(node, parent));
      return;
    }
    if (language_ == "yaml" && type == "alias") {
      std::optional<std::string> name = engine_.get_yaml_alias_name(node, src_);
      if (name) record(std::move(*name), line, "call");
      return;
    }
    if (type == "jsx_opening_element" || type == "jsx_self_closing_element") {
      // A component element renders the component: lower-case names are HTML.
      std::optional<TSNode> name = child_by_field(node, "name");
      if (!name) return;
      std::string path = dotted_path(*name, src_);
      if (path.empty()) return;
      auto [qualifier, last] = split_qualified(path);
      if (qualifier.empty() && !(last[0] >= 'A' && last[0] <= 'Z')) return;
      if (!qualifier.empty()) {
        std::optional<TSNode> object = child_by_field(*name, "object");
        if (object) qualifier = describe(*object, scope);
      }
      record(std::move(last), line, "reference", std::move(qualifier));
      return;
    }
    if (member_access_types().has(type)) {
      if (!parent) return;  // the root is never a member access
      // The callee of a call is named by the call; an assignment target is a
      // write, not a read.
      if (call_types().has(parent->type) && (field == "function" || field == "constructor")) return;
      if (own.binding || parent->type == "decorator") return;
      if (family_ == Family::python || family_ == Family::script || family_ == Family::csharp ||
          family_ == Family::java || family_ == Family::php) {
        std::optional<TSNode> object = child_by_field(node, "object");
        if (!object) object = child_by_field(node, "expression");
        if (!object) return;
        record_member(*object, member_name(node), line, own.in_type ? "type" : "reference", scope,
                      binds_of(node, parent));
      }
      return;
    }
    if (family_ == Family::script && type == "variable_declarator") record_destructured(node, scope, line);
    if (family_ == Family::python && !own.in_type && type == "string") {
      record_name_prefix(node, parent, line);
      return;
    }
    if (family_ == Family::python && own.in_type && type == "string") {
      // A quoted annotation names its type all the same.
      std::string text = node_text(node, src_);
      if (text.size() > 2) {
        std::string inner = text.substr(1, text.size() - 2);
        bool plain = !inner.empty();
        for (char c : inner) {
          if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) plain = false;
        }
        if (plain) record_path_call(inner, line, "type", {});
      }
      return;
    }
    if (type == "identifier" || type == "shorthand_property_identifier" ||
        (type == "name" && family_ == Family::php)) {
      if (own.in_type && !own.binding && !own.constructed && (family_ == Family::python || family_ == Family::csharp) &&
          !member_access_types().has(parent->type)) {
        record_bare(node, line, "type", scope, binds_of(node, parent));
        return;
      }
      if (family_ == Family::ruby && parent && !own.binding && parent->type != "call" &&
          (parent->type == "body_statement" || parent->type == "then" || parent->type == "else" ||
           parent->type == "do_block" || parent->type == "block_body" || parent->type == "argument_list")) {
        // A bare Ruby name that no assignment made local calls a method.
        record_bare(node, line, "call", scope, {});
        return;
      }
      // The receiver `self` names the instance, never a module-level name.
      if (family_ == Family::python && is_self(type, node_text(node, src_))) return;
      if (is_value_identifier(own, parent, field)) {
        if (parent && parent->in_class_body && parent->scope == nullptr && family_ != Family::python &&
            family_ != Family::script) {
          return;
        }
        record_bare(node, line, "reference", scope, binds_of(node, parent));
      }
    }
  }

  const TreeSitterEngine& engine_;
  const ParseSource& src_;
  std::string_view language_;
  Family family_;
  LocalScopes scopes_;
  std::vector<ReferenceInfo> result_;
  std::unordered_set<std::string> seen_;
  // value or declared-type node -> the name its assignment binds
  std::unordered_map<const void*, std::string> binds_;
};

}  // namespace

std::vector<ReferenceInfo> TreeSitterEngine::extract_references(TSNode root, const ParseSource& src,
                                                                std::string_view language) const {
  ReferenceWalker walker(*this, root, src, language);
  return walker.run(root);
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
          std::string name = dot == std::string::npos ? std::move(*text) : text->substr(dot + 1);
          std::string binds = name;
          names.push_back(imported(std::move(name), module, "member", std::move(binds)));
        }
      } else if (type == "aliased_import") {
        if (std::optional<TSNode> name = child_by_field(child, "name")) {
          if (std::optional<std::string> text = node_text_or_none(*name, src)) {
            std::string alias;
            if (std::optional<TSNode> local = child_by_field(child, "alias")) alias = node_text(*local, src);
            std::string binds = alias.empty() ? *text : alias;
            names.push_back(imported(std::move(*text), module, "member", std::move(binds), std::move(alias)));
          }
        }
      }
    }
    if (!names.empty()) return names;
    // A wildcard import brings in every name of its module.
    names = get_import_names_generic(node, src);
    for (ImportedName& name : names) name.form = name.binds = {};
    if (!names.empty()) names.front().form = "star";
    return names;
  }
  return get_import_names_generic(node, src);
}

std::vector<ImportedName> TreeSitterEngine::get_import_names_generic(TSNode node, const ParseSource& src) const {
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
