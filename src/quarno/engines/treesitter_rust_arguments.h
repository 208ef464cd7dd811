#pragma once
// What a Rust call passes and what a Rust function takes, as the linker
// tells calls of one name apart by them (see ReferenceInfo::arguments): a
// type's trait impls share a method's name (`From<&str>::from` beside
// `From<String>::from`; `Display::fmt(&self, f)` beside an inherent
// `fmt(&mut self)`), and rustc picks the one whose parameters the arguments
// are. A method's receiver is its first entry on both sides, so that a call
// by method syntax (`x.fmt(f)`) and one through the type's path
// (`Array::fmt(&x, f)`) count alike. A reference is written "&T", as rustc
// tells `From<&String>` from `From<String>`.

#include <string>
#include <string_view>

#include "quarno/engines/treesitter_node.h"
#include "quarno/engines/treesitter_scopes.h"

namespace quarno::engines {

class ReferenceWalker;

// The entries of a call's arguments, "(a;b)": the receiver's ("?") first
// for a call by method syntax; a literal's type (":&str", ":{integer}"), a
// parameter's or local's declared type (":&Key"), else the argument as a
// receiver is described.
std::string rust_call_arguments(const ReferenceWalker& walker, TSNode call, const LocalScope* scope);
// One argument's entry, as above.
std::string rust_argument_entry(const ReferenceWalker& walker, TSNode argument, const LocalScope* scope);

// Whether a function, impl or trait around `at` declares a type parameter
// `name` (`fn f<T>`, `impl<T: Bound>`).
bool rust_type_parameter(TSNode at, std::string_view name, const ParseSource& src);

// The types a function's parameters declare, "(?;&str)": "?" for its
// receiver, a type parameter and any type the entry does not write (a
// tuple, a closure); a path by its last name, a generic type by its head.
std::string rust_parameters(TSNode function, const ParseSource& src);

}  // namespace quarno::engines
