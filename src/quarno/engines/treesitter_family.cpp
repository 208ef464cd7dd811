// Which family a language's grammar belongs to, and that family's rules.

#include "quarno/engines/treesitter_family.h"

namespace quarno::engines {

// Matches the exact, case-sensitive language name. Any name not listed, including an empty or
// capitalised one, falls through to Family::other.
Family family_of(std::string_view language) {
  if (language == "python") return Family::python;
  // The three script grammars share one family, so they use the same rules.
  if (language == "javascript" || language == "typescript" || language == "tsx") return Family::script;
  if (language == "java") return Family::java;
  if (language == "csharp") return Family::csharp;
  if (language == "go") return Family::go;
  if (language == "rust") return Family::rust;
  if (language == "ruby") return Family::ruby;
  if (language == "php") return Family::php;
  return Family::other;
}

// Hands back the single rules object each family's own file provides.
const FamilyRules& family_rules(Family family) {
  switch (family) {
    case Family::python:
      return python_rules();
    case Family::script:
      return script_rules();
    case Family::java:
      return java_rules();
    case Family::csharp:
      return csharp_rules();
    case Family::go:
      return go_rules();
    case Family::rust:
      return rust_rules();
    case Family::ruby:
      return ruby_rules();
    case Family::php:
      return php_rules();
    case Family::other:
      return other_rules();
  }
  // Reached only when `family` holds a value outside the enumerators, for example one made by a
  // cast. It falls back to other_rules.
  return other_rules();
}

}  // namespace quarno::engines
