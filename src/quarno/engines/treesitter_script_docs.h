#pragma once
// What a JavaScript file's doc comments state about types, as the type
// checker reads them in plain JavaScript: `@param {Type} name` types a
// parameter, `@typedef {import('./m')} Name` names a module's value (or,
// with `.Member`, one of its members).

#include <tree_sitter/api.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "quarno/engines/treesitter_node.h"

namespace quarno::engines {

// The parameter types the doc comment above `function` states, by parameter
// name; only types written as a plain dotted name, or an array of one
// ("[]T": an item of it is a T), and none of the language's own (`Object`).
std::unordered_map<std::string, std::string> documented_parameter_types(TSNode function, const ParseSource& src);

// The type the doc comment above `function` states it returns
// (`@returns {T}`); empty unless a plain dotted name other than the
// language's own types.
std::string documented_return_type(TSNode function, const ParseSource& src);

// One `@typedef {import('module')[.member]} name`.
struct DocumentedImport {
  std::string module;
  std::string member;  // empty: the module's value
  std::string name;
};
std::vector<DocumentedImport> documented_imports(std::string_view comment);

}  // namespace quarno::engines
