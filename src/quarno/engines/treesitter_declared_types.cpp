/*
 * Finds the names of the type parameters a Java or C# declaration can see, by collecting them from
 * each enclosing node, and builds the path string for what a call returns from the callee's base
 * path.
 */
#include "quarno/engines/treesitter_declared_types.h"

#include <optional>

#include "quarno/engines/treesitter_node.h"

namespace quarno::engines {

TypeVariables type_variables(TSNode declaration, const ParseSource& src) {
  TypeVariables out;
  // Walks from the declaration itself up to the root, so a method sees its own parameters and
  // those of each enclosing type; a name declared at several levels is kept once.
  for (std::optional<TSNode> node = declaration; node; node = node_parent(*node)) {
    std::optional<TSNode> params = child_by_field(*node, "type_parameters");
    if (!params) params = first_child_of_type(*node, {"type_parameter_list"});
    if (!params) continue;
    for (TSNode param : node_children(*params)) {
      if (node_type(param) != "type_parameter") continue;
      std::optional<TSNode> name = child_by_field(param, "name");
      if (!name) name = first_child_of_type(param, {"type_identifier", "identifier"});
      if (name) out.insert(node_text(*name, src));
    }
  }
  return out;
}

std::string call_path(std::string base, const std::string& name) {
  // When the callee's path is unknown (empty or "?"), the call's result is unknown too.
  if (base.empty() || base == "?") return "?";
  // A base that starts with ':' and has no later ':' takes the name after a colon: ":a" with "f"
  // gives ":a:f()", while "x" with "f" gives "x.f()".
  if (base[0] == ':' && base.find(':', 1) == std::string::npos) return base + ":" + name + "()";
  return base + "." + name + "()";
}

}  // namespace quarno::engines
