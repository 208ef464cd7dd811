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
//
// This file holds the walk and the node rules every grammar shares; calls and
// receivers are in treesitter_reference_calls.cpp, the names assignments bind
// in treesitter_reference_binds.cpp, imports in treesitter_imports.cpp, and
// what differs by language family in that family's file (treesitter_family.h).

#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "quarno/engines/treesitter.h"
#include "quarno/engines/treesitter_imports.h"
#include "quarno/engines/treesitter_paths.h"
#include "quarno/engines/treesitter_reference_walker.h"

namespace quarno::engines {

namespace {

bool is_type_reference_type(std::string_view type) {
  static const std::unordered_set<std::string_view> types{"type_identifier", "generic_type", "extends_clause",
                                                          "implements_clause", "base_list"};
  return types.count(type) != 0;
}

bool is_class_type(std::string_view type) {
  static const std::unordered_set<std::string_view> types{
      "class_definition", "class_declaration", "class", "abstract_class_declaration", "interface_declaration",
      "struct_declaration", "record_declaration", "impl_item", "trait_item", "enum_declaration"};
  return types.count(type) != 0;
}

// Duplicate key of one reference: (name, line, kind, what it is reached
// through, its arguments): `a.run()` and `b.run()` on one line are two
// references, and so are `add(1)` and `add(1, 2)`.
std::string seen_key(std::string_view name, int line, std::string_view kind, std::string_view qualifier,
                     std::string_view arguments) {
  std::string key(kind);
  key.push_back('\x1f');
  key += std::to_string(line);
  key.push_back('\x1f');
  key += name;
  key.push_back('\x1f');
  key += qualifier;
  key.push_back('\x1f');
  key += arguments;
  return key;
}

}  // namespace

bool is_call_type(std::string_view type) {
  static const std::unordered_set<std::string_view> types{
      "call", "call_expression", "function_call_expression", "invocation_expression", "macro_invocation",
      "member_call_expression", "method_invocation", "nullsafe_member_call_expression", "scoped_call_expression",
      "new_expression", "object_creation_expression"};
  return types.count(type) != 0;
}

bool is_member_access_type(std::string_view type) {
  static const std::unordered_set<std::string_view> types{"attribute",           "member_expression",
                                                          "member_access_expression", "field_access",
                                                          "selector_expression", "field_expression"};
  return types.count(type) != 0;
}

ReferenceWalker::ReferenceWalker(const TreeSitterEngine& engine, TSNode root, const ParseSource& src,
                                 std::string_view language, bool gather_words)
    : engine_(engine), src_(src), language_(language), family_(family_of(language)), rules_(family_rules(family_)),
      scopes_(root, src, family_), words_(src), gather_words_(gather_words) {}

std::vector<ReferenceInfo> ReferenceWalker::run(TSNode root) {
  // Pre-order walk with a cursor and an explicit frame stack, so the depth of
  // the tree never reaches the call stack.
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  std::vector<ReferenceFrame> frames;
  try {
    for (;;) {
      TSNode node = ts_tree_cursor_current_node(&cursor);
      // Rules read the fields of named nodes alone. A field is found by
      // climbing the hidden nodes above, which SQL nests once per parenthesis.
      const char* field_name = ts_node_is_named(node) ? ts_tree_cursor_current_field_name(&cursor) : nullptr;
      const std::string_view field = field_name == nullptr ? std::string_view() : std::string_view(field_name);
      const ReferenceFrame* parent = frames.empty() ? nullptr : &frames.back();
      ReferenceFrame own = child_frame(node, parent, field);
      if (gather_words_) {
        words_.visit(node, own.type, parent ? parent->type : std::string_view(), field,
                     rules_.reads_members() && !own.binding);
      }
      outside_definition_ = own.outside_definition;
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

// ---- the frame of a node: what holds for it and for its children

ReferenceFrame ReferenceWalker::child_frame(TSNode node, const ReferenceFrame* parent,
                                            std::string_view field) const {
  ReferenceFrame frame{node,
                       node_type(node),
                       parent ? parent->scope : nullptr,
                       parent && parent->in_class_body,
                       parent && parent->binding,
                       parent && parent->in_type,
                       parent && parent->constructed,
                       parent ? parent->class_name : std::string_view(),
                       parent && parent->outside_definition};
  if (frame.type == "class_definition") {
    if (std::optional<TSNode> name = child_by_field(node, "name")) frame.class_name = node_bytes(*name, src_);
  }
  // A default made where the function is defined sees the names around the
  // function, not its parameters; the parameter's annotation stays the
  // function's, as every other parameter's does.
  if ((frame.type == "default_parameter" || frame.type == "typed_default_parameter") &&
      rules_.makes_defaults_where_defined() && node_type(ts_node_parent(ts_node_parent(node))) == "function_definition") {
    frame.scope = frame.scope ? frame.scope->parent : nullptr;
    frame.outside_definition = true;
  } else if (parent && parent->type == "typed_default_parameter" && parent->outside_definition && field == "type") {
    frame.scope = scopes_.scope_of(ts_node_parent(ts_node_parent(parent->node)));
    frame.outside_definition = false;
  }
  if (const LocalScope* scope = scopes_.scope_of(node)) {
    frame.scope = scope;
    frame.in_class_body = false;
  }
  if (is_class_type(frame.type)) frame.in_class_body = true;
  // A binding context (targets, parameters) ends where a value or a type
  // starts inside it: defaults and annotations are read.
  if (field == "value" || field == "right" || field == "default_value" || field == "type" ||
      field == "return_type" || field == "returns" || field == "body" || field == "arguments" ||
      field == "subscript" || field == "index") {
    frame.binding = false;
  }
  if (starts_binding(frame.type, parent, field)) frame.binding = true;
  if (parent && (parent->type == "new_expression" || parent->type == "object_creation_expression") &&
      (field == "type" || field == "constructor")) {
    frame.constructed = true;
  }
  if (frame.type == "type_arguments" || field == "arguments") frame.constructed = false;
  if (frame.type == "type" || frame.type == "type_annotation" || field == "return_type" || field == "returns" ||
      field == "type" || field == "superclasses" || frame.type == "class_heritage") {
    frame.in_type = true;
  }
  return frame;
}

bool ReferenceWalker::starts_binding(std::string_view type, const ReferenceFrame* parent,
                                     std::string_view field) const {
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

void ReferenceWalker::record(std::string name, int line, std::string_view kind, std::string qualifier,
                             std::string binds, std::string module, std::string alias, std::string form,
                             std::string arguments) {
  if (name.empty()) return;
  auto [seen, first] = seen_.emplace(seen_key(name, line, kind, qualifier, arguments), result_.size());
  if (!first && !binds.empty() && !result_[seen->second].binds.empty() && result_[seen->second].binds != binds) {
    // One type named twice on a line for two values (`Union[X, Callable[[F],
    // X]]`: what a call gives, and what calling that gives): each is kept.
    std::tie(seen, first) = seen_.emplace(seen_key(name, line, kind, qualifier, arguments) + '\x1f' + binds, result_.size());
  }
  if (!first) {
    // The same name again on its line (`func (o *Order) Add() *Order`): what
    // the later one binds is kept too.
    if (result_[seen->second].binds.empty() && !binds.empty()) {
      result_[seen->second].binds = std::move(binds);
      if (form == "class") result_[seen->second].form = std::move(form);
    }
    // A name a string holds and the name itself on one line: the name's use.
    if (result_[seen->second].form == "string" && form.empty()) result_[seen->second].form.clear();
    return;
  }
  ReferenceInfo ref{std::move(name), line, std::string(kind), std::move(module), std::move(alias),
                    std::move(qualifier)};
  ref.binds = std::move(binds);
  ref.form = std::move(form);
  ref.arguments = std::move(arguments);
  ref.outside_definition = outside_definition_;
  result_.push_back(std::move(ref));
}

// ---- identifiers used as values

bool ReferenceWalker::is_value_identifier(const ReferenceFrame& own, const ReferenceFrame* parent,
                                          std::string_view field) const {
  if (!parent || own.binding || own.in_type) return false;
  std::string_view p = parent->type;
  if (is_call_type(p) && (field == "function" || field == "name" || field == "constructor" || field == "method" ||
                          field == "macro" || field == "type")) {
    return false;  // the callee, named by the call
  }
  if (is_member_access_type(p) && field != "object" && field != "operand" && field != "value" &&
      field != "expression") {
    return false;  // a member name
  }
  if (field == "name" || field == "alias" || field == "label" || field == "key" || field == "attribute" ||
      field == "property" || field == "field" || field == "parameter" || field == "method") {
    return false;
  }
  if (is_import_type(p) || p == "dotted_name" || p == "aliased_import" || p == "import_specifier" ||
      p == "export_specifier" || p == "import_clause" || p == "namespace_import" || p == "global_statement" ||
      p == "nonlocal_statement" || p == "decorator" || p == "labeled_statement" || p == "break_statement" || p == "continue_statement" ||
      p == "export_statement" || p == "namespace_export" || p == "jsx_opening_element" ||
      p == "jsx_closing_element" || p == "jsx_self_closing_element" || p == "jsx_attribute") {
    return false;
  }
  // A family reading every name reads none in a qualified name's parts (a
  // package, an annotation). Elsewhere than where names are values, only
  // arguments are read: a callable passed on.
  if (rules_.reads_bare_names()) return p != "scoped_identifier" && p != "package_declaration";
  if (!rules_.names_are_values()) {
    return p == "argument_list" || p == "arguments" || p == "argument";
  }
  return true;
}

// ---- the node rules

void ReferenceWalker::examine(TSNode node, const ReferenceFrame& own, const ReferenceFrame* parent,
                              std::string_view field) {
  std::string_view type = node_type(node);
  const int line = start_row(node) + 1;
  const LocalScope* scope = parent ? parent->scope : nullptr;
  note_binding(node, parent);
  if (is_call_type(type)) {
    record_call(node, parent);
    return;
  }
  if (is_import_type(type) || is_reexport(node)) {
    for (ImportedName& name : engine_.get_import_names(node, src_, language_)) {
      record(std::move(name.name), line, "import", name.project_wide ? PROJECT_WIDE_IMPORT : "",
             std::move(name.binds), std::move(name.module), std::move(name.alias), std::move(name.form));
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
  if (is_type_reference_type(type)) {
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
  if (rules_.examine(*this, node, own, parent)) return;
  if (is_member_access_type(type)) {
    if (!parent) return;  // the root is never a member access
    // The callee of a call is named by the call; an assignment target is a
    // write, not a read.
    if (is_call_type(parent->type) && (field == "function" || field == "constructor")) return;
    if (own.binding || parent->type == "decorator") return;
    if (rules_.reads_members()) {
      std::optional<TSNode> object = child_by_field(node, "object");
      if (!object) object = child_by_field(node, "expression");
      if (!object) object = child_by_field(node, "operand");
      if (!object) return;
      record_member(*object, member_name(node), line, own.in_type ? "type" : "reference", scope,
                    binds_of(node, parent), {}, form_of(node, parent));
    }
    return;
  }
  if (rules_.is_identifier(type)) {
    // A generic type's name is recorded with its arguments' count, by its family.
    if (own.in_type && !own.binding && !own.constructed && rules_.names_types_in_annotations() &&
        !is_member_access_type(parent->type) && parent->type != "generic_name" && parent->type != "qualified_name") {
      record_bare(node, line, "type", scope, binds_of(node, parent), {}, form_of(node, parent));
      return;
    }
    if (rules_.examine_identifier(*this, node, own, parent)) return;
    if (is_value_identifier(own, parent, field)) {
      if (parent && parent->in_class_body && parent->scope == nullptr && !rules_.names_are_values() &&
          !rules_.reads_bare_names()) {
        return;
      }
      record_bare(node, line, "reference", scope, binds_of(node, parent));
    }
  }
}

std::vector<ReferenceInfo> TreeSitterEngine::extract_references(TSNode root, const ParseSource& src,
                                                                std::string_view language,
                                                                std::vector<BodyWord>* words) const {
  ReferenceWalker walker(*this, root, src, language, words != nullptr);
  std::vector<ReferenceInfo> references = walker.run(root);
  if (words != nullptr) *words = walker.take_words();
  return references;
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
