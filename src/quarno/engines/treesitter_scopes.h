#pragma once
// Names bound inside functions (parameters, assignments, loop, `with` and
// exception targets) and, where the code shows it, the type each one holds.
// A reference to such a name is local: it names no symbol of the file or the
// tree. A member used through it reaches its type's member when the type is
// known (`x = Foo()`, `const x = new Foo()`, `p: Foo`), and nothing otherwise.

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quarno/engines/treesitter_family.h"
#include "quarno/engines/treesitter_node.h"

namespace quarno::engines {

// What a local holds, as an expression the linker evaluates: a type or a
// call written as a path ("Foo", "mod.Foo", "make()"), whose segments may
// end with "()" (what a call returns), "[]" (an element of what it holds)
// or "(i,j)" (parameter j of the callback passed as argument i); then,
// after ":", members of that value ("Observable:pipe()").
struct LocalScope {
  // local name -> the value it holds ("" when unknown)
  std::unordered_map<std::string, std::string> names;
  // names that are no locals here: those a Python function declares global
  // or nonlocal, and those its nested definitions bear
  std::unordered_set<std::string> outer;
  // A name a later declaration of the scope shadows (Rust's `let x = x.f()`):
  // each value it holds, from the byte where that declaration ends on
  // (`names` holds the last).
  std::unordered_map<std::string, std::vector<std::pair<uint32_t, std::string>>> shadows;
  const LocalScope* parent = nullptr;  // the function it is nested in
  // The parameter holding the class itself rather than an instance of it (a
  // Python class method's first); empty when there is none.
  std::string own_class;
};

// The local scopes of one tree, found in one walk before references are read
// (a Python name is local to its whole function once assigned anywhere in it).
class LocalScopes {
 public:
  LocalScopes(TSNode root, const ParseSource& src, Family family);
  // The scope a function-like node opens; null for any other node.
  const LocalScope* scope_of(TSNode node) const;

 private:
  std::unordered_map<const void*, LocalScope> scopes_;
};

// What `name` is in the scope chain: none when it is not local; the value it
// holds ("" when unknown) when it is.
std::optional<std::string> local_type(const LocalScope* scope, const std::string& name);

// local_type as read at byte `at`: a shadowed name's value there.
std::optional<std::string> local_type_at(const LocalScope* scope, const std::string& name, uint32_t at);

// Whether `name` is, in the scope chain, the parameter holding the class
// itself: calling it makes an instance, where calling an instance runs its
// __call__.
bool holds_own_class(const LocalScope* scope, const std::string& name);

// The members (a dotted path) of a value written as above.
std::string through_value(const std::string& value, const std::string& members);

}  // namespace quarno::engines
