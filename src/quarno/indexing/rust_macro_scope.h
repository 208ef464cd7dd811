#pragma once
// Which `macro_rules!` macros each Rust file sees that other files declare.
// A crate root declares macros and then its module files (`mod api;`): rustc
// reads the crate in textual order, so api.rs calls the root's macros as if
// they were its own, and a file parsed alone cannot tell what its calls run.
// The scope is read from every Rust file's top-level items before the files
// are parsed; a file's parse then sees those definitions, and what it sees is
// part of what its stored hash stands for (a delta after editing the macros'
// file parses the files that see them again).
//
// A module file that several crate roots include (the test crates of one
// package each declare their own `regex!` and include the same tests/api.rs)
// sees, per macro name, the shortest of their definitions (the first root's
// in path order among equals): each is what rustc compiles the file with in
// one of the crates, so any is right for one of them; the shortest is the
// least text to expand at every call and has the fewest steps whose values
// the index may fail to follow (`Regex::new($re)` beside
// `ExecBuilder::new($re).nfa().build().map(|e| e.into_regex())`). The call
// itself links every one of them: each crate's build runs its own.

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quarno/engines/treesitter_rust_modules.h"

namespace quarno::indexing {

class RustMacroScope {
 public:
  RustMacroScope() = default;
  // `items`: every Rust file of the tree (relative path, '/'-separated) with
  // its top-level items (most have none).
  explicit RustMacroScope(const std::map<std::string, std::vector<engines::RustModuleItem>>& items);

  // The macros `path` sees from other files; none when it sees none.
  const engines::RustMacrosSeen* seen_by(const std::string& path) const;

 private:
  std::unordered_map<std::string, engines::RustMacrosSeen> seen_;
};

}  // namespace quarno::indexing
