// Calls and receivers: what a call names (a bare name, a member of a
// receiver, a path, a construction, a macro) and what a member is reached
// through, in the shapes the grammars share. A family's own call shapes and
// receiver words are its rules' (treesitter_family.h).

#include <string>
#include <string_view>

#include "quarno/engines/treesitter_paths.h"
#include "quarno/engines/treesitter_reference_walker.h"

namespace quarno::engines {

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

// ---- receivers

bool ReferenceWalker::is_self(std::string_view type, std::string_view text) const {
  if (type == "this" || type == "self" || type == "this_expression") return true;
  return rules_.is_own_object(type, text);
}

bool ReferenceWalker::is_super(TSNode node) const {
  std::string_view type = node_type(node);
  if (type == "super" || type == "base" || type == "base_expression") return true;
  return rules_.is_parent_object(node, src_);
}

// How many steps a receiver is described through (each call and member of
// a chain is one): a builder's chain (`yargs().command(a).config(b).parse()`)
// keeps its head, whose module says whose methods it calls; past the last
// step the receiver is of no stated type.
constexpr int kMaxDescribedSteps = 64;

std::string ReferenceWalker::describe(TSNode node, const LocalScope* scope, int depth) const {
  if (depth > kMaxDescribedSteps) return "?";
  std::string_view type = node_type(node);
  if (is_super(node)) return "super";
  // Only a name's text is read: a call may hold a whole chain of calls. A
  // name that is a contextual keyword elsewhere (C#'s `method`, `type`)
  // holds that keyword's token.
  std::string text = ts_node_child_count(node) == 0 || type == "variable_name" || type == "identifier"
                         ? node_text(node, src_)
                         : std::string();
  if (is_self(type, text)) return "self";
  if (std::optional<std::string> own = rules_.describe(*this, node, scope, depth)) return std::move(*own);
  if (type == "identifier" || type == "constant" || type == "name" || type == "type_identifier" ||
      type == "variable_name" || type == "package_identifier") {
    if (std::optional<std::string> local = local_type(scope, text)) {
      // A local holding the own object (`var self = this`) is it.
      if (*local == "self") return "self";
      return local->empty() ? "?" : ":" + *local;
    }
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
    if (!callee) return "?";
    // What a call returns: its declared return type, or the instance a
    // class makes; what calling that returns (`make_cls()()`), but not
    // what a callback's parameter is called with.
    std::string path = describe(*callee, scope, depth + 1);
    if (path.empty() || path[0] == '?' || (path.ends_with(")") && !path.ends_with("()"))) return "?";
    return path + "()";
  }
  if (is_member_access_type(type) || type == "scoped_identifier" || type == "scope_resolution" ||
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
    if (rules_.is_own_object("identifier", head)) return "self" + rest;
    if (std::optional<std::string> local = local_type(scope, head)) {
      if (*local == "self") return "self" + rest;
      return local->empty() ? "?" : ":" + through_value(*local, rest.empty() ? rest : rest.substr(1));
    }
    return path;
  }
  std::optional<TSNode> object = child_by_field(node, "object");
  if (is_member_access_type(type) && object) return "?";
  return "?";
}

std::optional<std::string> ReferenceWalker::member_name(TSNode access) const {
  for (const char* field : {"attribute", "property", "field", "name"}) {
    if (std::optional<TSNode> member = child_by_field(access, field)) {
      std::string_view t = node_type(*member);
      // A tuple's field (Rust's `self.0`) is named by its position.
      if (t == "identifier" || t == "property_identifier" || t == "field_identifier" || t == "name" ||
          t == "private_property_identifier" || t == "constant" || t == "integer_literal") {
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
std::string ReferenceWalker::constructed(TSNode node) const {
  if (std::optional<TSNode> ctor = child_by_field(node, "constructor")) return dotted_path(*ctor, src_);
  if (std::optional<TSNode> type = child_by_field(node, "type")) return dotted_path(*type, src_);
  if (std::optional<TSNode> name = first_child_of_type(node, {"name", "qualified_name"})) {
    return dotted_path(*name, src_);
  }
  return {};
}

// ---- calls

void ReferenceWalker::record_path_call(const std::string& path, int line, std::string_view kind,
                                       const std::string& binds, const std::string& arguments) {
  auto [qualifier, name] = split_qualified(path);
  record(std::move(name), line, kind, std::move(qualifier), binds, {}, {}, {}, arguments);
}

void ReferenceWalker::record_member(TSNode object, std::optional<std::string> name, int line, std::string_view kind,
                                    const LocalScope* scope, const std::string& binds, const std::string& arguments,
                                    const std::string& form) {
  if (!name) return;
  record(std::move(*name), line, kind, describe(object, scope), binds, {}, {}, form, arguments);
}

void ReferenceWalker::record_bare(TSNode ident, int line, std::string_view kind, const LocalScope* scope,
                                  const std::string& binds, const std::string& arguments, const std::string& form) {
  std::optional<std::string> text = node_text_or_none(ident, src_);
  if (!text) return;
  if (std::optional<std::string> local = local_type(scope, *text)) {
    // A local taken from a member of a value (`const { insert } = options`)
    // runs that member when called; a member of what a call gives, too,
    // but not what a call of it gives.
    const std::size_t colon = local->rfind(':');
    const std::size_t last = colon == std::string::npos ? colon : local->find_last_of(":.");
    if (kind == "call" && colon != std::string::npos && colon > 0 &&
        local->find_first_of("()[", last) == std::string::npos) {
      std::string members = local->substr(colon + 1);
      std::string qualifier = ":" + local->substr(0, colon);
      const std::size_t dot = members.rfind('.');
      if (dot != std::string::npos) {
        qualifier += ":" + members.substr(0, dot);
        members.erase(0, dot + 1);
      }
      record(std::move(members), line, kind, std::move(qualifier), binds, {}, {}, form, arguments);
      return;
    }
    if (binds.empty()) return;
    if (!local->empty() && kind != "call") {
      record_value(*local, line, binds);
    } else if (binds == "()") {
      record("?", line, "reference", {}, binds);  // a return whose value the code does not show
    }
    return;
  }
  record(std::move(*text), line, kind, {}, binds, {}, {}, form, arguments);
}

std::string ReferenceWalker::arguments_of(TSNode list, const LocalScope* scope) const {
  std::string out = "(";
  bool first = true;
  for (TSNode argument : node_children(list)) {
    if (!ts_node_is_named(argument) || node_type(argument).find("comment") != std::string_view::npos) continue;
    if (!first) out += ';';
    first = false;
    out += describe(argument, scope);
  }
  return out + ")";
}

void ReferenceWalker::record_value(const std::string& value, int line, const std::string& binds) {
  if (value.find_first_of("():") == std::string::npos) {
    record_path_call(value, line, "type", binds);  // a declared type, or a path
    return;
  }
  // What a call returns, or a member of another value: its last segment,
  // reached through the rest (a qualifier as describe() writes it).
  const bool call = value.ends_with("()");
  const std::string last = call ? value.substr(0, value.size() - 2) : value;
  const std::size_t cut = last.find_last_of(".:)");
  if (cut != std::string::npos && last[cut] == ')') return;  // a callback's parameter, a call's call
  std::string name = cut == std::string::npos ? last : last.substr(cut + 1);
  std::string qualifier = cut == std::string::npos ? std::string() : last.substr(0, cut);
  if (qualifier.find_first_of("():") != std::string::npos) qualifier = ":" + qualifier;
  if (!name.empty()) record(std::move(name), line, call ? "call" : "reference", std::move(qualifier), binds);
}

void ReferenceWalker::record_call(TSNode node, const ReferenceFrame* parent) {
  const int line = start_row(node) + 1;
  const LocalScope* scope = parent ? parent->scope : nullptr;
  const std::string binds = binds_of(node, parent);
  std::string_view type = node_type(node);
  if (rules_.record_call(*this, node, parent)) return;
  std::string arguments;
  if (std::optional<std::string> own = rules_.call_arguments(*this, node, scope)) {
    arguments = std::move(*own);
  } else if (rules_.reads_call_arguments()) {
    if (std::optional<TSNode> list = child_by_field(node, "arguments")) arguments = arguments_of(*list, scope);
  }
  if (type == "new_expression" || type == "object_creation_expression") {
    record_path_call(constructed(node), line, "call", binds, arguments);
    return;
  }
  if (type == "method_invocation" || type == "member_call_expression" ||
      type == "nullsafe_member_call_expression" || type == "scoped_call_expression") {
    std::optional<TSNode> name = child_by_field(node, "name");
    std::optional<TSNode> object = child_by_field(node, "object");
    if (!object) object = child_by_field(node, "scope");
    if (!name) return;
    if (!object) {
      record(node_text(*name, src_), line, "call", {}, binds, {}, {}, {}, arguments);
    } else {
      record_member(*object, node_text_or_none(*name, src_), line, "call", scope, binds, arguments);
    }
    return;
  }
  if (type == "macro_invocation") {
    if (std::optional<TSNode> macro = child_by_field(node, "macro")) {
      std::string path = dotted_path(*macro, src_);
      auto [qualifier, name] = split_qualified(path);
      if (!path.empty()) record(std::move(name), line, "call", std::move(qualifier), binds, {}, {}, "macro");
    }
    return;
  }
  std::optional<TSNode> callee = child_by_field(node, "function");
  if (!callee) return;
  std::string_view callee_type = node_type(*callee);
  // `await f<T>(x)` parses as a call of `await f` given type arguments: f
  // is what is called.
  if (callee_type == "await_expression" && child_by_field(node, "type_arguments") &&
      ts_node_named_child_count(*callee) == 1) {
    callee = ts_node_named_child(*callee, 0);
    callee_type = node_type(*callee);
  }
  // `f::<T>()` (Rust), `f<T>()` (TypeScript) call f.
  if (callee_type == "generic_function" || callee_type == "instantiation_expression") {
    if (std::optional<TSNode> inner = child_by_field(*callee, "function")) callee = inner;
    callee_type = node_type(*callee);
  }
  if (callee_type == "identifier" || callee_type == "name") {
    if (rules_.record_bare_call(*this, node, *callee, parent)) return;
    record_bare(*callee, line, "call", scope, binds, arguments);
  } else if (callee_type == "qualified_name") {
    record_path_call(dotted_path(*callee, src_), line, "call", binds, arguments);
  } else if (callee_type == "super") {
    // `super(...)` in a constructor runs the parent's constructor.
    record("constructor", line, "call", "super", binds);
  } else if (callee_type == "scoped_identifier") {
    std::optional<TSNode> path = child_by_field(*callee, "path");
    std::optional<TSNode> name = child_by_field(*callee, "name");
    if (!name) return;
    if (!path) {
      record(node_text(*name, src_), line, "call", {}, binds, {}, {}, {}, arguments);
    } else {
      record_member(*path, node_text_or_none(*name, src_), line, "call", scope, binds, arguments);
    }
  } else if (is_member_access_type(callee_type)) {
    std::optional<TSNode> object = child_by_field(*callee, "object");
    if (!object) object = child_by_field(*callee, "operand");
    if (!object) object = child_by_field(*callee, "value");
    if (!object) object = child_by_field(*callee, "expression");
    std::optional<std::string> name = member_name(*callee);
    if (!object || !name) return;
    if (callee_type == "field_expression" && node_type(*child_by_field(*callee, "field")) != "field_identifier") {
      return;  // a tuple field (`t.0()`) names nothing
    }
    record_member(*object, std::move(name), line, "call", scope, binds, arguments);
  }
}

}  // namespace quarno::engines
