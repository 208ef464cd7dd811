#pragma once
// The dotted name a node spells, the one form in which references, locals and
// the linker write a path whatever the grammar's separator.

#include <tree_sitter/api.h>

#include <optional>
#include <string>

#include "quarno/engines/treesitter_node.h"

namespace quarno::engines {

// The dotted name a node spells when it is nothing but names joined by
// member access ("Foo", "mod.Foo", "a::B"), written with "."; a type keeps
// its own name without generic arguments, a pointer or reference its target.
// Empty for anything else.
std::string dotted_path(TSNode node, const ParseSource& src);

// The type naming the members of what a TypeScript annotation declares, past
// what keeps them (`T | null`, `(T)`, `Partial<T>`, `Readonly<T>`), and
// whether the annotation declares a collection of it (`T[]`, `Array<T>`,
// `readonly T[]`): then `type` is its elements' type.
struct MemberType {
  TSNode type;
  bool elements = false;
};
MemberType member_type(TSNode annotation, const ParseSource& src);

// The function whose return a TypeScript `ReturnType<typeof f>` (or
// `ReturnType<typeof f<T>>`, maybe `Awaited<...>`) declares, as a dotted
// path; none for any other type.
std::optional<std::string> returned_function(TSNode type, const ParseSource& src);

// The type a Rust impl block implements, without generic arguments or path,
// so the impl shares its qualified name with the struct or enum it extends.
std::optional<TSNode> impl_type_name_node(TSNode impl);

}  // namespace quarno::engines
