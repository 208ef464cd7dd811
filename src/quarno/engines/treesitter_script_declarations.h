#pragma once
// The names a JavaScript or TypeScript file declares beyond functions and
// classes: variables at the top of a module or namespace, class fields, the
// methods and properties an interface or an object type alias declares, and
// the members a module's top sets on a function, class or object it declares
// (`Base.colors = {...}`, `Base.color = function () {}`), which is how plain
// JavaScript declares them. Each is a symbol that calls and reads of its name
// reach; an object literal's keys stay what the shared table makes them.

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarno/engines/treesitter_family.h"

namespace quarno::engines {

// The symbol kind of such a declaration (see FamilyRules::declared_kind).
FamilyRules::DeclaredKind script_declared_kind(TSNode node, const ParseSource& src, const Ancestry& ancestry,
                                               std::optional<std::string_view> table);

// Whether a variable declarator binds a name at the top of its module or
// namespace that holds a value, not a function written in place: a
// variable symbol the module's code finds in scope, where an object
// literal's keys are variable symbols that it does not.
bool declares_module_value(TSNode declarator, const Ancestry& ancestry);

// The declared name that a member set at the top of a module belongs to
// (`Base` of `Base.colors = {...}`, of `Base.color = function () {}`, where
// `node` is the assignment or the function): a function, class or object the
// module declares at its top that does not declare that member itself; an
// object's functions are its keys, no methods. None for any other node.
struct ScriptMemberOwner {
  std::string name;
  bool object = false;
};
std::optional<ScriptMemberOwner> script_member_owner(TSNode node, const ParseSource& src, const Ancestry& ancestry);

// A name a module declares at its top (inside an export statement too), and
// what declares it: the declaration itself (`function f`, `class C`), or the
// value a variable declarator gives it (none without one).
struct TopDeclaration {
  TSNode name;
  std::optional<TSNode> declaration;
  std::optional<TSNode> value;
};
std::vector<TopDeclaration> top_declarations(TSNode program);

// The names a module declares are read once per parse, when first asked;
// a new parse forgets those of the one before.
void forget_script_module_owners();

}  // namespace quarno::engines
