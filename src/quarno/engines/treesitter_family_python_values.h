#pragma once
// What Python values hold, as the code declares or shows it: annotations
// past `Optional[...]` and quotes, the items of typed containers ("x[]"),
// the fixtures a test's parameters are, and what a function returns (or a
// fixture yields).

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>

#include "quarno/engines/treesitter_node.h"
#include "quarno/engines/treesitter_reference_walker.h"
#include "quarno/engines/treesitter_scope_collector.h"

namespace quarno::engines {

// The type an annotation names as a path, past `Optional[...]` and the like;
// empty for a container or anything else that is no one type.
std::string annotated_type(TSNode annotation, const ParseSource& src);
// What an annotated name binds reaches its parts: `x: Optional[Foo]` binds
// x to a Foo, `x: List[Foo]` binds its items ("x[]") to Foos, the values of
// `Dict[str, Foo]` too. Each part's own visit goes on to its parts.
void bind_annotation_parts(ReferenceWalker& walker, TSNode node);
// An item of what a value (or receiver) holds: "x" -> "x[]"; nothing for a
// value that is not known.
std::string items_of(const std::string& value);
// Whether a decorated definition carries a decorator whose text holds `word`.
bool decorated_with(std::optional<TSNode> decorated, const ParseSource& src, std::string_view word);

// Parameters hold the type their annotation names past `Optional[...]` and
// quotes (the shared reading takes the annotation as written).
void bind_annotated_parameters(ScopeCollector& collector, LocalScope& scope, TSNode function);
// A test function's plain parameters, and a fixture's, are fixtures the test
// framework passes by name (pytest): each holds what the fixture of its name
// gives, found by the linker ("name(fixture)", see LinkRules::fixture_modules).
void bind_fixtures(ScopeCollector& collector, LocalScope& scope, TSNode function, std::optional<TSNode> decorated);
// What a function gives its caller: the value each `return` returns (the
// declared return type, recorded first, holds before them), and, for a
// fixture, what it yields to the test. `return self` gives the instance.
void bind_returned(ReferenceWalker& walker, TSNode node, std::string_view type);

}  // namespace quarno::engines
