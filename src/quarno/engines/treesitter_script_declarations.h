#pragma once
// The names a JavaScript or TypeScript file declares beyond functions and
// classes: variables at the top of a module or namespace, class fields, and
// the methods and properties an interface or an object type alias declares.
// Each is a symbol that calls and reads of its name reach; an object
// literal's keys stay what the shared table makes them.

#include <tree_sitter/api.h>

#include <optional>
#include <string_view>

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

}  // namespace quarno::engines
