#pragma once
// Which symbols a reference links to. Every path that makes links (a build,
// a delta, a file event) resolves a file's kept references here, against the
// stored tree, so a file's links depend only on the tree, never on the order
// in which runs wrote it.
//
// A reference links by evidence, the strongest first:
//   - a name is looked up where the code would find it: the enclosing
//     functions and classes, the file's own definitions, the names its
//     imports bind (through the imported module's definitions, its own
//     imports and its star imports), and the names its module-level
//     assignments bind;
//   - a member reached through self/this/cls is looked up in the enclosing
//     class, then its ancestors, and also in the overrides its subclasses
//     define (the call dispatches to them); through super, in the ancestors;
//   - a member reached through a name goes to that module's, class's or
//     object's member (an object through the class its assignment makes:
//     `service = Service()`); through a local whose type the code shows, to
//     that type's member and its overrides;
//   - an imported name whose module is outside the tree links to nothing of
//     the tree; languages whose modules do not map to files look the name up
//     across the tree, preferring the file's directory and its imports'
//     paths;
//   - a member reached through anything else (a parameter, an expression)
//     links only where the file itself or a module it imports defines one
//     callable of that name (in plain JavaScript, an imported one only
//     where no file beside it defines the name too), and otherwise to
//     nothing: a wrong link costs more than a missing one.
// A call links only to functions, methods and classes of the caller's own
// language; a type use only to types. Module-level references come from the
// file's module symbol; a whole-module import links to the module's symbol.
// A call, type or import that finds nothing, and a member read that finds
// nothing, is kept as a pending reference (an unresolved name) while a
// symbol of the tree bears that name; an import from outside the tree is
// kept always, as an external import.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "quarno/indexing/link_inputs.h"
#include "quarno/indexing/tree_view.h"
#include "quarno/models/symbol.h"
#include "quarno/storage/repository.h"

namespace quarno::indexing {

// The links of one file's references: edges (one per source, target and
// kind, with the line of the first reference that made it), pending
// references, and the keys they were resolved from.
struct FileLinks {
  std::vector<models::Edge> edges;
  std::vector<storage::PendingReferenceRow> pending;
  LinkInputs inputs;
};

// `record` holds the file's kept references as stored; without it, those
// the view read with the file.
FileLinks resolve_file_links(const TreeView& view, std::int64_t file_id,
                             std::optional<std::string_view> record = std::nullopt);

}  // namespace quarno::indexing
