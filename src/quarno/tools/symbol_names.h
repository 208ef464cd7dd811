#pragma once
// The symbol a lookup tool is asked for, named as agents write names: the
// stored qualified name, a repository path and the name inside that file
// ("src/auth.py::AuthService::login"), or the end of a qualified name
// ("auth.AuthService.login" for a package under src/, "AuthService.login").
// Stored names stay as they are; an answer names the stored symbol.

#include <optional>
#include <string>
#include <vector>

#include "quarno/models/symbol.h"

namespace quarno::storage {
class Repository;
}

namespace quarno::tools {

struct SymbolLookup {
  std::optional<models::Symbol> symbol;
  // When the name fits several symbols and none is chosen: the first of
  // their qualified names, shortest first.
  std::vector<std::string> candidates;
  bool more_candidates = false;
};

// The stored name when one equals `name`; otherwise the one symbol that the
// path form or the name's end names.
SymbolLookup find_symbol(storage::Repository& repository, const std::string& name);

// "Symbol not found: NAME", with the candidates when there are any, so that
// the next call can name one.
std::string symbol_not_found(const std::string& name, const SymbolLookup& lookup);

}  // namespace quarno::tools
