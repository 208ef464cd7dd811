#pragma once
// What a file's links are resolved from, named so that a change can find the
// files it touches. Resolving a file reads two things of the rest of the tree:
// other files (their symbols, imports and module-level bindings, or that a
// path a module could be is not stored), named by a path key; and the symbols
// of one name anywhere in the tree (and the classes that name it as a base),
// named by a name key. A file's keys are stored with its links; a run that
// changes a file's surface (what other files read of it) or the symbols of a
// name links again exactly the files holding the matching keys.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "quarno/indexing/file_references.h"
#include "quarno/models/symbol.h"

namespace quarno::indexing {

// The keys one resolution read, sorted.
using LinkInputs = std::set<std::string>;

std::string path_key(const std::string& path);
std::string name_key(const std::string& name);

// A digest of what other files read of a file: its symbols (names, kinds,
// qualified names, bases), its imports and the names its module and classes
// bind. Lines, bodies and calls inside functions are not part of it, so an
// edit inside a function changes no other file's links.
std::string link_surface(const std::vector<models::Symbol>& symbols, const std::vector<StoredReference>& references);

// The names whose symbols differ between two lists of one file's symbols
// (added, removed, or changed in kind, qualified name or bases), with the base
// names of the classes among them: the classes deriving from a name are read
// under that name.
void add_changed_names(const std::vector<models::Symbol>& before, const std::vector<models::Symbol>& after,
                       std::set<std::string>& names);

// The stored form of a file's keys: one per line.
std::string encode_inputs(const LinkInputs& inputs);

}  // namespace quarno::indexing
