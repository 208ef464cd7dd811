#pragma once
// What a Rust file gives the macros of the files its crate reads after it:
// rustc reads `macro_rules!` in textual order, so a crate root's macro is
// seen in the module files it declares after the macro (`mod api;`), a
// `#[macro_use] mod m;` hands m's macros on to what follows, and
// `include!("m.rs")` reads m's text in place.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "quarno/engines/treesitter_node.h"

namespace quarno::engines {

struct RustModuleItem {
  enum class Kind { macro, module, include };
  Kind kind;
  std::string name;  // the macro's or module's name; the path an include names
  std::string text;  // a macro's definition, as written
  std::string path;  // a module's `#[path = ".."]`, when written
  bool macro_use = false;
};

// The macros a Rust file sees that other files declare.
struct RustMacrosSeen {
  // Their definitions as one Rust text, one of each name: what a call of the
  // name is read expanded with.
  std::string definitions;
  // Each name's declaring files (sorted): a module file that several crate
  // roots read is compiled with each root's macro in turn, and a call of it
  // runs each of them.
  std::map<std::string, std::vector<std::string>> homes;
};

// Whether the text can hold any such item: a file without one is not parsed for them.
bool may_have_rust_module_items(std::string_view text);

// The file's top-level items of those kinds, in the order written.
std::vector<RustModuleItem> rust_module_items(TSNode root, const ParseSource& src);

}  // namespace quarno::engines
