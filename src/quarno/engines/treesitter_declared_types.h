#pragma once
// Helpers shared by the families whose code declares its types (Java, C#):
// the type variables a declaration sees, and the path a call's result is
// read through.

#include <string>
#include <unordered_set>

#include "quarno/engines/treesitter.h"

namespace quarno::engines {

using TypeVariables = std::unordered_set<std::string>;

// The type variables a declaration sees: its own and those of the types
// around it.
TypeVariables type_variables(TSNode declaration, const ParseSource& src);

// What a call returns, as a path: the callee's path and "()".
std::string call_path(std::string base, const std::string& name);

}  // namespace quarno::engines
