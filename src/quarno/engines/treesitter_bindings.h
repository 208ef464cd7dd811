#pragma once
// Where a declaration really is: the name an anonymous function takes from
// what it is bound to, the line its signature starts on, and Python overload
// stubs that give way to their implementation.

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>

#include "quarno/engines/treesitter_ancestry.h"
#include "quarno/engines/treesitter_node.h"

namespace quarno::engines {

// Arrow functions and function expressions: they name nothing themselves.
bool is_anonymous_function_type(std::string_view type);

// What an anonymous function is bound to, when it is the value of a variable
// declarator, an assignment, an object key or a class field.
struct FunctionBinding {
  TSNode binding;    // the declarator, assignment, pair or field
  TSNode statement;  // where its doc comment and export keyword sit
  std::optional<std::string> name;
};
// None when the function is bound to nothing (a callback, a decorator argument).
std::optional<FunctionBinding> anonymous_function_binding(TSNode function, const ParseSource& src,
                                                          const Ancestry& ancestry);

// The row of the declaration's own first line: leading decorators,
// annotations, attributes and comments among its children are passed over.
int signature_row(TSNode node);

// A Python `@overload` stub followed, under the same parent, by the
// implementation of the same name: the implementation is the symbol.
bool is_superseded_overload(TSNode function_definition, const ParseSource& src, const Ancestry& ancestry);
// Any Python `@overload` stub: a declaration, never a definition of its own.
bool is_overload_stub(TSNode function_definition, const ParseSource& src, const Ancestry& ancestry);

}  // namespace quarno::engines
