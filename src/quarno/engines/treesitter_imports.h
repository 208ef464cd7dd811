#pragma once
// The names an import node brings in (treesitter_imports.cpp): the shapes the
// grammars share, which a family's own import shapes (FamilyRules::
// import_names) may build on.

#include <tree_sitter/api.h>

#include <string>
#include <string_view>
#include <vector>

#include "quarno/engines/treesitter.h"
#include "quarno/engines/treesitter_node.h"

namespace quarno::engines {

// Node types that import (Python, JS/TS, Java, Go, Rust, C#, Ruby, PHP).
bool is_import_type(std::string_view type);
// "export {A} from './a'" and "export * from './a'" import what they pass on.
bool is_reexport(TSNode node);

// The module an import node names as a whole, where it names one.
std::string import_module(TSNode node, const ParseSource& src);

ImportedName imported(std::string name, std::string module, std::string form = {}, std::string binds = {},
                      std::string alias = {});

// The names of an import node read by the shapes the grammars share.
std::vector<ImportedName> shared_import_names(TSNode node, const ParseSource& src);

}  // namespace quarno::engines
