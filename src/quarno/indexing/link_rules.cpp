// Which link rules a family follows: its own file's, or the defaults.

#include "quarno/indexing/link_rules.h"

namespace quarno::indexing {

const LinkRules& link_rules(engines::Family family) {
  static const LinkRules defaults;
  switch (family) {
    case engines::Family::python:
      return python_link_rules();
    case engines::Family::script:
      return script_link_rules();
    case engines::Family::java:
      return java_link_rules();
    case engines::Family::csharp:
      return csharp_link_rules();
    case engines::Family::ruby:
      return ruby_link_rules();
    case engines::Family::go:
      return go_link_rules();
    case engines::Family::rust:
    case engines::Family::php:
    case engines::Family::other:
      return defaults;
  }
  return defaults;
}

const LinkRules& link_rules(std::string_view language) { return link_rules(engines::family_of(language)); }

}  // namespace quarno::indexing
