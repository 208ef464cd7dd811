// Which link rules a family follows: its own file's, or the defaults.

#include "quarno/indexing/link_rules.h"

#include <algorithm>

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
    case engines::Family::php:
      return php_link_rules();
    case engines::Family::rust:
      return rust_link_rules();
    case engines::Family::other:
      return defaults;
  }
  // Reached only when `family` holds a value none of the cases above names; such a value also gets
  // the defaults.
  return defaults;
}

const LinkRules& link_rules(std::string_view language) { return link_rules(engines::family_of(language)); }

const std::vector<const LinkRules*>& every_link_rules() {
  // Built once, on the first call, and shared after that; C++ makes that first initialization of a
  // function-local static thread-safe.
  static const std::vector<const LinkRules*> all = [] {
    using engines::Family;
    std::vector<const LinkRules*> out;
    // The order of this list is the order of the result, so `other`, whose rules are the defaults,
    // comes last.
    for (const Family family : {Family::python, Family::script, Family::java, Family::csharp, Family::go,
                                Family::rust, Family::ruby, Family::php, Family::other}) {
      const LinkRules* rules = &link_rules(family);
      // Rules are compared by address, so two families that return the same object are listed
      // once.
      if (std::find(out.begin(), out.end(), rules) == out.end()) out.push_back(rules);
    }
    return out;
  }();
  return all;
}

bool is_project_file(std::string_view path) {
  for (const LinkRules* rules : every_link_rules()) {
    const std::string_view extension = rules->project_file_extension();
    // An empty extension is skipped, because every path ends with the empty string.
    if (!extension.empty() && path.ends_with(extension)) return true;
  }
  return false;
}

}  // namespace quarno::indexing
