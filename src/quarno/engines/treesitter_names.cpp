// Kinds, names and signatures of symbol nodes.

#include <array>
#include <unordered_map>

#include "quarno/common/utf8.h"
#include "quarno/engines/treesitter.h"
#include "quarno/engines/treesitter_bindings.h"
#include "quarno/engines/treesitter_family.h"
#include "quarno/engines/treesitter_paths.h"

namespace quarno::engines {
namespace {

struct KindRow {
  std::string_view node_type;
  std::string_view kind;
};

// One table for every grammar: a node type gets its row's kind whatever the
// language of the file.
constexpr std::array<KindRow, 62> kKindTable{{
    {"class_definition", "class"},
    {"function_definition", "function"},
    {"class_declaration", "class"},
    {"function_declaration", "function"},
    {"method_definition", "method"},
    {"arrow_function", "function"},
    {"function_expression", "function"},
    {"generator_function", "function"},
    {"interface_declaration", "interface"},
    {"type_alias_declaration", "type"},
    {"enum_declaration", "enum"},
    {"method_declaration", "method"},
    {"constructor_declaration", "method"},
    {"field_declaration", "variable"},
    {"annotation_type_declaration", "type"},
    // Go: each spec of a `type` declaration, grouped ones too; an
    // interface's methods.
    {"type_spec", "type"},
    {"type_alias", "type"},
    {"method_elem", "method"},
    {"struct_declaration", "class"},
    {"property_declaration", "variable"},
    // PHP: each name a `const` declares, in a class or a namespace.
    {"const_element", "constant"},
    {"event_field_declaration", "variable"},
    {"event_declaration", "variable"},
    {"delegate_declaration", "type"},
    {"local_function_statement", "function"},
    {"namespace_declaration", "module"},
    {"file_scoped_namespace_declaration", "module"},
    {"function_item", "function"},
    // Rust: a trait's method without a body, the one its callers name.
    {"function_signature_item", "function"},
    {"struct_item", "class"},
    {"enum_item", "enum"},
    {"trait_item", "interface"},
    {"impl_item", "class"},
    {"mod_item", "module"},
    {"const_item", "variable"},
    {"static_item", "variable"},
    {"type_item", "type"},
    // A Rust enum's variants, and the macros a crate defines.
    {"enum_variant", "constant"},
    {"macro_definition", "function"},
    {"class", "class"},
    {"module", "module"},
    {"method", "method"},
    {"singleton_method", "method"},
    {"trait_declaration", "interface"},
    {"create_table_statement", "class"},
    {"create_view_statement", "class"},
    {"create_function_statement", "function"},
    {"create_procedure_statement", "function"},
    {"create_index_statement", "variable"},
    {"create_trigger_statement", "function"},
    {"atx_heading", "function"},
    {"pair", "variable"},
    {"block_mapping_pair", "variable"},
    {"flow_pair", "variable"},
    {"anchor", "constant"},
    {"table", "class"},
    {"table_array_element", "class"},
    {"element", "variable"},
    // Class-like declarations the rows above miss: without them the members
    // would be qualified without their class.
    {"abstract_class_declaration", "class"},
    {"abstract_method_signature", "method"},
    {"record_declaration", "class"},
    {"union_item", "class"},
}};

const std::unordered_map<std::string_view, std::string_view>& kind_by_type() {
  static const auto* map = [] {
    auto* m = new std::unordered_map<std::string_view, std::string_view>();
    for (const KindRow& row : kKindTable) m->emplace(row.node_type, row.kind);
    return m;
  }();
  return *map;
}

constexpr std::array<std::string_view, 6> kNameTypes{
    "identifier", "type_identifier", "property_identifier", "field_identifier", "constant", "inline"};

constexpr std::array<std::string_view, 6> kBlockScalarIndicators{"|", ">", "|+", "|-", ">+", ">-"};

bool is_name_type(std::string_view type) {
  for (std::string_view t : kNameTypes) {
    if (t == type) return true;
  }
  return false;
}

bool is_yaml_scalar(std::string_view type) {
  return type == "plain_scalar" || type == "single_quote_scalar" || type == "double_quote_scalar";
}

std::string unquote(std::string_view text) {
  // Quote characters are ASCII, so byte checks are code-point checks here.
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front()) {
    return std::string(text.substr(1, text.size() - 2));
  }
  return std::string(text);
}

std::optional<std::string> stripped_or_none(TSNode node, const ParseSource& src) {
  std::optional<std::string> text = node_text_or_none(node, src);
  if (!text) return std::nullopt;
  return utf8::strip(*text);
}

std::optional<std::string> yaml_scalar_name(TSNode scalar, const ParseSource& src) {
  std::optional<std::string> text = node_text_or_none(scalar, src);
  if (!text) return std::nullopt;
  return TreeSitterEngine::unquote_yaml_string(*text);
}

std::optional<std::string> yaml_block_scalar_name(TSNode block_scalar, const ParseSource& src) {
  std::optional<std::string> text = node_text_or_none(block_scalar, src);
  if (!text) return std::nullopt;
  std::vector<std::string> pieces = utf8::split(*text, "\n");
  std::string indicator = utf8::strip(pieces.front());
  bool is_indicator = false;
  for (std::string_view candidate : kBlockScalarIndicators) is_indicator |= (candidate == indicator);
  if (!is_indicator) return text;
  std::string rest;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    if (i > 1) rest += '\n';
    rest += pieces[i];
  }
  std::string joined;
  for (const std::string& word : utf8::split_whitespace(utf8::strip(rest))) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  return joined;
}

std::optional<std::string> yaml_pair_name(TSNode pair, const ParseSource& src) {
  for (TSNode child : node_children(pair)) {
    std::string_view type = node_type(child);
    if (is_yaml_scalar(type)) return yaml_scalar_name(child, src);
    if (type == "flow_node") {
      for (TSNode inner : node_children(child)) {
        if (is_yaml_scalar(node_type(inner))) return yaml_scalar_name(inner, src);
      }
      continue;
    }
    if (type == "block_node") {
      if (auto block = first_child_of_type(child, {"block_scalar"})) {
        return yaml_block_scalar_name(*block, src);
      }
      continue;
    }
    if (type == ":") return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> toml_key_name(TSNode node, const ParseSource& src, bool stop_at_equals) {
  for (TSNode child : node_children(node)) {
    std::string_view type = node_type(child);
    if (stop_at_equals && type == "=") return std::nullopt;
    if (type == "bare_key" || type == "dotted_key") return node_text_or_none(child, src);
    if (type == "quoted_key") {
      std::optional<std::string> text = node_text_or_none(child, src);
      if (!text) return std::nullopt;
      return TreeSitterEngine::unquote_toml_string(*text);
    }
  }
  return std::nullopt;
}

// The node that holds the declared name where the grammar keeps it, or none
// when the node carries no such structure (the general rule then decides).
std::optional<TSNode> declared_name_node(TSNode node) {
  if (auto name = child_by_field(node, "name")) return name;
  std::string_view type = node_type(node);
  if (type == "impl_item") return impl_type_name_node(node);
  if (type == "field_definition") return child_by_field(node, "property");  // a JavaScript class field
  // Java fields name their declarator, not their type.
  if (auto declarator = child_by_field(node, "declarator")) {
    return child_by_field(*declarator, "name");
  }
  if (type == "field_declaration" || type == "event_field_declaration") {  // C#: -> variable_declaration -> variable_declarator
    if (auto declaration = first_child_of_type(node, {"variable_declaration"})) {
      if (auto declarator = first_child_of_type(*declaration, {"variable_declarator"})) {
        if (auto name = child_by_field(*declarator, "name")) return name;
        return first_child_of_type(*declarator, {"identifier"});
      }
    }
    return std::nullopt;
  }
  if (type == "property_declaration") {  // PHP: property_element -> variable_name -> name
    if (auto element = first_child_of_type(node, {"property_element"})) {
      if (auto variable = first_child_of_type(*element, {"variable_name"})) {
        return first_child_of_type(*variable, {"name"});
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> general_name(TSNode node, const ParseSource& src) {
  if (auto declared = declared_name_node(node)) return stripped_or_none(*declared, src);
  for (TSNode child : node_children(node)) {
    std::string_view type = node_type(child);
    if (is_name_type(type)) return stripped_or_none(child, src);
    if (type == "name") return node_text_or_none(child, src);
  }
  return std::nullopt;
}

std::string without_byte_order_marks(std::string_view line) {
  static constexpr std::string_view kMark = "\xEF\xBB\xBF";
  std::string out;
  out.reserve(line.size());
  for (std::size_t pos = 0;;) {
    std::size_t found = line.find(kMark, pos);
    out.append(line.substr(pos, found == std::string_view::npos ? std::string_view::npos : found - pos));
    if (found == std::string_view::npos) return out;
    pos = found + kMark.size();
  }
}

std::optional<std::string_view> nearest_definition(TSNode node) {
  for (auto parent = node_parent(node); parent; parent = node_parent(*parent)) {
    std::string_view type = node_type(*parent);
    if (type == "function_definition" || type == "class_definition") return type;
  }
  return std::nullopt;
}

// The methods a Ruby symbol argument declares, named by the symbol without
// its colon: `attr_reader :a, :b` (and `attr_accessor`, `attr`) and the new
// name of `alias_method :new, :old` in a class or module body, and the
// members of `Struct.new(:a, :b)` (or `Data.define`) a class derives from
// or a constant is assigned.
std::optional<std::string> ruby_method_symbol(TSNode symbol, const ParseSource& src) {
  std::optional<TSNode> list = node_parent(symbol);
  std::optional<TSNode> call = list ? node_parent(*list) : std::nullopt;
  std::optional<TSNode> holder = call ? node_parent(*call) : std::nullopt;
  if (!holder || node_type(*list) != "argument_list" || node_type(*call) != "call") return std::nullopt;
  const std::string_view text = node_bytes(symbol, src);
  if (text.size() < 2 || text.front() != ':') return std::nullopt;
  const std::string name(text.substr(1));
  if (ruby_makes_class(*call, src)) {
    const std::string_view around = node_type(*holder);
    const bool declared = around == "superclass" ||
                          (around == "assignment" && node_type(*child_by_field(*holder, "left")) == "constant");
    return declared && !node_bytes(*child_by_field(*call, "receiver"), src).ends_with("Class") ? std::optional(name)
                                                                                               : std::nullopt;
  }
  std::optional<TSNode> owner = node_parent(*holder);
  std::optional<TSNode> method = child_by_field(*call, "method");
  if (node_type(*holder) != "body_statement" || child_by_field(*call, "receiver") || !owner ||
      (node_type(*owner) != "class" && node_type(*owner) != "module") || !method) {
    return std::nullopt;
  }
  const std::string_view verb = node_bytes(*method, src);
  if (verb == "alias_method") {
    return ts_node_eq(ts_node_named_child(*list, 0), symbol) ? std::optional(name) : std::nullopt;
  }
  if (verb != "attr_reader" && verb != "attr_accessor" && verb != "attr") return std::nullopt;
  return name;
}

// What a Ruby node declares beyond the grammar's definitions: a method a
// symbol argument names (see ruby_method_symbol), an `alias` in a class or
// module body, a class a constant is assigned (`Point = Struct.new(:x)`).
std::optional<std::string_view> ruby_declaration_kind(TSNode node, const ParseSource& src) {
  const std::string_view type = node_type(node);
  if (type == "simple_symbol") return ruby_method_symbol(node, src) ? std::optional<std::string_view>("method") : std::nullopt;
  if (type == "alias") {
    std::optional<TSNode> body = node_parent(node);
    std::optional<TSNode> owner = body ? node_parent(*body) : std::nullopt;
    const bool in_body = owner && node_type(*body) == "body_statement" &&
                         (node_type(*owner) == "class" || node_type(*owner) == "module");
    return in_body ? std::optional<std::string_view>("method") : std::nullopt;
  }
  if (type == "assignment") {
    std::optional<TSNode> left = child_by_field(node, "left");
    std::optional<TSNode> right = child_by_field(node, "right");
    const bool makes_class = left && right && node_type(*left) == "constant" && ruby_makes_class(*right, src);
    return makes_class ? std::optional<std::string_view>("class") : std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string_view> python_assignment_kind(TSNode node, const ParseSource& src,
                                                       std::optional<std::string_view> enclosing) {
  bool module_level = !enclosing.has_value();
  bool annotated = first_child_of_type(node, {"type"}).has_value();
  if (annotated) {
    if (module_level || *enclosing == "class_definition") return "constant";
    return std::nullopt;
  }
  if (!module_level && *enclosing != "class_definition") return std::nullopt;
  // Only the assigned name counts: "obj.attr = DEFAULT" assigns no constant.
  std::optional<TSNode> left = child_by_field(node, "left");
  if (!left || node_type(*left) != "identifier") return std::nullopt;
  std::string text = node_text(*left, src);
  if (utf8::has_upper_no_lower(text) && text.find('_') != std::string::npos) return "constant";
  // A class attribute is a member whatever its name (`handler = Default`).
  if (!module_level) return "variable";
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> TreeSitterEngine::node_type_to_symbol_kind(
    TSNode node, const ParseSource& src, std::string_view language) const {
  std::string_view type = node_type(node);
  if (language == "python" && type == "assignment") {
    return python_assignment_kind(node, src, nearest_definition(node));
  }
  return node_type_to_symbol_kind(node, src, language, std::nullopt);
}

std::optional<std::string_view> TreeSitterEngine::node_type_to_symbol_kind(
    TSNode node, const ParseSource& src, std::string_view language,
    std::optional<std::string_view> enclosing_definition) const {
  std::string_view type = node_type(node);
  if (language == "python" && type == "assignment") {
    return python_assignment_kind(node, src, enclosing_definition);
  }
  // A Go type spec declaring an interface declares an interface.
  if (type == "type_spec") {
    std::optional<TSNode> declared = child_by_field(node, "type");
    if (declared && node_type(*declared) == "interface_type") return "interface";
  }
  if (language == "ruby" && (type == "simple_symbol" || type == "alias" || type == "assignment")) {
    return ruby_declaration_kind(node, src);
  }
  // A Python dict's or a Ruby hash's entry declares nothing: the name it
  // would take is any identifier it holds, mostly the value's (`{"run": f}`),
  // a second `f` that calls of the function then reach.
  if (type == "pair" && (language == "python" || language == "ruby")) return std::nullopt;
  // An object key holding a function is that function's name, not a second symbol.
  if (type == "pair") {
    std::optional<TSNode> value = child_by_field(node, "value");
    if (value && is_anonymous_function_type(node_type(*value))) return std::nullopt;
  }
  // A C# record's positional parameters are its properties.
  if (type == "parameter" && language == "csharp") {
    std::optional<TSNode> list = node_parent(node);
    std::optional<TSNode> owner = list ? node_parent(*list) : std::nullopt;
    if (owner && node_type(*owner) == "record_declaration") return "variable";
    return std::nullopt;
  }
  const auto& table = kind_by_type();
  if (auto found = table.find(type); found != table.end()) return found->second;
  return std::nullopt;
}

std::optional<std::string> TreeSitterEngine::get_symbol_name(TSNode node, const ParseSource& src,
                                                             std::string_view language,
                                                             const Ancestry* ancestry) const {
  std::string_view type = node_type(node);
  if (language == "xml" && type == "element") {
    for (TSNode tag : node_children(node)) {
      std::string_view tag_type = node_type(tag);
      if (tag_type != "STag" && tag_type != "EmptyElemTag") continue;
      if (auto name = first_child_of_type(tag, {"Name"})) return node_text_or_none(*name, src);
    }
    return std::nullopt;
  }
  if (language == "json" && type == "pair") {
    auto key = first_child_of_type(node, {"string"});
    if (!key) return std::nullopt;
    std::optional<std::string> text = node_text_or_none(*key, src);
    if (!text) return std::nullopt;
    if (text->size() >= 2 && text->front() == '"' && text->back() == '"') {
      return text->substr(1, text->size() - 2);
    }
    return text;
  }
  if (language == "yaml" && type == "anchor") {
    auto name = first_child_of_type(node, {"anchor_name"});
    if (!name) return std::nullopt;
    return node_text_or_none(*name, src);
  }
  if (language == "yaml" && (type == "block_mapping_pair" || type == "flow_pair")) {
    return yaml_pair_name(node, src);
  }
  if (language == "toml" && (type == "table" || type == "table_array_element")) {
    return toml_key_name(node, src, false);
  }
  if (language == "toml" && type == "pair") return toml_key_name(node, src, true);
  if (language == "ruby" && type == "simple_symbol") return ruby_method_symbol(node, src);
  if (is_anonymous_function_type(type)) {
    // The walk's path is lent, never copied: a copy costs its depth.
    std::optional<FunctionBinding> binding = ancestry ? anonymous_function_binding(node, src, *ancestry)
                                                      : anonymous_function_binding(node, src, Ancestry::of(node));
    if (!binding) return std::nullopt;
    return binding->name;
  }
  // `Base.colors = {...}` names the member it sets.
  if (type == "assignment_expression" && family_of(language) == Family::script) {
    std::optional<TSNode> left = child_by_field(node, "left");
    std::optional<TSNode> property = left ? child_by_field(*left, "property") : std::nullopt;
    return property ? node_text_or_none(*property, src) : std::nullopt;
  }
  return general_name(node, src);
}

std::string TreeSitterEngine::unquote_yaml_string(std::string_view text) { return unquote(text); }

std::string TreeSitterEngine::unquote_toml_string(std::string_view text) { return unquote(text); }

std::optional<std::string> TreeSitterEngine::get_signature(TSNode node, const ParseSource& src,
                                                           std::string_view /*language*/) const {
  std::optional<std::string_view> line = src.line(static_cast<std::size_t>(signature_row(node)));
  if (!line) return std::nullopt;
  // A minified line holds thousands of symbols: look at no more of it than
  // the signature keeps, or every symbol costs the whole line. A byte-order
  // mark heads the first line of some files and is no part of code.
  const std::string_view text = utf8::strip_view(*line);
  const std::string_view window = utf8::prefix(text, 400);
  std::string clean = utf8::strip(without_byte_order_marks(window));
  if (window.size() < text.size() || utf8::length(clean) > 200) return utf8::take(clean, 197) + "...";
  return clean;
}

}  // namespace quarno::engines
